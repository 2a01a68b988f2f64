// The main of every test program. It points the user's folders at the build's test
// home before any test runs, so that a test program started by hand, outside CTest,
// never reads or writes the real home (settings, data, documents, export folders),
// and makes a failed check abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SanitizerDefaults.h"
#include "platform/check.h"

int main(int argc, char** argv) {
  const std::string home = QM_TEST_HOME;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
  // A failed check stops the test program where it failed (the shipped libraries log
  // it and end only the call).
  qm::checks::SetFailure(qm::checks::EFailure::Abort);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
