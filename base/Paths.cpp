/*
 * Splits, cleans and completes path texts. Most functions work on the text alone; only
 * MakeUniqueFileName looks at the disk, and GetFullPath asks for the current folder. Both
 * separators count throughout, through LastSep or the conversion in OsPathOf.
 */
#include "base/Paths.h"

#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/TextHelpers.h"
#include "base/detail/OsNames.h"
#include "platform/codepage.h"

using qm::detail::LstatOs;
using qm::detail::OsText;

namespace {

int LastSep(const CString& path) {
  const std::string& s = path.str();
  size_t p = s.find_last_of("\\/");
  return p == std::string::npos ? -1 : (int)p;
}

// Folds "." and ".." of an absolute operating-system path.
std::string FoldDots(const std::string& abs) {
  std::vector<std::string> parts;
  // Skips the leading '/'. "/a/./b/../c/" leaves the parts a and c and gives "/a/c/"; a ".." at
  // the root is dropped. Links are not resolved, since this works on the text only.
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
  if (abs.size() > 1 && abs.back() == '/' && out != "/") out += "/";
  return out;
}

}  // namespace

CString ToOsPath(const CString& path) {
  CString p = path;
  p.Replace('\\', '/');
  return p;
}

std::string OsPathOf(const CString& path) { return qm::Cp1252ToUtf8(ToOsPath(path).str()); }

CString GetFolderPart(const CString& path) {
  int cut = LastSep(path);
  return cut < 0 ? CString() : path.Left(cut);
}

CString GetFileNamePart(const CString& path) {
  int cut = LastSep(path);
  return cut < 0 ? path : path.Mid(cut + 1);
}

CString RemoveFileExtension(const CString& path) {
  const int dot = path.ReverseFind('.');
  // With no dot both sides can be -1, and the strict comparison then returns the path whole.
  return dot > LastSep(path) ? path.Left(dot) : path;
}

CString MakeSafeFileName(const CString& name) {
  static const char* const kReserved[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                          "com3", "com4", "com5", "com6", "com7", "com8",
                                          "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
                                          "lpt6", "lpt7", "lpt8", "lpt9"};
  // Expects a bare name, as separators become '_' too. The reserved names are compared without the
  // last extension and in any case: "Con.txt" becomes "fn_Con.txt".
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
  for (char& c : safe.str())
    if (std::strchr("\\/:*?\"<>|\t\n\r", c) && c != 0) c = '_';
  return safe;
}

void MakeUniqueFileName(const CString& folder, CString& name) {
  struct stat st;
  auto taken = [&](const CString& n) { return LstatOs(OsPathOf(folder + "\\" + n), st); };
  if (!taken(name)) return;
  int dot = name.ReverseFind('.');
  CString base = dot < 0 ? name : name.Left(dot);
  CString ext = dot < 0 ? CString() : name.Mid(dot);
  // The number goes before the extension: when "song.txt" is taken, "song-1.txt" is tried, then
  // "song-2.txt". LstatOs makes a dangling link count as taken.
  for (long long n = 1;; ++n) {
    CString candidate = FormatString("%s-%lld", base.GetString(), n) + ext;
    if (!taken(candidate)) {
      name = candidate;
      return;
    }
  }
}

CString GetFullPath(const CString& path) {
  std::string p = OsPathOf(path);
  if (p.empty()) return path;
  if (p[0] != '/') {
    char cwd[4096];
    // Without a current folder the text goes back unchanged, still relative.
    if (!::getcwd(cwd, sizeof cwd)) return path;
    p = std::string(cwd) + "/" + p;
  }
  return OsText(FoldDots(p));
}
