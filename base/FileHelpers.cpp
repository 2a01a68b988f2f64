/*
 * Answers questions about paths, walks folder trees and starts programs for code that keeps its
 * paths as Windows-1252 texts. A path becomes UTF-8 with '/' separators just before a system call,
 * and names that the system returns are turned back on the way out. The tree walks share one
 * sorted listing and go on past entries that fail. RunProcess resolves the program, prepares its
 * arguments, forks, and then collects the output or lets the program go. The only state kept
 * between calls is the message pump hook.
 */
#include "base/FileHelpers.h"

#include "base/BaseHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/RunMode.h"
#include "base/TextHelpers.h"
#include "platform/archive.h"
#include "platform/codepage.h"

extern char** environ;

namespace {

// Atomic because one thread may set the hook while another is reading output in RunProcess; null
// means nothing is pumped.
std::atomic<void (*)()> g_pumpHook{nullptr};

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Position of the last separator of either kind, or -1, which the callers read as a path with no
// folder part.
int LastSep(const CString& path) {
  const std::string& s = path.str();
  size_t p = s.find_last_of("\\/");
  return p == std::string::npos ? -1 : (int)p;
}

std::string Os(const CString& path) { return OsPathOf(path); }
// A path or name that the operating system gave, as an 8-bit text.
CString Text(const std::string& os) { return CString(qm::Utf8ToCp1252(os)); }

// Follows links, so a link whose target is gone counts as missing, while LstatOs below still sees
// the link itself. An empty path fails in both without a system call.
bool StatOs(const std::string& p, struct stat& st) { return !p.empty() && ::stat(p.c_str(), &st) == 0; }
bool LstatOs(const std::string& p, struct stat& st) { return !p.empty() && ::lstat(p.c_str(), &st) == 0; }

// Opens a regular file for reading. Pipes and devices are refused: opening or reading
// them could block or never end, which a Windows file never does.
int OpenFileForReading(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  // Checks the open descriptor rather than the path, so the file tested is the very file that will
  // be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// $HOME wins when it is set and not empty, then the user's password entry; with neither, the
// result is empty and callers must cope.
CString HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return Text(home);
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return Text(found->pw_dir);
  return CString();
}

// An absolute $VAR, else the home folder + fallback (empty without a home folder).
CString XdgFolder(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return Text(v);
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + fallback;
}

// Drops the last element, as PathRemoveFileSpec does; the root itself stays.
CString RemoveFileSpec(const CString& path) {
  int cut = LastSep(path);
  if (cut < 0) return CString();
  // The last separator is the leading one: "/app" gives "/", while "/opt/app" gives "/opt" below.
  if (cut == 0) return path.Left(1);
  return path.Left(cut);
}

// The entries of a folder, sorted so that walks are repeatable; "." and ".." left out.
// Walks work on operating-system paths throughout, so that entries whose names have no
// 8-bit form are still reached (and deleted); only results become texts.
std::vector<std::string> ListNames(const std::string& osFolder) {
  // The names are collected and the folder closed before a caller acts on them, so deleting
  // entries cannot disturb the reading and a deep walk holds no folders open. A folder that cannot
  // be opened looks empty.
  std::vector<std::string> names;
  DIR* dir = ::opendir(osFolder.c_str());
  if (!dir) return names;
  while (struct dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

enum class EntryKind { Missing, File, Folder, LinkedFolder };

// stat follows a link and lstat does not; a folder by the first and a link by the second is a
// LinkedFolder. A link to a file counts as File, a dangling one as Missing, and File also covers
// pipes and devices.
EntryKind KindOf(const std::string& p) {
  struct stat st;
  if (!StatOs(p, st)) return EntryKind::Missing;
  if (!S_ISDIR(st.st_mode)) return EntryKind::File;
  struct stat lst;
  if (LstatOs(p, lst) && S_ISLNK(lst.st_mode)) return EntryKind::LinkedFolder;
  return EntryKind::Folder;
}

// A relative or empty $TMPDIR is passed over in favour of /tmp, so dir is never empty when its
// last character is read. The result ends with '/'.
CString TempPath() {
  const char* t = std::getenv("TMPDIR");
  CString dir = (t && t[0] == '/') ? Text(t) : CString("/tmp");
  return dir[dir.GetLength() - 1] == '/' ? dir : dir + '/';
}

bool NewGuid(GUID& g) {
  BYTE b[16];
  // A failed or short read leaves g untouched, and the caller has to find another name.
  if (getrandom(b, sizeof b, 0) != (ssize_t)sizeof b) return false;
  b[6] = (BYTE)((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = (BYTE)((b[8] & 0x3F) | 0x80);  // variant
  g.Data1 = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
  g.Data2 = (uint16_t)(b[4] << 8 | b[5]);
  g.Data3 = (uint16_t)(b[6] << 8 | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return true;
}

CString Sibling(const char* file) { return GetInstallFolder() + file; }
CString Template(bool x64, const char* file) {
  return GetInstallFolder() + (x64 ? "\\x64\\" : "\\x86\\") + file;
}

// Folds "." and ".." of an absolute operating-system path.
std::string FoldDots(const std::string& abs) {
  // Works on the text alone and resolves no links. "/a/./b/../c/" collects a, skips ".", adds b,
  // removes it at "..", adds c, and gives "/a/c/"; a ".." at the root is dropped.
  std::vector<std::string> parts;
  // Starts behind the leading '/', which abs must have.
  size_t pos = 1;
  while (pos <= abs.size()) {
    size_t sep = abs.find('/', pos);
    if (sep == std::string::npos) sep = abs.size();
    std::string part = abs.substr(pos, sep - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = sep + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out.push_back('/');
  // A trailing separator survives, except that the root is not doubled to "//".
  if (abs.size() > 1 && abs.back() == '/' && out != "/") out += "/";
  return out;
}

// Finds the program file the way a command line would: a path as given (made absolute,
// since the child changes folder first), a bare name along $PATH.
std::string ResolveProgram(const CString& program) {
  std::string p = Os(program);
  if (p.empty()) return p;
  if (p.find('/') != std::string::npos) {
    if (p[0] == '/') return p;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(pos, colon - pos);
    // An empty element of $PATH means the current folder, so "/bin::/usr/bin" tries /bin, then
    // ".", then /usr/bin.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + p;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = colon + 1;
  }
  // No candidate could be executed; RunProcess takes the empty result as a reason not to fork at
  // all.
  return std::string();
}

}  // namespace

CString ToOsPath(const CString& path) {
  CString p = path;
  p.Replace('\\', '/');
  return p;
}

std::string OsPathOf(const CString& path) { return qm::Cp1252ToUtf8(ToOsPath(path).str()); }

// Whatever is not a folder passes, pipes and devices too; OpenFileForReading is what turns those
// away.
bool FileExists(const CString& path) {
  struct stat st;
  return StatOs(Os(path), st) && !S_ISDIR(st.st_mode);
}

bool IsFolder(const CString& path) {
  struct stat st;
  return StatOs(Os(path), st) && S_ISDIR(st.st_mode);
}

bool IsFileAccessible(const CString& path) {
  if (!FileExists(path)) throw std::runtime_error("Assumed existing file, actually doesn't exist");
  int fd = OpenFileForReading(Os(path));
  if (fd < 0) return false;
  // Writers are denied on Windows; here the nearest sign of a writer is a write lock.
  struct flock lock = {};
  // The zeroed fields matter: l_len 0 covers the file to its end however long it is, and this kind
  // of lock requires l_pid to be 0.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // Only a conflicting lock counts as a writer; other errors, such as a file system without lock
  // support, still answer true. The lock belongs to this open descriptor, so the close below drops
  // it.
  bool ok = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
  ::close(fd);
  return ok;
}

bool IsZipFile(const CString& path) {
  if (!FileExists(path)) return false;
  int fd = OpenFileForReading(Os(path));
  if (fd < 0) return false;
  char magic[2];
  // A file shorter than two bytes gives a short read and so answers false.
  bool zip = ::read(fd, magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K';
  ::close(fd);
  return zip;
}

bool IsZipStream(CFile* file) {
  if (!file) return false;
  char magic[2] = {};
  UINT got = 0;
  try {
    file->Seek(0, CFile::begin);
    got = file->Read(magic, 2);
    file->Seek(0, CFile::begin);
  } catch (const std::exception&) {
    // A file that cannot be read or moved counts as "not a zip" instead of throwing at the caller.
    return false;
  }
  return got == 2 && magic[0] == 'P' && magic[1] == 'K';
}

CString GetInstallFolder() {
  if (GetRunMode() != RUNMODE_AUTHORING) return CString();
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return CString();
  // readlink writes no ending NUL, so the length comes from n. Two elements are dropped:
  // "/opt/qm/bin/app" gives "/opt/qm".
  return RemoveFileSpec(RemoveFileSpec(Text(std::string(buf, (size_t)n))));
}

CString GetModuleFolder() {
  CString path = GetModulePath();
  int cut = LastSep(path);
  return cut < 0 ? CString() : path.Left(cut);
}

CString GetSpecialFolder(int csidl) {
  CString folder;
  // The create flag is masked off before the choice: 0x801A, which is 26 with the flag, still
  // selects CSIDL_APPDATA.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_PERSONAL: folder = XdgFolder("XDG_DOCUMENTS_DIR", "/Documents"); break;
    case CSIDL_APPDATA: folder = XdgFolder("XDG_DATA_HOME", "/.local/share"); break;
    default: return CString();
  }
  if (folder.IsEmpty()) return folder;
  if (csidl & CSIDL_FLAG_CREATE) CreateFolderPath(folder);
  // Tested after the attempt to create it, since the answer of CreateFolderPath does not tell
  // whether that worked; a folder that could not be made answers empty.
  return IsFolder(folder) ? folder : CString();
}

CString GetAppDataFolder() {
  CString f = GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE);
  // The fallback is itself empty outside the authoring mode, so callers may still get an empty
  // text.
  return f.IsEmpty() ? GetInstallFolder() : f;
}

CString GetDocumentsFolder() {
  CString f = GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE);
  return f.IsEmpty() ? GetInstallFolder() : f;
}

// Returns the path unchanged when it is empty or the current folder cannot be read. Otherwise
// separators come out as '/', and dots are folded without asking whether the path exists.
CString GetFullPath(const CString& path) {
  std::string p = Os(path);
  if (p.empty()) return path;
  if (p[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    p = std::string(cwd) + "/" + p;
  }
  return Text(FoldDots(p));
}

CString GetVstPluginsFolder() {
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + "/.vst";
}

CString GetVst3PluginsFolder() {
  CString home = HomeFolder();
  return home.IsEmpty() ? CString() : home + "/.vst3";
}

CString GetExportIconPath() { return Sibling("\\emblet.ico"); }
CString GetPackerPath() { return Sibling("\\squozen.exe"); }
CString GetExeRuntimePath(bool x64) { return Template(x64, "runnel.dll"); }
CString GetHostProgramPath(bool x64) { return Template(x64, "stagel.exe"); }
CString GetCorvelRuntimePath(bool x64) { return Template(x64, "corvel.dll"); }
CString GetMarvikRuntimePath(bool x64) { return Template(x64, "marvik.dll"); }

// Unlike RemoveFileSpec this gives an empty text for an entry directly below the root: in "/app"
// the cut is at 0.
CString GetFolderPart(const CString& path) {
  int cut = LastSep(path);
  return cut < 0 ? CString() : path.Left(cut);
}

CString GetFileNamePart(const CString& path) {
  int cut = LastSep(path);
  return cut < 0 ? path : path.Mid(cut + 1);
}

CString MakeSafeFileName(const CString& name) {
  static const char* const kReserved[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                          "com3", "com4", "com5", "com6", "com7", "com8",
                                          "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
                                          "lpt6", "lpt7", "lpt8", "lpt9"};
  // Splits at the last dot so that a reserved base name is caught in spite of its extension:
  // "CON.txt" becomes "fn_CON.txt".
  int dot = name.ReverseFind('.');
  CString base = dot < 0 ? name : name.Left(dot);
  CString ext = dot < 0 ? CString() : name.Mid(dot);
  CString lower = base;
  lower.MakeLower();
  for (const char* r : kReserved)
    if (lower == r) {
      base = "fn_" + base;
      break;
    }
  CString safe = base + ext;
  // strchr also finds the NUL that ends its list, so a NUL character needs the separate test.
  // "a:b?.wav" becomes "a_b_.wav".
  for (char& c : safe.str())
    if (std::strchr("\\/:*?\"<>|\t\n\r", c) && c != 0) c = '_';
  return safe;
}

void MakeUniqueFileName(const CString& folder, CString& name) {
  struct stat st;
  // Looks at the entry itself, so a dangling link counts as taken and is not handed out as a free
  // name.
  auto taken = [&](const CString& n) { return LstatOs(Os(folder + "\\" + n), st); };
  if (!taken(name)) return;
  int dot = name.ReverseFind('.');
  CString base = dot < 0 ? name : name.Left(dot);
  CString ext = dot < 0 ? CString() : name.Mid(dot);
  // Counts up until a name is free: with "mix.wav" and "mix-1.wav" present the result is
  // "mix-2.wav".
  for (long long n = 1;; ++n) {
    CString candidate = FormatString("%s-%lld", base.GetString(), n) + ext;
    if (!taken(candidate)) {
      name = candidate;
      return;
    }
  }
}

bool CreateFolderPath(const CString& path) {
  struct stat st;
  if (path.IsEmpty()) return false;
  if (StatOs(Os(path), st)) return true;
  const std::string& s = path.str();
  // Starts at 1 to pass over a leading separator. "/a/b/c" makes /a and /a/b here, and the last
  // level after the loop.
  for (size_t i = 1; i < s.size(); ++i) {
    if (!IsSep(s[i])) continue;
    std::string level = Os(CString(s.substr(0, i)));
    if (!LstatOs(level, st)) ::mkdir(level.c_str(), 0777);
  }
  ::mkdir(Os(path).c_str(), 0777);
  // Says that the path was missing at the start, not that making it failed; callers that need to
  // know test with IsFolder afterwards.
  return false;
}

namespace {

// The target folder must exist already, since only the folders below it are made here. Files are
// merged into subfolders that are already there.
void CopyTree(const std::string& source, const std::string& target, bool overwrite) {
  for (const std::string& name : ListNames(source)) {
    std::string from = source + "/" + name, to = target + "/" + name;
    switch (KindOf(from)) {
      case EntryKind::Folder:
        ::mkdir(to.c_str(), 0777);
        CopyTree(from, to, overwrite);
        break;
      case EntryKind::File: {
        // With an error code copy_file reports instead of throwing, and the report is dropped: a
        // file that cannot be copied, or that exists while overwrite is off, does not stop the
        // rest.
        std::error_code ec;
        std::filesystem::copy_file(from, to,
                                   overwrite ? std::filesystem::copy_options::overwrite_existing
                                             : std::filesystem::copy_options::none,
                                   ec);
        break;
      }
      // Linked folders are left out of the copy, as are dangling links and entries that have
      // vanished since the listing.
      default: break;
    }
  }
}

// Works from the deepest level up, because rmdir removes only empty folders; an entry that cannot
// be removed therefore keeps its parents too.
void DeleteTree(const std::string& folder) {
  for (const std::string& name : ListNames(folder)) {
    std::string entry = folder + "/" + name;
    struct stat st;
    if (!LstatOs(entry, st)) continue;
    // lstat shows a link as a link, so a link to a folder is unlinked and its target left alone.
    if (S_ISDIR(st.st_mode)) DeleteTree(entry);
    else ::unlink(entry.c_str());
  }
  ::rmdir(folder.c_str());
}

// Carries two spellings of the same folder: the text for the results and the system path for the
// walk, since a name that became '?' in the text could not be opened again. A parent is listed
// before its children; called with depth 0, direct subfolders get 1.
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
  // depth counts the levels still allowed, the start folder included: 1 looks only there, 2 adds
  // its direct subfolders.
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
      // With a filter set, a name without a dot cannot match.
      if (dot < 0) continue;
      CString ext = text.Mid(dot);
      ext.MakeLower();
      // The semicolons force a whole match: ";.wa;" is not found in "@;.wav;", though ".wa" alone
      // would be.
      if (filter.Find(";" + ext + ";") < 0) continue;
    }
    results.push_back(fullPaths ? folder + subFolder + text : subFolder + text);
  }
}

}  // namespace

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
    // The walk joins folder, subfolder and name as plain text, so the subfolder must not start
    // with a separator and must end with one.
    subFolder.TrimLeft("\\/");
    subFolder = AddTrailingBackslash(subFolder);
  }
  CString filter = filterIn;
  // A text that starts with '@' is taken as already normalised. "*.WAV, *.mp3" becomes "WAV;mp3",
  // then "wav;mp3", then "@;.wav;.mp3;". "*.*" shrinks to nothing, which lets every file through.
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
  // Without random bytes a fixed name serves, and MakeUniqueFileName then keeps it apart from
  // entries that exist.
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
  // The cap keeps the cast in range, and mib and gib follow the capped figure. 3221225472 bytes
  // give 3145728 KiB, 3072 MiB and 3.0 GiB; 2 TiB or more reports 2147483647 KiB.
  kib = (int)std::min<ULONGLONG>(k, 2147483647ULL);
  mib = kib / 1024;
  gib = (float)((double)kib * std::ldexp(1.0, -20));
}
}  // namespace qm::detail

