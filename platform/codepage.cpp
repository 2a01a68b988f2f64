/*
 * Converts text by decoding one code point at a time and encoding it in the target form. The
 * decoders advance the caller's index themselves, which is why the loops have no step of their
 * own. Bad input never stops a conversion; it turns into a replacement character or '?'.
 */
#include "platform/codepage.h"

#include <cstdint>

namespace qm {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes, which map to U+0080.. as Windows does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t ByteToCode(unsigned char b) {
  // Byte 0x80 gives U+20AC; an unassigned byte such as 0x81 has a 0 entry and falls through to its
  // own value.
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) return kHigh[b - 0x80];
  return b;
}

char CodeToByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (char)c;
  // Searches the table backwards: U+20AC is found at index 0 and gives 0x80. A 0 entry matches its
  // own control code instead, so unassigned bytes survive a round trip.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] ? kHigh[i] == c : c == (char32_t)(0x80 + i)) return (char)(0x80 + i);
  return '?';
}

// Decodes one code point; malformed input yields U+FFFD and consumes one byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
  unsigned char b = (unsigned char)s[i++];
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  // The index is already past the lead byte, so a sequence cut off by the end of the text uses up
  // that one byte only.
  if (extra < 0 || i + (size_t)extra > s.size()) return 0xFFFD;
  // The shift leaves 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes. For C3 A9: 0xC3 &
  // 0x1F is 3, and (3 << 6) | 0x29 is U+00E9.
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    unsigned char n = (unsigned char)s[i + (size_t)k];
    // Returns before the index moves on, so the byte that broke the sequence is decoded afresh.
    if ((n & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (n & 0x3F);
  }
  i += (size_t)extra;
  return c;
}

char32_t NextUtf16(std::u16string_view s, size_t& i) {
  char32_t c = s[i++];
  // Joins a surrogate pair, D83D DE00 to U+1F600; an unpaired surrogate is returned as it is.
  if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  return c;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += (char16_t)c;
  } else {
    c -= 0x10000;
    out += (char16_t)(0xD800 + (c >> 10));
    out += (char16_t)(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

// Chooses the length by range: U+20AC lies below 0x10000 and becomes the three bytes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char b : text) AppendUtf8(out, ByteToCode((unsigned char)b));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) out += CodeToByte(NextUtf8(text, i));
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  // One unit is enough, as no Windows-1252 character lies above U+FFFF.
  for (char b : text) out += (char16_t)ByteToCode((unsigned char)b);
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) out += CodeToByte(NextUtf16(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) AppendUtf16(out, NextUtf8(text, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

}  // namespace qm
