// Stand-ins for the engine root's tests: the plug-in audio output and input
// components, recorders for the sequencer transport, the stand-alone drivers and the
// script layer, a script component, a play-state component and a component that
// records the events that reach it. Each test drives time by hand: a fake clock, the
// multimedia timer in hand-driven mode and the user-interface loop pumped by hand.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CInstTypeDef.h"
#include "engine/host/AudioPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/links/CLink.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/EngineHooks.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "platform/timers.h"

namespace qm::test {

// Type ids of the stand-ins. 332, 207 and 1110 are the ids the engine knows; the
// others are ids without a component type of their own.
enum : int { kOutputId = 332, kInputId = 207, kScriptId = 1110, kProbeId = 901, kPlayStateId = 902 };

// A descriptor with the given pins (replaces what the id held).
inline void DefineType(int id, const std::vector<int>& inputs, const std::vector<int>& outputs) {
  CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), id);
  def->body = CRectF{0, 0, 6, 8};
  float y = 1;
  for (int t : inputs) def->AddInputPin(y += 2, t, "", "");
  y = 1;
  for (int t : outputs) def->AddOutputPin(y += 2, t, "", "");
}

// The plug-in audio output: records each render call and writes the sample counter
// into every channel it renders (added in mode 0, replacing in mode 1).
class CPluginOutputStandIn : public CInst, public IPluginAudioOutput, public IAudioOutputProcessing {
 public:
  CPluginOutputStandIn(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {
    if (m_engine) m_engine->SetVstOutput(this);
  }
  ~CPluginOutputStandIn() override {
    if (m_engine) m_engine->ClearVstOutput(this);
  }
  struct Render {
    int offset, count;
  };
  std::vector<Render> renders;
  std::vector<std::string>* trace = nullptr;  // shared with event recorders
  bool active = true;
  int counter = 0;
  int rebuilds = 0, inits = 0, initCodeRuns = 0;
  float** target = nullptr;
  int mode = -1;

  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  void SetRenderTarget(float** outputs, int m) override {
    target = outputs;
    mode = m;
  }
  CMonoSoundProcess* GetSoundProcess() override { return nullptr; }
  bool IsCodeBuilt() override { return active; }
  void RebuildProcess() override { ++rebuilds; }
  void InitProcessData(int) override { ++inits; }
  int GetSampleCounter() override { return counter; }
  void RunInitCode() override { ++initCodeRuns; }
  void RenderSamples(int offset, int count, int channels) override {
    renders.push_back({offset, count});
    if (trace) trace->push_back("render " + std::to_string(offset) + "+" + std::to_string(count));
    for (int k = 0; k < count; ++k) {
      counter = counter >= 1000000000 ? 1 : counter + 1;
      for (int c = 0; c < channels && target; ++c) {
        float& sample = target[c][offset + k];
        sample = mode == 0 ? sample + (float)counter : (float)counter;
      }
    }
  }
  int Rendered() const {
    int n = 0;
    for (const Render& r : renders) n += r.count;
    return n;
  }
};

class CPluginInputStandIn : public CInst, public IPluginAudioInput {
 public:
  CPluginInputStandIn(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {
    if (m_engine) m_engine->SetVstInput(this);
  }
  ~CPluginInputStandIn() override {
    if (m_engine) m_engine->ClearVstInput(this);
  }
  CInst* GetPinComponent() override { return this; }
  void SetInputBuffers(float** inputs, int offset, int count) override {
    calls.push_back({inputs, offset, count});
  }
  struct Call {
    float** inputs;
    int offset, count;
  };
  std::vector<Call> calls;
};

// Records every event, trigger and MIDI message that reaches it; onEvent may act.
class CEventProbe : public CInst {
 public:
  using CInst::CInst;
  struct Seen {
    std::string what;
    int kind;
    std::string text;
    int pin;
    int stamp;
    double clock;
  };
  std::vector<Seen> seen;
  std::vector<std::string>* trace = nullptr;
  std::function<void(CTimedEventBase* event, int in)> onEvent;

  void Note(const std::string& what, int kind, const std::string& text, int pin, int stamp) {
    const double clock = m_engine ? m_engine->GetSchedulerTime() : 0;
    seen.push_back({what, kind, text, pin, stamp, clock});
    if (trace) trace->push_back(what + (text.empty() ? "" : " " + text));
  }
  void T_Event(CTimedEventBase* event, int in) override {
    std::string text;
    if (auto* s = dynamic_cast<CTimedEventString*>(event)) text = (const char*)s->GetText();
    Note("event", event->GetKind(), text, in, 0);
    if (auto* s = dynamic_cast<CTimedEventString*>(event)) s->SetText("changed by receiver");
    if (onEvent) onEvent(event, in);
  }
  void L2R_TriggerId(int stamp, int in) override { Note("trigger", 0, "", in, stamp); }
  void L2R_Midi(int stamp, const CMidiMessage&, int in) override { Note("midi", TEK_MIDI, "", in, stamp); }
  int Count(const std::string& what) const {
    int n = 0;
    for (const Seen& s : seen) n += s.what == what;
    return n;
  }
};

// The script component: its own type id, outputs 0 Float and 1 Value.
class CScriptStandIn : public CEventProbe {
 public:
  using CEventProbe::CEventProbe;
};

// The script layer: records requests; "Delete Event" requests wait in an
// interpreter queue until the test runs them.
class CScriptHostRecorder : public IScriptHost {
 public:
  CScriptHostRecorder() { SetScriptHost(this); }
  ~CScriptHostRecorder() override {
    SetScriptHost(nullptr);
    RunInterpreter();
  }
  struct SetOut {
    CInst* component;
    VALUE value;
    int outIndex, keptId;
  };
  std::vector<CInst*> switchedOff;
  std::vector<SetOut> setOuts;
  std::vector<std::pair<CInst*, int>> released;
  std::vector<CTimedEventBase*> deleteRequests;
  std::vector<std::string>* trace = nullptr;

