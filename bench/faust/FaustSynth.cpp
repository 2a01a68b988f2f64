// One build of the benchmark's FAUST program. Compiled once per build with
// QM_FAUST_CLASS naming the class the faust compiler wrote (each build's own, so that
// builds with other code generation flags never share an inline function) and
// QM_FAUST_MAKE naming this build's maker.
#include "bench/faust/FaustSynth.h"

#include "bench/faust/FaustSupport.h"

#define QM_STRING2(x) #x
#define QM_STRING(x) QM_STRING2(x)
// Written by the faust compiler from synth16.dsp at build time.
#include QM_STRING(QM_FAUST_CLASS.h)

namespace qm::bench {

namespace {

class CBuild final : public CFaustSynth {
 public:
  CBuild() { m_dsp.init(48000); }
  void Block(float* left, float* right, int count) override {
    float* outputs[] = {left, right};
    m_dsp.compute(count, nullptr, outputs);
  }

 private:
  QM_FAUST_CLASS m_dsp;
};

}  // namespace

std::unique_ptr<CFaustSynth> QM_FAUST_MAKE() { return std::make_unique<CBuild>(); }

}  // namespace qm::bench
