/*
 * Converts text between code pages, turns GUIDs into text and back, and splits, joins, searches
 * and escapes narrow strings. Code-page conversion takes two steps with UTF-16 in between: Decode
 * reads the source bytes and Encode writes the target bytes, and both serve Windows-1252 and UTF-8
 * directly before they turn to iconv. A code page with no iconv name, or one that iconv will not
 * open, ends in COleException. The string helpers keep no state between calls; several edit their
 * argument in place or append to the caller's result.
 */
#include "base/TextHelpers.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <strings.h>

#include "platform/byte_order.h"
#include "platform/codepage.h"

namespace qm::detail {

const CodePageName kCodePageNames[] = {
#define CODEPAGE(name, cp) {name, cp},
#include "base/data/codepages.def"
#undef CODEPAGE
};
// Counted here because the header declares the array without a size, so other files cannot take
// its sizeof.
const int kCodePageNameCount = (int)(sizeof kCodePageNames / sizeof kCodePageNames[0]);

namespace {
struct IconvName {
  UINT codePage;
  const char* name;
};
constexpr IconvName kIconvNames[] = {
#define ICONV_NAME(cp, name) {cp, name},
#include "base/data/iconv_names.def"
#undef ICONV_NAME
};
}  // namespace

// Null means that iconv has no name for the code page; Decode and Encode turn that into
// COleException.
const char* IconvNameOfCodePage(UINT codePage) {
  for (const IconvName& row : kIconvNames)
    if (row.codePage == codePage) return row.name;
  return nullptr;
}

}  // namespace qm::detail

namespace {

constexpr LONG kInvalidParameterHresult = (LONG)0x80070057;  // HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)

// The code pages that mean the ANSI code page, which for this system's texts is Windows-1252.
bool IsAnsi(UINT cp) { return cp == 0 || cp == 3 || cp == 1252; }

// Runs one iconv conversion over the whole input. `onBadInput` writes the stand-in for
// input the converter rejects and returns how many input bytes it stands for.
template <typename OnBad>
std::string RunIconv(iconv_t cd, const std::string& input, OnBad onBadInput) {
  std::string out;
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buf[4096];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Saved at once, because the append below may allocate and change errno.
    int err = errno;
    out.append(buf, (size_t)(outPtr - buf));
    // E2BIG only means that buf is full: the next round goes on from the same input position with
    // an empty buffer. Any other failure is input that cannot be converted, and onBadInput must
    // skip at least one byte of it or the loop would not end.
    if (r != (size_t)-1 || err == E2BIG) continue;
    size_t skip = onBadInput(out, in, inLeft);
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
  }
  // Stateful encodings end with a sequence that returns to their initial state.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, (size_t)(outPtr - buf));
  return out;
}

// Low byte first, so the bytes 41 00 become U+0041. An odd last byte is dropped by the division.
// The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the high half.
std::u16string BytesToUtf16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (char16_t)((unsigned char)bytes[2 * i] | (unsigned char)bytes[2 * i + 1] << 8);
  return out;
}

std::string Utf16ToBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = (char)(text[i] & 0xFF);
    out[2 * i + 1] = (char)(text[i] >> 8);
  }
  return out;
}

iconv_t OpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as (iconv_t)-1, not as null; throwing here means that callers get
  // only descriptors they can use.
  if (cd == (iconv_t)-1) throw COleException(kInvalidParameterHresult);
  return cd;
}

std::u16string Decode(const std::string& text, UINT cp) {
  if (IsAnsi(cp)) return qm::Cp1252ToUtf16(text);
  if (cp == 65001) return qm::Utf8ToUtf16(text);
  const char* name = qm::detail::IconvNameOfCodePage(cp);
  if (!name) throw COleException(kInvalidParameterHresult);
  iconv_t cd = OpenIconv("UTF-16LE", name);
  // One rejected byte gives one U+FFFD and decoding resumes at the next byte, so a damaged
  // sequence may leave several of them.
  std::string bytes = RunIconv(cd, text, [](std::string& out, const char*, size_t) {
    out += "\xFD\xFF";  // U+FFFD, little-endian
    return (size_t)1;
  });
  iconv_close(cd);
  return BytesToUtf16(bytes);
}

