// A test that needs what scripts/install-deps installs (a program, a library, a font,
// a locale's sources) or what the test command starts (Xvfb, the JACK server):
//
//   if (!display.Started()) QM_MISSING << "Xvfb is not installed";
//
// Run by the test command (scripts/test sets QM_TEST_REQUIRE_ALL=1) the test fails, so
// that a missing install step shows; run by hand without it, the test is skipped.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

namespace qm::test {
inline bool RequireAll() {
  const char* value = std::getenv("QM_TEST_REQUIRE_ALL");
  return value && value[0] == '1';
}
inline ::testing::TestPartResult::Type MissingResult() {
  return RequireAll() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}
}  // namespace qm::test

// Ends the test (a void function) as failed or skipped; the streamed text says what is
// missing.
#define QM_MISSING                                                                                       \
  return ::testing::internal::AssertHelper(::qm::test::MissingResult(), __FILE__, __LINE__,             \
                                           ::qm::test::RequireAll() ? "missing (scripts/install-deps "  \
                                                                      "installs it, scripts/test starts " \
                                                                      "it): "                             \
                                                                    : "") = ::testing::Message()
