#include "ruby/RubyScriptHost.h"

#include "engine/EngineHooks.h"
#include "engine/root/TimedEvents.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"

namespace {

class CRubyScriptHost final : public IScriptHost {
 public:
  // Switching a component off is the Ruby component's own business.
  void SetInterpreterOff(CInst*, bool, bool) override {}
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
};

}  // namespace

void InstallRubyScriptHost() {
  static CRubyScriptHost host;
  SetScriptHost(&host);
}
