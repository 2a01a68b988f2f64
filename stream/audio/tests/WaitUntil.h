// The driver threads run at their own pace: the tests poll for what they did, with a
// limit so that a stalled thread fails the case instead of hanging the suite.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace qm::test {

// Polls until the condition holds or the limit passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qm::test
