/*
 * Creates, copies, deletes, lists and searches folder trees, and measures free disk space. The
 * public functions convert their path texts with Os and hand operating-system paths to the
 * recursive helpers, which read a folder through ListNames and let KindOf decide whether to
 * descend. DeleteTree asks LstatOs instead, since it must remove links too. An entry that fails is
 * passed over without a report, so a caller that needs certainty has to look at the disk
 * afterwards.
 */
#include "base/FolderTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/Paths.h"
#include "base/TextHelpers.h"
#include "base/detail/OsNames.h"

using qm::detail::LstatOs;
using qm::detail::StatOs;

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Paths become operating-system paths here, names from the OS 8-bit texts.
std::string Os(const CString& path) { return OsPathOf(path); }
CString Text(const std::string& os) { return qm::detail::OsText(os); }

// The entries of a folder, sorted so that walks are repeatable; "." and ".." left out.
// Walks work on operating-system paths throughout, so that entries whose names have no
// 8-bit form are still reached (and deleted); only results become texts.
std::vector<std::string> ListNames(const std::string& osFolder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(osFolder.c_str());
  // A folder that cannot be opened looks the same as an empty one.
  if (!dir) return names;
  while (struct dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // The list is complete and the handle closed before the caller touches an entry, so DeleteTree
  // does not remove names under a running readdir.
  std::sort(names.begin(), names.end());
  return names;
}

enum class EntryKind { Missing, File, Folder, LinkedFolder };

// StatOs follows links, so a link to a file counts as File and a dangling link as Missing; LstatOs
// then tells a real folder from a link to one. Whatever is not a folder counts as File.
EntryKind KindOf(const std::string& p) {
  struct stat st;
  if (!StatOs(p, st)) return EntryKind::Missing;
  if (!S_ISDIR(st.st_mode)) return EntryKind::File;
  struct stat lst;
  if (LstatOs(p, lst) && S_ISLNK(lst.st_mode)) return EntryKind::LinkedFolder;
  return EntryKind::Folder;
}

CString TempPath() {
  const char* t = std::getenv("TMPDIR");
  CString dir = (t && t[0] == '/') ? Text(t) : CString("/tmp");
  return dir[dir.GetLength() - 1] == '/' ? dir : dir + '/';
}

// The target folder must exist already, as only folders below it are made. mkdir fails harmlessly
// where one exists, so the trees merge.
void CopyTree(const std::string& source, const std::string& target, bool overwrite) {
  for (const std::string& name : ListNames(source)) {
    std::string from = source + "/" + name, to = target + "/" + name;
    switch (KindOf(from)) {
      case EntryKind::Folder:
        ::mkdir(to.c_str(), 0777);
        CopyTree(from, to, overwrite);
        break;
      case EntryKind::File: {
        std::error_code ec;
        std::filesystem::copy_file(from, to,
                                   overwrite ? std::filesystem::copy_options::overwrite_existing
                                             : std::filesystem::copy_options::none,
                                   ec);
        break;
      }
      default: break;
    }
  }
}

void DeleteTree(const std::string& folder) {
  for (const std::string& name : ListNames(folder)) {
    std::string entry = folder + "/" + name;
    struct stat st;
    if (!LstatOs(entry, st)) continue;
    // LstatOs does not follow links, so a link to a folder is itself unlinked and its target keeps
    // its files.
    if (S_ISDIR(st.st_mode)) DeleteTree(entry);
    else ::unlink(entry.c_str());
  }
  ::rmdir(folder.c_str());
}

// Parents come before their subfolders. depth only labels the rows and limits nothing: from "D" at
// depth 0, a folder a that holds b gives ("D\a", 1) and ("D\a\b", 2).
void ListTree(const CString& folder, const std::string& osFolder, std::vector<std::pair<CString, int>>& list,
              int depth) {
  for (const std::string& name : ListNames(osFolder)) {
    std::string osSub = osFolder + "/" + name;
    if (KindOf(osSub) != EntryKind::Folder) continue;
    CString sub = folder + "\\" + Text(name);
    list.emplace_back(sub, depth + 1);
    ListTree(sub, osSub, list, depth + 1);
  }
}

// folder ends with a separator, subFolder is empty or ends with one; filter is normalised.
void FindInTree(const CString& folder, const std::string& osFolder, std::vector<CString>& results,
                const CString& filter, bool fullPaths, const CString& subFolder, const std::string& osSub,
                int depth) {
  // depth counts the levels still to search: 1 looks at the start folder alone.
  if (depth <= 0) return;
  for (const std::string& name : ListNames(osFolder + osSub)) {
    EntryKind kind = KindOf(osFolder + osSub + name);
    CString text = Text(name);
    if (kind == EntryKind::Folder) {
      FindInTree(folder, osFolder, results, filter, fullPaths, subFolder + text + "\\", osSub + name + "/",
                 depth - 1);
      continue;
    }
    if (kind != EntryKind::File) continue;
    if (!filter.IsEmpty()) {
      int dot = text.ReverseFind('.');
      if (dot < 0) continue;
      CString ext = text.Mid(dot);
      ext.MakeLower();
      // The semicolons on both sides make the match exact: ".mp" is not found in "@;.mp3;".
      if (filter.Find(";" + ext + ";") < 0) continue;
    }
    results.push_back(fullPaths ? folder + subFolder + text : subFolder + text);
  }
}

}  // namespace

