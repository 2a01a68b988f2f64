/*
 * Turns typed text into the numbers that drawing uses, and some of those numbers back into text.
 * The keyword parsers trim and lower-case the text, then compare it whole with a table or search
 * it for words; text they do not know gives 0. A colour is tried as a name, as a half-transparent
 * name, as hexadecimal and last as a list of decimal channels. The larger name tables are built
 * from .def files on first use and only read afterwards.
 */
#include "drawing/GraphicsKeywords.h"

#include <cctype>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

CString Normalised(const CString& text) {
  CString t = text;
  t.Trim();
  t.MakeLower();
  return t;
}

// Leading decimal integer as the C library reads it (white space, sign, digits,
// anything after ignored), saturated at the ends of the integer range.
long long ReadDecimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  // The limit inside the loop keeps v from overflowing however many digits follow. One above
  // INT_MAX is let through so that -2147483648 can be read; a positive 2147483648 is cut to
  // INT_MAX below.
  for (; i < s.size() && std::isdigit((unsigned char)s[i]); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
  }
  v = negative ? -v : v;
  if (v > INT_MAX) v = INT_MAX;
  return v;
}

int ClampChannel(long long v) { return v < 1 ? 0 : v > 255 ? 255 : (int)v; }

// Expects lower-case text and stops at the first character that is not a hex digit, so "1g3" gives
// 1. ParseColorName passes at most eight digits, which just fill the 32 bits.
DWORD ReadHex(std::string_view s) {
  DWORD v = 0;
  for (char c : s) {
    int d = std::isdigit((unsigned char)c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v << 4 | (DWORD)d;
  }
  return v;
}

const std::unordered_map<std::string_view, DWORD>& NamedColours() {
  static const std::unordered_map<std::string_view, DWORD> table = {
#define NAMED_COLOUR(name, value) {name, value},
#include "drawing/data/named_colours.def"
#undef NAMED_COLOUR
  };
  return table;
}

const std::unordered_map<std::string_view, int>& CursorNames() {
  static const std::unordered_map<std::string_view, int> table = {
#define CURSOR_CODE(code, resource)
#define CURSOR_NAME(name, code) {name, code},
#include "drawing/data/cursors.def"
#undef CURSOR_NAME
#undef CURSOR_CODE
  };
  return table;
}

// Keeps empty pieces, so "1::3" gives three and an empty text gives one; the result has at least
// one piece.
std::vector<CString> SplitTrimmed(const CString& text, char separator) {
  std::vector<CString> pieces;
  const std::string& s = text.str();
  size_t start = 0;
  while (true) {
    size_t end = s.find(separator, start);
    CString piece(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    piece.Trim();
    pieces.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// One keyword table: the words and numbers that name each value.
struct Keyword {
  const char* word;
  int value;
};

// Compares the whole normalised text, so the words in a table must be lower-case. Numbers are
// matched as text too: where "2" is listed, "02" still gives 0.
int Lookup(const CString& text, std::initializer_list<Keyword> words) {
  const CString t = Normalised(text);
  for (const Keyword& k : words)
    if (t.str() == k.word) return k.value;
  return 0;
}

bool Contains(const CString& text, const char* word) { return text.str().find(word) != std::string::npos; }

}  // namespace

bool FindNamedColour(const CString& name, DWORD& argb) {
  CString lower = name;
  lower.MakeLower();
  const auto& names = NamedColours();
  auto hit = names.find(lower.str());
  if (hit == names.end()) return false;
  argb = hit->second;
  return true;
}

DWORD ParseColorName(const CString& text) {
  CString t = text;
  t.Trim();
  t.TrimLeft('(');
  t.TrimRight(')');
  t.Trim();
  t.MakeLower();
  if (t.IsEmpty()) return 0xFF000000u;
  const auto& names = NamedColours();
  // The full name is tried before the prefix is removed, so that a table name beginning with t is
  // still found.
  if (auto hit = names.find(t.str()); hit != names.end()) return hit->second;
  t.TrimLeft('t');
  if (auto hit = names.find(t.str()); hit != names.end()) {
    // The t form caps alpha at 0x80: 0xFF0000FF becomes 0x800000FF, while a colour that is already
    // more transparent keeps its own alpha.
    DWORD c = hit->second;
    return (c >> 24) > 0x80 ? (c & 0x00FFFFFFu) | 0x80000000u : c;
  }
  std::string_view s = t.str();
  const bool hex0x = s.substr(0, 2) == "0x";
  if (hex0x || s.substr(0, 1) == "#") {
    s.remove_prefix(hex0x ? 2 : 1);
    switch (s.size()) {
      case 8: return ReadHex(s);
      case 6: return 0xFF000000u | ReadHex(s);
      case 3: {
        const DWORD rgb = ReadHex(s);
        // Each digit is doubled by the factor 0x11, so "#f80" gives 0xFFFF8800.
        const DWORD r = rgb >> 8 & 0xF, g = rgb >> 4 & 0xF, b = rgb & 0xF;
        return 0xFF000000u | (r * 0x11) << 16 | (g * 0x11) << 8 | b * 0x11;
      }
      default: return 0xFF000000u;
    }
  }
  CString list = t;
  list.Replace(",", ":");
  std::vector<int> v;
  // A piece without a leading number reads as 0, so an unknown name arrives here as one piece and
  // gives opaque black.
  for (const CString& piece : SplitTrimmed(list, ':')) v.push_back(ClampChannel(ReadDecimal(piece.str())));
  auto pack = [](int a, int r, int g, int b) { return (DWORD)a << 24 | (DWORD)r << 16 | (DWORD)g << 8 | (DWORD)b; };
  // The number of pieces decides their meaning: "128,64" is grey 64 with alpha 128, while
  // "255,128,0" is the opaque 0xFFFF8000.
  switch (v.size()) {
    case 1: return pack(255, v[0], v[0], v[0]);
    case 2: return pack(v[0], v[1], v[1], v[1]);
    case 3: return pack(255, v[0], v[1], v[2]);
    case 4: return pack(v[0], v[1], v[2], v[3]);
    default: return 0xFF000000u;
  }
}

int ParseDashCap(const CString& text) {
  return Lookup(text, {{"round", 2}, {"2", 2}, {"triangle", 3}, {"3", 3}});
}

int ParseDashStyle(const CString& text) {
  return Lookup(text, {{"dash", 1}, {"1", 1}, {"dot", 2}, {"2", 2}, {"dashdot", 3}, {"3", 3}, {"dashdotdot", 4}, {"4", 4}});
}

CString DashStyleToText(int style) {
  switch (style) {
    case 1: return "dash";
    case 2: return "dot";
    case 3: return "dashdot";
    case 4: return "dashdotdot";
    default: return "solid";
  }
}

int ParseFontStyle(const CString& text) {
  const CString t = Normalised(text);
  // A number other than 0 is taken as the complete style; otherwise the words are searched
  // anywhere in the text, so "bold italic" gives 1 | 2 = 3.
  if (long long n = ReadDecimal(t.str()); n != 0) return (int)n;
  return (Contains(t, "bold") ? 1 : 0) | (Contains(t, "italic") ? 2 : 0) | (Contains(t, "underline") ? 4 : 0) |
         (Contains(t, "strike") ? 8 : 0);
}

CString FontStyleToText(int style) {
  // A style with bits beyond the four words is written as a number so that no bit is lost: 5 gives
  // "bold, underline", 17 gives "17", and ParseFontStyle reads both back.
  if (style & ~15) return FormatString("%d", style);
  CString out;
  const char* words[] = {"bold", "italic", "underline", "strike"};
  for (int bit = 0; bit < 4; ++bit) {
    if (!(style & (1 << bit))) continue;
    if (!out.IsEmpty()) out += ", ";
    out += words[bit];
  }
  return out;
}

int ParseHatchStyle(const CString& text) {
  const CString t = Normalised(text);
  static const std::unordered_map<std::string_view, int> table = {
#define HATCH_STYLE(name, style) {name, style},
#include "drawing/data/hatch_styles.def"
#undef HATCH_STYLE
  };
  if (auto hit = table.find(t.str()); hit != table.end()) return hit->second;
  for (int n = 1; n <= 52; ++n)
    if (t.str() == std::to_string(n)) return n;
  return 0;
}

int ParseLineCap(const CString& text) {
  return Lookup(text, {{"square", 1}, {"1", 1}, {"round", 2}, {"2", 2}, {"triangle", 3}, {"3", 3},
                       {"noanchor", 16}, {"16", 16}, {"squareanchor", 17}, {"17", 17}, {"roundanchor", 18}, {"18", 18},
                       {"diamondanchor", 19}, {"19", 19}, {"arrowanchor", 20}, {"20", 20}, {"anchormask", 240},
                       {"240", 240}, {"custom", 255}, {"255", 255}});
}

int ParseLineJoin(const CString& text) {
  return Lookup(text, {{"bevel", 1}, {"1", 1}, {"round", 2}, {"2", 2}, {"miterclipped", 3}, {"3", 3}});
}

int ParsePenAlignment(const CString& text) { return Lookup(text, {{"inset", 1}, {"1", 1}}); }

int ParseTextAlignment(const CString& text, bool vertical) {
  const CString t = Normalised(text);
  if (t == "center" || t == "centre" || t == "middle" || t == "1") return 1;
  // Right counts only horizontally and bottom only vertically; the word for the other axis gives
  // 0.
  if (t == "far" || t == "2" || (!vertical && t == "right") || (vertical && t == "bottom")) return 2;
  return 0;
}

int ParseStringFormatFlags(const CString& text) {
  const CString t = Normalised(text);
  struct Row { std::initializer_list<const char*> words; int flag; };
  static const Row rows[] = {
      {{"righttoleft", "right2left", "rtol", "r2l"}, 0x0001}, {{"vert"}, 0x0002}, {{"blackbox", "nofit"}, 0x0004},
      {{"control", "format", "unicode"}, 0x0020}, {{"nofont", "fallback", "fontfall"}, 0x0400},
      {{"meas", "trail"}, 0x0800}, {{"wrap"}, 0x1000}, {{"line", "lim"}, 0x2000}, {{"clip"}, 0x4000},
  };
  int flags = 0;
  // Words are found anywhere in the text and the rows add up: "nowrap, noclip" gives 0x1000 |
  // 0x4000 = 0x5000. One hit settles a row.
  for (const Row& row : rows)
    for (const char* word : row.words)
      if (Contains(t, word)) { flags |= row.flag; break; }
  return flags;
}

int ParseWrapMode(const CString& text) {
  return Lookup(text, {{"flipx", 1}, {"1", 1}, {"flipy", 2}, {"2", 2}, {"flipxy", 3}, {"3", 3}, {"clamp", 4}, {"4", 4}});
}

int ParseCursorName(const CString& text) {
  const CString t = Normalised(text);
  if (t.IsEmpty()) return 0;
  if (std::isdigit((unsigned char)t[0])) {
    long long code = ReadDecimal(t.str());
    return code >= 0 && code <= 23 ? (int)code : 0;
  }
  const auto& names = CursorNames();
  auto hit = names.find(t.str());
  return hit != names.end() ? hit->second : 0;
}

// The cases come from the .def file, so two rows with the same code would not compile.
int CursorResourceFromCode(int code) {
  switch (code) {
#define CURSOR_CODE(code, resource) case code: return resource;
#define CURSOR_NAME(name, code)
#include "drawing/data/cursors.def"
#undef CURSOR_NAME
#undef CURSOR_CODE
    default: return 5011;
  }
}
