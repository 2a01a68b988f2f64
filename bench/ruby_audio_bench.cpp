// Host MIDI into a Ruby component whose event sleeps 50 ms. The host's audio thread
// runs blocks of 256 samples at 48 kHz at the host's pace, with a note every eighth
// block; its longest block is timed with the Ruby component taking the notes and with
// the same schematic whose notes go to a plain component instead, in three
// interleaved rounds of the same run. Counters: the median over the rounds of the
// longest block in the audio thread's processor time (`with_ruby_ms`, `without_ms`,
// their `ratio`: the target is at most 1.5), the same in wall-clock time
// (`wall_ratio`, which a loaded machine disturbs), and the calls the interpreter
// could not take (`dropped`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "engine/host/AudioPins.h"
#include "engine/root/TimedEvents.h"
#include "engine/tests/EngineTestKit.h"
#include "engine/tests/SilentPluginOutput.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/component/CInstRubyEdit.h"

namespace {

using namespace qm::test;

constexpr int kBlock = 256;
constexpr int kBlocks = 400;
constexpr int kNoteEvery = 8;
constexpr int kOutputTypeId = 796;
constexpr int kSinkTypeId = 795;

// Takes MIDI and keeps nothing.
class CSink : public CInst {
 public:
  using CInst::CInst;
  void T_Event(CTimedEventBase*, int) override {}
};

void Prepare() {
  static const bool once = [] {
    SetRunMode(RUNMODE_VST3);
    InstallTypeDefRows();
    InstallRubyScriptHost();
    MakeTypeDef(kOutputTypeId, {}, {});
    MakeTypeDef(kSinkTypeId, {CT_MIDI}, {});
    CRubyThread::Instance().Start();
    return true;
  }();
  (void)once;
}

struct SLongest {
  double cpu = 0, wall = 0;  // ms
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

// The longest block while the target takes a note every few blocks.
SLongest LongestBlock(CSynth* engine, CInst* target) {
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  SLongest longest;
  std::thread audio([&] {
    for (int block = 0; block < kBlocks; ++block) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = ThreadCpuMs();
      if (block % kNoteEvery == 0) {
        auto* midi = new CTimedEventMIDI(target);
        midi->m_message = CMidiMessage::FromShortMessage(0x90, 60 + block % 24, 100);
        midi->m_dueTime = engine->GetSchedulerTime();
        engine->ScheduleEvent(midi);
      }
      engine->ProcessBlock(nullptr, outputs, 0, kBlock, 1);
      longest.cpu = std::max(longest.cpu, ThreadCpuMs() - cpu);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longest.wall = std::max(longest.wall, took.count());
      // The host's pace: a block of 256 samples at 48 kHz every 5.3 ms.
      std::this_thread::sleep_until(start + std::chrono::microseconds(5333));
    }
  });
  audio.join();
  return longest;
}

SLongest WithRuby() {
  Bench bench;
  bench.engine->SetSampleRate(48000.0f, false);
  bench.Add<CSilentPluginOutput>(kOutputTypeId, 0, 40);
  auto* ruby = bench.Add<CInstRubyEdit>(1110);
  ruby->SetCode("def event(i, v, t)\nsleep 0.05\noutput(0, v.to_bytes[1])\nend");
  return LongestBlock(bench.engine.get(), ruby);
}

SLongest Without() {
  Bench bench;
  bench.engine->SetSampleRate(48000.0f, false);
  bench.Add<CSilentPluginOutput>(kOutputTypeId, 0, 40);
  auto* sink = bench.Add<CSink>(kSinkTypeId);
  return LongestBlock(bench.engine.get(), sink);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_HostMidiIntoASleepingScript(benchmark::State& state) {
  Prepare();
  constexpr int kRounds = 3;
  for (auto _ : state) {
    std::vector<double> withCpu, withoutCpu, withWall, withoutWall;
    for (int round = 0; round < kRounds; ++round) {
      const SLongest with = WithRuby(), without = Without();
      withCpu.push_back(with.cpu);
      withWall.push_back(with.wall);
      withoutCpu.push_back(without.cpu);
      withoutWall.push_back(without.wall);
    }
    const double with = Median(withCpu), without = Median(withoutCpu);
    state.counters["with_ruby_ms"] = with;
    state.counters["without_ms"] = without;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    const double wallWithout = Median(withoutWall);
    state.counters["wall_ratio"] = wallWithout > 0 ? Median(withWall) / wallWithout : 0;
  }
  state.counters["dropped"] = (double)CRubyThread::Instance().GetDroppedAudioCalls();
}
BENCHMARK(BM_HostMidiIntoASleepingScript)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
