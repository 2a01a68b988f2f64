// The synth patch against hand-written SSE. The patch (saw oscillator, low-pass
// biquad at 2 kHz, Q 0.707, at 48 kHz) renders 10 s through ProcessBlock in blocks
// of 256 samples; the reference computes the same four lanes per register, one call
// per sample with its state in a data block: the same wave choice, interpolation,
// coefficient formula every fourth sample and direct-form-I biquad. That reference
// copies the engine's call-per-sample shape with its state in memory, so it models
// the engine rather than bounding it; the fair floor computes the same samples, bit
// for bit, as a block loop with its state in registers. Counters: ns per
// voice-sample of patch, reference and floor, the patch's ratio to each
// (`ratio`, `floor_ratio`), whether the outputs agree and whether the floor equals
// the reference.
// Every loop is timed in the thread's processor time, so that the ratios hold on a
// loaded machine; the rounds interleave patch, reference and floor, and `ratio` and
// `floor_ratio` are the medians of the rounds' ratios. The breakdown times the empty
// graph and the oscillator alone. The 16-voice synth (16 held notes, MIDI-to-notes, a voice list, a poly section running saw,
// coefficients and biquad per voice, x1/16, poly-to-mono) is timed per voice-sample
// against four reference registers; its breakdown adds the section without components.
// The same synth holding 1, 4 and 64 notes is timed against floors of its own (one
// register for 1 and 4 voices, sixteen for 64; the voice list's count linked to 64).
// Where the build found the faust compiler, the 16-voice synth is also timed against the
// same work written as a FAUST program (bench/faust/synth16.dsp: band-limited table saw
// with linear interpolation, RBJ low-pass, 16 voices, 48 kHz) in every build at -O3 the
// machine supports (SSE4.1, native, vectorised), each timed every round right after the
// patch: `faust_ratio` is the median of the rounds' ratios to the round's best build;
// otherwise the program says in one line that there is none. With QM_PERF_MAP set, the
// generated code's range goes into /tmp/perf-<pid>.map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <immintrin.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "asm/WaveTableLink.h"
#ifdef QM_FAUST_SYNTH
#include "bench/faust/FaustSynth.h"
#endif
#include "tools/SynthPatch.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/CInstStreamVstOutput.h"
#include "stream/poly/CInstVoicesToPoly.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"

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
// The poly synth's voice counts: a partly filled register holds one to three voices,
// fuller ones only whole registers of four.
constexpr int kMostVoices = 64, kMostRegisters = kMostVoices / kLanes;
constexpr float kPolyGain = 1.0f / kPolyNotes;  // the host's gain input, whatever the count
int RegistersFor(int voices) { return (voices + kLanes - 1) / kLanes; }
// The lanes of a register sum that hold voices: a single register's first `voices`.
int LanesFor(int voices) { return voices < kLanes ? voices : kLanes; }

// The poly sum of a sample: the voices' lanes of the register sum, scaled by the gain.
float PolySum(__m128 sum, int lanes) {
  alignas(16) float l[4];
  _mm_store_ps(l, sum);
  float total = l[0];
  for (int k = 1; k < lanes; ++k) total += l[k];
  return total * kPolyGain;
}

// The reference's state, in one aligned block as a process keeps it.
struct alignas(16) RefState {
  __m128 ramp, x1, x2, y1, y2, b0, b1, b2, a1, a2;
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

// v limited to -limit ... limit as the oscillator limits its ramp and weight.
inline __m128 Within(__m128 v, float limit) {
  return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-limit)), _mm_set1_ps(limit));
}

// The biquad's direct form I as the primitive computes it, its state moved on.
inline __m128 Biquad(__m128 x, __m128& x1, __m128& x2, __m128& y1, __m128& y2, __m128 b0, __m128 b1, __m128 b2,
                     __m128 a1, __m128 a2) {
  const __m128 y = _mm_sub_ps(
      _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b0), _mm_mul_ps(x1, b1)), _mm_mul_ps(x2, b2)), _mm_mul_ps(y1, a1)),
      _mm_mul_ps(y2, a2));
  const __m128 tiny = _mm_set1_ps(1e-18f);
  x2 = x1;
  x1 = x;
  y2 = _mm_sub_ps(_mm_add_ps(y1, tiny), tiny);
  y1 = y;
  return y;
}