bool CreateFolderPath(const CString& path) {
  struct stat st;
  if (path.IsEmpty()) return false;
  if (StatOs(Os(path), st)) return true;
  const std::string& s = path.str();
  // Starting at 1 keeps a leading separator from counting as an empty level. For "a\b\c" the loop
  // makes "a" and "a\b", and the mkdir after it the last level.
  for (size_t i = 1; i < s.size(); ++i) {
    if (!IsSep(s[i])) continue;
    std::string level = Os(CString(s.substr(0, i)));
    if (!LstatOs(level, st)) ::mkdir(level.c_str(), 0777);
  }
  ::mkdir(Os(path).c_str(), 0777);
  // Also reached when mkdir failed, so false does not prove that the folder exists now.
  return false;
}

void CopyFolder(const CString& source, const CString& target, bool overwrite) {
  CopyTree(Os(source), Os(target), overwrite);
}

void DeleteFolderRecursive(const CString& folder) {
  std::string os = Os(folder);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  DeleteTree(os);
}

void ListSubfolders(const CString& folder, std::vector<std::pair<CString, int>>& list, int depth) {
  ListTree(folder, Os(folder), list, depth);
}

void FindFiles(const CString& folderIn, std::vector<CString>& results, const CString& filterIn,
               bool fullPaths, const CString& subFolderIn, int depth) {
  if (depth <= 0) return;
  CString folder = AddTrailingBackslash(folderIn);
  CString subFolder = subFolderIn;
  if (!subFolder.IsEmpty()) {
    subFolder.TrimLeft("\\/");
    subFolder = AddTrailingBackslash(subFolder);
  }
  CString filter = filterIn;
  // A leading '@' marks a filter that is already normalised. Otherwise " *.WAV, *.mp3" becomes
  // "WAV;mp3", then "@;wav;mp3" and finally "@;.wav;.mp3;". "*.*" shrinks to an empty filter,
  // which lets every file through.
  if (!filter.IsEmpty() && filter[0] != '@') {
    filter.Trim();
    filter.Replace(',', ';');
    filter.Replace('|', ';');
    RemoveChars(filter, " .*");
    filter.Trim(';');
    if (!filter.IsEmpty()) {
      filter.MakeLower();
      filter = "@;" + filter;
      filter.Replace(";", ";.");
      filter += ";";
    }
  }
  FindInTree(folder, Os(folder), results, filter, fullPaths, subFolder, Os(subFolder), depth);
}

CString CreateTempFolder() {
  CString temp = AddTrailingBackslash(TempPath());
  GUID g;
  CString name = NewGuid(g) ? GuidToString(g) : CString("QmTemporary");
  name = MakeSafeFileName(name);
  MakeUniqueFileName(temp, name);
  CString folder = temp + name;
  CreateFolderPath(folder);
  return folder;
}

namespace qm::detail {
void SplitFreeSpace(ULONGLONG freeBytes, int& kib, int& mib, float& gib) {
  ULONGLONG k = freeBytes / 1024;
  // Capped at the int limit, and the other two values derive from the capped one. 3 GiB give
  // 3145728, 3072 and 3.0; from 2 TiB up, mib stays at 2097151.
  kib = (int)std::min<ULONGLONG>(k, 2147483647ULL);
  mib = kib / 1024;
  gib = (float)((double)kib * std::ldexp(1.0, -20));
}
}  // namespace qm::detail

bool GetFreeDiskSpace(const CString& path, int& kib, int& mib, float& gib) {
  struct statvfs vs;
  if (::statvfs(Os(path).c_str(), &vs) != 0) return false;
  qm::detail::SplitFreeSpace((ULONGLONG)vs.f_bfree * (ULONGLONG)vs.f_frsize, kib, mib, gib);
  return true;
}

