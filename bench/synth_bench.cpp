// The synth patch against hand-written SSE. The patch (saw oscillator, low-pass
// biquad at 2 kHz, Q 0.707, at 48 kHz) renders 10 s through ProcessBlock in blocks
// of 256 samples; the reference computes the same four lanes per register, one call
// per sample with its state in a data block: the same wave choice, interpolation,
// coefficient formula every fourth sample and direct-form-II biquad. Counters: ns
// per voice-sample of patch and reference, their ratio, and whether the outputs
// agree. The breakdown times the empty graph and the oscillator alone. With
// QM_PERF_MAP set, the generated code's range goes into /tmp/perf-<pid>.map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <immintrin.h>
#include <unistd.h>
#include <vector>

#include "asm/WaveTableLink.h"
#include "bench/SynthPatch.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/CInstStreamVstOutput.h"

namespace {

using namespace qm::bench;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kSeconds = 10;
constexpr int kBlocks = kRate * kSeconds / kBlock;
constexpr int kLanes = 4;  // voices per register
constexpr float kFrequency = 2.0f * 220.0f / kRate;
constexpr float kCutoff = 2.0f * 2000.0f / kRate;
constexpr float kQ = 0.707f;

// The reference's state, in one aligned block as a process keeps it.
struct alignas(16) RefState {
  __m128 ramp, d1, d2, b0, b1, b2, a1, a2;
};

struct Tables {
  const float* saw = static_cast<const float*>(GetWaveTableAddress("sawtooth"));
  const float* sine = static_cast<const float*>(GetWaveTableAddress("sine"));
  const float* cosine = static_cast<const float*>(GetWaveTableAddress("cosine"));
};

__m128 Gather(const float* table, __m128i index) {
  alignas(16) int i[4];
  _mm_store_si128((__m128i*)i, index);
  return _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
}

// One sample of four voices; returns lane 0.
__attribute__((noinline)) float ReferenceSample(RefState& s, int counter, const Tables& t, bool filter) {
  const __m128 f = _mm_set1_ps(kFrequency);
  const __m128i wave = _mm_slli_epi32(
      _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_set1_ps(1.0f), f), _mm_set1_ps(1023.0f))),
                    _mm_set1_epi32(1023)),
      11);
  const __m128 p = s.ramp;
  __m128 next = _mm_add_ps(p, _mm_mul_ps(f, _mm_set1_ps(0.5f)));
  s.ramp = _mm_sub_ps(next, _mm_cvtepi32_ps(_mm_cvttps_epi32(next)));
  const __m128 pos = _mm_mul_ps(p, _mm_set1_ps(2048.0f));
  const __m128i i = _mm_cvtps_epi32(pos);
  const __m128 back = _mm_sub_ps(_mm_cvtepi32_ps(i), pos);
  const __m128i mask = _mm_set1_epi32(2047);
  const __m128 s1 = Gather(t.saw, _mm_add_epi32(_mm_and_si128(i, mask), wave));
  const __m128 s2 = Gather(t.saw, _mm_add_epi32(_mm_and_si128(_mm_add_epi32(i, _mm_set1_epi32(1)), mask), wave));
  const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s1, s2), back), s1);
  if (!filter) return _mm_cvtss_f32(x);
  if ((counter & 3) == 0) {
    __m128 c = _mm_max_ps(_mm_min_ps(_mm_set1_ps(kCutoff), _mm_set1_ps(0.997f)), _mm_set1_ps(0.01f));
    const __m128i index = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(16384.0f)));
    const __m128 k = _mm_div_ps(Gather(t.sine, index), Gather(t.cosine, index));
    const __m128 k2 = _mm_mul_ps(k, k);
    const __m128 kq = _mm_div_ps(k, _mm_max_ps(_mm_set1_ps(kQ), _mm_set1_ps(0.000001f)));
    const __m128 onek2 = _mm_add_ps(k2, _mm_set1_ps(1.0f));
    const __m128 n = _mm_rcp_ps(_mm_add_ps(onek2, kq));
    s.a2 = _mm_mul_ps(_mm_sub_ps(onek2, kq), n);
    s.b0 = s.b2 = _mm_mul_ps(k2, n);
    s.b1 = _mm_add_ps(s.b0, s.b0);
    s.a1 = _mm_sub_ps(_mm_sub_ps(s.b1, n), n);
  }
  const __m128 w = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(s.a1, s.d1)), _mm_mul_ps(s.a2, s.d2));
  const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w, s.b0), _mm_mul_ps(s.b1, s.d1)), _mm_mul_ps(s.b2, s.d2));
  const __m128 tiny = _mm_set1_ps(1e-18f);
  s.d2 = _mm_sub_ps(_mm_add_ps(s.d1, tiny), tiny);
  s.d1 = w;
  return _mm_cvtss_f32(y);
}