// One sample of four voices at frequencies `f`; cutoff and Q as the coefficients see them.
__attribute__((noinline)) __m128 ReferenceLanes(RefState& s, int counter, const Tables& t, bool filter, __m128 f,
                                                float cutoff, float q) {
  const __m128i wave = _mm_slli_epi32(
      _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_set1_ps(1.0f), f), _mm_set1_ps(1023.0f))),
                    _mm_set1_epi32(1023)),
      11);
  const __m128 p = s.ramp;
  __m128 next = _mm_add_ps(p, _mm_mul_ps(f, _mm_set1_ps(0.5f)));
  s.ramp = Within(_mm_sub_ps(next, _mm_cvtepi32_ps(_mm_cvttps_epi32(next))), 1.0f);
  const __m128 pos = _mm_mul_ps(p, _mm_set1_ps(2048.0f));
  const __m128i i = _mm_cvtps_epi32(pos);
  const __m128 back = Within(_mm_sub_ps(_mm_cvtepi32_ps(i), pos), 0.5f);
  const __m128i mask = _mm_set1_epi32(2047);
  const __m128 s1 = Gather(t.saw, _mm_add_epi32(_mm_and_si128(i, mask), wave));
  const __m128 s2 = Gather(t.saw, _mm_add_epi32(_mm_and_si128(_mm_add_epi32(i, _mm_set1_epi32(1)), mask), wave));
  const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s1, s2), back), s1);
  if (!filter) return x;
  if ((counter & 3) == 0) {
    __m128 c = _mm_max_ps(_mm_min_ps(_mm_set1_ps(cutoff), _mm_set1_ps(0.997f)), _mm_set1_ps(0.01f));
    const __m128i index = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(16384.0f)));
    const __m128 k = _mm_div_ps(Gather(t.sine, index), Gather(t.cosine, index));
    const __m128 k2 = _mm_mul_ps(k, k);
    const __m128 kq = _mm_div_ps(k, _mm_max_ps(_mm_set1_ps(q), _mm_set1_ps(0.000001f)));
    const __m128 onek2 = _mm_add_ps(k2, _mm_set1_ps(1.0f));
    const __m128 n = _mm_rcp_ps(_mm_add_ps(onek2, kq));
    s.a2 = _mm_mul_ps(_mm_sub_ps(onek2, kq), n);
    s.b0 = s.b2 = _mm_mul_ps(k2, n);
    s.b1 = _mm_add_ps(s.b0, s.b0);
    s.a1 = _mm_sub_ps(_mm_sub_ps(s.b1, n), n);
  }
  return Biquad(x, s.x1, s.x2, s.y1, s.y2, s.b0, s.b1, s.b2, s.a1, s.a2);
}

// The fair floor: the same arithmetic in the same order (wave chosen every sample,
// coefficients every fourth sample, the same biquad and rounding) written as a block
// loop over `Registers` registers of four voices, with every state value in a local
// the compiler keeps in registers (as far as it has registers: at 16 of them it spills
// what a hand-written loop would spill too). Its output equals the reference's bit for
// bit. Fewer than four voices take one register whose other lanes run at frequency 0,
// as the engine's voice process runs them, and only their lanes are summed.
template <int Registers>
struct FloorVoices {
  __m128 f[Registers], cutoff[Registers], q[Registers];
  __m128 ramp[Registers]{}, d1[Registers]{}, d2[Registers]{}, d3[Registers]{}, d4[Registers]{};
  __m128 b0[Registers]{}, b1[Registers]{}, b2[Registers]{}, a1[Registers]{}, a2[Registers]{};
  Tables tables;
  int counter = 0;
  int lanes = kLanes;  // the lanes of the register sum that hold voices

