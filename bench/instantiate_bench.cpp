// Instantiation of a 1000-component schematic, built in code, saved and packed as a
// plug-in's schematic entry: reading the payload, loading the components and
// compiling the sound. The first run meets an empty code cache (the first engine
// of a process), the second a filled one. Target: under 100 ms each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/CSchematicZip.h"
#include "tools/SynthPatch.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/PayloadPacker.h"

namespace {

constexpr int kVersion = 175;
constexpr int kModuleType = 1, kModuleInput = 138, kModuleOutput = 139;
constexpr int kSaw = 27, kBiquad = 40, kCoefs = 41;
constexpr int kComponents = 1000;

CInst* Add(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

// A module whose input feeds a saw and a coefficient calculator; the saw runs
// through a chain of biquads to the module's output: 1000 components in all.
std::vector<BYTE> BuildWideSchematic() {
  qm::bench::PrepareProcess();
  CInstCustom module(kModuleType, nullptr, nullptr);
  module.SetLabel("Wide");
  CInst* in = Add(module, kModuleInput, 0, 0);
  CInst* out = Add(module, kModuleOutput, 100, 0);
  in->SetOutputType(0, CT_STREAM);
  in->SetLabel("L");
  out->SetInputType(0, CT_STREAM);
  out->SetLabel("L");
  CInst* saw = Add(module, kSaw, 4, 0);
  CInst* coefs = Add(module, kCoefs, 4, 8);
  module.LinkPins(in, 0, saw, 0);
  module.LinkPins(in, 0, coefs, 0);
  module.LinkPins(in, 0, coefs, 1);
  CInst* last = saw;
  for (int n = 0; n < kComponents - 4; ++n) {
    CInst* biquad = Add(module, kBiquad, 8.0f + (float)(n % 50), 16.0f + (float)(n / 50));
    module.LinkPins(last, 0, biquad, 0);
    for (int c = 0; c < 5; ++c) module.LinkPins(coefs, c, biquad, c + 1);
    last = biquad;
  }
  module.LinkPins(last, 0, out, 0);
  module.UpdatePinOrder();
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)0 << (int32_t)0;  // no fonts, no bitmaps
  module.Save(ar);
  ar << (int32_t)0 << (int32_t)0;  // no preset manager, no delay compensation
  ar.Flush();
  CPluginHeader header;
  header.m_name = "Wide";
  header.m_vst3Target = true;
  return BuildSchematicEntry(header, file.Data(), true, 5);
}

// Payload read, load and compile, as a plug-in instance does them.
std::unique_ptr<CSynth> Instantiate(const std::vector<BYTE>& entry) {
  auto engine = std::make_unique<CSynth>();
  CMemFile stream(entry.data(), entry.size());
  CInstCustom* module = nullptr;
  ReadSchematicStream(stream, [&](CArchive& ar) {
    CPluginHeader header;
    ReadPluginHeader(ar, header);
    engine->GetFontStore().Load(ar, kVersion, false);
    engine->GetBitmapPool().Load(ar);
    engine->GetLoadState().m_loadingFlag.store(true);
    CInst* read = ReadComponent(ar, kVersion, engine->GetRootModule());
    module = dynamic_cast<CInstCustom*>(read);
    if (module) engine->GetRootModule()->GetContents()->AddComponent(module);
    else delete read;
  });
  if (module) {
    for (int i = 0; i < module->GetInputCount(); ++i) {
      if (module->GetInput(i)->GetType() == CT_STREAM) module->SetInputType(i, CT_MONO);
      engine->CreateAudioInPin(module->GetInput(i), "L");
    }
    for (int i = 0; i < module->GetOutputCount(); ++i) {
      if (module->GetOutput(i)->GetType() == CT_STREAM) module->SetOutputType(i, CT_MONO);
      engine->CreateAudioOutPin(module->GetOutput(i), "L");
    }
  }
  engine->InitInstsAfterLoad();
  engine->GetLoadState().m_initAfterLoad.clear();
  engine->GetLoadState().m_loadingFlag.store(false);
  engine->RebuildSound();
  return engine;
}

const std::vector<BYTE>& Entry() {
  static const std::vector<BYTE> entry = BuildWideSchematic();
  return entry;
}

void Measure(benchmark::State& state) {
  const std::vector<BYTE>& entry = Entry();
  double seconds = 0;
  int64_t runs = 0;
  bool built = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CSynth> engine = Instantiate(entry);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto* output = dynamic_cast<CInstStreamVstOutput*>(engine->GetVstOutput());
    built = built && output && output->IsCodeBuilt();
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
    ++runs;
  }
  state.counters["ms_per_instance"] = runs ? seconds / (double)runs * 1e3 : 0;
  state.counters["code_built"] = built ? 1 : 0;
}

// Registered first, run once: the process's code cache is still empty.
void BM_InstantiateFirstEngine(benchmark::State& state) { Measure(state); }
void BM_InstantiateSecondEngine(benchmark::State& state) { Measure(state); }

BENCHMARK(BM_InstantiateFirstEngine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InstantiateSecondEngine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
