/*
 * Turns the exception in flight into a text and a corrupt flag, then writes it to the debugger
 * output; neither step lets a second exception out.
 */
#include "base/ErrorBoundary.h"

#include <exception>

#include "base/ThrownTypes.h"
#include "platform/log.h"

CCaughtError DescribeCurrentException() noexcept {
  CCaughtError error;
  try {
    try {
      // Throws the current exception again so that the handlers can sort it by type. They are
      // tried from top to bottom, so std::bad_alloc and std::runtime_error must stay above
      // std::exception, which would catch them first.
      throw;
    } catch (const CArchiveException& e) {
      error = {e.what(), true};
    } catch (const CFileException& e) {
      error = {e.what(), true};
    } catch (const COleException& e) {
      error = {e.what(), false};
    } catch (const std::bad_alloc&) {
      error = {"out of memory", false};
    } catch (const std::runtime_error& e) {
      error = {e.what(), true};
    } catch (const std::exception& e) {
      error = {e.what(), false};
    } catch (const CString& text) {
      error = {text, false};
    } catch (const char* text) {
      error = {text ? text : "(null text)", false};
    } catch (int code) {
      error = {FormatString("error code %d", code), true};
    } catch (...) {
      error = {"unknown exception", false};
    }
  } catch (...) {
    // Describing needed memory that was not there.
    error.corrupt = false;
  }
  return error;
}

void LogBoundaryFailure(const char* where, const CCaughtError& error) noexcept {
  try {
    DebugPrintf("%s failed: %s\n", where, (const char*)error.text);
  } catch (...) {
  }
}