  // Renders `count` samples: voices summed per register (`filter` false: the saw
  // alone); `poly` scales the sum of the voices' lanes by the gain as the poly
  // reference does, otherwise each sample is lane 0 of the one register.
  __attribute__((noinline)) void Block(float* left, float* right, int count, bool filter, bool poly) {
    __m128 r[Registers], s1[Registers], s2[Registers], s3[Registers], s4[Registers], c0[Registers], c1[Registers], c2[Registers], e1[Registers],
        e2[Registers];
    for (int k = 0; k < Registers; ++k) {
      r[k] = ramp[k], s1[k] = d1[k], s2[k] = d2[k], s3[k] = d3[k], s4[k] = d4[k];
      c0[k] = b0[k], c1[k] = b1[k], c2[k] = b2[k], e1[k] = a1[k], e2[k] = a2[k];
    }
    const float* saw = tables.saw;
    const __m128i mask = _mm_set1_epi32(2047), one = _mm_set1_epi32(1);
    for (int n = 0; n < count; ++n, ++counter) {
      const bool update = filter && (counter & 3) == 0;
      __m128 sum = _mm_setzero_ps(), first = sum;
      for (int k = 0; k < Registers; ++k) {
        const __m128i wave = _mm_slli_epi32(
            _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_set1_ps(1.0f), f[k]), _mm_set1_ps(1023.0f))),
                          _mm_set1_epi32(1023)),
            11);
        const __m128 p = r[k];
        const __m128 next = _mm_add_ps(p, _mm_mul_ps(f[k], _mm_set1_ps(0.5f)));
        r[k] = Within(_mm_sub_ps(next, _mm_cvtepi32_ps(_mm_cvttps_epi32(next))), 1.0f);
        const __m128 pos = _mm_mul_ps(p, _mm_set1_ps(2048.0f));
        const __m128i i = _mm_cvtps_epi32(pos);
        const __m128 back = Within(_mm_sub_ps(_mm_cvtepi32_ps(i), pos), 0.5f);
        const __m128 x1 = Gather(saw, _mm_add_epi32(_mm_and_si128(i, mask), wave));
        const __m128 x2 = Gather(saw, _mm_add_epi32(_mm_and_si128(_mm_add_epi32(i, one), mask), wave));
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x1, x2), back), x1);
        if (!filter) {
          if (k == 0) first = x;
          sum = _mm_add_ps(sum, x);
          continue;
        }
        if (update) {
          const __m128 c = _mm_max_ps(_mm_min_ps(cutoff[k], _mm_set1_ps(0.997f)), _mm_set1_ps(0.01f));
          const __m128i index = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(16384.0f)));
          const __m128 kk = _mm_div_ps(Gather(tables.sine, index), Gather(tables.cosine, index));
          const __m128 k2 = _mm_mul_ps(kk, kk);
          const __m128 kq = _mm_div_ps(kk, _mm_max_ps(q[k], _mm_set1_ps(0.000001f)));
          const __m128 onek2 = _mm_add_ps(k2, _mm_set1_ps(1.0f));
          const __m128 nn = _mm_rcp_ps(_mm_add_ps(onek2, kq));
          e2[k] = _mm_mul_ps(_mm_sub_ps(onek2, kq), nn);
          c0[k] = c2[k] = _mm_mul_ps(k2, nn);
          c1[k] = _mm_add_ps(c0[k], c0[k]);
          e1[k] = _mm_sub_ps(_mm_sub_ps(c1[k], nn), nn);
        }
        const __m128 y = Biquad(x, s1[k], s2[k], s3[k], s4[k], c0[k], c1[k], c2[k], e1[k], e2[k]);
        if (k == 0) first = y;
        sum = _mm_add_ps(sum, y);
      }
      if (poly) {
        left[n] = right[n] = PolySum(sum, lanes);
      } else {
        left[n] = right[n] = _mm_cvtss_f32(first);
      }
    }
    for (int k = 0; k < Registers; ++k) {
      ramp[k] = r[k], d1[k] = s1[k], d2[k] = s2[k], d3[k] = s3[k], d4[k] = s4[k];
      b0[k] = c0[k], b1[k] = c1[k], b2[k] = c2[k], a1[k] = e1[k], a2[k] = e2[k];
    }
  }
};

// One sample of four voices; returns lane 0.
float ReferenceSample(RefState& s, int counter, const Tables& t, bool filter) {
  return _mm_cvtss_f32(ReferenceLanes(s, counter, t, filter, _mm_set1_ps(kFrequency), kCutoff, kQ));
}

// The frequency a voice process gives a note (as a ratio to the rate).
float NoteFrequency(int note) { return (float)(std::pow(2.0, (note - 57) / 12.0) * 440.0 / kRate); }

