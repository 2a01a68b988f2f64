// Timed events: units of work for a component that become due at a time on the
// scheduler clock. The scheduler fires an event and then deletes it; firing
// delivers it through its target output, or to its target component.
#pragma once
#include <cstdint>

#include "engine/CMidiMessage.h"
#include "engine/EngineTypes.h"

class CTimedEventBase {
 public:
  CTimedEventBase(CInst* target, double dueTime);
  CTimedEventBase(const CTimedEventBase&) = delete;
  CTimedEventBase& operator=(const CTimedEventBase&) = delete;

  /* 0 */ virtual ~CTimedEventBase() = default;
  /* 1 */ virtual int GetKind() const { return 0; }
  /* 2 */ virtual CString GetTypeName() const { return "None"; }
  /* 3 */ virtual CInst* GetTarget() const { return m_target; }
  // Hooks for a send through an output with several links: every receiver starts
  // from the same payload.
  /* 4 */ virtual void PrepareText() {}
  /* 5 */ virtual void ReleaseText() {}
  /* 6 */ virtual void Fire();

  int32_t m_sequence;                       // orders events of equal due time
  double m_dueTime;                         // seconds on the scheduler clock
  CConnectorOut* m_targetConnector = nullptr;
  uint16_t m_tag = 0;                       // handed to the target component with the event
  BYTE m_scriptFlag = 0;                    // holds interpreter values
  CInst* m_target;
};

// Event kinds of the engine core.
enum : int { TEK_NONE = 0, TEK_TRIGGER = 1, TEK_STRING = 4, TEK_MIDI = 6, TEK_VALUE = 21 };

class CTimedEventMIDI : public CTimedEventBase {
 public:
  explicit CTimedEventMIDI(CInst* target) : CTimedEventBase(target, 0.0) {}
  int GetKind() const override { return TEK_MIDI; }
  CString GetTypeName() const override { return "MIDI"; }
  CMidiMessage m_message;
};

// Triggers a pin on the user-interface side: an output (a script's value), an
// input, or else hands itself to the target component.
class CTimedEventTrigger : public CTimedEventBase {
 public:
  CTimedEventTrigger() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_TRIGGER; }
  CString GetTypeName() const override { return "Trigger"; }
  void Fire() override;
  CConnectorIn* m_targetInput = nullptr;
  int32_t m_value = 0;
  int32_t m_keptValueId = 0;
};

// A value event whose payload is a script object: the script layer installs how
// to find the MIDI message such an object wraps (null when it wraps none).
using ScriptValueMidiFn = const CMidiMessage* (*)(CTimedEventBase* event);
void SetScriptValueMidiHook(ScriptValueMidiFn fn);
ScriptValueMidiFn GetScriptValueMidiHook();
