/*
 * Holds one MIDI message as raw bytes, inline when short and in a heap block it owns when longer
 * than kInlineBytes. Most builders copy through SetBytes, where the first byte decides the length;
 * FromBytes without copy keeps the given count instead. Length 0 is the empty message, and
 * builders return it for input they reject. Allocate does not release an earlier block, so a
 * message in use has to go through Free before it is filled again.
 */
#include "engine/CMidiMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The length a message takes from its first byte; 0 keeps it empty.
uint32_t LengthFor(const BYTE* bytes, uint32_t count) {
  // Reads the first byte untested, so callers make sure that count is at least 1.
  const BYTE first = bytes[0];
  if (first < 0x80) return 0;
  if (first <= 0xBF || (first >= 0xE0 && first <= 0xEF)) return 3;
  // Only 0xC0 to 0xDF is left here, the messages with one data byte.
  if (first <= 0xDF) return 2;
  switch (first) {
    case 0xF0:
    case 0xF7:
      // Starts at 1 so that a leading 0xF7 does not end its own message. Without a terminator the
      // given bytes are taken whole.
      for (uint32_t i = 1; i < count; ++i)
        if (bytes[i] == 0xF7) return i + 1;
      return count;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE: return 1;
    // Up to two bytes read as the one-byte reset; longer input is a meta event of 0xFF, type,
    // length and data. FF 03 05 gives 5 + 3 = 8.
    case 0xFF: return count <= 2 ? 1 : (uint32_t)bytes[2] + 3;
    // Leaves 0xF4, 0xF5, 0xF9 and 0xFD, which give an empty message.
    default: return 0;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one pair as a hexadecimal number: leading blanks skipped, stopping at the
// first non-digit. A pair without digits keeps the previous value.
void ReadHexPair(const char* pair, unsigned& value) {
  int i = 0;
  while (i < 2 && (pair[i] == ' ' || (pair[i] >= '\t' && pair[i] <= '\r'))) ++i;
  if (i == 2 || HexDigit(pair[i]) < 0) return;
  unsigned v = 0;
  // Stops at the first non-digit: "7G" reads as 7, and " 9" as 9.
  for (; i < 2 && HexDigit(pair[i]) >= 0; ++i) v = v * 16 + (unsigned)HexDigit(pair[i]);
  value = v;
}

}  // namespace

CMidiMessage::CMidiMessage(CMidiMessage&& other) noexcept
    : m_heap(std::exchange(other.m_heap, nullptr)), m_length(std::exchange(other.m_length, 0)) {
  std::memcpy(m_inline, other.m_inline, kInlineBytes);
}

CMidiMessage& CMidiMessage::operator=(CMidiMessage&& other) noexcept {
  if (this == &other) return *this;
  Free();
  m_heap = std::exchange(other.m_heap, nullptr);
  m_length = std::exchange(other.m_length, 0);
  std::memcpy(m_inline, other.m_inline, kInlineBytes);
  return *this;
}

CMidiMessage& CMidiMessage::Assign(const CMidiMessage& other) {
  // Without this test Free would wipe the source before it is copied.
  if (this == &other) return *this;
  Free();
  CopyFrom(other);
  return *this;
}

void CMidiMessage::CopyFrom(const CMidiMessage& other) {
  if (other.m_length == 0) return;
  // Expects an empty target, which Assign ensures by calling Free first.
  std::memcpy(Allocate(other.m_length), other.Data(), other.m_length);
}

void CMidiMessage::Free() {
  delete[] m_heap;
  m_heap = nullptr;
  m_length = 0;
  std::memset(m_inline, 0, kInlineBytes);
}

BYTE* CMidiMessage::Allocate(uint32_t length) {
  // The parentheses zero the block; SetBytes relies on that for bytes it was not given.
  if (length > kInlineBytes) m_heap = new BYTE[length]();
  m_length = length;
  return Data();
}

uint32_t CMidiMessage::LengthByRule(const BYTE* bytes, uint32_t count) {
  return bytes && count ? LengthFor(bytes, count) : 0;
}

void CMidiMessage::SetBytes(const BYTE* bytes, uint32_t count) {
  if (!bytes || count == 0) return;
  // The rule may ask for more than count: 90 3C gives length 3 and is stored as 90 3C 00.
  const uint32_t length = LengthFor(bytes, count);
  if (length == 0) return;
  // Bytes beyond the given ones stay 0; the message keeps the length of the rule.
  std::memcpy(Allocate(length), bytes, std::min(length, count));
}

CMidiMessage CMidiMessage::FromShortMessage(int status, int data1, int data2) {
  CMidiMessage m;
  // Only the low byte counts as status; below 0x80 there is no message to build.
  if ((status & 0xFF) < 0x80) return m;
  const BYTE bytes[4] = {(BYTE)status, (BYTE)data1, (BYTE)data2, 0};
  m.SetBytes(bytes, 4);
  return m;
}

CMidiMessage CMidiMessage::FromPackedDword(uint32_t packed) {
  CMidiMessage m;
  if (packed == 0) return m;
  // The lowest byte comes first: 0x00643C90 becomes 90 3C 64.
  const BYTE bytes[4] = {(BYTE)packed, (BYTE)(packed >> 8), (BYTE)(packed >> 16), (BYTE)(packed >> 24)};
  m.SetBytes(bytes, 4);
  return m;
}

// With copy false the message takes over bytes, which must come from new[] because it is released
// with delete[], at once when short or empty, otherwise by the message. The length rule is not
// applied on that path.
CMidiMessage CMidiMessage::FromBytes(const BYTE* bytes, uint32_t count, bool copy) {
  CMidiMessage m;
  if (copy) {
    m.SetBytes(bytes, count);
    return m;
  }
  BYTE* owned = const_cast<BYTE*>(bytes);
  if (!owned || count == 0) {
    delete[] owned;
    return m;
  }
  if (count <= kInlineBytes) {
    std::memcpy(m.Allocate(count), owned, count);
    delete[] owned;
  } else {
    m.m_heap = owned;
    m.m_length = count;
  }
  return m;
}

CMidiMessage CMidiMessage::FromHexText(const CString& text) {
  const char* s = text.GetString();
  // Text is cut into pairs from the start without regard to separators; an odd last character is
  // dropped.
  const int pairs = text.GetLength() / 2;
  std::vector<BYTE> bytes;
  bytes.reserve((size_t)pairs + 2);
  unsigned value = 0;  // a first pair without digits reads as 0
  for (int i = 0; i < pairs; ++i) {
    ReadHexPair(s + 2 * i, value);
    // A first byte without the top bit cannot be a status, so the text is taken as the inside of a
    // SysEx: "7E7F" becomes F0 7E 7F F7.
    if (bytes.empty() && (value & 0x80) == 0) bytes.push_back(0xF0);
    bytes.push_back((BYTE)value);
  }
  if (!bytes.empty() && bytes.front() == 0xF0 && bytes.back() != 0xF7) bytes.push_back(0xF7);
  CMidiMessage m;
  m.SetBytes(bytes.data(), (uint32_t)bytes.size());
  return m;
}

int CMidiMessage::GetStatus() const {
  if (m_length == 0) return 0;
  const BYTE first = Data()[0];
  // Channel messages lose their channel: 0x93 gives 0x90. System messages keep the full byte.
  return first >= 0xF0 ? first : (first & 0xF0);
}

// Counts from 0, and also gives 0 for system and empty messages; Describe adds 1.
int CMidiMessage::GetChannel() const { return m_length && Data()[0] < 0xF0 ? Data()[0] & 0x0F : 0; }
int CMidiMessage::GetData1() const { return m_length > 1 && Data()[0] < 0xF0 ? Data()[1] : 0; }
int CMidiMessage::GetData2() const { return m_length > 2 && Data()[0] < 0xF0 ? Data()[2] : 0; }

bool CMidiMessage::IsSysex() const {
  const int status = GetStatus();
  return m_length && (status == 0xF0 || status == 0xF7);
}

CString CMidiMessage::GetMetaText() const {
  if (GetStatus() != 0xFF || m_length <= 3) return CString();
  // Skips the 0xFF, type and length bytes.
  return CString((const char*)Data() + 3, (int)(m_length - 3));
}

CString CMidiMessage::Describe() const {
  if (m_length == 0 || Data()[0] < 0x80) return CString();
  const int first = Data()[0];
  const int status = first >= 0xF0 ? first : (first & 0xF0);
  const int ch = GetChannel() + 1, d1 = GetData1(), d2 = GetData2();
  const CString note = MidiNoteName((BYTE)d1);
  switch (status) {
    case 0x80: return FormatString("NoteOff(%s) Ch=%d,Note=%d,Vel=%d", note.GetString(), ch, d1, d2);
    case 0x90: return FormatString("NoteOn(%s) Ch=%d,Note=%d,Vel=%d", note.GetString(), ch, d1, d2);
    case 0xA0: return FormatString("ATouch(%s) Ch=%d,Note=%d,Prs=%d", note.GetString(), ch, d1, d2);
    case 0xB0: return FormatString("CC Ch=%d, Ctrl=%d,Val=%d", ch, d1, d2);
    case 0xC0: return FormatString("ProgChg Ch=%d,Prg=%d", ch, d1);
    case 0xD0: return FormatString("CPress Ch=%d,Prs=%d", ch, d1);
    // Low seven bits come first: d1 0 and d2 64 give 8192, the centre.
    case 0xE0: return FormatString("PBend Ch=%d,Bend=%d", ch, d2 * 128 + d1);
    case 0xF0:
    case 0xF7: return "SysEx";
    case 0xF1: return "TimeCode";
    case 0xF2: return "SongPos";
    case 0xF3: return "SongSel";
    case 0xF6: return "TuneReq";
    case 0xF8: return "Clock";
    case 0xFA: return "Start";
    case 0xFB: return "Continue";
    case 0xFC: return "Stop";
    case 0xFE: return "ASense";
    case 0xFF: return "SysReset";
    default: return CString();
  }
}

CString CMidiMessage::ToHexText(const CString& separator, const CString& prefix) const {
  CString text;
  for (uint32_t i = 0; i < m_length; ++i) {
    // The separator goes between bytes only, the prefix before each byte.
    if (i) text += separator;
    text += prefix;
    text += FormatString("%02X", Data()[i]);
  }
  return text;
}

bool operator==(const CMidiMessage& a, const CMidiMessage& b) {
  return a.m_length == b.m_length && (a.m_length == 0 || std::memcmp(a.Data(), b.Data(), a.m_length) == 0);
}

CString MidiNoteName(BYTE note) {
  static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
  // Each name takes two characters of the table: note 61 has remainder 1, so characters 2 and 3
  // give C#, and 61 / 12 gives octave 5.
  char name[3] = {kNames[2 * (note % 12)], kNames[2 * (note % 12) + 1], 0};
  // The dash only pads a natural note to the width of a sharp one; a two-digit
  // octave takes its place (note 127 reads G10).
  if (note / 12 >= 10 && name[1] == '-') name[1] = 0;
  return FormatString("%s%d", name, note / 12);
}