// The held voices in registers of four, each register one voice process's worth,
// summed and scaled by the gain. A lane without a voice runs at frequency 0.
struct PolyReference {
  explicit PolyReference(int count) : voices(count), registers(RegistersFor(count)) {
    for (int r = 0; r < registers; ++r) {
      float lane[kLanes] = {};
      for (int k = 0; k < kLanes && kLanes * r + k < voices; ++k) lane[k] = NoteFrequency(kPolyFirstNote + 4 * r + k);
      f[r] = _mm_setr_ps(lane[0], lane[1], lane[2], lane[3]);
    }
  }
  void Block(float* left, float* right) {
    for (int n = 0; n < kBlock; ++n) {
      __m128 sum = _mm_setzero_ps();
      for (int r = 0; r < registers; ++r)
        sum = _mm_add_ps(sum, ReferenceLanes(state[r], counter, tables, true, f[r], kCutoff, kQ));
      left[n] = right[n] = PolySum(sum, LanesFor(voices));
      ++counter;
    }
  }
  int voices, registers;
  RefState state[kMostRegisters]{};
  __m128 f[kMostRegisters];
  Tables tables;
  int counter = 0;
};

// The voice list's own count; more voices need its count input.
constexpr int kListVoices = 32;

struct Render {
  Render(PatchStage stage, int voices)
      : engine(BuildSynthPatch(stage, voices, voices > kListVoices ? voices : 0)) {
    for (auto& c : in) c.assign(kBlock, 0.0f);
    std::fill(in[0].begin(), in[0].end(), IsPoly(stage) ? kPolyGain : kFrequency);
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
  Reference(PatchStage stage, int voices)
      : poly(stage == PatchStage::PolySynth), voices(voices), filter(stage == PatchStage::Filtered) {}
  void Block(float* left, float* right) {
    if (poly) return voices.Block(left, right);
    for (int n = 0; n < kBlock; ++n) left[n] = right[n] = ReferenceSample(state, counter++, tables, filter);
  }
  bool poly;
  PolyReference voices;
  RefState state{};
  Tables tables;
  bool filter;
  int counter = 0;
};

// The fair floor of a stage, fed as the reference is: a block loop over as many
// registers as the voices fill.
struct Floor {
  Floor(PatchStage stage, int count)
      : poly(stage == PatchStage::PolySynth), filter(stage != PatchStage::Oscillator), registers(RegistersFor(count)) {
    mono.f[0] = _mm_set1_ps(kFrequency);
    mono.cutoff[0] = _mm_set1_ps(kCutoff);
    mono.q[0] = _mm_set1_ps(kQ);
    if (!poly) return;
    const PolyReference reference(count);
    auto fill = [&](auto& voices) {
      voices.lanes = LanesFor(count);
      for (int r = 0; r < registers; ++r) {
        voices.f[r] = reference.f[r];
        voices.cutoff[r] = _mm_set1_ps(kCutoff);
        voices.q[r] = _mm_set1_ps(kQ);
      }
    };
    fill(one), fill(four), fill(sixteen);
  }
  void Block(float* left, float* right) {
    if (!poly) return mono.Block(left, right, kBlock, filter, false);
    if (registers == 1) return one.Block(left, right, kBlock, true, true);
    if (registers == 4) return four.Block(left, right, kBlock, true, true);
    sixteen.Block(left, right, kBlock, true, true);
  }
  bool poly, filter;
  int registers;
  FloorVoices<1> mono, one;
  FloorVoices<4> four;
  FloorVoices<kMostRegisters> sixteen;
};

// The floor and the reference over the first second, bit for bit.
bool FloorAgrees(PatchStage stage, int voices) {
  Reference ref(stage, voices);
  Floor floor(stage, voices);
  std::vector<float> want(kBlock), got(kBlock), spare(kBlock);
  for (int b = 0; b < kRate / kBlock; ++b) {
    ref.Block(want.data(), spare.data());
    floor.Block(got.data(), spare.data());
    if (std::memcmp(want.data(), got.data(), sizeof(float) * kBlock) != 0) return false;
  }
  return true;
}

// The thread's processor time: on a shared machine the wall clock also counts the
// time the thread waited for a processor, which differs between the timed loops.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

template <class F>
double SecondsOf(F&& f) {
  const double start = ThreadSeconds();
  f();
  return ThreadSeconds() - start;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Lane 0 of patch and reference over the first second, within the approximate
// reciprocal's tolerance.
bool OutputsAgree(PatchStage stage, int voices) {
  Render patch(stage, voices);
  Reference ref(stage, voices);
  // The voices' filters start from what the bridges held before the host's first
  // sample; that start is left out of the comparison.
  const int settle = IsPoly(stage) ? 64 : 0;
  std::vector<float> left(kBlock), right(kBlock);
  for (int b = 0; b < kRate / kBlock; ++b) {
    patch.Block();
    ref.Block(left.data(), right.data());
    for (int n = 0; n < kBlock; ++n) {
      if (b == 0 && n < settle) continue;
      const float want = left[(size_t)n];
      if (std::fabs(patch.out[0][(size_t)n] - want) > 1.5e-3f * std::max(1.0f, std::fabs(want)) ||
          patch.out[1][(size_t)n] != patch.out[0][(size_t)n])
        return false;
    }
  }
  return true;
}

// Each code range goes into the map; with QM_CODE_DUMP set, its bytes also go to
// /tmp/<name>-<pid>.bin for a disassembler.
void MapCode(FILE* map, const CExecutableBuffer& code, const char* name) {
  if (!code.Data() || !code.Size()) return;
  std::fprintf(map, "%lx %zx %s\n", (unsigned long)(uintptr_t)code.Data(), code.Size(), name);
  if (!std::getenv("QM_CODE_DUMP")) return;
  char path[96];
  std::snprintf(path, sizeof path, "/tmp/%s-%d.bin", name, (int)getpid());
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(code.Data(), 1, code.Size(), f);
    std::fclose(f);
  }
}

void WritePerfMap(CSynth& engine) {
  if (!std::getenv("QM_PERF_MAP")) return;
  auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput());
  if (!output) return;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/perf-%d.map", (int)getpid());
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  MapCode(f, output->GetMainBuffer(), "quillmere_sound_process");
  std::vector<CInst*> sections;
  engine.GetRootModule()->GetContents()->FindComponentsByType(sections, kPolySectionTypeId, 16);
  for (CInst* c : sections)
    if (auto* section = dynamic_cast<CInstVoicesToPoly*>(c)) MapCode(f, section->GetMainBuffer(), "quillmere_voice_process");
  std::fclose(f);
}

