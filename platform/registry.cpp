// The registry store: one process-wide copy of the keys, loaded from the store file
// and written back whole after every change (to a temporary file, then renamed, so a
// crash never leaves half a file). A change made by another process is picked up
// when the file's stamp differs at the next call.
//
// File form, one line each ("%HH" and "\xHH" escape bytes outside printable ASCII):
//   [HKEY_CURRENT_USER\Software\Vendor]      a key
//   "name"="text"                            REG_SZ: the text plus its terminating NUL
//   "name"=dword:0000002a                    REG_DWORD, 4 bytes
//   "name"=hex:01,00,00,00                   REG_BINARY
//   @=hex(7):61,00,00                        any other type (digits in hex); @ is the unnamed value
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/byte_order.h"
#include "platform/log.h"

namespace {

struct RegValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct RegKey {
  std::string path;  // as first spelled: "HKEY_CURRENT_USER\Software\Vendor"
  std::vector<RegValue> values;  // in the order they were first set
};

// Lower-cased full path -> key.
using KeyMap = std::map<std::string, RegKey>;

// An opened HKEY is a pointer to one of these. It keeps the path and no pointer into the key map,
// because a refresh or a save replaces the map's contents; a handle whose key has gone then yields
// ERROR_KEY_DELETED.
struct Handle {
  std::string key;  // lower-cased full path
  REGSAM access;
};

// Replacing the file by rename normally brings a different inode, so a change can show even where
// size and time happen to match. A file that does not exist keeps the default values.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The mutex guards every other field. Helpers that take a Store do not lock it themselves, so
// their caller must already hold it, and calling a public function with it held would deadlock.
struct Store {
  std::mutex mutex;
  bool enabled = true;
  std::string fileOverride;
  std::string loadedFrom;
  FileStamp stamp;
  bool loaded = false;
  bool unreadable = false;  // the file exists but could not be read: never overwrite it
  KeyMap keys;
  // Owns the open handles. A caller's HKEY is looked up here before it is dereferenced, so a
  // closed or stray one is only compared as a pointer value.
  std::set<Handle*> handles;
};

// Threads inside a CRegistryStoreAccess reach the store even while it is off.
thread_local int t_access = 0;
// t_access is a counter, so accesses can nest: with two alive, ending the inner one leaves 1 and
// the thread still gets through.
bool Reachable(const Store& s) { return s.enabled || t_access > 0; }

// Never destroyed: keys may be closed from static destructors of other objects.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

struct RootName {
  UINT_PTR value;
  const char* name;
};
// HKEY_PERFORMANCE_DATA (0x80000004) has no entry, so it is treated as an ordinary handle and
// fails with ERROR_INVALID_HANDLE unless it was opened.
constexpr RootName kRoots[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT"}, {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"}, {0x80000003u, "HKEY_USERS"},
    {0x80000005u, "HKEY_CURRENT_CONFIG"},
};

const char* RootNameOf(HKEY key) {
  for (const RootName& r : kRoots)
    if ((UINT_PTR)key == r.value) return r.name;
  return nullptr;
}

// Folds ASCII letters only and ignores the locale, so map keys come out the same on each run;
// names that differ in the case of non-ASCII letters stay distinct.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, which only a null found reveals. pw_dir
  // points into buf, so it has to be copied into the returned string here.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/tmp";
}

std::string DefaultStoreFile() { return qm::GetUserConfigFolder() + "/registry.reg"; }

std::string StoreFileLocked(const Store& s) {
  return s.fileOverride.empty() ? DefaultStoreFile() : s.fileOverride;
}

FileStamp StampOf(const std::string& file) {
  FileStamp st;
  struct stat sb;
  if (::stat(file.c_str(), &sb) != 0) return st;
  st.exists = true;
  st.dev = sb.st_dev;
  st.ino = sb.st_ino;
  st.size = sb.st_size;
  // Seconds and nanoseconds merge into one number to compare: 2 s and 5 ns give 2000000005.
  st.mtimeNs = (long long)sb.st_mtim.tv_sec * 1000000000LL + sb.st_mtim.tv_nsec;
  return st;
}

// ---- text form --------------------------------------------------------------------

