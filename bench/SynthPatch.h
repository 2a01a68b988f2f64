// The synth patch of the render benchmarks, built in memory from the engine's own
// components by type id: host input channels carry frequency, cutoff and Q; a saw
// oscillator feeds the low-pass biquad whose coefficients are computed from them;
// the filter drives both channels of the host output.
#pragma once
#include <memory>

#include "engine/root/CSynth.h"

namespace qm::bench {

enum class PatchStage {
  Empty,       // the host output alone
  Oscillator,  // saw oscillator to the output
  Filtered,    // saw oscillator, coefficients and biquad to the output
};

constexpr int kInputChannels = 3;  // frequency, cutoff, Q
constexpr int kOutputChannels = 2;

// Installs the catalogue and the built-in tables once per process.
void PrepareProcess();
// A plug-in engine holding the patch up to `stage`, its sound built.
std::unique_ptr<CSynth> BuildSynthPatch(PatchStage stage);

}  // namespace qm::bench
