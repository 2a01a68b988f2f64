// The benchmark's FAUST program (faust/synth16.dsp), compiled by the faust compiler
// when the build finds one: sixteen voices of the synth patch's work at 48 kHz, in each
// build the machine supports (see bench/CMakeLists.txt).
#pragma once
#include <memory>

namespace qm::bench {

class CFaustSynth {
 public:
  virtual ~CFaustSynth() = default;
  // `count` samples into both outputs.
  virtual void Block(float* left, float* right, int count) = 0;
};

// The builds by name ("SSE4.1", "native", "vectorised"); null past the last. The
// engine's wave tables must be installed first: the program copies its saw.
const char* FaustBuildName(int build);
std::unique_ptr<CFaustSynth> MakeFaustSynth(int build);

}  // namespace qm::bench
