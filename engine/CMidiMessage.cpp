#include "engine/CMidiMessage.h"

#include <algorithm>

namespace {

// The length a message takes from its first byte; 0 keeps it empty.
uint32_t LengthFor(const BYTE* bytes, uint32_t count) {
  const BYTE first = bytes[0];
  if (first < 0x80) return 0;
  if (first <= 0xBF || (first >= 0xE0 && first <= 0xEF)) return 3;
  if (first <= 0xDF) return 2;
  switch (first) {
    case 0xF0:
    case 0xF7:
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
    case 0xFF: return count <= 2 ? 1 : (uint32_t)bytes[2] + 3;
    default: return 0;
  }
}

}  // namespace

void CMidiMessage::SetBytes(const BYTE* bytes, uint32_t count) {
  m_length = 0;
  m_long.clear();
  std::fill(std::begin(m_short), std::end(m_short), 0);
  if (!bytes || count == 0) return;
  const uint32_t length = LengthFor(bytes, count);
  if (length == 0) return;
  // Bytes beyond the given ones stay 0; the message keeps the length of the rule.
  BYTE* to = m_short;
  if (length > kShortBytes) {
    m_long.assign(length, 0);
    to = m_long.data();
  }
  std::copy(bytes, bytes + std::min(length, count), to);
  m_length = length;
}

CMidiMessage CMidiMessage::FromShortMessage(int status, int data1, int data2) {
  CMidiMessage m;
  if ((status & 0xFF) < 0x80) return m;
  const BYTE bytes[4] = {(BYTE)status, (BYTE)data1, (BYTE)data2, 0};
  m.SetBytes(bytes, 4);
  return m;
}

CMidiMessage CMidiMessage::FromBytes(const BYTE* bytes, uint32_t count) {
  CMidiMessage m;
  m.SetBytes(bytes, count);
  return m;
}

int CMidiMessage::GetStatus() const {
  if (m_length == 0) return 0;
  return At(0) >= 0xF0 ? At(0) : (At(0) & 0xF0);
}

bool operator==(const CMidiMessage& a, const CMidiMessage& b) {
  return a.m_length == b.m_length && std::equal(a.GetBytes(), a.GetBytes() + a.m_length, b.GetBytes());
}

int CMidiMessage::GetChannel() const { return m_length > 0 && At(0) < 0xF0 ? At(0) & 0x0F : 0; }
int CMidiMessage::GetData1() const { return m_length > 1 && At(0) < 0xF0 ? At(1) : 0; }
int CMidiMessage::GetData2() const { return m_length > 2 && At(0) < 0xF0 ? At(2) : 0; }