std::string Encode(const std::u16string& text, UINT cp) {
  if (IsAnsi(cp)) return qm::Utf16ToCp1252(text);
  if (cp == 65001) return qm::Utf16ToUtf8(text);
  const char* name = qm::detail::IconvNameOfCodePage(cp);
  if (!name) throw COleException(kInvalidParameterHresult);
  // The stand-in for characters the target cannot hold: '?' in the target's own bytes.
  iconv_t probe = OpenIconv(name, "UTF-16LE");
  // The length 2 is given because the literal holds a NUL, which is the high byte of '?' in
  // UTF-16LE. Converting it through the target's own converter gives the right width, for example
  // two bytes where the target uses two-byte units.
  std::string question = RunIconv(probe, std::string("?\0", 2), [](std::string&, const char*, size_t) {
    return (size_t)2;
  });
  iconv_close(probe);
  if (question.empty()) question = "?";
  iconv_t cd = OpenIconv(name, "UTF-16LE");
  std::string out = RunIconv(cd, Utf16ToBytes(text), [&](std::string& o, const char* in, size_t left) {
    o += question;
    // A surrogate pair is one character, so its four bytes are replaced by a single '?': D83D DE00
    // gives one, not two. A lone surrogate or any other unit skips two bytes.
    if (left >= 4) {
      char16_t a = (char16_t)((unsigned char)in[0] | (unsigned char)in[1] << 8);
      char16_t b = (char16_t)((unsigned char)in[2] | (unsigned char)in[3] << 8);
      if (a >= 0xD800 && a < 0xDC00 && b >= 0xDC00 && b < 0xE000) return (size_t)4;
    }
    return (size_t)2;
  });
  iconv_close(cd);
  return out;
}

}  // namespace

COleException::COleException(LONG sc) : m_sc(sc) {
  m_text = FormatString("OLE exception 0x%08X", (unsigned)sc).GetString();
}

