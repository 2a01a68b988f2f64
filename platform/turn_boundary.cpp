#include "platform/turn_boundary.h"

#include <exception>

#include "platform/log.h"

namespace qm {

void LogFailedTurn(const char* loop) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DebugPrintf("%s failed: %s\n", loop, e.what());
    } catch (...) {
      DebugPrintf("%s failed: unknown exception\n", loop);
    }
  } catch (...) {
    // Logging needed memory that was not there.
  }
}

}  // namespace qm
