// A Ruby component in an engine whose scheduler runs on a clock the test moves: the
// audio-time events fire by the idle timer, the user-interface ones by the test's
// dispatch. Probes record what the component's outputs send.
#pragma once
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "ruby/tests/RubyComponentKit.h"

namespace qm::test {

// One input of each kind that the tests link outputs to; records what arrives.
class FlowProbe : public ProbeInst {
 public:
  static constexpr int kTypeId = 797;  // Float, Value, Midi, String, FloatArray, Trigger inputs
  using ProbeInst::ProbeInst;
  struct Seen {
    int stamp;
    float value;
  };
  std::vector<Seen> floats;   // a trigger at input 0 with the value pulled there
  std::vector<CString> texts; // a trigger at input 3 with the text pulled there
  int valueEvents = 0;        // timed events at input 1
  void L2R_TriggerId(int stamp, int in) override {
    ProbeInst::L2R_TriggerId(stamp, in);
    if (in == 0) floats.push_back({stamp, GetInput(0)->R2L_GetFloat(stamp)});
    if (in == 3) texts.push_back(GetInput(3)->R2L_GetString(stamp));
  }
  void T_Event(CTimedEventBase* event, int in) override {
    if (in == 1) ++valueEvents;
    CInst::T_Event(event, in);
  }
};

inline void DefineFlowProbe() {
  MakeTypeDef(FlowProbe::kTypeId, {CT_FLOAT, CT_VALUE, CT_MIDI, CT_STRING, CT_FLOATARRAY, CT_TRIGGER}, {});
}

class RubyFlowTest : public ::testing::Test {
 protected:
  RubyFlowTest() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
    GetAppSettings().m_rubyTimeout = 8000;
    DefineFlowProbe();
    ruby = bench.AddRuby();
    RemoveRubyPins(ruby);
    probe = bench.Add<FlowProbe>(FlowProbe::kTypeId, 60, 0);
  }
  // Moves the clock: due audio-time events fire, then the user-interface ones.
  void Pass(uint32_t ms) {
    clock.Advance(ms);
    mm.Pump();
    bench.engine->DispatchGuiEvents();
  }
  double Now() const { return bench.engine->GetSchedulerTime(); }
  // Runs a method of the script outside any input event.
  void Call(const char* method) { ruby->CallMethod(method, 0, nullptr); }
  // Links an output of the component to an input of the probe and forgets what the
  // link itself sent.
  void LinkToProbe(int out, int in) {
    bench.Link(ruby, out, probe, in);
    probe->calls.clear();
    probe->floats.clear();
    probe->texts.clear();
    probe->valueEvents = 0;
  }
  void Trigger(int in) { ruby->L2R_TriggerId(ruby->NextStamp(), in); }
  std::vector<float> FloatsSeen() const {
    std::vector<float> v;
    for (const auto& s : probe->floats) v.push_back(s.value);
    return v;
  }

  // Starts where the system clock stands, so that the interpreter thread's own
  // timing (its collection interval) sees no jump.
  qm::CFakeClock clock{timeGetTime()};
  qm::CMmTimerHandDriven mm;
  RubyBench bench;
  CInstRubyEdit* ruby = nullptr;
  FlowProbe* probe = nullptr;
};

}  // namespace qm::test
