// The rig of the stand-alone audio tests: an authoring-mode engine with the real
// catalogue and driver host, offline drivers in place of JACK and ALSA, and helpers
// to make the audio components by type id and to feed their inputs.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/Catalogue.h"
#include "platform/asio_offline.h"
#include "platform/dsound_offline.h"
#include "platform/msgbox.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/AudioDeviceComponents.h"
#include "stream/audio/AudioDeviceInfo.h"
#include "stream/audio/DirectSoundHost.h"
#include "stream/audio/StandaloneAudio.h"
#include "stream/tests/StreamTestKit.h"

namespace qm::test {

constexpr int kConstSourceId = 1196;  // one Stream out, its four lanes read from the test's memory
constexpr int kIntSourceId = 1190;    // one Int out
constexpr int kStringSinkId = 1187;   // one String in

class AudioRig : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_AUTHORING);
    InitCatalogue();
    InstallAudioDrivers();
    MakeTypeDef(kConstSourceId, {}, {{CT_STREAM}});
    MakeTypeDef(kIntSourceId, {}, {{CT_INT}});
    MakeTypeDef(kStringSinkId, {CT_STRING}, {});
    ResetAudioDeviceLists();
    UseAsio({});
    UseDs({}, {});
  }

 public:
  void TearDown() override {
    bench.reset();
    SetAsioDriverList(nullptr);
    SetDirectSoundBackend(nullptr);
    ResetAudioDeviceLists();
    SetRunMode(RUNMODE_VST3);
  }
  void UseAsio(std::vector<AsioOfflineConfig> configs) {
    asio = std::make_unique<CAsioOfflineDriverList>(std::move(configs));
    SetAsioDriverList(asio.get());
  }
  void UseDs(std::vector<CDsOfflineBackend::Device> outputs, std::vector<CDsOfflineBackend::Device> captures) {
    ds = std::make_unique<CDsOfflineBackend>(std::move(outputs), std::move(captures));
    SetDirectSoundBackend(ds.get());
  }
  CSynth* Engine() {
    if (!bench) bench = std::make_unique<Bench>();
    return bench->engine.get();
  }
  template <class T>
  T* Make(int typeId) {
    Engine();
    const float at[2] = {0, 0};
    CInst* inst = CreateComponent((unsigned)typeId, bench->module, at);
    EXPECT_NE(inst, nullptr) << typeId;
    if (inst) bench->module->GetContents()->AddComponent(inst);
    return dynamic_cast<T*>(inst);
  }
  // A stream source whose four lanes hold value.
  TemplateStream* Constant(float value) {
    Engine();
    lanes.emplace_back(std::make_unique<Lanes4>());
    for (float& f : lanes.back()->f) f = value;
    auto* source = AddTemplate(*bench, kConstSourceId, "audio.test.constant",
                               "__const p_src;mov rax,p_src;movaps xmm0,[rax];movaps out0,xmm0;");
    source->PatchSymbol("p_src", lanes.back()->f);
    return source;
  }
  ProbeInst* Probe(int typeId) { return bench->Add<ProbeInst>(typeId); }
  CAsioOfflineDriver* AsioDriver(int index = 0) { return asio->GetOpen(index); }

  struct alignas(16) Lanes4 {
    float f[4];
  };
  std::unique_ptr<CAsioOfflineDriverList> asio;
  std::unique_ptr<CDsOfflineBackend> ds;
  std::unique_ptr<Bench> bench;
  std::vector<std::unique_ptr<Lanes4>> lanes;
  MessageBoxRecorder boxes;
};

// A float driver of the given channels and period.
inline AsioOfflineConfig FloatDriver(const char* name, int inputs, int outputs, int period = 256) {
  AsioOfflineConfig c;
  c.name = name;
  c.inputs = inputs;
  c.outputs = outputs;
  c.preferred = period;
  c.maximum = std::max(period, c.maximum);
  return c;
}

}  // namespace qm::test
