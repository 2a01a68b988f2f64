// MIDI routing inside a schematic: filters that send a message to their first or
// second output by channel (CInstMidiChannelFilter 367), note (CInstMidiNoteFilter
// 212) or status (CInstMidiStatusFilter 691), keeping the timing of timed MIDI, and
// a buffer that keeps messages until it is told to send them (CInstMidiBuffer 339).
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/CMidiMessage.h"

class CInstMidiRouteFilter : public CInst {
 public:
  CInstMidiRouteFilter(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;

 protected:
  // Whether the message goes to the first output; value is the Int input.
  virtual bool Matches(const CMidiMessage& message, int value) = 0;
};

class CInstMidiChannelFilter : public CInstMidiRouteFilter {
 public:
  using CInstMidiRouteFilter::CInstMidiRouteFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 protected:
  bool Matches(const CMidiMessage& message, int value) override;
};

class CInstMidiNoteFilter : public CInstMidiRouteFilter {
 public:
  using CInstMidiRouteFilter::CInstMidiRouteFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 protected:
  bool Matches(const CMidiMessage& message, int value) override;
};

class CInstMidiStatusFilter : public CInstMidiRouteFilter {
 public:
  using CInstMidiRouteFilter::CInstMidiRouteFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 protected:
  bool Matches(const CMidiMessage& message, int value) override;
};

class CInstMidiBuffer : public CInst {
 public:
  CInstMidiBuffer(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  std::vector<CMidiMessage> m_buffer;  // in arrival order
};
