// Text helpers on the narrow string that every subsystem uses: GUIDs as text, code-page
// conversion and the code-page name table, splitting, joining, cutting and searching,
// removal of delimited spans, control-character escapes. Formatting is FormatString
// (platform/CString.h).
#pragma once
#include <exception>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// Raised when a code-page conversion is refused (an unknown or unsupported code page);
// m_sc carries the Windows error as an HRESULT, as the class library's OLE exception does.
class COleException : public std::exception {
 public:
  explicit COleException(LONG sc);
  LONG m_sc;
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits.
CString GuidToString(const GUID& guid);
// Accepts the braced form in either case; anything else gives false and the zero GUID.
bool GuidFromString(const CString& text, GUID& guid);
// The sixteen bytes in the order the text form writes them (fields big-endian).
GUID GuidFromBytes(const uint8_t bytes[16]);
// A new random GUID (version 4) from the system's random source; false, and the
// GUID unchanged, when the source fails.
bool NewGuid(GUID& guid);

// Windows code-page numbers: 0 (the ANSI code page, Windows-1252 here), 1252, 65001
// (UTF-8), 1200 (UTF-16), and the others through iconv. The text is taken up to its
// first NUL. Unknown or unsupported code pages throw COleException; malformed input
// becomes U+FFFD and characters the target cannot hold become '?', as on Windows.
CString ConvertCodePage(const char* text, UINT fromCodePage, UINT toCodePage);
CString AnsiToUtf8IfNeeded(const char* text);
// The Windows code page of an encoding name (trimmed, any case), or -1.
int CodePageFromName(const CString& name);

// Pieces between separators, each trimmed, empty ones included (see the .cpp).
void SplitString(const CString& text, std::vector<CString>& pieces, const CString& separator,
                 bool trimRightFirst, bool joinLineEnds);
void SplitAtFirst(const CString& text, const CString& separator, CString& head, CString& tail);
CString CutToken(CString& source, const CString& separator);
void JoinStrings(const std::vector<CString>& items, CString& result, const CString& separator,
                 bool skipEmpty);
// Last position of needle in text, overlapping hits counted ("aa" in "aaa" is at 1); -1 if none.
int FindLast(const CString& needle, const CString& text);
bool StartsWith(const CString& text, const CString& prefix);
bool StartsWithNoCase(const CString& text, const CString& prefix);
CString AddTrailingBackslash(const CString& path);

void RemoveChars(CString& text, const CString& set);

// A span to cut: from a start marker to an end marker (or to the end of the text).
struct DelimiterRule {
  CString m_start;
  CString m_end;
  bool m_keepEnd = false;
};
// maxCount < 0: no limit. Returns the number of spans removed.
int RemoveDelimited(CString& text, const CString& start, const CString& end, bool keepEnd,
                    int maxCount);
int RemoveAllDelimited(CString& text, const std::vector<DelimiterRule>& rules, int maxCount);

// Backslash, TAB, CR and LF as "\\", "\t", "\r", "\n" and back; each returns whether it changed anything.
bool EscapeControlChars(CString& text);
bool UnescapeControlChars(CString& text);

namespace qm::detail {
// The code-page name table as data, in table order (first row of a name counts).
struct CodePageName {
  const char* name;
  int codePage;
};
extern const CodePageName kCodePageNames[];
extern const int kCodePageNameCount;
// The iconv name that carries a Windows code page, or null.
const char* IconvNameOfCodePage(UINT codePage);
}  // namespace qm::detail
