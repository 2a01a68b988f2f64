// Instantiation of a schematic of 1 000 and of 10 000 components (a saw, a coefficient
// calculator and biquads in series), built in code, saved and packed as a plug-in's
// schematic entry: reading the payload, loading the components and compiling the
// sound. The first run meets an empty code cache (the first engine of a process), the
// later ones a filled one. Target: under 100 ms each at 1 000 components, and the
// time about linear in the component count (`ratio_to_1000`, of processor times in the
// same run, about 10 at 10 000). The later engines are also timed with the sound code
// optimiser off: `optimiser_ratio` is the time with it over the time without (target:
// at most 1.3; the first engine of a process pays for the optimiser's kept results).
// BM_NewCodeRebuildHold rebuilds an instance's sound as the first build of its code
// (no kept optimiser result serves it) while a thread in the audio thread's place
// takes the engine mutex again and again: its longest wait for the mutex, with the
// optimiser's passes in the build's hold (/0) and after it (/1, the default), and an
// ordinary block's work of the instance (256 samples) beside it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <vector>

#include "asm/SoundCodeOptimiser.h"
#include "engine/root/CSynth.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/ChainSchematic.h"

namespace {

using qm::bench::BuildChainSchematicEntry;
using qm::bench::InstantiateSchematicEntry;

const std::vector<BYTE>& Entry(int components) {
  static std::map<int, std::vector<BYTE>> entries;
  std::vector<BYTE>& entry = entries[components];
  if (entry.empty()) entry = BuildChainSchematicEntry(components);
  return entry;
}

// The thread's processor seconds: on a loaded machine the wall clock also counts
// the time the thread waited for a processor.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Processor seconds per later engine by component count, for the ratio of the large
// sizes to the small one measured in the same run.
std::map<int, double> g_laterSeconds, g_withoutOptimiser;

void Measure(benchmark::State& state, bool later, bool optimiser = true) {
  SetSoundCodeOptimiser(optimiser);
  const int components = (int)state.range(0);
  const std::vector<BYTE>& entry = Entry(components);
  double seconds = 0, processor = 0;
  int64_t runs = 0;
  bool built = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double startProcessor = ThreadSeconds();
    std::unique_ptr<CSynth> engine = InstantiateSchematicEntry(entry);
    processor += ThreadSeconds() - startProcessor;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto* output = dynamic_cast<CInstStreamVstOutput*>(engine->GetVstOutput());
    built = built && output && output->IsCodeBuilt();
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
    ++runs;
  }
  const double each = runs ? processor / (double)runs : 0;
  state.counters["ms_per_instance"] = runs ? seconds / (double)runs * 1e3 : 0;
  state.counters["processor_ms_per_instance"] = each * 1e3;
  state.counters["code_built"] = built ? 1 : 0;
  SetSoundCodeOptimiser(true);
  if (!optimiser) {
    g_withoutOptimiser[components] = each;
    return;
  }
  if (!later) return;
  if (const auto off = g_withoutOptimiser.find(components); off != g_withoutOptimiser.end() && off->second > 0)
    state.counters["optimiser_ratio"] = each / off->second;
  g_laterSeconds[components] = each;
  const auto small = g_laterSeconds.find(1000);
  if (components != 1000 && small != g_laterSeconds.end() && small->second > 0)
    state.counters["ratio_to_1000"] = each / small->second;
}

void BM_NewCodeRebuildHold(benchmark::State& state) {
  const int components = (int)state.range(0);
  std::unique_ptr<CSynth> engine = InstantiateSchematicEntry(Entry(components));
  SetKeepSameCode(false);
  SetLaterOptimise(state.range(1) ? ELaterOptimise::kAfterTheHold : ELaterOptimise::kInTheHold);
  double longestWait = 0, rebuild = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    ForgetKeptSoundCode();
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread audio([&] {
      while (!done.load()) {
        const auto start = std::chrono::steady_clock::now();
        GetGlobalEngineMutex().Lock();
        GetGlobalEngineMutex().Unlock();
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    engine->RebuildSound();
    rebuild += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done.store(true);
    audio.join();
    longestWait = std::max(longestWait, longest);
    ++runs;
  }
  SetLaterOptimise(ELaterOptimise::kAfterTheHold);
  SetKeepSameCode(true);
  // An ordinary block's work beside it: 256 samples of the instance (the median of 21).
  std::vector<float> channels[3];
  float* inputs[3];
  for (int c = 0; c < 3; ++c) {
    channels[c].assign(256, c == 0 ? 0.01f : c == 1 ? 0.08f : 0.7f);
    inputs[c] = channels[c].data();
  }
  std::vector<float> left(256), right(256);
  float* outputs[] = {left.data(), right.data()};
  std::vector<double> blocks;
  for (int b = 0; b < 21; ++b) {
    const auto start = std::chrono::steady_clock::now();
    engine->ProcessBlock(inputs, outputs, 0, 256, 1);
    blocks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(blocks.begin(), blocks.end());
  state.counters["block_ms"] = blocks[blocks.size() / 2] * 1e3;
  state.counters["longest_wait_ms"] = longestWait * 1e3;
  state.counters["rebuild_ms"] = runs ? rebuild / (double)runs * 1e3 : 0;
}

// Registered first, run once: the process's code cache is still empty.
void BM_InstantiateFirstEngine(benchmark::State& state) { Measure(state, false); }
void BM_InstantiateLaterEngine(benchmark::State& state) { Measure(state, true); }
void BM_InstantiateWithoutOptimiser(benchmark::State& state) { Measure(state, true, false); }

BENCHMARK(BM_InstantiateFirstEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1000)->Arg(10000);
BENCHMARK(BM_InstantiateWithoutOptimiser)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1000);
BENCHMARK(BM_InstantiateLaterEngine)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1000);
BENCHMARK(BM_InstantiateWithoutOptimiser)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(10000);
BENCHMARK(BM_NewCodeRebuildHold)->Unit(benchmark::kMillisecond)->Iterations(5)->Args({1000, 0})->Args({1000, 1});
BENCHMARK(BM_NewCodeRebuildHold)->Unit(benchmark::kMillisecond)->Iterations(3)->Args({10000, 0})->Args({10000, 1});
BENCHMARK(BM_InstantiateLaterEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
