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

  bool IsEmpty() const { return m_bytes.empty(); }
  const BYTE* GetBytes() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  uint32_t GetLength() const { return (uint32_t)m_bytes.size(); }
  // 0 when empty; a system status as it is; else the status without channel bits.
  int GetStatus() const;
  // 0 to 15; 0 for system messages and empty ones.
  int GetChannel() const;
  // Data bytes of channel messages; 0 when missing or for system messages.
  int GetData1() const;
  int GetData2() const;
  friend bool operator==(const CMidiMessage&, const CMidiMessage&) = default;

 private:
  void SetBytes(const BYTE* bytes, uint32_t count);
  std::vector<BYTE> m_bytes;
};
