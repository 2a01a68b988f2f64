/*
 * Works out where the program, its module, the user's documents and its own data live, from the
 * environment, the password database and the dynamic linker. GetSpecialFolder is the common step
 * for the user folders, and its callers fall back to GetInstallFolder when it gives nothing. That
 * fallback depends on the run mode, so the result can still be empty. Only the product data folder
 * is remembered between calls.
 */
#include "base/SystemFolders.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "base/detail/OsNames.h"

using qm::detail::OsText;

namespace {

constexpr const char* kProductName = "Quillmere";

std::mutex g_dataFolderMutex;
CString g_dataFolder;

CString HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the password database is asked instead.
  if (home && *home) return OsText(home);
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return OsText(found->pw_dir);
  return CString();
}

// An absolute $VAR, else the home folder + fallback (empty without a home folder).
CString XdgFolder(const char* var, const char* fallback) {
  // A relative value is ignored, as it would depend on the current folder.
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return OsText(v);
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + fallback;
}

// Drops the last element, as PathRemoveFileSpec does; the root itself stays.
CString RemoveFileSpec(const CString& path) {
  const size_t p = path.str().find_last_of("\\/");
  if (p == std::string::npos) return CString();
  // For "/x" the cut is at 0, and keeping one character gives "/" rather than an empty text.
  if (p == 0) return path.Left(1);
  return path.Left((int)p);
}

CString RealPath(const char* path) {
  if (!path || !*path) return CString();
  char resolved[PATH_MAX];
  return OsText(::realpath(path, resolved) ? resolved : path);
}

}  // namespace

CString GetInstallFolder() {
  // Outside the authoring mode there is no install folder, and callers must cope with an empty
  // text.
  if (GetRunMode() != RUNMODE_AUTHORING) return CString();
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return CString();
  // Drops the program's name and then its folder: "/opt/app/bin/prog" gives "/opt/app". readlink
  // writes no terminator, so the length comes from n.
  return RemoveFileSpec(RemoveFileSpec(OsText(std::string(buf, (size_t)n))));
}

CString GetModuleFolder() { return GetFolderPart(GetModulePath()); }

CString FindOwnModulePath() {
  Dl_info info{};
  struct link_map* map = nullptr;
  // The address of this very function leads to the module that contains it, be it a shared library
  // or the program. RealPath then resolves links and relative names.
  if (dladdr1(reinterpret_cast<void*>(&FindOwnModulePath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) &&
      map && map->l_name && map->l_name[0])
    return RealPath(map->l_name);
  // The program itself has no name in the linker's list; /proc/self/exe is exact.
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? OsText(std::string(buf, (size_t)n)) : CString();
}

CString GetSpecialFolder(int csidl) {
  CString folder;
  // The create flag is masked out so that the cases compare the folder code alone.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_PERSONAL: folder = XdgFolder("XDG_DOCUMENTS_DIR", "/Documents"); break;
    case CSIDL_APPDATA: folder = XdgFolder("XDG_DATA_HOME", "/.local/share"); break;
    default: return CString();
  }
  if (folder.IsEmpty()) return folder;
  if (csidl & CSIDL_FLAG_CREATE) CreateFolderPath(folder);
  // Checked on the disk because CreateFolderPath does not report failure; a folder that could not
  // be made gives an empty text.
  return IsFolder(folder) ? folder : CString();
}

CString GetAppDataFolder() {
  CString f = GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE);
  return f.IsEmpty() ? GetInstallFolder() : f;
}

CString GetDocumentsFolder() {
  CString f = GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE);
  return f.IsEmpty() ? GetInstallFolder() : f;
}

CString GetVstPluginsFolder() {
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + "/.vst";
}

CString GetVst3PluginsFolder() {
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + "/.vst3";
}

CString GetProductDataFolder() {
  std::lock_guard<std::mutex> lock(g_dataFolderMutex);
  // Later calls return the first result, even if the environment has changed since. An empty text
  // means not yet known, so a failed search is tried again next time. The lock is held throughout,
  // so threads calling at once do the work one after another.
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
