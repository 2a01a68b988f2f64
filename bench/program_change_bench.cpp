// Program changes in a playing plug-in: the example synthesiser (with a preset manager,
// see SynthPatch.h) holds 16 notes while an
// audio thread of ours calls `process` every 256 frames at 48 kHz in real time, and
// another thread loads the plug-in's state chunk 50 times (what `setState` and the
// program-change paths do). Reported: the audio thread's longest block with the loads
// and in the same loop without them (rounds interleaved, the median round of each),
// their ratio (target: at most 1.5), the allocator calls the audio thread made during
// the loads (target: 0), the code buffers the loads built and the longest load.
// BM_ChunkLoadsWhilePlaying's argument adds a row of that many stream components to the
// synthesiser. BM_CodeChangingLoadsWhilePlaying does the same with loads that build all the code
// anew, each as the first build of a new code (no kept optimiser result serves it),
// with the optimiser's passes in the engine's hold (/0) and after it (/1, the default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/CPluginHeader.h"
#include "bench/BenchPlugin.h"
#include "app/ModuleEntry.h"
#include "asm/SoundCodeOptimiser.h"
#include "asm/WaveTables.h"
#include "base/RunMode.h"
#include "engine/tests/CountingAllocator.h"
#include "factory/Catalogue.h"
#include "marvik/CMarvikPlugin.h"
#include "platform/archive.h"
#include "stream/CAudioOutputProcessing.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/SynthPatch.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 256, kRate = 48000, kLoads = 50, kRounds = 3;
constexpr auto kBlockTime = std::chrono::nanoseconds(1000000000LL * kFrames / kRate);

// `chain`: stream components added to the synthesiser (see SynthPatch.h).
CMarvikPlugin* MakeSynth(int chain) {
  return qm::bench::MakeBenchPlugin({"Program Bench", 0x51AB0B01, 1, 1},
                                    [chain] { return qm::bench::BuildExampleSynthWithPresets(chain); }, kFrames, kRate);
}

void Drop(CMarvikPlugin* p) { qm::bench::DropBenchPlugin(p); }

struct Round {
  double longestMs = 0;
  double longestLoadMs = 0;  // a whole setState call, its waits for the mutex included
  double meanLoadMs = 0;
  size_t allocations = 0;
  int builds = 0;
  int replays = 0;  // renewals from the last walk's plan
};

enum class ELoads { kNone, kValues, kNewCode };

// One real-time run of `blocks` blocks with the chord held; with `loads`, the loads
// spread over the run on a thread of their own.
Round Play(ELoads kind, int chain) {
  const bool loads = kind != ELoads::kNone;
  CMarvikPlugin* p = MakeSynth(chain);
  qm::tools::CMemoryStream saved;
  static_cast<IComponent*>(p)->getState(&saved);
  const std::vector<uint8_t> chunk = saved.Bytes();
  std::vector<float> left(kFrames), right(kFrames);
  float* outs[] = {left.data(), right.data()};
  AudioBusBuffers out{2, 0, {outs}};
  qm::tools::CEventList chord, none;
  for (int k = 0; k < 16; ++k) {
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = k;
    e.noteOn = {0, (int16)(45 + k), 0.0f, 0.8f, 0, -1};
    chord.events.push_back(e);
  }
  auto block = [&](qm::tools::CEventList& events) {
    ProcessData data{};
    data.numSamples = kFrames;
    data.numOutputs = 1;
    data.outputs = &out;
    data.inputEvents = &events;
    p->process(&data);
  };
  block(chord);
  for (int b = 0; b < 20; ++b) block(none);  // the voices sound and the caches are warm

  constexpr int kBlocks = 600;  // 3.2 s
  std::atomic<bool> started{false};
  const int buildsBefore = GetCodeBufferBuildCount();
  const int replaysBefore = GetInitPlanReplayCount();
  std::thread loader;
  double longestLoad = 0, loadTotal = 0;
  if (loads)
    loader = std::thread([&] {
      while (!started.load()) std::this_thread::yield();
      const auto spacing = kBlockTime * (kBlocks - 40) / kLoads;
      auto next = Clock::now() + kBlockTime * 10;
      for (int i = 0; i < kLoads; ++i) {
        std::this_thread::sleep_until(next);
        next += spacing;
        qm::tools::CMemoryStream stream(chunk);
        if (kind == ELoads::kNewCode) ForgetKeptSoundCode();
        const auto start = Clock::now();
        static_cast<IComponent*>(p)->setState(&stream);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longestLoad = std::max(longestLoad, ms);
        loadTotal += ms;
      }
    });
  Round round;
  {
    qm::test::CCountAllocations count;
    started.store(true);
    auto due = Clock::now();
    for (int b = 0; b < kBlocks; ++b) {
      std::this_thread::sleep_until(due);
      due += kBlockTime;
      const auto start = Clock::now();
      block(none);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      round.longestMs = std::max(round.longestMs, ms);
    }
    round.allocations = count.Calls();
  }
  if (loader.joinable()) loader.join();
  round.builds = GetCodeBufferBuildCount() - buildsBefore;
  round.replays = GetInitPlanReplayCount() - replaysBefore;
  round.longestLoadMs = longestLoad;
  round.meanLoadMs = loadTotal / kLoads;
  float peak = 0;
  for (float v : left) peak = std::max(peak, std::fabs(v));
  benchmark::DoNotOptimize(peak);
  Drop(p);
  return round;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(benchmark::State& state, ELoads kind, int chain = 0) {
  std::vector<double> with, without, load, mean;
  size_t allocations = 0;
  int builds = 0, replays = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      without.push_back(Play(ELoads::kNone, chain).longestMs);
      const Round loaded = Play(kind, chain);
      with.push_back(loaded.longestMs);
      load.push_back(loaded.longestLoadMs);
      mean.push_back(loaded.meanLoadMs);
      allocations += loaded.allocations;
      builds += loaded.builds;
      replays += loaded.replays;
    }
  }
  const double a = Median(with), b = Median(without);
  state.counters["longest_block_ms_with_loads"] = a;
  state.counters["longest_block_ms_without"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  state.counters["longest_load_ms"] = Median(load);
  state.counters["mean_load_ms"] = Median(mean);
  state.counters["audio_thread_allocations"] = (double)allocations;
  state.counters["code_buffers_built_per_load"] = (double)builds / (kRounds * kLoads);
  state.counters["renewals_from_plan_per_load"] = (double)replays / (kRounds * kLoads);
}

// The argument: stream components added to the synthesiser, whose rebuild would cost
// in proportion.
void BM_ChunkLoadsWhilePlaying(benchmark::State& state) { Report(state, ELoads::kValues, (int)state.range(0)); }

void BM_CodeChangingLoadsWhilePlaying(benchmark::State& state) {
  SetKeepSameCode(false);
  SetLaterOptimise(state.range(0) ? ELaterOptimise::kAfterTheHold : ELaterOptimise::kInTheHold);
  Report(state, ELoads::kNewCode);
  SetLaterOptimise(ELaterOptimise::kAfterTheHold);
  SetKeepSameCode(true);
}

BENCHMARK(BM_ChunkLoadsWhilePlaying)->Arg(0)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CodeChangingLoadsWhilePlaying)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