// The FAUST program's builds, when the build found the faust compiler: each timed every
// round right after the patch, the round's ratio taken to the round's best build.
struct FaustRounds {
#ifdef QM_FAUST_SYNTH
  FaustRounds() {
    for (int b = 0; FaustBuildName(b); ++b) builds.push_back(MakeFaustSynth(b));
    seconds.assign(builds.size(), 0.0);
  }
  // Times every build once; false without any.
  bool Round(double patchRound, float* left, float* right) {
    double best = 0;
    for (size_t k = 0; k < builds.size(); ++k) {
      const double t = SecondsOf([&] {
        for (int b = 0; b < kBlocks; ++b) builds[k]->Block(left, right, kBlock);
        benchmark::ClobberMemory();
      });
      seconds[k] += t;
      if (t > 0 && (best == 0 || t < best)) best = t;
      float peak = 0;
      for (int n = 0; n < kBlock; ++n) peak = std::max(peak, std::fabs(left[n]));
      sounds = sounds && peak > 0.01f && peak < 2.0f;
    }
    if (best > 0) ratios.push_back(patchRound / best);
    return !builds.empty();
  }
  void Report(benchmark::State& state, double voiceSamples) {
    double best = 0;
    for (size_t k = 0; k < builds.size(); ++k) {
      std::string name = FaustBuildName((int)k);
      name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
      state.counters["faust_" + name + "_ns_per_voice_sample"] = voiceSamples > 0 ? seconds[k] / voiceSamples * 1e9 : 0;
      if (seconds[k] > 0 && (best == 0 || seconds[k] < best)) best = seconds[k];
    }
    state.counters["faust_best_ns_per_voice_sample"] = voiceSamples > 0 ? best / voiceSamples * 1e9 : 0;
    state.counters["faust_ratio"] = Median(ratios);
    state.counters["faust_sounds"] = sounds && !ratios.empty() ? 1 : 0;
  }
  std::vector<std::unique_ptr<CFaustSynth>> builds;
  std::vector<double> seconds, ratios;
  bool sounds = true;
#else
  bool Round(double, float*, float*) { return false; }
  void Report(benchmark::State&, double) {}
#endif
};

