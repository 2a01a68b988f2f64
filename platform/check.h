// Checks of what the code itself guarantees (a broken one is our fault, never the
// input's). A failed check must not take a host with it: in the shipped libraries it
// throws, and the error boundary of the host's call logs it (one line) and ends only
// that call; tests and debug builds stop at once, where the fault is.
//
//   QM_CHECK(index < count, "an index inside the table");
#pragma once

namespace qm::checks {

enum class EFailure { Throw, Abort };

// What a failed check does from now on, process-wide (each library has its own copy).
// Debug builds abort; other builds throw until a program asks for Abort (tests do).
void SetFailure(EFailure failure);
EFailure GetFailure();

// Aborts with the check's text on stderr, or throws std::logic_error with it.
[[noreturn]] void Failed(const char* expression, const char* text, const char* file, int line);

}  // namespace qm::checks

#define QM_CHECK(condition, text)                                      \
  do {                                                                 \
    if (!(condition)) [[unlikely]]                                     \
      ::qm::checks::Failed(#condition, text, __FILE__, __LINE__);      \
  } while (0)
