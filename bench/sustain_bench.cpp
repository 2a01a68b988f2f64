// A pianist on the sustain pedal: the shipped example synthesiser in a plug-in whose
// audio thread of ours calls `process` every 256 frames at 48 kHz in real time while a
// sixteen-note chord is struck 50 times, one strike every 40 ms, each let go after
// 20 ms. Reported: the audio thread's longest block with the pedal held throughout and
// in the same run without the pedal (rounds interleaved, the median round of each),
// their ratio (target: at most 1.5), the same for the thread's own processor time
// in each block (what the block costs, without the time a busy machine takes the
// thread away), the allocator calls the audio thread made with the pedal (target: 0)
// and the most notes the note list held.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

#include "bench/BenchPlugin.h"
#include "components/media/midi/CInstMidiToNotes.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/tests/CountingAllocator.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 256, kRate = 48000, kStrikes = 50, kChord = 16, kEvery = 8, kLetGo = 4, kRounds = 5;
constexpr auto kBlockTime = std::chrono::nanoseconds(1000000000LL * kFrames / kRate);

CMarvikPlugin* MakeSynth() {
  return qm::bench::MakeBenchPlugin({"Sustain Bench", 0x51AB0B02, 4, 5}, BuildExampleSchematic, kFrames, kRate);
}

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

struct Round {
  double longestMs = 0;
  double longestCpuMs = 0;
  size_t allocations = 0;
  size_t mostNotes = 0;
};

Round Play(bool pedal) {
  CMarvikPlugin* p = MakeSynth();
  std::vector<CInst*> found;
  p->GetEngine()->GetRootModule()->GetContents()->FindComponentsByType(found, 694, 4);
  const auto* notes = found.size() == 1 ? static_cast<CInstMidiToNotes*>(found[0]) : nullptr;
  ParamID pedalId = 0;
  p->getMidiControllerAssignment(0, 0, 64, &pedalId);
  qm::test::CParameterChanges pedalDown;
  pedalDown.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(pedalId, std::vector<std::pair<int32, double>>{{0, 1.0}}));
  constexpr int kBlocks = kStrikes * kEvery + 2 * kEvery;
  std::vector<qm::tools::CEventList> events(kBlocks);
  for (int strike = 0; strike < kStrikes; ++strike)
    for (int n = 0; n < kChord; ++n) {
      events[(size_t)(strike * kEvery + 1)].events.push_back(qm::test::NoteEvent(true, 3 * n, 48 + n));
      events[(size_t)(strike * kEvery + 1 + kLetGo)].events.push_back(qm::test::NoteEvent(false, 3 * n, 48 + n));
    }
  std::vector<float> left(kFrames), right(kFrames);
  float* outs[] = {left.data(), right.data()};
  AudioBusBuffers out{2, 0, {outs}};
  auto block = [&](int b) {
    ProcessData data{};
    data.numSamples = kFrames;
    data.numOutputs = 1;
    data.outputs = &out;
    data.inputEvents = &events[(size_t)b];
    if (b == 0 && pedal) data.inputParameterChanges = &pedalDown;
    p->process(&data);
  };
  Round round;
  {
    qm::test::CCountAllocations count;
    auto due = Clock::now();
    for (int b = 0; b < kBlocks; ++b) {
      std::this_thread::sleep_until(due);
      due += kBlockTime;
      const auto start = Clock::now();
      const double cpuStart = ThreadMs();
      block(b);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      round.longestMs = std::max(round.longestMs, ms);
      round.longestCpuMs = std::max(round.longestCpuMs, ThreadMs() - cpuStart);
      if (notes) round.mostNotes = std::max(round.mostNotes, notes->GetList().GetNotes().size());
    }
    round.allocations = count.Calls();
  }
  qm::bench::DropBenchPlugin(p);
  return round;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ChordStruckAgainUnderThePedal(benchmark::State& state) {
  std::vector<double> with, without, withCpu, withoutCpu;
  size_t allocations = 0, mostNotes = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      const Round plain = Play(false);
      without.push_back(plain.longestMs);
      withoutCpu.push_back(plain.longestCpuMs);
      const Round pedal = Play(true);
      with.push_back(pedal.longestMs);
      withCpu.push_back(pedal.longestCpuMs);
      allocations += pedal.allocations;
      mostNotes = std::max(mostNotes, pedal.mostNotes);
    }
  }
  const double a = Median(with), b = Median(without);
  state.counters["longest_block_ms_pedal"] = a;
  state.counters["longest_block_ms_without"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  const double ac = Median(withCpu), bc = Median(withoutCpu);
  state.counters["longest_block_cpu_ms_pedal"] = ac;
  state.counters["longest_block_cpu_ms_without"] = bc;
  state.counters["ratio_cpu"] = bc > 0 ? ac / bc : 0;
  state.counters["audio_thread_allocations"] = (double)allocations;
  state.counters["most_notes_listed"] = (double)mostNotes;
}

BENCHMARK(BM_ChordStruckAgainUnderThePedal)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
