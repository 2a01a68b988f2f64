// The one place where exceptions stop: every entry from a host (library entry and
// exit, factory, plug-in calls, dispatcher, process, user-interface callbacks) runs
// its work through CatchAtBoundary, so nothing thrown inside reaches the host and
// the log always gets the text of what was thrown (base/ThrownTypes.h lists them).
#pragma once
#include "platform/CString.h"

struct CCaughtError {
  CString text;
  // Damaged input (archive, file, payload, reader code): the entry shows the
  // corrupt-file message for these.
  bool corrupt = false;
};

// Describes the exception being handled; call only inside a catch block.
CCaughtError DescribeCurrentException() noexcept;

// Writes "<where> failed: <text>" to the debugger output.
void LogBoundaryFailure(const char* where, const CCaughtError& error) noexcept;

// Runs fn and answers true, or stops what it throws, logs it and answers false
// (handing the description to the caller when asked).
template <class Fn>
[[nodiscard]] bool CatchAtBoundary(const char* where, Fn&& fn, CCaughtError* caught = nullptr) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    CCaughtError error = DescribeCurrentException();
    LogBoundaryFailure(where, error);
    if (caught) {
      try {
        *caught = error;
      } catch (...) {
      }
    }
    return false;
  }
}
