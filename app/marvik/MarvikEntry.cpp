// The exported entry points of the VST 3 library. Hosts on Linux call ModuleEntry
// and ModuleExit; InitDll and ExitDll do the same under their own names. Nothing
// thrown inside reaches the host: a failed entry answers false.
#include <dlfcn.h>

#include "app/ModuleEntry.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's own file, whatever name the host loaded it under.
CString OwnLibraryPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnLibraryPath), &info) && info.dli_fname) return CString(info.dli_fname);
  return CString();
}

bool Enter() noexcept {
  CString path;
  try {
    path = OwnLibraryPath();
  } catch (...) {
    return false;
  }
  return MarvikInitDll(path);
}

}  // namespace

QM_EXPORT bool InitDll() { return Enter(); }
QM_EXPORT bool ExitDll() { return MarvikExitDll(); }
QM_EXPORT bool ModuleEntry(void*) { return Enter(); }
QM_EXPORT bool ModuleExit() { return MarvikExitDll(); }
