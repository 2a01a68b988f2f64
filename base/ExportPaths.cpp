#include "base/ExportPaths.h"

#include <atomic>

#include "base/Files.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"

namespace {

std::atomic<bool> g_hasExeRuntime{false};

CString Sibling(const char* file) { return GetInstallFolder() + file; }
CString Template(bool x64, const char* file) {
  return GetInstallFolder() + (x64 ? "\\x64\\" : "\\x86\\") + file;
}

}  // namespace

CString GetExportIconPath() { return Sibling("\\emblet.ico"); }
CString GetPackerPath() { return Sibling("\\squozen.exe"); }
CString GetExeRuntimePath(bool x64) { return Template(x64, "runnel.dll"); }
CString GetHostProgramPath(bool x64) { return Template(x64, "stagel.exe"); }
CString GetCorvelRuntimePath(bool x64) { return Template(x64, "corvel.dll"); }
CString GetMarvikRuntimePath(bool x64) { return Template(x64, "marvik.dll"); }

bool HasExeRuntime() {
  // Outside the authoring mode there is no install folder to look in.
  if (GetRunMode() == RUNMODE_AUTHORING)
    g_hasExeRuntime.store(FileExists(GetExeRuntimePath(false)) || FileExists(GetExeRuntimePath(true)));
  return g_hasExeRuntime.load();
}
