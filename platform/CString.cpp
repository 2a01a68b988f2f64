/*
 * Searches, edits and formats counted 8-bit text held in a std::string, with int positions on the
 * outside. A failed search answers -1. The formatting members and FormatString all end in
 * FormatStringV, which passes the format through TranslateDialect, prints under the C locale and
 * puts the calling thread's former locale back before it returns.
 */
#include "platform/CString.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <strings.h>

namespace {

// strchr also finds the set's terminator, so without the zero test a NUL inside the text would
// belong to every set.
bool InSet(char c, const char* set) { return set && c != 0 && std::strchr(set, c) != nullptr; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

// Rewrites the Windows length prefixes into their C99 forms so that stored format
// texts keep working: %I64d -> %lld, %I32d -> %d, %Id -> %zd.
std::string TranslateDialect(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    ++p;
    // A doubled percent is copied as a pair, so the text after it is not taken for a conversion:
    // "%%I64d" stays as it is.
    if (*p == '%') { out += '%'; continue; }
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    // Flags, width and precision are already copied: "%08I64X" has given "%08", gains "ll" here
    // and the X below, making "%08llX".
    if (*p == 'I') {
      if (p[1] == '6' && p[2] == '4') { out += "ll"; p += 3; }
      else if (p[1] == '3' && p[2] == '2') { p += 3; }
      else { out += 'z'; p += 1; }
    }
    // A format that ends inside a conversion stops here; the loop's ++p would otherwise step past
    // the terminator.
    if (!*p) break;
    out += *p;
  }
  return out;
}

}  // namespace

int CString::Compare(const char* s) const { return std::strcmp(m_s.c_str(), s ? s : ""); }
int CString::CompareNoCase(const char* s) const { return strcasecmp(m_s.c_str(), s ? s : ""); }

CString CString::Mid(int first) const { return Mid(first, GetLength()); }
// A negative start becomes 0 without shortening the count: Mid(-2, 3) of "abcdef" gives "abc". A
// count past the end is cut by substr.
CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= GetLength()) return CString();
  return CString(m_s.substr((size_t)first, (size_t)count));
}
CString CString::Left(int count) const { return Mid(0, count); }
CString CString::Right(int count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  return CString(m_s.substr(m_s.size() - (size_t)count));
}

int CString::Find(char c, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = m_s.find(c, (size_t)start);
  return p == std::string::npos ? -1 : (int)p;
}
int CString::Find(const char* sub, int start) const {
  // Unlike in the character search, a start equal to the length is allowed, and an empty sub is
  // found there.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t p = m_s.find(sub, (size_t)start);
  return p == std::string::npos ? -1 : (int)p;
}
int CString::ReverseFind(char c) const {
  size_t p = m_s.rfind(c);
  return p == std::string::npos ? -1 : (int)p;
}
int CString::FindOneOf(const char* set) const {
  size_t p = m_s.find_first_of(set ? set : "");
  return p == std::string::npos ? -1 : (int)p;
}

