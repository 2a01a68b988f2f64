#include "ruby/RubyScriptHost.h"

#include "engine/EngineHooks.h"
#include "engine/root/AudioThreadScope.h"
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
  void WaitForAudioCalls() override { CRubyThread::Instance().WaitForAudioCallsPosted(); }
  void SetInterpreterOff(CInst* component, bool off, bool withMessage) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->SetInterpreterOff(off, withMessage);
  }
  void PostSetOutValue(CInst* component, VALUE value, int outIndex, int keptValueId) override {
    if (qm::engine::IsInAudioThreadScope()) {
      SRubyAudioCall call;
      call.run = [](SRubyAudioCall& c) {
        CInstRubyEdit* ruby = AsRubyEdit(static_cast<CInst*>(c.pointer));
        if (!ruby || ruby->IsRetired() || ruby->IsInterpreterOff()) return;
        CRubyThreadEventSetOutValue request(ruby);
        request.m_value = reinterpret_cast<VALUE>(c.value.Pointer());
        request.m_outIndex = c.index;
        request.m_keptValueKey = c.key;
        CRubyThread::Instance().RunForOwner(ruby, [&] { request.Run(); });
      };
      call.pointer = component;
      call.value.SetRubyValue(value);
      call.index = outIndex;
      call.key = keptValueId;
      CRubyThread::Instance().PostAudioCall(call);
      return;
    }
    CInstRubyEdit* ruby = AsRubyEdit(component);
    if (!ruby) return;
    auto* request = new CRubyThreadEventSetOutValue(ruby);
    request->m_value = value;
    request->m_outIndex = outIndex;
    request->m_keptValueKey = keptValueId;
    ruby->PostRequest(request);
  }
  // Called where a value event fired (any thread): the hash is the interpreter's.
  void ReleaseKeptValue(CInst* component, int keptValueId) override {
    if (qm::engine::IsInAudioThreadScope()) {
      if (!keptValueId) return;
      SRubyAudioCall call;
      call.run = [](SRubyAudioCall& c) {
        if (CInstRubyEdit* ruby = AsRubyEdit(static_cast<CInst*>(c.pointer))) ruby->ReleaseKeptValue(c.key);
      };
      call.pointer = component;
      call.key = keptValueId;
      CRubyThread::Instance().PostAudioCall(call);
      return;
    }
    CInstRubyEdit* ruby = AsRubyEdit(component);
    if (!ruby || !keptValueId) return;
    ruby->PostRequest(new CRubyThreadEventCustom(
        ruby, "ReleaseKeptValue", [ruby, keptValueId] { ruby->ReleaseKeptValue(keptValueId); }, true));
  }
  bool PostDeleteEvent(CTimedEventBase* event) override {
    if (qm::engine::IsInAudioThreadScope()) {
      // In posting order after the calls the event made on its way.
      SRubyAudioCall call;
      call.run = [](SRubyAudioCall& c) { DeleteTimedEvent(static_cast<CTimedEventBase*>(c.pointer), true); };
      call.pointer = event;
      return CRubyThread::Instance().PostAudioCall(call);
    }
    auto* request = new CRubyThreadEventCustom(nullptr, "Delete Event", [event] { DeleteTimedEvent(event, true); },
                                               false);
    // A request that timed out still deletes the event when it runs; one refused
    // was deleted unrun, and the caller deletes the event. One that failed inside
    // may have deleted it: it is left, never deleted twice.
    CRubyThread::EPosted posted = CRubyThread::Instance().PostRequest(request);
    return posted != CRubyThread::EPosted::Refused && posted != CRubyThread::EPosted::Busy;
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
  VALUE GetKeptValue(CInst* component, int key) override {
    CInstRubyEdit* ruby = AsRubyEdit(component);
    return ruby ? ruby->GetKeptValue(key) : qm::kQnil;
  }
  void ReleaseKeptValue(CInst* component, int key) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->ReleaseKeptValue(key);
  }
  void SetOutputValue(CInst* component, int index, VALUE value) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->SetOutputValue(index, value);
  }
  void RunDrawMethod(CInst* component, int index, const CString& name, uint32_t serial) override {
    if (CInstRubyEdit* ruby = AsRubyEdit(component)) ruby->RunDrawMethod(index, name, serial);
  }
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
