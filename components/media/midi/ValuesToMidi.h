// Components that build MIDI from values: a message from four numbers
// (CInstMidiEvent 199), a note of a set duration (CInstMidiNoteEvent 263) and
// hexadecimal text to system exclusive (CInstMidiStringToSysex 506).
#pragma once
#include <cstdint>

#include "engine/CInst.h"

class CInstMidiEvent : public CInst {
 public:
  CInstMidiEvent(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
};

// The note-on goes out at the scheduler's current time and the note-off as a timed
// event due the duration later, both through the engine's queue: a deleted
// component's pending note-off is dropped with its other events.
class CInstMidiNoteEvent : public CInst {
 public:
  CInstMidiNoteEvent(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  void ReadInput(int in, int stamp);
  void Post(int status, int data2, double delaySeconds);

  int m_channel = 0;  // MIDI channel 0 to 15
  BYTE m_note = 64;
  BYTE m_velocity = 127;
  int m_durationMs = 500;
};

class CInstMidiStringToSysex : public CInst {
 public:
  CInstMidiStringToSysex(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
};
