// A private folder per test program: HOME, the XDG folders and TMPDIR point into it and
// the settings store lives there, so no test reads or writes the real user's files.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/RunMode.h"
#include "platform/registry.h"

namespace qm::test {

std::string SandboxRoot();

// A fresh store file for one test, in authoring mode; restores the run mode after.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string m_storeFile;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A new empty folder under the sandbox.
std::string NewFolder(const std::string& hint);

}  // namespace qm::test
