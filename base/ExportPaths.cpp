#include "base/ExportPaths.h"

#include <atomic>

#include "base/Files.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"

namespace {

std::atomic<bool> g_hasExeRuntime{false};

CString Sibling(const char* file) { return GetInstallFolder() + file; }
// There is no 32-bit target: its templates do not exist.
CString Template(bool x64, const char* file) { return x64 ? GetInstallFolder() + "\\x64\\" + file : CString(); }

}  // namespace

CString GetExportIconPath() { return Sibling("\\emblet.png"); }
CString GetExeRuntimePath(bool x64) { return Template(x64, "runnel"); }
// The host program sits beside the installation's own programs, for either target.
CString GetHostProgramPath(bool x64) { return x64 ? Sibling("\\stagel") : CString(); }
CString GetCorvelRuntimePath(bool x64) { return Template(x64, "corvel.so"); }
CString GetMarvikRuntimePath(bool x64) { return Template(x64, "marvik.so"); }

bool HasExeRuntime() {
  // Outside the authoring mode there is no install folder to look in.
  if (GetRunMode() == RUNMODE_AUTHORING)
    g_hasExeRuntime.store(FileExists(GetExeRuntimePath(true)));
  return g_hasExeRuntime.load();
}