CString GuidToString(const GUID& g) {
  return FormatString("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)g.Data1,
                      (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                      g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool GuidFromString(const CString& text, GUID& guid) {
  // Cleared before any check, so each early return leaves the zero GUID.
  guid = GUID{};
  const std::string& s = text.str();
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return false;
  uint8_t bytes[16];
  int n = 0;
  // Reads two digits a round, with the second ++i below stepping over the low digit. Each group
  // between dashes has an even number of digits, so a pair never spans a dash, and the 32 digits
  // fill bytes exactly. "4F" gives 4 * 16 + 15 = 79.
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(s[i]), lo = hex(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = (uint8_t)(hi * 16 + lo);
    ++i;
  }
  guid = GuidFromBytes(bytes);
  return true;
}

bool NewGuid(GUID& guid) {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked for, so the loop asks for the rest. The
    // caller's guid is written only after all sixteen have arrived.
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return false;
    got += (size_t)n;
  }
  // The masks keep the random low bits: 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF in the next
  // line. Byte 6 is the high byte of Data3, so the third group of the text form starts with 4.
  b[6] = (uint8_t)((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = (uint8_t)((b[8] & 0x3F) | 0x80);  // the standard variant
  guid = GuidFromBytes(b);
  return true;
}

// The bytes 01 23 45 67 give Data1 = 0x01234567 on any machine. Data4 is a plain byte array and
// needs no swapping.
GUID GuidFromBytes(const uint8_t bytes[16]) {
  GUID g;
  g.Data1 = qm::LoadBe32(bytes);
  g.Data2 = qm::LoadBe16(bytes + 4);
  g.Data3 = qm::LoadBe16(bytes + 6);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

CString ConvertCodePage(const char* text, UINT fromCodePage, UINT toCodePage) {
  if (!text) return CString();
  std::string input(text);
  if (input.empty()) {
    // Still refuse a code page that cannot be converted, whatever the text.
    Decode(input, fromCodePage);
    Encode(std::u16string(), toCodePage);
    return CString();
  }
  return CString(Encode(Decode(input, fromCodePage), toCodePage));
}

// Pure ASCII is the same in both encodings and is returned as it is; the first byte from 0x80 up
// sends the whole text through the conversion, where E9 becomes C3 A9. The input must be ANSI,
// since text already in UTF-8 would be encoded a second time.
CString AnsiToUtf8IfNeeded(const char* text) {
  if (!text) return CString();
  for (const char* p = text; *p; ++p)
    if ((unsigned char)*p >= 0x80) return ConvertCodePage(text, 0, 65001);
  return CString(text);
}

int CodePageFromName(const CString& name) {
  // Built once, on the first call. emplace leaves an existing key alone, which is what lets the
  // first row of a name win. Only the name asked for is lower-cased, so the table's names must be
  // in lower case already.
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> m;
    for (int i = 0; i < qm::detail::kCodePageNameCount; ++i)
      m.emplace(qm::detail::kCodePageNames[i].name, qm::detail::kCodePageNames[i].codePage);
    return m;
  }();
  CString key = name;
  key.Trim();
  key.MakeLower();
  auto it = table.find(key.str());
  return it == table.end() ? -1 : it->second;
}

// Adds to pieces without clearing it, and adds nothing for a text that is empty after trimming.
void SplitString(const CString& text, std::vector<CString>& pieces, const CString& separator,
                 bool trimRightFirst, bool joinLineEnds) {
  CString work = text;
  if (trimRightFirst) work.TrimRight();
  if (joinLineEnds && separator != "\r\n") {
    // The separator followed by a line end is replaced first, so that it counts as one break: with
    // ",", "a,\r\nb\r\nc" becomes "a,b,c". In the other order it would become "a,,b,c" with an
    // empty piece.
    work.Replace(separator + "\r\n", separator);
    work.Replace("\r\n", separator);
  }
  work.Trim();
  if (work.IsEmpty()) return;
  // The loop below advances by the separator's length, so an empty separator must be handled
  // before it.
  if (separator.IsEmpty()) {
    pieces.push_back(work);
    return;
  }
  int pos = 0;
  while (true) {
    int hit = work.Find(separator, pos);
    CString piece = hit < 0 ? work.Mid(pos) : work.Mid(pos, hit - pos);
    pieces.push_back(piece.Trim());
    if (hit < 0) break;
    pos = hit + separator.GetLength();
  }
}

void SplitAtFirst(const CString& text, const CString& separator, CString& head, CString& tail) {
  int hit = separator.IsEmpty() ? -1 : text.Find(separator);
  if (hit < 0) {
    head = text;
    tail.Empty();
    return;
  }
  // Both parts are taken before either output is assigned, so head or tail may be the same object
  // as text.
  CString h = text.Left(hit), t = text.Mid(hit + separator.GetLength());
  head = h;
  tail = t;
}

// With ";", "a;b;c" returns "a" and leaves "b;c". When no separator is left, the whole rest is
// returned and source becomes empty.
CString CutToken(CString& source, const CString& separator) {
  int hit = separator.IsEmpty() ? -1 : source.Find(separator);
  if (hit < 0) {
    CString all = source;
    source.Empty();
    return all;
  }
  CString token = source.Left(hit);
  source = source.Mid(hit + separator.GetLength());
  return token;
}

void JoinStrings(const std::vector<CString>& items, CString& result, const CString& separator,
                 bool skipEmpty) {
  // A flag and not the index, because skipped items must not leave a separator behind: "a", "",
  // "b" gives "a,b" with skipEmpty and "a,,b" without. Text already in result is kept and gets no
  // separator after it.
  bool first = true;
  for (const CString& item : items) {
    if (skipEmpty && item.IsEmpty()) continue;
    if (!first) result += separator;
    result += item;
    first = false;
  }
}

int FindLast(const CString& needle, const CString& text) {
  if (needle.IsEmpty()) return -1;
  int last = -1;
  for (int hit = text.Find(needle); hit >= 0; hit = text.Find(needle, hit + 1)) last = hit;
  return last;
}

// An empty prefix matches nothing, here and in StartsWithNoCase.
bool StartsWith(const CString& text, const CString& prefix) {
  int n = prefix.GetLength();
  return n > 0 && text.GetLength() >= n && std::memcmp(text.GetString(), prefix.GetString(), (size_t)n) == 0;
}

bool StartsWithNoCase(const CString& text, const CString& prefix) {
  int n = prefix.GetLength();
  return n > 0 && text.GetLength() >= n && strncasecmp(text.GetString(), prefix.GetString(), (size_t)n) == 0;
}

// An empty path stays empty, as a lone backslash would name a root instead of no folder.
CString AddTrailingBackslash(const CString& path) {
  if (path.IsEmpty()) return path;
  char last = path[path.GetLength() - 1];
  return (last == '\\' || last == '/') ? path : path + '\\';
}

void RemoveChars(CString& text, const CString& set) {
  std::string& s = text.str();
  const std::string& chars = set.str();
  std::string kept;
  kept.reserve(s.size());
  for (char c : s)
    if (chars.find(c) == std::string::npos) kept += c;
  s.swap(kept);
}

int RemoveDelimited(CString& text, const CString& start, const CString& end, bool keepEnd,
                    int maxCount) {
  // An empty start marker would match forever without removing anything.
  if (start.IsEmpty()) return 0;
  int count = 0;
  while (maxCount != 0) {
    // Searches from the start each time, so a marker formed by joining the two sides of a cut is
    // found too: with "<!" and ">", "<<!x>!y>z" becomes "<!y>z" and then "z". Each cut removes at
    // least the start marker, so the loop ends.
    int from = text.Find(start);
    if (from < 0) break;
    int to = text.Find(end, from + start.GetLength());
    int stop = to < 0 ? text.GetLength() : (keepEnd ? to : to + end.GetLength());
    text.Delete(from, stop - from);
    ++count;
    if (maxCount > 0) --maxCount;
  }
  return count;
}

int RemoveAllDelimited(CString& text, const std::vector<DelimiterRule>& rules, int maxCount) {
  int total = 0;
  for (const DelimiterRule& rule : rules) {
    if (maxCount == 0) break;
    int n = RemoveDelimited(text, rule.m_start, rule.m_end, rule.m_keepEnd, maxCount);
    total += n;
    // The rules share one limit: with 3 allowed and 2 used by the first rule, the next may remove
    // 1. n cannot exceed maxCount, so the limit never turns negative, which would mean no limit.
    if (maxCount > 0) maxCount -= n;
  }
  return total;
}

bool EscapeControlChars(CString& text) {
  std::string out;
  bool changed = false;
  for (char c : text.str()) {
    const char* esc = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
    if (esc) {
      out += esc;
      changed = true;
    } else {
      out += c;
    }
  }
  if (changed) text.str().swap(out);
  return changed;
}

bool UnescapeControlChars(CString& text) {
  const std::string& s = text.str();
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      // Zero marks a pair that is no escape; its backslash is then copied as it stands, as is one
      // at the very end. Taking both characters of a pair at once keeps an escaped backslash
      // followed by n from being read as a line feed.
      char c = n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n == '\\' ? '\\' : 0;
      if (c) {
        out += c;
        ++i;
        changed = true;
        continue;
      }
    }
    out += s[i];
  }
  if (changed) text.str().swap(out);
  return changed;
}
