// Requests for the interpreter thread: one unit of Ruby work, made on any thread and
// handed to CRubyThread::Post, which owns it from then on. Each carries the Ruby
// component it works for (or none), a process-wide sequence number that orders the
// interpreter's queue, and a name for the component's error bookkeeping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ScriptValue.h"
#include "platform/CString.h"

class CInst;
class CTimedEventBase;
namespace qm::ruby {
struct SRubyLibrary;
}

class CRubyThreadEvent {
 public:
  // Takes the next sequence number; the owner may be null.
  explicit CRubyThreadEvent(CInst* owner);
  CRubyThreadEvent(const CRubyThreadEvent&) = delete;
  CRubyThreadEvent& operator=(const CRubyThreadEvent&) = delete;

  // Frees the events the request produced that no poster took.
  /* 0 */ virtual ~CRubyThreadEvent();
  /* 1 */ virtual CString GetName() const = 0;
  // True lets the component pass the request although its interpreter is off.
  /* 2 */ virtual bool RunsWhenInterpreterOff() const { return false; }
  // The work, on the interpreter thread, with the thread's current component set to
  // the owner.
  /* 3 */ virtual void Run() {}

  int32_t m_sequence;
  CInst* m_owner;
  // The library whose code made the request (the scripts it runs act for its
  // components).
  const qm::ruby::SRubyLibrary* m_library;

 private:
  friend class CRubyThread;
  // Set by a poster that gave up waiting: the interpreter thread deletes the request
  // and the events it produced once it has run. Guarded by the thread's state lock.
  bool m_abandoned = false;
  // Queued with nobody waiting (PostOrQueue): the interpreter thread hands what it
  // produced to the owner's engine and deletes it once it has run.
  bool m_detached = false;
  // Set by the interpreter thread once the request has run, with the events it
  // deferred, which its poster takes. Guarded by the thread's state lock.
  bool m_finished = false;
  // Set with m_finished when the request's work threw (a failed check): the error
  // boundary logged it and ended only the request.
  bool m_failed = false;
  std::vector<CTimedEventBase*> m_producedTimed, m_producedGui;
  // The audio threads' calls posted before this request run before it.
  size_t m_audioMark = 0;
};

// Work given as a callable. Its name and whether it runs for a switched-off
// component are the sender's: see RequestRunsWhenOff for the system's own names.
class CRubyThreadEventCustom : public CRubyThreadEvent {
 public:
  CRubyThreadEventCustom(CInst* owner, const CString& name, std::function<void()> fn, bool runsWhenOff);
  CString GetName() const override { return m_name; }
  bool RunsWhenInterpreterOff() const override { return m_runsWhenOff; }
  void Run() override;

 private:
  std::function<void()> m_fn;
  bool m_runsWhenOff;
  CString m_name;
};

// Whether the system's request of that name runs while its component's interpreter
// is off ("Parse" always, "Load" and "Save" as the settings allow, others never).
bool RequestRunsWhenOff(const CString& name);

// Stores a script value as one of the owner's outputs (a value event that fell due).
class CRubyThreadEventSetOutValue : public CRubyThreadEvent {
 public:
  using CRubyThreadEvent::CRubyThreadEvent;
  CString GetName() const override { return "SetOutValue"; }
  void Run() override;

  int32_t m_outIndex = 0;
  int32_t m_keptValueKey = 0;
  VALUE m_value = 0;
  bool m_useKeptValue = false;
};

// Fills a slot with a new value and makes it a collector root: kind 0 the Float 0.0,
// 1 an empty Array, 2 an empty Frame; other kinds leave the slot alone.
class CRubyThreadEventCreateGlobalValue : public CRubyThreadEvent {
 public:
  using CRubyThreadEvent::CRubyThreadEvent;
  CString GetName() const override { return "CreateGlobalValue"; }
  void Run() override;

  uint16_t m_kind = 0;
  VALUE* m_slot = nullptr;
};

// Stops a slot being a collector root.
class CRubyThreadEventFreeGlobalValue : public CRubyThreadEvent {
 public:
  using CRubyThreadEvent::CRubyThreadEvent;
  CString GetName() const override { return "FreeGlobalValue"; }
  void Run() override;

  VALUE* m_slot = nullptr;
};

// Runs the owner's draw method for a View input.
class CRubyThreadEventRunDraw : public CRubyThreadEvent {
 public:
  using CRubyThreadEvent::CRubyThreadEvent;
  CString GetName() const override { return "RunDraw"; }
  void Run() override;

  int32_t m_inputIndex = 0;
  CString m_inputName;
  // Which draw of the owner prepared the drawing state this request may use.
  uint32_t m_serial = 0;
};

// Calls a method that a script scheduled, with the elements of an argument array.
class CRubyThreadEventRunScheduledMethod : public CRubyThreadEvent {
 public:
  explicit CRubyThreadEventRunScheduledMethod(CInst* owner);
  CString GetName() const override { return "RunScheduledMethod-" + m_method; }
  void Run() override;

  CString m_method;
  VALUE m_args;
  int32_t m_keptValueKey = -1;
};

// What the requests ask of the Ruby component; the component installs it. Without
// it the component requests do nothing.
class IRubyComponentCalls {
 public:
  virtual ~IRubyComponentCalls() = default;
  virtual VALUE GetKeptValue(CInst* component, int key) = 0;
  virtual void ReleaseKeptValue(CInst* component, int key) = 0;
  virtual void SetOutputValue(CInst* component, int index, VALUE value) = 0;
  virtual void RunDrawMethod(CInst* component, int index, const CString& name, uint32_t serial) = 0;
  virtual void CallScriptMethodWithArray(CInst* component, const CString& method, VALUE args) = 0;
  // The time-out the script set for its calls in milliseconds; -1000 when never set.
  virtual int GetScriptTimeout(CInst* component) = 0;
  // A call into the script begins (it counts the changes of the outputs).
  virtual void BeginScriptCall(CInst* component) = 0;
};
void SetRubyComponentCalls(IRubyComponentCalls* calls);
IRubyComponentCalls* GetRubyComponentCalls();