  void SetInterpreterOff(CInst* component, bool off, bool withMessage) override {
    if (off && withMessage) switchedOff.push_back(component);
  }
  void PostSetOutValue(CInst* component, VALUE value, int outIndex, int keptId) override {
    setOuts.push_back({component, value, outIndex, keptId});
    if (trace) trace->push_back("SetOutValue");
  }
  void ReleaseKeptValue(CInst* component, int keptId) override { released.push_back({component, keptId}); }
  bool PostDeleteEvent(CTimedEventBase* event) override {
    deleteRequests.push_back(event);
    return true;
  }
  // The interpreter thread's turn: runs the "Delete Event" requests.
  int RunInterpreter() {
    const int n = (int)deleteRequests.size();
    for (CTimedEventBase* e : deleteRequests) delete e;
    deleteRequests.clear();
    return n;
  }
};

class CTransportRecorder : public ISeqTransport {
 public:
  explicit CTransportRecorder(std::vector<std::string>* log) : m_log(log) {}
  ~CTransportRecorder() override { m_log->push_back("transport deleted"); }
  void BeginBlock(int count) override { m_log->push_back("begin " + std::to_string(count)); }
  void EndBlock() override { m_log->push_back("end"); }
  void SetSampleRate(float rate) override { m_log->push_back("rate " + std::to_string((int)rate)); }

 private:
  std::vector<std::string>* m_log;
};

// Installs a transport factory whose transports write to one log.
struct TransportLog {
  TransportLog() {
    s_log = &log;
    SetSeqTransportFactory([](CSynth*) -> ISeqTransport* { return new CTransportRecorder(s_log); });
  }
  ~TransportLog() { SetSeqTransportFactory(nullptr); }
  std::vector<std::string> log;
  static inline std::vector<std::string>* s_log = nullptr;
};

// A host play-state component: outputs 0 Boolean, 1 Value, 2 Trigger.
class CPlayStateStandIn : public CEventProbe, public IPlayStateComponent {
 public:
  using CEventProbe::CEventProbe;
  int changedMarks = 0, resets = 0;
  CInst* GetPlayStateInst() override { return this; }
  void MarkPlayStateChanged() override { ++changedMarks; }
  void OnPlayStateChanged() override { ++resets; }
};

// An engine with its root module and hand-driven time. Construct it on the thread
// that pumps: the window loop and the multimedia timer are driven by hand.
struct RootBench {
  explicit RootBench(float rate = 48000.0f) : engine(std::make_unique<CSynth>()) {
    engine->SetSampleRate(rate, false);
    DefineType(kOutputId, {CT_MONO, CT_MONO}, {});
    DefineType(kInputId, {}, {CT_MONO, CT_MONO});
    DefineType(kScriptId, {CT_STRING}, {CT_FLOAT, CT_VALUE});
    DefineType(kProbeId, {CT_STRING, CT_FLOAT, CT_MIDI, CT_VALUE}, {CT_STRING, CT_FLOAT, CT_VALUE, CT_MIDI});
    DefineType(kPlayStateId, {}, {CT_BOOLEAN, CT_VALUE, CT_TRIGGER});
  }
  template <class T>
  T* Add(int typeId) {
    const float at[2] = {0, 0};
    T* inst = new T((uint16_t)typeId, engine->GetRootModule(), at);
    engine->GetRootModule()->GetContents()->AddComponent(inst);
    return inst;
  }
  CLink* Link(CInst* from, int out, CInst* to, int in) {
    CInstCustom* module = engine->GetRootModule();
    auto* link = new CLink(module);
    link->SetTarget(to->GetInput(in));
    link->SetSource(from->GetOutput(out));
    module->GetContents()->AddLink(link);
    return link;
  }
  CTimedEventQueue& Scheduler() { return *engine->GetScheduler(); }
  // One host block through the engine: two channels of silence-marked samples.
  void Block(int count, int mode = 1) {
    buffers.assign(2, std::vector<float>((size_t)count, -1.0f));
    channels[0] = buffers[0].data();
    channels[1] = buffers[1].data();
    engine->ProcessBlock(nullptr, channels, 0, count, mode);
  }

  CFakeClock clock;  // before the engine: its scheduler reads the time
  CMmTimerHandDriven mm;
  CUiLoop loop;
  std::unique_ptr<CSynth> engine;
  std::vector<std::vector<float>> buffers;
  float* channels[2] = {nullptr, nullptr};
};

}  // namespace qm::test
