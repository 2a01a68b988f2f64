// The narrow string of the class library: counted 8-bit text (Windows-1252 where
// it matters), with the members the engine uses. Numbers format in the C locale.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types.h"

// Owns its text in one std::string, so copies are independent and NUL bytes can be part of the
// counted length. Members that take a plain const char* see such text only up to its first NUL.
// Null pointers given to the constructors, assignment, + and == count as empty text.
class CString {
 public:
  CString() = default;
  CString(const char* s) : m_s(s ? s : "") {}
  // Takes len bytes as they are, NULs included, so s must have that many readable; a negative len
  // gives an empty string.
  CString(const char* s, int len) : m_s(s ? std::string(s, (size_t)(len < 0 ? 0 : len)) : std::string()) {}
  CString(char c, int repeat = 1) : m_s((size_t)(repeat < 0 ? 0 : repeat), c) {}
  CString(std::string s) : m_s(std::move(s)) {}
  CString(std::string_view s) : m_s(s) {}

  int GetLength() const { return (int)m_s.size(); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  // Lets a CString stand where a C string is expected. The pointer leads into m_s and holds only
  // until the string is changed or destroyed.
  operator const char*() const { return m_s.c_str(); }
  const char* GetString() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }
  // Changes made through this reference are changes to the string itself; no length is kept apart
  // from m_s.
  std::string& str() { return m_s; }

  // No range check: i must lie in 0 to GetLength(), where the last gives the terminating NUL. A
  // negative i turns into a huge index.
  char GetAt(int i) const { return m_s[(size_t)i]; }
  void SetAt(int i, char c) { m_s[(size_t)i] = c; }
  char operator[](int i) const { return m_s[(size_t)i]; }

  CString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
  CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
  CString& operator+=(const char* s) { if (s) m_s += s; return *this; }
  CString& operator+=(char c) { m_s += c; return *this; }
  void Append(const char* s, int len) { if (s && len > 0) m_s.append(s, (size_t)len); }
  void AppendChar(char c) { m_s += c; }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
  friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
  friend CString operator+(char a, const CString& b) { return CString(a + b.m_s); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
  // Orders by unsigned byte value, not by language: "Z" comes before "a", and bytes from 0x80 up
  // come after all ASCII.
  friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set) const;
  int Replace(const char* from, const char* to);
  int Replace(char from, char to);
  int Remove(char c);
  int Insert(int index, const char* s);
  int Insert(int index, char c);
  int Delete(int index, int count = 1);
  CString& Trim();
  CString& Trim(char c);
  CString& Trim(const char* set);
  CString& TrimLeft();
  CString& TrimLeft(char c);
  CString& TrimLeft(const char* set);
  CString& TrimRight();
  CString& TrimRight(char c);
  CString& TrimRight(const char* set);
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;
  CString Tokenize(const char* delims, int& start) const;

  // Buffer access in the class library's style: write up to n chars, then ReleaseBuffer.
  char* GetBuffer(int minLength = 0);
  // Sets the length exactly, cutting longer text or filling up with NULs, whereas GetBuffer only
  // grows it.
  char* GetBufferSetLength(int length);
  // Must follow a write through GetBuffer, since the length still counts the padding until then.
  // Pass the length when the data may hold NULs.
  void ReleaseBuffer(int newLength = -1);

  // printf-style, Windows dialect accepted (I64, I32, I length prefixes); C locale.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list args);
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::string m_s;
};

// printf into a new string (the formatting helper every subsystem uses).
CString FormatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Uses args up, so the caller must not read from the list again before va_end. A null fmt gives an
// empty string.
CString FormatStringV(const char* fmt, va_list args);