void RenderPatch(benchmark::State& state, PatchStage stage, bool withReference, int voices = kPolyNotes) {
  Render patch(stage, voices);
  WritePerfMap(*patch.engine);
  Reference ref(stage, voices);
  Floor floor(stage, voices);
  // The FAUST program is written for the 16-voice synth.
  std::unique_ptr<FaustRounds> faust;
  if (stage == PatchStage::PolySynth && voices == kPolyNotes) faust = std::make_unique<FaustRounds>();
  std::vector<float> left(kBlock), right(kBlock);
  double render = 0, reference = 0, floorSeconds = 0;
  std::vector<double> refRatios, floorRatios;  // per round: the patch over each
  bool faustTimed = false;
  int64_t runs = 0;
  for (auto _ : state) {
    const double patchRound = SecondsOf([&] {
      for (int b = 0; b < kBlocks; ++b) patch.Block();
    });
    render += patchRound;
    state.PauseTiming();
    if (withReference) {
      const double refRound = SecondsOf([&] {
        for (int b = 0; b < kBlocks; ++b) ref.Block(left.data(), right.data());
        benchmark::ClobberMemory();
      });
      const double floorRound = SecondsOf([&] {
        for (int b = 0; b < kBlocks; ++b) floor.Block(left.data(), right.data());
        benchmark::ClobberMemory();
      });
      reference += refRound, floorSeconds += floorRound;
      refRatios.push_back(refRound > 0 ? patchRound / refRound : 0);
      floorRatios.push_back(floorRound > 0 ? patchRound / floorRound : 0);
    }
    if (faust) faustTimed = faust->Round(patchRound, left.data(), right.data());
    state.ResumeTiming();
    ++runs;
  }
  const double voiceSamples = (double)runs * kBlocks * kBlock * (IsPoly(stage) ? voices : kLanes);
  state.counters["ns_per_voice_sample"] = voiceSamples > 0 ? render / voiceSamples * 1e9 : 0;
  if (withReference) {
    state.counters["ref_ns_per_voice_sample"] = voiceSamples > 0 ? reference / voiceSamples * 1e9 : 0;
    state.counters["ratio"] = Median(refRatios);
    state.counters["outputs_agree"] = OutputsAgree(stage, voices) ? 1 : 0;
    state.counters["floor_ns_per_voice_sample"] = voiceSamples > 0 ? floorSeconds / voiceSamples * 1e9 : 0;
    state.counters["floor_ratio"] = Median(floorRatios);
    state.counters["floor_agrees"] = FloorAgrees(stage, voices) ? 1 : 0;
  }
  if (faust && faustTimed) faust->Report(state, voiceSamples);
}

void BM_EmptyGraph(benchmark::State& state) { RenderPatch(state, PatchStage::Empty, false); }
void BM_SawAlone(benchmark::State& state) { RenderPatch(state, PatchStage::Oscillator, true); }
void BM_SawThroughLowPass(benchmark::State& state) { RenderPatch(state, PatchStage::Filtered, true); }
void BM_SectionWithoutComponents(benchmark::State& state) { RenderPatch(state, PatchStage::PolySection, false); }
void BM_SixteenVoiceSynth(benchmark::State& state) { RenderPatch(state, PatchStage::PolySynth, true); }
// The same synth holding 1, 4 and 64 notes (64: the voice list's count linked to 64),
// each against its own floor; the FAUST program is written for 16 voices only.
void BM_PolySynthVoices(benchmark::State& state) {
  RenderPatch(state, PatchStage::PolySynth, true, (int)state.range(0));
}

BENCHMARK(BM_EmptyGraph)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SawAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SawThroughLowPass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SectionWithoutComponents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SixteenVoiceSynth)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_PolySynthVoices)->Unit(benchmark::kMillisecond)->Iterations(15)->Arg(1)->Arg(4)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
#ifndef QM_FAUST_SYNTH
  // The compiled-DSP comparison needs the faust compiler at build time; this build
  // had none.
  std::printf("faust not installed: no comparison with a compiled FAUST program\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
