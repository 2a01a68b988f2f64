/*
 * Turns a failed check into one message and then either aborts or throws, as a process-wide atomic
 * setting decides; the build picks its initial value.
 */
#include "platform/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qm::checks {
namespace {
#ifdef QM_CHECKS_ABORT
constexpr EFailure kDefault = EFailure::Abort;
#else
constexpr EFailure kDefault = EFailure::Throw;
#endif
std::atomic<EFailure> g_failure{kDefault};
}  // namespace

void SetFailure(EFailure failure) { g_failure.store(failure); }
EFailure GetFailure() { return g_failure.load(); }

void Failed(const char* expression, const char* text, const char* file, int line) {
  // Reads like "check failed: an index inside the table (index < count at a.cpp:12)".
  const std::string message =
      std::string("check failed: ") + text + " (" + expression + " at " + file + ":" + std::to_string(line) + ")";
  if (g_failure.load() == EFailure::Abort) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
  }
  throw std::logic_error(message);
}

}  // namespace qm::checks
