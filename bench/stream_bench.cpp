// The render loop's cost per sample: an engine whose host output has nothing linked
// (prologue and epilogue only) and one that copies two host input channels to two
// output channels, each against a plain copy of the same samples timed in the same
// run. Counters: ns_per_sample and ratio (render time over the reference's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/SynthPatch.h"

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;

struct PluginEngine {
  explicit PluginEngine(bool copy) {
    SetRunMode(RUNMODE_VST3);
    engine = std::make_unique<CSynth>();
    CInstCustom* root = engine->GetRootModule();
    const float at[2] = {0, 0};
    auto* input = new CInstStreamVstInput(207, root, at);
    auto* output = new CInstStreamVstOutput(332, root, at);
    root->GetContents()->AddComponent(input);
    root->GetContents()->AddComponent(output);
    for (int c = 0; c < kChannels; ++c) {
      input->AddChannel();
      output->AddChannel();
      if (copy) qm::bench::LinkPins(root, input, c, output, c);
    }
    engine->RebuildSound();
    for (auto& c : in) c.assign(kBlock, 0.5f);
    for (auto& c : out) c.assign(kBlock, 0.0f);
    for (int c = 0; c < kChannels; ++c) {
      inputs[c] = in[c].data();
      outputs[c] = out[c].data();
    }
  }
  void Block() { engine->ProcessBlock(inputs, outputs, 0, kBlock, 1); }
  std::unique_ptr<CSynth> engine;
  std::vector<float> in[kChannels], out[kChannels];
  float* inputs[kChannels];
  float* outputs[kChannels];
};

// The reference: the same samples copied by plain C++.
void ReferenceBlock(PluginEngine& e) {
  for (int c = 0; c < kChannels; ++c) {
    const float* from = e.inputs[c];
    float* to = e.outputs[c];
    for (int i = 0; i < kBlock; ++i) to[i] = from[i];
    benchmark::ClobberMemory();
  }
}

template <class F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RenderLoop(benchmark::State& state, bool copy) {
  PluginEngine e(copy);
  double render = 0, reference = 0;
  int64_t blocks = 0;
  for (auto _ : state) {
    render += SecondsOf([&] { e.Block(); });
    state.PauseTiming();
    reference += SecondsOf([&] { ReferenceBlock(e); });
    state.ResumeTiming();
    ++blocks;
  }
  const double samples = (double)blocks * kBlock;
  state.counters["ns_per_sample"] = samples > 0 ? render / samples * 1e9 : 0;
  state.counters["ratio"] = reference > 0 ? render / reference : 0;
  state.SetItemsProcessed((int64_t)samples);
}

void BM_RenderEmptyGraph(benchmark::State& state) { RenderLoop(state, false); }
void BM_RenderTwoChannelCopy(benchmark::State& state) { RenderLoop(state, true); }

BENCHMARK(BM_RenderEmptyGraph);
BENCHMARK(BM_RenderTwoChannelCopy);

}  // namespace

BENCHMARK_MAIN();