struct Render {
  explicit Render(PatchStage stage) : engine(BuildSynthPatch(stage)) {
    for (auto& c : in) c.assign(kBlock, 0.0f);
    std::fill(in[0].begin(), in[0].end(), kFrequency);
    std::fill(in[1].begin(), in[1].end(), kCutoff);
    std::fill(in[2].begin(), in[2].end(), kQ);
    for (auto& c : out) c.assign(kBlock, 0.0f);
    for (int c = 0; c < kInputChannels; ++c) inputs[c] = in[c].data();
    for (int c = 0; c < kOutputChannels; ++c) outputs[c] = out[c].data();
  }
  void Block() { engine->ProcessBlock(inputs, outputs, 0, kBlock, 1); }
  std::unique_ptr<CSynth> engine;
  std::vector<float> in[kInputChannels], out[kOutputChannels];
  float* inputs[kInputChannels];
  float* outputs[kOutputChannels];
};

struct Reference {
  explicit Reference(bool filter) : filter(filter) {}
  void Block(float* left, float* right) {
    for (int n = 0; n < kBlock; ++n) left[n] = right[n] = ReferenceSample(state, counter++, tables, filter);
  }
  RefState state{};
  Tables tables;
  bool filter;
  int counter = 0;
};

template <class F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lane 0 of patch and reference over the first second, within the approximate
// reciprocal's tolerance.
bool OutputsAgree(PatchStage stage) {
  Render patch(stage);
  Reference ref(stage == PatchStage::Filtered);
  std::vector<float> left(kBlock), right(kBlock);
  for (int b = 0; b < kRate / kBlock; ++b) {
    patch.Block();
    ref.Block(left.data(), right.data());
    for (int n = 0; n < kBlock; ++n) {
      const float want = left[(size_t)n];
      if (std::fabs(patch.out[0][(size_t)n] - want) > 1.5e-3f * std::max(1.0f, std::fabs(want)) ||
          patch.out[1][(size_t)n] != patch.out[0][(size_t)n])
        return false;
    }
  }
  return true;
}

void WritePerfMap(CSynth& engine) {
  if (!std::getenv("QM_PERF_MAP")) return;
  auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput());
  if (!output) return;
  const CExecutableBuffer& code = output->GetMainBuffer();
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/perf-%d.map", (int)getpid());
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%lx %zx quillmere_sound_process\n", (unsigned long)(uintptr_t)code.Data(), code.Size());
    std::fclose(f);
  }
}

void RenderPatch(benchmark::State& state, PatchStage stage, bool withReference) {
  Render patch(stage);
  WritePerfMap(*patch.engine);
  Reference ref(stage == PatchStage::Filtered);
  std::vector<float> left(kBlock), right(kBlock);
  double render = 0, reference = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    render += SecondsOf([&] {
      for (int b = 0; b < kBlocks; ++b) patch.Block();
    });
    if (withReference) {
      state.PauseTiming();
      reference += SecondsOf([&] {
        for (int b = 0; b < kBlocks; ++b) ref.Block(left.data(), right.data());
        benchmark::ClobberMemory();
      });
      state.ResumeTiming();
    }
    ++runs;
  }
  const double voiceSamples = (double)runs * kBlocks * kBlock * kLanes;
  state.counters["ns_per_voice_sample"] = voiceSamples > 0 ? render / voiceSamples * 1e9 : 0;
  if (withReference) {
    state.counters["ref_ns_per_voice_sample"] = voiceSamples > 0 ? reference / voiceSamples * 1e9 : 0;
    state.counters["ratio"] = reference > 0 ? render / reference : 0;
    state.counters["outputs_agree"] = OutputsAgree(stage) ? 1 : 0;
  }
}

void BM_EmptyGraph(benchmark::State& state) { RenderPatch(state, PatchStage::Empty, false); }
void BM_SawAlone(benchmark::State& state) { RenderPatch(state, PatchStage::Oscillator, true); }
void BM_SawThroughLowPass(benchmark::State& state) { RenderPatch(state, PatchStage::Filtered, true); }

BENCHMARK(BM_EmptyGraph)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SawAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SawThroughLowPass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
