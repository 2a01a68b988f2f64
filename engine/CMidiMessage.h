// One MIDI message: its bytes, status first, and their count. Built through
// constructors that apply one length rule by status byte; no running status.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/types.h"

class CMidiMessage {
 public:
  CMidiMessage() = default;
  // Empty when the low byte of status is below 0x80.
  static CMidiMessage FromShortMessage(int status, int data1, int data2);
  // Applies the length rule to the given bytes.
  static CMidiMessage FromBytes(const BYTE* bytes, uint32_t count);

  bool IsEmpty() const { return m_length == 0; }
  const BYTE* GetBytes() const { return m_length == 0 ? nullptr : m_length <= kShortBytes ? m_short : m_long.data(); }
  uint32_t GetLength() const { return m_length; }
  // 0 when empty; a system status as it is; else the status without channel bits.
  int GetStatus() const;
  // 0 to 15; 0 for system messages and empty ones.
  int GetChannel() const;
  // Data bytes of channel messages; 0 when missing or for system messages.
  int GetData1() const;
  int GetData2() const;
  friend bool operator==(const CMidiMessage& a, const CMidiMessage& b);

 private:
  void SetBytes(const BYTE* bytes, uint32_t count);
  // Channel and system messages are held in place, so that copying one (into an
  // event on the audio thread) never calls the allocator; only longer system
  // exclusive messages take the heap.
  static constexpr uint32_t kShortBytes = 12;
  BYTE At(uint32_t i) const { return i < m_length ? GetBytes()[i] : 0; }
  uint32_t m_length = 0;
  BYTE m_short[kShortBytes] = {};
  std::vector<BYTE> m_long;
};
