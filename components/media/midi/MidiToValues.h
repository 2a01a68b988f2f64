// Components that take MIDI apart into values: channel pressure (CInstMidiAftertouch
// 234), pitch bend (CInstMidiPitchBend 228), one controller (CInstMidiCC 166), the
// last held note (CInstMidiNote 239), the message fields (CInstMidiSplit 235) and
// system exclusive as hexadecimal text (CInstMidiSysexToString 505). Timed MIDI is
// re-queued to the user-interface side, so that their values change there; only the
// messages each one uses are queued.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/CInst.h"

// What the family shares: queueing of the messages a member uses.
class CInstMidiToValue : public CInst {
 public:
  CInstMidiToValue(int typeId, CInstCustom* parent, const float* position);
  bool IsMidiQueued() override { return true; }
  void ReceiveMidi(const CMidiMessage& message, int in) override;

 protected:
  // Whether the component uses the message; the others are dropped unqueued.
  virtual bool Uses(const CMidiMessage& message) = 0;
  // Sends the change notification of every output with the stamp.
  void NotifyAll(int stamp);
};

class CInstMidiAftertouch : public CInstMidiToValue {
 public:
  CInstMidiAftertouch(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  int R2L_GetInt(int stamp, int out) override { return m_value; }
  float R2L_GetFloat(int stamp, int out) override { return (float)m_value; }

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  int m_value = 0;
};

class CInstMidiPitchBend : public CInstMidiToValue {
 public:
  CInstMidiPitchBend(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void InputLinkChanged(int in) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override { return (float)R2L_GetInt(stamp, out); }

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  int m_value = 8192;  // the wheel's centre
};

class CInstMidiCC : public CInstMidiToValue {
 public:
  CInstMidiCC(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  int R2L_GetInt(int stamp, int out) override { return m_value; }
  float R2L_GetFloat(int stamp, int out) override { return (float)m_value; }

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  // Read by the delivering thread's filter while the user-interface side sets it.
  std::atomic<int> m_controller{0};
  int m_value = 0;
};

// Monophonic tracker with last-note priority.
class CInstMidiNote : public CInstMidiToValue {
 public:
  CInstMidiNote(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  std::vector<int> m_held;  // note numbers, in the order pressed
  int m_note = 0;
};

class CInstMidiSplit : public CInstMidiToValue {
 public:
  CInstMidiSplit(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override { return (float)R2L_GetInt(stamp, out); }

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  int16_t m_fields[4] = {};  // status, channel from 1, data1, data2
};

class CInstMidiSysexToString : public CInstMidiToValue {
 public:
  CInstMidiSysexToString(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  CString R2L_GetString(int stamp, int out) override { return m_text; }

 protected:
  bool Uses(const CMidiMessage& message) override;

 private:
  CString m_text;
};