const char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string EscapeKeyPath(const std::string& path) {
  std::string out;
  // The byte must be unsigned: a negative char would pass for a control character and then index
  // outside kHex.
  for (unsigned char c : path) {
    // Brackets and '%' are escaped as well, so the section's closing ']' and the escapes stay
    // unambiguous: "a]b" becomes "a%5db". Backslashes stay as they are, since they separate
    // levels.
    if (c < 0x20 || c > 0x7E || c == '%' || c == '[' || c == ']') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

bool UnescapeKeyPath(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: "%41" has size 3 and passes with i = 0, while "%4" has size 2
    // and is refused.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += (char)(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// Reads a quoted text starting at text[pos] == '"'; pos ends behind the closing quote.
bool Unquote(const std::string& text, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      // For "ab"=... the closing quote is at index 3, so pos becomes 4, where the caller expects
      // '='. On failure pos keeps its old value.
      pos = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return false;
    if (text[i] == '\\' || text[i] == '"') {
      out += text[i];
    } else if (text[i] == 'x' && i + 2 < text.size()) {
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += (char)(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
  }
  return false;
}

// Accepts pairs of digits with single commas between them, so "61,00" gives two bytes. Empty text
// is valid and gives no bytes, which is how a value without data comes back from the file.
bool ParseHexBytes(const std::string& text, std::vector<BYTE>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (i + 1 >= text.size()) return false;
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back((BYTE)(hi * 16 + lo));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ',') return false;
      // A comma promises another byte, so text ending in one is refused.
      if (++i == text.size()) return false;
    }
  }
  return true;
}

std::string HexBytes(const std::vector<BYTE>& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// The quoted form can carry only a REG_SZ with exactly one NUL, at its end. Text without a
// terminator, with a NUL inside or with no bytes at all goes out as hex(1): instead, so its bytes
// survive unchanged.
bool IsPlainText(const RegValue& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  return std::find(v.data.begin(), v.data.end() - 1, (BYTE)0) == v.data.end() - 1;
}

std::string ValueLine(const RegValue& v) {
  std::string line = v.name.empty() ? "@" : Quote(v.name);
  line += '=';
  if (IsPlainText(v)) {
    // The terminating NUL is left out here and put back by ParseValuePayload.
    line += Quote(std::string(v.data.begin(), v.data.end() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD d = qm::LoadLe32(v.data.data());
    char buf[16];
    // Highest digit first: k = 7 takes the top four bits into buf[0], so 42 is written as
    // 0000002a.
    for (int k = 7; k >= 0; --k) buf[7 - k] = kHex[(d >> (4 * k)) & 15];
    line += "dword:";
    line.append(buf, 8);
  } else if (v.type == REG_BINARY) {
    line += "hex:" + HexBytes(v.data);
  } else {
    char buf[16];
    int n = 0;
    DWORD t = v.type;
    // Digits are gathered lowest first and then written backwards, so type 0x10 is stored as '0',
    // '1' and comes out as "10". The loop runs at least once, which gives type 0 its digit.
    do {
      buf[n++] = kHex[t & 15];
      t >>= 4;
    } while (t);
    line += "hex(";
    while (n) line += buf[--n];
    line += "):" + HexBytes(v.data);
  }
  return line;
}

bool ParseValuePayload(const std::string& text, RegValue& v) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string s;
    // Anything behind the closing quote makes the whole line bad.
    if (!Unquote(text, pos, s) || pos != text.size()) return false;
    v.type = REG_SZ;
    v.data.assign(s.begin(), s.end());
    v.data.push_back(0);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = text.substr(6);
    if (digits.size() != 8) return false;
    DWORD d = 0;
    for (char c : digits) {
      int h = HexDigit(c);
      if (h < 0) return false;
      d = d << 4 | (DWORD)h;
    }
    v.type = REG_DWORD;
    v.data.assign(4, 0);
    qm::StoreLe32(v.data.data(), d);
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    v.type = REG_BINARY;
    return ParseHexBytes(text.substr(4), v.data);
  }
  if (text.rfind("hex(", 0) == 0) {
    size_t close = text.find("):", 4);
    // The digits start at index 4, so a close of 12 means eight of them, the most a 32-bit type
    // can hold; a close of 4 means none.
    if (close == std::string::npos || close == 4 || close > 12) return false;
    DWORD t = 0;
    for (size_t i = 4; i < close; ++i) {
      int h = HexDigit(text[i]);
      if (h < 0) return false;
      t = t << 4 | (DWORD)h;
    }
    v.type = t;
    return ParseHexBytes(text.substr(close + 2), v.data);
  }
  return false;
}

// The pointer lasts only until a value is added to the key or the map is replaced, so use it under
// the same lock.
RegValue* FindValue(RegKey& key, const std::string& name) {
  std::string lower = Lower(name);
  for (RegValue& v : key.values)
    if (Lower(v.name) == lower) return &v;
  return nullptr;
}

void SetValue(RegKey& key, RegValue v) {
  if (RegValue* old = FindValue(key, v.name)) {
    // An existing value keeps its place and its first spelling: setting "SIZE" over "Size" changes
    // only the type and data.
    old->type = v.type;
    old->data = std::move(v.data);
  } else {
    key.values.push_back(std::move(v));
  }
}

// Makes sure every level of a full path exists; returns whether one was added.
bool EnsureKey(KeyMap& keys, const std::string& fullPath) {
  bool added = false;
  size_t pos = 0;
  while (true) {
    // For "HKEY_CURRENT_USER\A\B" the passes handle "HKEY_CURRENT_USER", then
    // "HKEY_CURRENT_USER\A", then the full path. A level already there keeps its earlier spelling.
    size_t sep = fullPath.find('\\', pos);
    std::string level = sep == std::string::npos ? fullPath : fullPath.substr(0, sep);
    std::string lower = Lower(level);
    if (!keys.count(lower)) {
      keys[lower].path = level;
      added = true;
    }
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  return added;
}

void AddRoots(KeyMap& keys) {
  for (const RootName& r : kRoots) EnsureKey(keys, r.name);
}

bool IsRootPath(const std::string& lowerPath) {
  for (const RootName& r : kRoots)
    if (lowerPath == Lower(r.name)) return true;
  return false;
}

// Splits "A\B\C" into levels; a trailing backslash is allowed, other empty levels are not.
bool ValidSubKey(const std::string& sub) {
  std::string s = sub;
  if (!s.empty() && s.back() == '\\') s.pop_back();
  // An empty subkey is valid and means the key itself, but a lone backslash is not: it is empty
  // only after the trim.
  if (s.empty()) return sub.empty();
  size_t pos = 0;
  while (true) {
    size_t sep = s.find('\\', pos);
    size_t end = sep == std::string::npos ? s.size() : sep;
    // Two separators in a row, or one at the start, leave a level of no length.
    if (end == pos) return false;
    if (sep == std::string::npos) return true;
    pos = sep + 1;
  }
}

// Returns the number of lines it could not use; the good lines around them still take effect.
int ParseStore(const std::string& text, KeyMap& keys) {
  int bad = 0;
  RegKey* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string path;
      // Cleared before the header is checked, so values under a bad header count as bad and do not
      // land in the section before it.
      current = nullptr;
      if (line.back() != ']' || !UnescapeKeyPath(line.substr(1, line.size() - 2), path)) {
        ++bad;
        continue;
      }
      size_t sep = path.find('\\');
      std::string root = path.substr(0, sep);
      bool knownRoot = false;
      for (const RootName& r : kRoots)
        if (Lower(root) == Lower(r.name)) knownRoot = true;
      // ValidSubKey tolerates a trailing backslash for callers of the API, so the file form has to
      // refuse it separately.
      if (!knownRoot || (sep != std::string::npos && !ValidSubKey(path.substr(sep + 1))) ||
          (!path.empty() && path.back() == '\\')) {
        ++bad;
        continue;
      }
      EnsureKey(keys, path);
      // Map nodes do not move, so this pointer stays good while later sections add keys. A section
      // that appears twice adds to the same key.
      current = &keys[Lower(path)];
      continue;
    }
    RegValue v;
    size_t eq;
    if (line[0] == '@') {
      eq = 1;
    } else {
      size_t p = 0;
      if (!Unquote(line, p, v.name)) {
        ++bad;
        continue;
      }
      eq = p;
    }
    // A value line ahead of the first section has no key to go to and is counted as bad.
    if (!current || eq >= line.size() || line[eq] != '=' || !ParseValuePayload(line.substr(eq + 1), v)) {
      ++bad;
      continue;
    }
    SetValue(*current, std::move(v));
  }
  return bad;
}

std::string SerialiseStore(const KeyMap& keys) {
  std::string out = "; Quillmere settings store. One key a section; values keep their type and bytes.\n";
  for (const auto& [lower, key] : keys) {
    // AddRoots recreates the roots on each load, so an empty one need not be written. Other empty
    // keys are written, or they would vanish at the next load.
    if (IsRootPath(lower) && key.values.empty()) continue;
    out += "\n[" + EscapeKeyPath(key.path) + "]\n";
    for (const RegValue& v : key.values) out += ValueLine(v) + "\n";
  }
  return out;
}

bool ReadWholeFile(const std::string& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, (size_t)n);
  ::close(fd);
  // Zero means the end of the file was reached; a negative count means a read error, and then out
  // may hold only part of the file.
  return n == 0;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Counting a write of zero bytes as failure keeps the loop from spinning without progress.
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// For "/a/b/c.reg" this makes "/a" and "/a/b". Results are ignored because mkdir also fails on
// folders that exist; if one is really lacking, opening the temporary file fails.
void MakeParentFolders(const std::string& file) {
  for (size_t p = file.find('/', 1); p != std::string::npos; p = file.find('/', p + 1))
    ::mkdir(file.substr(0, p).c_str(), 0700);
}

bool WriteFileAtomically(const std::string& file, const std::string& data) {
  MakeParentFolders(file);
  // The temporary file sits beside the target because rename cannot cross file systems, and the
  // process id keeps two processes from sharing one.
  std::string tmp = file + ".tmp" + std::to_string((long)::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  // close can report a delayed write error, so its result counts. It comes first in the expression
  // so that the descriptor is closed even after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Brings the keys in line with the file when it changed (or moved) since last seen.
void RefreshLocked(Store& s) {
  std::string file = StoreFileLocked(s);
  // Taken before the file is read: if the file changes in between, the remembered stamp is the
  // older one and the next call reads again.
  FileStamp stamp = StampOf(file);
  if (s.loaded && file == s.loadedFrom && stamp == s.stamp) return;
  s.keys.clear();
  AddRoots(s.keys);
  s.loaded = true;
  s.loadedFrom = file;
  s.stamp = stamp;
  s.unreadable = false;
  if (!stamp.exists) return;
  std::string text;
  if (!ReadWholeFile(file, text)) {
    // The keys now hold only the roots. SaveLocked refuses to write until a later refresh,
    // prompted by a changed stamp or path, clears this flag.
    s.unreadable = true;
    DebugPrintf("Settings store: cannot read %s\n", file.c_str());
    return;
  }
  int bad = ParseStore(text, s.keys);
  if (bad > 0) {
    // The next write drops what could not be read, so keep the file as it was.
    std::string copy = file + ".bad";
    bool kept = WriteFileAtomically(copy, text);
    DebugPrintf("Settings store: %d unreadable line(s) in %s%s%s\n", bad, file.c_str(),
                kept ? "; the file was copied to " : "", kept ? copy.c_str() : "");
  }
}

// Takes the changed copy and not s.keys: callers adopt the copy only after this succeeds, so a
// failed write leaves memory as it was.
bool SaveLocked(Store& s, const KeyMap& keys) {
  if (s.unreadable) return false;
  std::string file = StoreFileLocked(s);
  if (!WriteFileAtomically(file, SerialiseStore(keys))) return false;
  s.loadedFrom = file;
  // Remembering our own write's stamp spares the next call from parsing the file again.
  s.stamp = StampOf(file);
  return true;
}

// Resolves a handle (root or opened key) to its lower-cased full path.
LSTATUS HandlePath(Store& s, HKEY key, std::string& lowerPath, REGSAM& access) {
  if (const char* root = RootNameOf(key)) {
    lowerPath = Lower(root);
    access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  Handle* h = reinterpret_cast<Handle*>(key);
  if (!key || !s.handles.count(h)) return ERROR_INVALID_HANDLE;
  lowerPath = h->key;
  access = h->access;
  return ERROR_SUCCESS;
}

// The key behind a handle, for a value read or write that needs `need` access; the
// caller holds the store lock.
LSTATUS ValueKeyLocked(Store& s, HKEY key, REGSAM need, std::string& path) {
  if (!Reachable(s)) return ERROR_ACCESS_DENIED;
  REGSAM access;
  if (LSTATUS st = HandlePath(s, key, path, access)) return st;
  // Passes if any bit of need is granted, so pass a single right: KEY_READ (0x20019) includes
  // KEY_QUERY_VALUE (0x0001) but not KEY_SET_VALUE (0x0002).
  if (!(access & need)) return ERROR_ACCESS_DENIED;
  RefreshLocked(s);
  return s.keys.count(path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The store owns the new handle until RegCloseKey erases and deletes it.
HKEY NewHandle(Store& s, const std::string& lowerPath, REGSAM access) {
  Handle* h = new Handle{lowerPath, access};
  s.handles.insert(h);
  return reinterpret_cast<HKEY>(h);
}

// A null or empty subkey yields the base path, so opening with one gives a second, independent
// handle to the same key.
std::string JoinPath(const std::string& base, const char* sub) {
  std::string tail = sub ? sub : "";
  if (!tail.empty() && tail.back() == '\\') tail.pop_back();
  return tail.empty() ? base : base + "\\" + tail;
}

LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access, bool create, PHKEY result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Reachable(s)) return ERROR_ACCESS_DENIED;
  if (!ValidSubKey(subKey ? subKey : "")) return ERROR_BAD_PATHNAME;
  std::string base;
  REGSAM baseAccess;
  if (LSTATUS st = HandlePath(s, key, base, baseAccess)) return st;
  RefreshLocked(s);
  auto it = s.keys.find(base);
  if (it == s.keys.end()) return ERROR_KEY_DELETED;
  // Built from the parent's stored spelling, so a new key's path does not depend on how the caller
  // spelled the parent.
  std::string full = JoinPath(it->second.path, subKey);
  std::string lower = Lower(full);
  if (!s.keys.count(lower)) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    KeyMap changed = s.keys;
    EnsureKey(changed, full);
    if (!SaveLocked(s, changed)) return ERROR_CANTWRITE;
    s.keys = std::move(changed);
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
  } else if (disposition) {
    *disposition = REG_OPENED_EXISTING_KEY;
  }
  *result = NewHandle(s, lower, access);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return OpenOrCreate(key, subKey, access, false, result, nullptr);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM access, void* security, PHKEY result, DWORD* disposition) {
  return OpenOrCreate(key, subKey, access, true, result, disposition);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string path;
  if (LSTATUS st = ValueKeyLocked(s, key, KEY_QUERY_VALUE, path)) return st;
  // The lookup needs no check: ValueKeyLocked found this path under the same lock. A null name
  // means the unnamed value.
  RegValue* v = FindValue(s.keys.find(path)->second, valueName ? valueName : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD needed = (DWORD)v->data.size();
  if (data) {
    // For "text", stored as 5 bytes, a buffer of 4 is left untouched and *size becomes 5. The type
    // has been reported by then.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v->data.data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
  // Null data with size 0 is allowed and stores a value with no bytes.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string path;
  if (LSTATUS st = ValueKeyLocked(s, key, KEY_SET_VALUE, path)) return st;
  KeyMap changed = s.keys;
  RegValue v;
  v.name = valueName ? valueName : "";
  v.type = type;
  if (size) v.data.assign(data, data + size);
  // The key is known to exist, so the index finds it in the copy and does not create one.
  SetValue(changed[path], std::move(v));
  if (!SaveLocked(s, changed)) return ERROR_CANTWRITE;
  s.keys = std::move(changed);
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Reachable(s)) return ERROR_ACCESS_DENIED;
  std::string path;
  REGSAM access;
  if (LSTATUS st = HandlePath(s, key, path, access)) return st;
  // fsync acts on the file, so a read-only descriptor is enough. If the file cannot be opened, the
  // call still reports success.
  int fd = ::open(StoreFileLocked(s).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return ERROR_SUCCESS;
}

// Does not ask whether the store is reachable, so a handle opened during a CRegistryStoreAccess
// can still be closed after it ends.
LSTATUS RegCloseKey(HKEY key) {
  if (RootNameOf(key)) return ERROR_SUCCESS;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  Handle* h = reinterpret_cast<Handle*>(key);
  // Erasing first makes a second close of the same handle return ERROR_INVALID_HANDLE without
  // deleting it again.
  if (!key || !s.handles.erase(h)) return ERROR_INVALID_HANDLE;
  delete h;
  return ERROR_SUCCESS;
}

namespace qm {

void SetRegistryStoreFile(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Nothing is loaded here; the next call that refreshes sees a path other than loadedFrom and
  // reads the new file. Open handles stay valid and then refer to the same paths in that file.
  s.fileOverride = path;
}

std::string GetUserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the base-directory rules say.
  const std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : HomeFolder() + "/.config";
  return base + "/Quillmere";
}

std::string GetRegistryStoreFile() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return StoreFileLocked(s);
}

void EnableRegistryStore(bool enabled) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Handles stay open while the store is off; value calls on them are denied until it is on again
  // or the thread holds an access.
  s.enabled = enabled;
}

// The counter belongs to the thread, so an access must be destroyed on the thread that made it.
CRegistryStoreAccess::CRegistryStoreAccess() { ++t_access; }
CRegistryStoreAccess::~CRegistryStoreAccess() { --t_access; }

bool IsRegistryStoreEnabled() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Reports the process-wide switch alone; it can be false while the calling thread still gets
  // through by an access.
  return s.enabled;
}

}  // namespace qm
