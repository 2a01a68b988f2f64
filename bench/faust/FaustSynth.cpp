#include "bench/faust/FaustSynth.h"

#include "bench/faust/FaustSupport.h"
#include "asm/WaveTableLink.h"

// Written by the faust compiler from synth16.dsp at build time.
#include "FaustSynth16.h"

float QmSawTableValue(int index) { return static_cast<const float*>(GetWaveTableAddress("sawtooth"))[index]; }

namespace qm::bench {

struct CFaustSynth::Program {
  FaustSynth16 dsp;
};

CFaustSynth::CFaustSynth() : m_program(std::make_unique<Program>()) { m_program->dsp.init(48000); }

CFaustSynth::~CFaustSynth() = default;

void CFaustSynth::Block(float* left, float* right, int count) {
  float* outputs[] = {left, right};
  m_program->dsp.compute(count, nullptr, outputs);
}

}  // namespace qm::bench