bool GetFreeDiskSpace(const CString& path, int& kib, int& mib, float& gib) {
  struct statvfs vs;
  // On failure the three outputs keep what the caller put there.
  if (::statvfs(Os(path).c_str(), &vs) != 0) return false;
  qm::detail::SplitFreeSpace((ULONGLONG)vs.f_bfree * (ULONGLONG)vs.f_frsize, kib, mib, gib);
  return true;
}

void ReadFileBytes(const CString& path, BYTE* buffer, DWORD& length) {
  // A request for no bytes is marked as a failure too, so a length of 0 on return means that the
  // file opened but gave nothing.
  if (!buffer || length == 0 || !FileExists(path)) {
    length = 0xFFFFFFFF;
    return;
  }
  int fd = OpenFileForReading(Os(path));
  if (fd < 0) {
    length = 0xFFFFFFFF;
    return;
  }
  DWORD done = 0;
  // read may return less than asked, so it is repeated until the buffer is full or the file ends;
  // a read error ends the loop the same way and keeps the bytes so far.
  while (done < length) {
    ssize_t n = ::read(fd, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (DWORD)n;
  }
  ::close(fd);
  length = done;
}

bool ReadTextFile(const CString& path, CString& text) {
  if (!FileExists(path)) return false;
  int fd = OpenFileForReading(Os(path));
  if (fd < 0) return false;
  // The piece size shapes the result when the file holds NULs: 250 bytes with one NUL at offset
  // 120 give bytes 0-99, 100-119 and 200-249, 170 in all. The text is appended to, not cleared
  // first.
  char piece[100];
  while (true) {
    size_t got = 0;
    // Fills the piece before it is used, so short reads cannot shift the boundaries, and a piece
    // that stays short means the end.
    while (got < sizeof piece) {
      ssize_t n = ::read(fd, piece + got, sizeof piece - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += (size_t)n;
    }
    // A NUL ends what this piece contributes, not the reading.
    text.Append(piece, (int)strnlen(piece, got));
    if (got < sizeof piece) break;
  }
  ::close(fd);
  return true;
}

void SetMessagePumpHook(void (*pump)()) { g_pumpHook.store(pump); }

CString RunProcess(const CString& program, const std::vector<CString>& arguments,
                   const CString& workingFolder, bool capture, bool pumpMessages) {
  // Everything the child needs is prepared here: between fork and exec only
  // async-signal-safe calls are allowed, since the host may run other threads.
  std::string path = ResolveProgram(program);
  if (path.empty()) return CString();
  // Programs read their arguments as UTF-8.
  std::vector<std::string> argStore;
  // argv[0] stays as the caller wrote it; the resolved path goes only to execve.
  argStore.push_back(qm::Cp1252ToUtf8(program.str()));
  for (const CString& a : arguments) argStore.push_back(qm::Cp1252ToUtf8(a.str()));
  std::vector<char*> argv;
  // Pointers are taken only once argStore is complete, since a push_back could move the strings
  // and leave earlier pointers dangling. execve needs the null that follows.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string folder = workingFolder.IsEmpty() ? std::string() : Os(workingFolder);

  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return CString();
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of the output.
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(devNull);
    return CString();
  }

  pid_t child = ::fork();
  if (child == 0) {
    // The signal mask and ignored signals outlive execve, so the host's settings are undone here
    // for the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int out = capture ? pipeFds[1] : devNull;
    // The copies that dup2 makes lack the close-on-exec flag and so survive execve. _exit leaves
    // without running the host's exit handlers or flushing its buffers a second time.
    if (::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) _exit(127);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) _exit(127);
    ::close_range(3, ~0U, 0);  // only what Windows would pass on: the three standard handles
    // Without capture nobody waits for the program: a second fork hands it to init.
    if (!capture) {
      pid_t grandchild = ::fork();
      // The middle process ends at once, so waitpid below returns without delay and no zombie is
      // left.
      if (grandchild != 0) _exit(grandchild < 0 ? 127 : 0);
    }
    ::execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  ::close(devNull);
  // The parent's write end must go, or the read loop would never see the end of the output.
  if (capture) ::close(pipeFds[1]);
  if (child < 0) {
    if (capture) ::close(pipeFds[0]);
    return CString();
  }
  CString result;
  if (capture) {
    char buf[4096];
    // Output is drained before waitpid, since a program blocked on a full pipe would never exit.
    // The loop ends when the last holder of the write end closes it; the hook runs only after a
    // piece has arrived.
    while (true) {
      ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.Append(buf, (int)n);
      if (pumpMessages)
        if (void (*pump)() = g_pumpHook.load()) pump();
    }
    ::close(pipeFds[0]);
  }
  int status;
  // Reaps the child in both modes. The status is not passed on, so a program that could not start
  // looks like one that wrote nothing.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}
