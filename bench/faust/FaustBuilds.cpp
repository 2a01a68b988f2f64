// The FAUST program's builds that this build made, and the engine's saw table they read.
#include "asm/WaveTableLink.h"
#include "bench/faust/FaustSupport.h"
#include "bench/faust/FaustSynth.h"

// The table is looked up again for each value and the index is used as given, so the caller must
// keep it inside the table.
float QmSawTableValue(int index) { return static_cast<const float*>(GetWaveTableAddress("sawtooth"))[index]; }

namespace qm::bench {

std::unique_ptr<CFaustSynth> MakeFaustSse41();
std::unique_ptr<CFaustSynth> MakeFaustNative();
std::unique_ptr<CFaustSynth> MakeFaustVectorised();

namespace {

struct Build {
  const char* name;
  std::unique_ptr<CFaustSynth> (*make)();
};

// The last two makers are named only under QM_FAUST_NATIVE, so a program without them still links.
const Build kBuilds[] = {
    {"SSE4.1", MakeFaustSse41},
#ifdef QM_FAUST_NATIVE
    {"native", MakeFaustNative},
    {"vectorised", MakeFaustVectorised},
#endif
};

}  // namespace

// With SSE4.1 alone, build 0 has a name and build 1 gives null.
const char* FaustBuildName(int build) {
  return build >= 0 && build < (int)std::size(kBuilds) ? kBuilds[build].name : nullptr;
}

std::unique_ptr<CFaustSynth> MakeFaustSynth(int build) {
  return build >= 0 && build < (int)std::size(kBuilds) ? kBuilds[build].make() : nullptr;
}

}  // namespace qm::bench