int CString::Replace(const char* from, const char* to) {
  // An empty search text would match at every position and the loop would never end.
  if (!from || !*from) return 0;
  // Copies, because either pointer may lead into this string's own buffer, which the loop changes.
  std::string f(from), t(to ? to : "");
  int n = 0;
  // The search goes on behind the inserted text, so that is not replaced again: "a" to "aa" turns
  // "aba" into "aabaa" and returns 2.
  for (size_t p = m_s.find(f); p != std::string::npos; p = m_s.find(f, p + t.size())) {
    m_s.replace(p, f.size(), t);
    ++n;
  }
  return n;
}
int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : m_s)
    if (c == from) { c = to; ++n; }
  return n;
}
int CString::Remove(char c) {
  size_t before = m_s.size();
  m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
  return (int)(before - m_s.size());
}
int CString::Insert(int index, const char* s) {
  index = std::clamp(index, 0, GetLength());
  m_s.insert((size_t)index, s ? s : "");
  return GetLength();
}
int CString::Insert(int index, char c) {
  index = std::clamp(index, 0, GetLength());
  m_s.insert(m_s.begin() + index, c);
  return GetLength();
}
int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) m_s.erase((size_t)index, (size_t)count);
  return GetLength();
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && IsSpace(m_s[i])) ++i;
  m_s.erase(0, i);
  return *this;
}
CString& CString::TrimRight() {
  while (!m_s.empty() && IsSpace(m_s.back())) m_s.pop_back();
  return *this;
}
CString& CString::TrimLeft(const char* set) {
  size_t i = 0;
  while (i < m_s.size() && InSet(m_s[i], set)) ++i;
  m_s.erase(0, i);
  return *this;
}
CString& CString::TrimRight(const char* set) {
  while (!m_s.empty() && InSet(m_s.back(), set)) m_s.pop_back();
  return *this;
}
CString& CString::TrimLeft(char c) { const char s[2] = {c, 0}; return TrimLeft(s); }
CString& CString::TrimRight(char c) { const char s[2] = {c, 0}; return TrimRight(s); }
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char c) { return TrimRight(c).TrimLeft(c); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

CString& CString::MakeUpper() {
  // The cast keeps bytes from 0x80 up from reaching toupper as negative values, which it does not
  // accept.
  for (char& c : m_s) c = (char)std::toupper((unsigned char)c);
  return *this;
}
CString& CString::MakeLower() {
  for (char& c : m_s) c = (char)std::tolower((unsigned char)c);
  return *this;
}
CString& CString::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}
CString CString::SpanIncluding(const char* set) const {
  size_t i = 0;
  while (i < m_s.size() && InSet(m_s[i], set)) ++i;
  return CString(m_s.substr(0, i));
}
CString CString::SpanExcluding(const char* set) const {
  size_t p = m_s.find_first_of(set ? set : "");
  return CString(p == std::string::npos ? m_s : m_s.substr(0, p));
}
// Runs of delimiters are skipped, so a token is not empty; the end shows as start == -1. With
// "a,,b" and ",", start goes 0, 2 (gives "a"), 4 (gives "b"), then -1 with an empty string.
CString CString::Tokenize(const char* delims, int& start) const {
  if (start < 0) return CString();
  size_t b = m_s.find_first_not_of(delims ? delims : "", (size_t)start);
  if (b == std::string::npos) { start = -1; return CString(); }
  size_t e = m_s.find_first_of(delims ? delims : "", b);
  if (e == std::string::npos) e = m_s.size();
  start = (int)e + (e < m_s.size() ? 1 : 0);
  return CString(m_s.substr(b, e - b));
}

char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_s.resize((size_t)minLength);
  return m_s.data();
}
char* CString::GetBufferSetLength(int length) {
  m_s.resize((size_t)(length < 0 ? 0 : length));
  return m_s.data();
}
void CString::ReleaseBuffer(int newLength) {
  // A negative length means the text ends at the first NUL the caller left in the buffer.
  if (newLength < 0) newLength = (int)std::strlen(m_s.c_str());
  m_s.resize((size_t)newLength);
}

void CString::FormatV(const char* fmt, va_list args) { *this = FormatStringV(fmt, args); }
void CString::Format(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  FormatV(fmt, a);
  va_end(a);
}
void CString::AppendFormat(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  // The new text is complete before the append, so the arguments may point into this string.
  m_s += FormatStringV(fmt, a).m_s;
  va_end(a);
}

CString FormatStringV(const char* fmt, va_list args) {
  if (!fmt) return CString();
  std::string f = TranslateDialect(fmt);
  locale_t old = uselocale(CLocale());
  char small[256];
  va_list copy;
  // The first vsnprintf uses up its argument list; the second pass below needs the untouched one.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, f.c_str(), copy);
  va_end(copy);
  CString out;
  // n leaves out the terminator, so 255 characters still fit and 256 take the second pass. A
  // negative n, a failed conversion, leaves the result empty.
  if (n >= 0 && n < (int)sizeof small) {
    out = CString(small, n);
  } else if (n >= 0) {
    std::string big((size_t)n + 1, '\0');
    std::vsnprintf(big.data(), big.size(), f.c_str(), args);
    big.resize((size_t)n);
    out = CString(std::move(big));
  }
  uselocale(old);
  return out;
}

CString FormatString(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  CString s = FormatStringV(fmt, a);
  va_end(a);
  return s;
}
