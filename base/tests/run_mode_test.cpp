#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

#include "base/FileHelpers.h"
#include "base/RunMode.h"
#include "base/tests/TestSandbox.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

TEST(RunMode, VersionsAndModeSwitches) {
  EXPECT_EQ(GetFileFormatVersion(), 175);
  EXPECT_EQ(GetMinFileFormatVersion(), 78);
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(GetRunMode(), 3);
  EXPECT_FALSE(qm::IsRegistryStoreEnabled());
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_EQ(GetRunMode(), 0);
  EXPECT_TRUE(qm::IsRegistryStoreEnabled());
}

TEST(RunMode, TemplateRuntimeIsLookedForInAuthoringModeOnly) {
  SetRunMode(RUNMODE_AUTHORING);
  fs::path install = GetInstallFolder().str();
  ASSERT_FALSE(install.empty());
  fs::path x64 = install / "x64";
  ASSERT_FALSE(fs::exists(x64)) << "left over from an earlier run: " << x64;
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_FALSE(HasExeRuntime());

  fs::create_directories(x64);
  qmtest::WriteFile((x64 / "runnel.dll").string(), "template");
  SetRunMode(RUNMODE_VST3);
  EXPECT_FALSE(HasExeRuntime());  // other modes leave the flag as it is
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_TRUE(HasExeRuntime());
  fs::remove_all(x64);
  SetRunMode(RUNMODE_VST2);
  EXPECT_TRUE(HasExeRuntime());
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_FALSE(HasExeRuntime());
}

TEST(RunMode, ProductDataFolderIsRetriedUntilItExists) {
  std::string root = qmtest::SandboxRoot();
  std::string saved = std::getenv("XDG_DATA_HOME");
  qmtest::WriteFile(root + "/plain-file", "");
  setenv("XDG_DATA_HOME", (root + "/plain-file/below").c_str(), 1);  // cannot be created
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(GetProductDataFolder(), CString());
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_EQ(GetProductDataFolder().str(), saved + "\\Quillmere");
  EXPECT_TRUE(fs::is_directory(saved + "/Quillmere"));
  // Computed once for the process.
  setenv("XDG_DATA_HOME", (root + "/elsewhere").c_str(), 1);
  EXPECT_EQ(GetProductDataFolder().str(), saved + "\\Quillmere");
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  SetRunMode(RUNMODE_AUTHORING);
}

TEST(RunMode, OwnModulePathNamesTheFileTheCodeCameFrom) {
  EXPECT_EQ(FindOwnModulePath().str(), fs::canonical("/proc/self/exe").string());
  SetModulePath(FindOwnModulePath());
  EXPECT_EQ(GetModuleFolder().str(), fs::canonical("/proc/self/exe").parent_path().string());

  void* probe = dlopen(QM_OWN_PATH_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr) << dlerror();
  auto ask = reinterpret_cast<const char* (*)()>(dlsym(probe, "QmProbeOwnModulePath"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(std::string(ask()), fs::canonical(QM_OWN_PATH_PROBE).string());
  dlclose(probe);
  SetModulePath("");
}

}  // namespace
