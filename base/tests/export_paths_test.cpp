// The export step's sibling files and the template runtime beside the installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/ExportPaths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "base/tests/TestSandbox.h"

namespace fs = std::filesystem;

namespace {

TEST(ExportPaths, TemplateRuntimeIsLookedForInAuthoringModeOnly) {
  SetRunMode(RUNMODE_AUTHORING);
  fs::path install = GetInstallFolder().str();
  ASSERT_FALSE(install.empty());
  fs::path x64 = install / "x64";
  ASSERT_FALSE(fs::exists(x64)) << "left over from an earlier run: " << x64;
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_FALSE(HasExeRuntime());

  fs::create_directories(x64);
  qm::test::WriteFile((x64 / "runnel.dll").string(), "template");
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

}  // namespace
