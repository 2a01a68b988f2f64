/*
 * Registers a gtest environment that builds the private folder before the first test and removes
 * it after the last. g_root is shared by the whole program and stays empty until that set-up has
 * run, so SandboxRoot and NewFolder are of use only from inside tests.
 */
#include "base/tests/TestSandbox.h"

#include <atomic>
#include <unistd.h>

namespace qm::test {
namespace {

std::string g_root;

class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/qm-appbase-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    g_root = pattern;
    for (const char* sub : {"/home", "/config", "/data", "/documents", "/tmp"})
      std::filesystem::create_directories(g_root + sub);
    setenv("HOME", (g_root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (g_root + "/documents").c_str(), 1);
    setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
    qm::SetRegistryStoreFile(g_root + "/config/default-store.reg");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

}  // namespace

std::string SandboxRoot() { return g_root; }

std::string NewFolder(const std::string& hint) {
  static std::atomic<int> counter{0};
  // The counter keeps folders with the same hint apart.
  std::string path = g_root + "/work-" + hint + "-" + std::to_string(++counter);
  std::filesystem::create_directories(path);
  return path;
}

void StoreFixture::SetUp() {
  SetRunMode(RUNMODE_AUTHORING);
  m_storeFile = NewFolder("store") + "/registry.reg";
  qm::SetRegistryStoreFile(m_storeFile);
}

void StoreFixture::TearDown() {
  SetRunMode(RUNMODE_AUTHORING);
  // Later tests outside the fixture must not write to this test's store.
  qm::SetRegistryStoreFile(g_root + "/config/default-store.reg");
}

}  // namespace qm::test
