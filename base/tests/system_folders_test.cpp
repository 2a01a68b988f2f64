// The folders of the user, the installation and this library; the product data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

#include "base/ExportPaths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "base/tests/TestSandbox.h"

namespace fs = std::filesystem;

namespace {

TEST(Folders, SpecialFoldersMapToTheUsersFolders) {
  std::string root = qm::test::SandboxRoot();
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE).str(), root + "/data");
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE).str(), root + "/documents");
  // There is no folder to match this one, so the answer is empty.
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), CString());
  // Removing the folder separates the two cases: without the create flag a missing folder gives
  // empty text, with it the folder is made again.
  fs::remove_all(root + "/documents");
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), CString());  // missing, and not asked to create
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE).str(), root + "/documents");
  EXPECT_EQ(GetVstPluginsFolder().str(), root + "/home/.vst");
  EXPECT_EQ(GetVst3PluginsFolder().str(), root + "/home/.vst3");

  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  std::string saved = std::getenv("XDG_DATA_HOME");
  // The XDG rules accept absolute paths only, so the default below the home folder is used, and
  // created.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(GetAppDataFolder().str(), root + "/home/.local/share");
  EXPECT_TRUE(fs::is_directory(root + "/home/.local/share"));
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(Folders, InstallFolderOnlyInAuthoringMode) {
  // With an empty install folder only the fixed tail of each path is left, which makes the tails
  // easy to compare.
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(GetInstallFolder(), CString());
  EXPECT_EQ(GetExeRuntimePath(true), CString("\\x64\\runnel"));
  EXPECT_EQ(GetMarvikRuntimePath(true), CString("\\x64\\marvik.so"));
  EXPECT_EQ(GetCorvelRuntimePath(true), CString("\\x64\\corvel.so"));
  EXPECT_EQ(GetHostProgramPath(true), CString("\\stagel"));
  EXPECT_EQ(GetExportIconPath(), CString("\\emblet.png"));
  // There is no 32-bit target.
  EXPECT_EQ(GetExeRuntimePath(false), CString());
  EXPECT_EQ(GetMarvikRuntimePath(false), CString());
  EXPECT_EQ(GetCorvelRuntimePath(false), CString());
  EXPECT_EQ(GetHostProgramPath(false), CString());
  SetRunMode(RUNMODE_AUTHORING);
  fs::path exe = fs::read_symlink("/proc/self/exe");
  // The installation is two levels above the program file, so a program /a/bin/x gives /a.
  EXPECT_EQ(GetInstallFolder().str(), exe.parent_path().parent_path().string());
  EXPECT_EQ(GetExportIconPath().str(), exe.parent_path().parent_path().string() + "\\emblet.png");
}

TEST(SystemFolders, ProductDataFolderIsRetriedUntilItExists) {
  std::string root = qm::test::SandboxRoot();
  std::string saved = std::getenv("XDG_DATA_HOME");
  // No folder can be created below a plain file, so this setup makes the first attempt fail.
  qm::test::WriteFile(root + "/plain-file", "");
  setenv("XDG_DATA_HOME", (root + "/plain-file/below").c_str(), 1);  // cannot be created
  SetRunMode(RUNMODE_VST3);
  // The failure must not be remembered. This also needs a process in which no earlier call has
  // succeeded, since a found folder is kept from then on.
  EXPECT_EQ(GetProductDataFolder(), CString());
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  // The returned text joins the name with a backslash, while the folder on disk is an ordinary
  // subfolder.
  EXPECT_EQ(GetProductDataFolder().str(), saved + "\\Quillmere");
  EXPECT_TRUE(fs::is_directory(saved + "/Quillmere"));
  // Computed once for the process.
  setenv("XDG_DATA_HOME", (root + "/elsewhere").c_str(), 1);
  EXPECT_EQ(GetProductDataFolder().str(), saved + "\\Quillmere");
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  SetRunMode(RUNMODE_AUTHORING);
}

TEST(SystemFolders, OwnModulePathNamesTheFileTheCodeCameFrom) {
  // Here the code is linked into the test program, so its own module is the executable.
  EXPECT_EQ(FindOwnModulePath().str(), fs::canonical("/proc/self/exe").string());
  SetModulePath(FindOwnModulePath());
  EXPECT_EQ(GetModuleFolder().str(), fs::canonical("/proc/self/exe").parent_path().string());

  void* probe = dlopen(QM_OWN_PATH_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr) << dlerror();
  auto ask = reinterpret_cast<const char* (*)()>(dlsym(probe, "QmProbeOwnModulePath"));
  ASSERT_NE(ask, nullptr);
  // The library must name its own file and not the program that loaded it. The text is copied at
  // once, because the pointer refers to a string inside the library and is no longer valid after
  // dlclose.
  EXPECT_EQ(std::string(ask()), fs::canonical(QM_OWN_PATH_PROBE).string());
  dlclose(probe);
  // Clears the path set above so that it does not carry over into other tests.
  SetModulePath("");
}

}  // namespace
