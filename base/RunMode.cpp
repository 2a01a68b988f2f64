#include "base/RunMode.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

#include "base/FileHelpers.h"
#include "platform/codepage.h"
#include "platform/registry.h"

namespace {
std::atomic<int> g_runMode{RUNMODE_AUTHORING};
std::atomic<bool> g_hasExeRuntime{false};
std::mutex g_pathMutex;
CString g_modulePath;
std::mutex g_dataFolderMutex;
CString g_dataFolder;

constexpr const char* kProductName = "Quillmere";

// The operating system's names are UTF-8; the path texts of the system are Windows-1252.
CString RealPath(const char* path) {
  if (!path || !*path) return CString();
  char resolved[PATH_MAX];
  return CString(qm::Utf8ToCp1252(::realpath(path, resolved) ? resolved : path));
}
}  // namespace

std::atomic<bool> LoadingInProgressFlag{false};

void SetRunMode(int mode) {
  g_runMode.store(mode);
  qm::EnableRegistryStore(mode == RUNMODE_AUTHORING);
  if (mode != RUNMODE_AUTHORING) return;
  g_hasExeRuntime.store(FileExists(GetExeRuntimePath(false)) || FileExists(GetExeRuntimePath(true)));
}

int GetRunMode() { return g_runMode.load(std::memory_order_relaxed); }
bool HasExeRuntime() { return g_hasExeRuntime.load(); }

void SetModulePath(const CString& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_modulePath = path;
}

CString GetModulePath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_modulePath;
}

CString FindOwnModulePath() {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&FindOwnModulePath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) &&
      map && map->l_name && map->l_name[0])
    return RealPath(map->l_name);
  // The program itself has no name in the linker's list; /proc/self/exe is exact.
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? CString(qm::Utf8ToCp1252(std::string(buf, (size_t)n))) : CString();
}

CString GetProductDataFolder() {
  std::lock_guard<std::mutex> lock(g_dataFolderMutex);
  if (!g_dataFolder.IsEmpty()) return g_dataFolder;
  CString appData = GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE);
  if (!appData.IsEmpty()) {
    g_dataFolder = appData + "\\" + kProductName;
    CreateFolderPath(g_dataFolder);
  } else {
    g_dataFolder = GetInstallFolder();
  }
  return g_dataFolder;
}
