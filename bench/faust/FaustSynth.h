// The benchmark's FAUST program (faust/synth16.dsp), compiled by the faust compiler
// when the build finds one: sixteen voices of the synth patch's work at 48 kHz.
#pragma once
#include <memory>

namespace qm::bench {

class CFaustSynth {
 public:
  // The engine's wave tables must be installed first: the program copies its saw.
  CFaustSynth();
  ~CFaustSynth();
  // `count` samples into both outputs.
  void Block(float* left, float* right, int count);

 private:
  struct Program;
  std::unique_ptr<Program> m_program;
};

}  // namespace qm::bench
