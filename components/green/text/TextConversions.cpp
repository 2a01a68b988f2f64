/*
 * Converts between texts, hexadecimal or binary digits, character codes and integers, and
 * generates identifiers. The converters work like the other text components: a pull reads input 0,
 * computes and returns, while triggers pass through. Everything that reads hexadecimal goes
 * through ReadHexText, either on the whole text or on two characters at a time through ReadPair.
 * The identifier generator differs in that it holds state: a trigger replaces its identifier,
 * pulls return the held one, and loading and saving carry it along.
 */
#include "components/green/text/TextConversions.h"

#include <new>
#include <sys/random.h>

#include "base/TextHelpers.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"

QM_TEXT_CLASS(CInstStringToHex, 25576, 25575)
QM_TEXT_CLASS(CInstHexToString, 22434, 22433)
QM_TEXT_CLASS(CInstStringBinaryToHex, 20301, 20300)
QM_TEXT_CLASS(CInstHexToBinary, 22430, 22429)
QM_TEXT_CLASS(CInstStringToAscii, 25574, 25573)
QM_TEXT_CLASS(CInstAsciiToString, 20143, 20142)
QM_TEXT_CLASS(CInstIntToHex, 22618, 22619)
QM_TEXT_CLASS(CInstHexToInt, 22432, 22431)


namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed,
// whatever the locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A pair of characters from the text at i, read as a hexadecimal value.
bool ReadPair(const CString& text, int i, int32_t& value) {
  // The closing zero ends the reading after two characters. The caller must make sure that i + 1
  // is still inside the text.
  const char pair[3] = {text[i], text[i + 1], 0};
  return ReadHexText(pair, value);
}

}  // namespace

bool ReadHexText(const char* text, int32_t& value) {
  // Set before any exit, because some callers ignore the result and rely on 0 for unreadable text.
  value = 0;
  if (!text) return false;
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is skipped only when a digit follows; a bare "0x" is read as the digit 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
  if (HexDigit(*p) < 0) return false;
  uint32_t v = 0;  // wraps: the low 32 bits of a longer value
  for (int d; (d = HexDigit(*p)) >= 0; ++p) v = v * 16u + (uint32_t)d;
  // Negated while unsigned, where wrapping is defined: "-1" becomes FFFFFFFF and so -1.
  if (negative) v = 0u - v;
  value = (int32_t)v;
  return true;
}

CString CInstStringToHex::R2L_GetString(int stamp, int) {
  const CString text = InString(0, stamp);
  CString hex;
  // Without the cast to unsigned char, a byte such as E9 would be sign-extended where char is
  // signed and print as FFFFFFE9.
  for (int i = 0; i < text.GetLength(); ++i) hex += FormatString("%02X", (unsigned)(unsigned char)text[i]);
  return hex;
}

CString CInstHexToString::R2L_GetString(int stamp, int) {
  const CString hex = InString(0, stamp);
  CString text;
  // An odd last character has no partner and is ignored.
  for (int i = 0; i + 1 < hex.GetLength(); i += 2) {
    int32_t v;
    // A zero pair ends the text just as an unreadable one does: "41420043" gives "AB".
    if (!ReadPair(hex, i, v) || v == 0) break;
    text += (char)v;
  }
  return text;
}

CString CInstStringBinaryToHex::R2L_GetString(int stamp, int) {
  const CString bits = InString(0, stamp);
  CString hex;
  // Groups of eight are taken from the right, so a short group is the leftmost: "101010101" gives
  // "0155". Characters that are no digits count as 0 but keep their place.
  for (int end = bits.GetLength(); end > 0; end -= 8) {
    const int begin = end > 8 ? end - 8 : 0;
    int value = 0;
    for (int i = end - 1, j = 0; i >= begin; --i, ++j) {
      const char c = bits[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : 0;
      value += digit << j;
    }
    hex = FormatString("%02X", (unsigned)value) + hex;
  }
  return hex;
}

CString CInstHexToBinary::R2L_GetString(int stamp, int) {
  const CString hex = InString(0, stamp);
  CString bits;
  for (int i = 0; i + 1 < hex.GetLength(); i += 2) {
    int32_t v;
    // An unreadable pair leaves 0 and so yields eight zeros, which keeps the later pairs in
    // position.
    ReadPair(hex, i, v);
    // The binary digits written as a decimal number; a negative pair keeps its sign.
    int decimal = 0;
    // "05" runs through 5, 2, 1 and adds 1 + 0 + 100, printed as "00000101". The largest pair, FF,
    // gives 11111111, which fits an int.
    for (int place = 1; v != 0; v /= 2, place *= 10) decimal += (v % 2) * place;
    bits += FormatString("%08d", decimal);
  }
  return bits;
}

int CInstStringToAscii::R2L_GetInt(int stamp, int) {
  const CString text = InString(0, stamp);
  return text.IsEmpty() ? 0 : (int)(unsigned char)text[0];
}

CString CInstAsciiToString::R2L_GetString(int stamp, int) {
  // Only the low byte counts: 321 gives the same character as 65, "A".
  return CString((char)(InInt(0, stamp) & 0xFF), 1);
}

// Two digits are the minimum, not a limit: 5 gives "05", 300 gives "12C" and -1 gives "FFFFFFFF".
CString CInstIntToHex::R2L_GetString(int stamp, int) { return FormatString("%02X", (unsigned)InInt(0, stamp)); }

int CInstHexToInt::R2L_GetInt(int stamp, int) {
  int32_t v;
  ReadHexText(InString(0, stamp), v);
  return v;
}

// ---- identifiers ----

CInstGenerateGuid::CInstGenerateGuid(int typeId, CInstCustom* parent, const float* position)
    : CInstTextRelay(typeId, parent, position, 20580, 20581) {
  // Gives a new component an identifier before any trigger; LoadData later replaces it with the
  // stored one.
  MakeNew();
}

CInst* CInstGenerateGuid::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstGenerateGuid(typeId, parent, position);
}

void CInstGenerateGuid::MakeNew() {
  GUID guid;
  // On failure the old identifier is dropped rather than passed off as a new one.
  if (NewGuid(guid))
    m_guid = GuidToString(guid);
  else
    m_guid.Empty();
}

void CInstGenerateGuid::L2R_TriggerId(int stamp, int) {
  // Must come before the trigger goes out, so that receivers pulling in response get the new
  // identifier.
  MakeNew();
  GetOutput(0)->L2R_TriggerId(stamp);
}

CString CInstGenerateGuid::R2L_GetString(int, int out) { return out == 0 ? m_guid : CString(); }

void CInstGenerateGuid::LoadData(CArchive& ar, int version) {
  // Base data first, then the identifier: the same order as in SaveData, which existing schematics
  // depend on.
  CInst::LoadData(ar, version);
  ReadArchiveString(ar, m_guid);
}

void CInstGenerateGuid::SaveData(CArchive& ar) {
  CInst::SaveData(ar);
  WriteArchiveString(ar, m_guid);
}
