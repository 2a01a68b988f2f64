#include "ruby/RubyScriptHost.h"

#include "engine/EngineHooks.h"
#include "engine/root/TimedEvents.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/component/RubyEditLifetime.h"

namespace {

// Only a live Ruby component: the pointers that reach the hooks come from requests
// and script objects and are not trusted to be components at all.
CInstRubyEdit* AsRubyEdit(CInst* component) { return CRubyEditLifetime::Find(component); }

class CRubyScriptHost final : public IScriptHost {
 public:
  void SetInterpreterOff(CInst* component, bool off, bool withMessage) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->SetInterpreterOff(off, withMessage);
  }
  void PostSetOutValue(CInst* component, VALUE value, int outIndex, int keptValueId) override {
    auto* request = new CRubyThreadEventSetOutValue(component);
    request->m_value = value;
    request->m_outIndex = outIndex;
    request->m_keptValueKey = keptValueId;
    CRubyThread::Instance().Post(request);
  }
  void ReleaseKeptValue(CInst* component, int keptValueId) override {
    if (IRubyComponentCalls* calls = GetRubyComponentCalls()) calls->ReleaseKeptValue(component, keptValueId);
  }
  bool PostDeleteEvent(CTimedEventBase* event) override {
    auto* request = new CRubyThreadEventCustom(nullptr, "Delete Event", [event] { DeleteTimedEvent(event, true); },
                                               false);
    // A request that timed out still deletes the event when it runs; one refused
    // was deleted unrun, and the caller deletes the event.
    CRubyThread::EPosted posted = CRubyThread::Instance().PostRequest(request);
    return posted == CRubyThread::EPosted::Done || posted == CRubyThread::EPosted::TimedOut;
  }
  bool RetireComponent(CInst* component) override {
    CInstRubyEdit* ruby = AsRubyEdit(component);
    if (!ruby) return false;
    ruby->Retire();
    return true;
  }
};

// What the interpreter's requests ask of a Ruby component.
class CRubyComponentCalls final : public IRubyComponentCalls {
 public:
  // Kept values and output values come with the component's engine outputs.
  VALUE GetKeptValue(CInst*, int) override { return qm::kQnil; }
  void ReleaseKeptValue(CInst*, int) override {}
  void SetOutputValue(CInst*, int, VALUE) override {}
  void RunDrawMethod(CInst*, int, const CString&) override {}
  void CallScriptMethodWithArray(CInst* component, const CString& method, VALUE args) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->CallScriptMethodWithArray(method, args);
  }
  int GetScriptTimeout(CInst* component) override {
    CInstRubyEdit* ruby = AsRubyEdit(component);
    return ruby ? ruby->GetScriptTimeout() : -1000;
  }
  void BeginScriptCall(CInst* component) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->BeginScriptCall();
  }
};

}  // namespace

void InstallRubyScriptHost() {
  static CRubyScriptHost host;
  static CRubyComponentCalls calls;
  SetScriptHost(&host);
  SetRubyComponentCalls(&calls);
}
