// The error boundary of one turn of a loop the platform layer runs (the multimedia
// timer thread, a sound driver's block or tick): what a turn throws (a failed check in
// the shipped libraries) is logged as "<loop> failed: <text>" and ends only that turn,
// and the loop goes on. The layers above use CatchAtBoundary (base/ErrorBoundary.h),
// which knows their own exception types.
//
// Nothing is allocated unless the turn throws, so audio callbacks may run through it.
#pragma once

namespace qm {

// Logs the exception being handled for the loop; call only inside a catch block.
void LogFailedTurn(const char* loop) noexcept;

template <class Fn>
bool CatchTurn(const char* loop, Fn&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    LogFailedTurn(loop);
    return false;
  }
}

}  // namespace qm
