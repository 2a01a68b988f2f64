// One MIDI message: its bytes, status first, and their count. Built through
// constructors that apply one length rule by status byte; no running status.
// Messages of a few bytes live inside the value, so that copying a channel
// message (timed events, device input on the audio side) never allocates; longer
// ones (system exclusive, metas) own one exact-size heap array.
#pragma once
#include <cstdint>

#include "platform/CString.h"
#include "platform/types.h"

class CMidiMessage {
 public:
  static constexpr uint32_t kInlineBytes = 12;

  CMidiMessage() = default;
  CMidiMessage(const CMidiMessage& other) { CopyFrom(other); }
  CMidiMessage(CMidiMessage&& other) noexcept;
  CMidiMessage& operator=(const CMidiMessage& other) { return Assign(other); }
  CMidiMessage& operator=(CMidiMessage&& other) noexcept;
  ~CMidiMessage() { Free(); }

  // Empty when the low byte of status is below 0x80; otherwise status, data1,
  // data2 (low eight bits each, data not masked to seven) under the length rule.
  static CMidiMessage FromShortMessage(int status, int data1, int data2);
  // Status in the lowest byte, as a packed short message; empty for 0.
  static CMidiMessage FromPackedDword(uint32_t packed);
  // copy true: the length rule over the given bytes. copy false: the message takes
  // the array (allocated with new[]) and count as they are, with no length rule:
  // a received block can be the middle of a long system-exclusive message.
  static CMidiMessage FromBytes(const BYTE* bytes, uint32_t count, bool copy = true);
  // Pairs of hexadecimal digits; text that starts with a data byte becomes system
  // exclusive, and an open system-exclusive message is closed with F7.
  static CMidiMessage FromHexText(const CString& text);

  CMidiMessage& Assign(const CMidiMessage& other);

  bool IsEmpty() const { return m_length == 0; }
  const BYTE* GetBytes() const { return m_length == 0 ? nullptr : Data(); }
  uint32_t GetLength() const { return m_length; }
  // The byte at index; 0 when the message is empty or the index is past its end.
  BYTE GetByte(uint32_t index) const { return index < m_length ? Data()[index] : 0; }
  // The length that the rule gives the message starting at bytes (count of them
  // available); 0 for a data byte or a status that the rule rejects.
  static uint32_t LengthByRule(const BYTE* bytes, uint32_t count);
  // 0 when empty; a system status as it is; else the status without channel bits.
  int GetStatus() const;
  // 0 to 15; 0 for system messages and empty ones.
  int GetChannel() const;
  // Data bytes of channel messages; 0 when missing or for system messages.
  int GetData1() const;
  int GetData2() const;
  bool IsSysex() const;
  // The data of a meta event (FF type length data...); empty otherwise.
  CString GetMetaText() const;
  CString Describe() const;
  // Each byte as two upper-case digits after prefix, separated by separator.
  CString ToHexText(const CString& separator, const CString& prefix) const;

  friend bool operator==(const CMidiMessage& a, const CMidiMessage& b);

 private:
  // Applies the length rule; only ever to an empty message.
  void SetBytes(const BYTE* bytes, uint32_t count);
  void CopyFrom(const CMidiMessage& other);
  void Free();
  BYTE* Data() { return m_length <= kInlineBytes ? m_inline : m_heap; }
  const BYTE* Data() const { return m_length <= kInlineBytes ? m_inline : m_heap; }
  // Room for length bytes, zeroed.
  BYTE* Allocate(uint32_t length);

  BYTE* m_heap = nullptr;  // owned, when the length exceeds kInlineBytes
  uint32_t m_length = 0;
  BYTE m_inline[kInlineBytes] = {};
};

// "C-5" for 60: the note's name in the octave, then the octave from 0.
CString MidiNoteName(BYTE note);
