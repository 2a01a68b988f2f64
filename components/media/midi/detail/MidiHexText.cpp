#include "components/media/midi/detail/MidiHexText.h"

#include <vector>

namespace qm::midi {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

CString MidiToHexText(const CMidiMessage& message) {
  static const char kDigits[] = "0123456789ABCDEF";
  CString text;
  const BYTE* bytes = message.GetBytes();
  for (uint32_t i = 0; i < message.GetLength(); ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

CMidiMessage MidiFromHexText(const CString& text) {
  const int pairs = text.GetLength() / 2;
  std::vector<BYTE> bytes;
  bytes.reserve((size_t)pairs + 2);
  BYTE previous = 0;
  for (int i = 0; i < pairs; ++i) {
    // Each pair reads like a number: blanks first, then digits up to the first
    // character that is none. A pair without digits keeps the previous value.
    int pos = 2 * i;
    const int end = pos + 2;
    while (pos < end && IsBlank(text[pos])) ++pos;
    unsigned value = 0;
    bool any = false;
    for (; pos < end && HexDigit(text[pos]) >= 0; ++pos) {
      value = value * 16 + (unsigned)HexDigit(text[pos]);
      any = true;
    }
    if (any) previous = (BYTE)(value & 0xFF);
    bytes.push_back(previous);
  }
  if (!bytes.empty() && bytes[0] < 0x80) bytes.insert(bytes.begin(), 0xF0);
  if (!bytes.empty() && bytes[0] == 0xF0 && bytes.back() != 0xF7) bytes.push_back(0xF7);
  if (bytes.empty()) return CMidiMessage();
  return CMidiMessage::FromBytes(bytes.data(), (uint32_t)bytes.size());
}

}  // namespace qm::midi
