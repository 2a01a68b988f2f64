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
  // The build mirrors the installation, so the test programs' install folder may hold
  // the plug-in templates and the program template itself; then only what the flag
  // keeps across run modes is checked.
  const fs::path runtime = install / "x64" / "runnel";
  SetRunMode(RUNMODE_AUTHORING);
  if (fs::exists(runtime)) {
    EXPECT_TRUE(HasExeRuntime());
    SetRunMode(RUNMODE_VST3);
    EXPECT_TRUE(HasExeRuntime());
    SetRunMode(RUNMODE_AUTHORING);
    return;
  }
  EXPECT_FALSE(HasExeRuntime());
  const bool folderMade = !fs::exists(runtime.parent_path());
  fs::create_directories(runtime.parent_path());
  qm::test::WriteFile(runtime.string(), "template");
  SetRunMode(RUNMODE_VST3);
  EXPECT_FALSE(HasExeRuntime());  // other modes leave the flag as it is
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_TRUE(HasExeRuntime());
  fs::remove(runtime);
  if (folderMade) fs::remove_all(runtime.parent_path());
  SetRunMode(RUNMODE_VST2);
  EXPECT_TRUE(HasExeRuntime());
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_FALSE(HasExeRuntime());
}

}  // namespace
