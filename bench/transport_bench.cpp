// The synth patch (saw, coefficients and low-pass per voice, summed to mono) holding 1,
// 4, 16, 32 and 64 notes, rendered in 256-sample blocks with the host's transport playing
// and stopped, the two rounds interleaved and timed in processor time: `playing_ratio`
// is the playing cost over the stopped one (target: at most 1.1). `per_sample_ratio` is
// the same for an engine that also holds an unlinked position reader, which keeps the
// per-sample step while playing (as every engine did before runs while playing). The
// voice list holds 32 voices unless its count is linked, as it is for 64 notes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "tools/SynthPatch.h"

namespace {

using namespace qm::bench;

constexpr int kBlock = 256, kRate = 48000, kBlocks = 2 * kRate / kBlock, kRounds = 5;
constexpr int kListVoices = 32;  // the voice list's own count

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct Player {
  Player(int notes, bool positionReader)
      : engine(BuildSynthPatch(PatchStage::PolySynth, notes, notes > kListVoices ? notes : 0)) {
    constexpr int kPpqPositionId = 467;
    if (positionReader) AddComponent(engine->GetRootModule(), kPpqPositionId);
    for (int c = 0; c < kInputChannels; ++c) {
      in[c].assign(kBlock, c == 0 ? 1.0f / 16 : c == 1 ? 0.08f : 0.7f);
      inputs[c] = in[c].data();
    }
    for (int c = 0; c < kOutputChannels; ++c) {
      out[c].assign(kBlock, 0.0f);
      outputs[c] = out[c].data();
    }
  }
  // Seconds of processor time for the blocks, with the transport as given.
  double Play(bool playing) {
    engine->GetPlayState()->SetPlaying(playing);
    engine->GetPlaybackValues()->SetHostPlaying(playing);
    engine->SetBeatsPerSample(playing ? 120.0 / 60.0 / kRate : 0.0);
    const double start = ThreadSeconds();
    for (int b = 0; b < kBlocks; ++b) engine->ProcessBlock(inputs, outputs, 0, kBlock, 1);
    return ThreadSeconds() - start;
  }
  std::unique_ptr<CSynth> engine;
  std::vector<float> in[kInputChannels], out[kOutputChannels];
  float* inputs[kInputChannels];
  float* outputs[kOutputChannels];
};

void BM_SynthTransport(benchmark::State& state) {
  Player player((int)state.range(0), false), stepped((int)state.range(0), true);
  player.Play(false);  // warm
  stepped.Play(false);
  std::vector<double> playing, stopped, stepping;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      stopped.push_back(player.Play(false));
      playing.push_back(player.Play(true));
      stepping.push_back(stepped.Play(true));
    }
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double p = median(playing), s = median(stopped), q = median(stepping);
  const double samples = (double)kBlocks * kBlock;
  state.counters["ns_per_sample_playing"] = p / samples * 1e9;
  state.counters["ns_per_sample_stopped"] = s / samples * 1e9;
  state.counters["playing_ratio"] = s > 0 ? p / s : 0;
  state.counters["per_sample_ratio"] = s > 0 ? q / s : 0;
}

BENCHMARK(BM_SynthTransport)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
