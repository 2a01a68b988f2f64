// Conversions between the engine's 8-bit text (Windows-1252), UTF-8 and UTF-16.
// Characters that Windows-1252 cannot hold become '?', as the Windows converter does.
#pragma once
#include <string>
#include <string_view>

namespace qm {

std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// One code point added to UTF-8 text.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace qm
