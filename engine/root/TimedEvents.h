// Timed events: units of work for a component that become due at a time on the
// scheduler clock (CTimedEventQueue). Posters set the due time (scheduler time plus
// a delay) and the target, post the event, and the scheduler owns it from then on:
// it fires the event on the dispatching thread and deletes it. Firing delivers the
// event through its target output, or to its target component. The script layer
// derives further kinds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/CMidiMessage.h"
#include "engine/EngineTypes.h"
#include "engine/ScriptValue.h"

// Event kinds of the engine core; the script layer's kinds reuse 1, 21, 23 and 24.
enum : int { TEK_NONE = 0, TEK_TRIGGER = 1, TEK_STRING = 4, TEK_MIDI = 6, TEK_VALUE = 21 };

// The type id of the script component, whose events and switch-off the scheduler
// treats apart.
inline constexpr int kScriptComponentTypeId = 1110;

class CTimedEventBase {
 public:
  CTimedEventBase(CInst* target, double dueTime);
  CTimedEventBase(const CTimedEventBase&) = delete;
  CTimedEventBase& operator=(const CTimedEventBase&) = delete;

  /* 0 */ virtual ~CTimedEventBase() = default;
  // From the timed-event pool, so that posting and firing on the audio thread never
  // call the allocator. Null (and no event) when the pool has no slot for an audio
  // thread: whoever makes an event checks it.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p, size_t size);

  /* 1 */ virtual int GetKind() const { return TEK_NONE; }
  /* 2 */ virtual CString GetTypeName() const { return "None"; }
  /* 3 */ virtual CInst* GetTarget() const { return m_target; }
  // Hooks for a send through an output with several links: every receiver starts
  // from the same payload.
  /* 4 */ virtual void PrepareText() {}
  /* 5 */ virtual void ReleaseText() {}
  /* 6 */ virtual void Fire();

  // The component the event belongs to: the owner of its target connector when it
  // has one, else its target component. Read before the event is queued, so that a
  // component can be matched after its pins are gone.
  virtual CInst* FindOwner() const;

  int32_t m_sequence;                       // posting order of events of equal due time
  double m_dueTime;                         // seconds on the scheduler clock
  CConnectorOut* m_targetConnector = nullptr;
  uint16_t m_tag = 0;                       // handed to the target component with the event
  BYTE m_scriptFlag = 0;                    // holds interpreter values: deleted on the interpreter thread
  CInst* m_target;

  // Filled by the scheduler when the event is queued (FindOwner, and the owner of a
  // trigger's input); the scheduler matches removals against these.
  CInst* m_queuedOwner = nullptr;
  CInst* m_queuedInputOwner = nullptr;
};

// A value for an output, due at a sample-accurate time.
class CTimedEventValue : public CTimedEventBase {
 public:
  explicit CTimedEventValue(CInst* target) : CTimedEventBase(target, 0.0) {}
  int GetKind() const override { return TEK_VALUE; }
  CString GetTypeName() const override { return "Value"; }
  void Fire() override;
  VALUE m_value = qm::kQnil;
  int32_t m_outIndex = 0;
  int32_t m_keptValueId = 0;  // 0: none
};

class CTimedEventMIDI : public CTimedEventBase {
 public:
  explicit CTimedEventMIDI(CInst* target) : CTimedEventBase(target, 0.0) {}
  int GetKind() const override { return TEK_MIDI; }
  CString GetTypeName() const override { return "MIDI"; }
  CMidiMessage m_message;
};

// Triggers a pin on the user-interface side: an output (after the interpreter has
// stored a script's value), an input, or else hands itself to the target component.
class CTimedEventTrigger : public CTimedEventBase {
 public:
  CTimedEventTrigger() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_TRIGGER; }
  CString GetTypeName() const override { return "Trigger"; }
  void Fire() override;
  CConnectorIn* m_targetInput = nullptr;
  VALUE m_value = qm::kQfalse;
  int32_t m_keptValueId = 0;
};

// A text for the target; keeps its payload intact across a send to several links.
class CTimedEventString : public CTimedEventBase {
 public:
  explicit CTimedEventString(CInst* target) : CTimedEventBase(target, 0.0) {}
  int GetKind() const override { return TEK_STRING; }
  CString GetTypeName() const override { return "String"; }
  void PrepareText() override { m_savedText = m_text; }
  void ReleaseText() override { m_text = m_savedText; }
  /* 7 */ virtual CString GetText() const { return m_text; }
  /* 8 */ virtual void SetText(const CString& text) { m_text = text; }
  CString m_text;
  CString m_savedText;
};

// Two callables and a name: one called when the event fires, one whenever the event
// is destroyed, fired or not (also when a queue is cleared or the owner's events are
// removed). The owner is the target, so removing its events removes these too.
class CTimedEventCustom : public CTimedEventBase {
 public:
  CTimedEventCustom(CInst* owner, const CString& name, std::function<void()> fire, std::function<void()> destroy)
      : CTimedEventBase(owner, 0.0), m_name(name), m_fire(std::move(fire)), m_destroy(std::move(destroy)) {}
  ~CTimedEventCustom() override {
    if (m_destroy) m_destroy();
  }
  int GetKind() const override { return 24; }
  CString GetTypeName() const override { return m_name; }
  void Fire() override {
    if (m_fire) m_fire();
  }

 private:
  CString m_name;
  std::function<void()> m_fire;
  std::function<void()> m_destroy;
};

// Frees a fired or removed event. An event with the script flag is deleted on the
// interpreter thread (a "Delete Event" request) unless deleteHere is set.
void DeleteTimedEvent(CTimedEventBase* event, bool deleteHere);

// Whether a component is the script component.
bool IsScriptComponent(const CInst* inst);

