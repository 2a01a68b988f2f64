// Option values of the packer's and the exporter's command lines.
#pragma once
#include <charconv>
#include <cstring>
#include <type_traits>

#include "base/AppSettings.h"
#include "platform/CString.h"
#include "platform/types.h"

namespace qm::tools {

// The whole text as a number of the type; false for anything else.
template <class T>
bool ParseNumber(const char* text, T& out, int base = 10) {
  const char* end = text + std::strlen(text);
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(text, end, out);
  else
    r = std::from_chars(text, end, out, base);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

// Exactly `count` bytes as hexadecimal pairs.
inline bool ParseHexBytes(const char* text, BYTE* out, size_t count) {
  if (std::strlen(text) != count * 2) return false;
  for (size_t i = 0; i < count; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    if (!ParseNumber(pair, out[i], 16)) return false;
  }
  return true;
}

// A VST 3 sub-category by its text (any case) or its index.
inline bool ParseSubCategory(const char* text, int& index) {
  if (ParseNumber(text, index)) return index >= 0 && index < kMarvikSubCategoryCount;
  index = FindMarvikSubCategory(CString(text));
  return index >= 0;
}

}  // namespace qm::tools
