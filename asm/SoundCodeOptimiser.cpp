// The order of the optimiser's passes over one joined code: decoding
// (detail/OptimiserDecode.cpp), then the per-sample code's two walks with their
// rewrites (detail/OptimiserWalk.cpp, detail/OptimiserRewrites.cpp), then for a sound
// process the code's own sample loop, which takes its shape first and is walked the
// same way (detail/OptimiserLoop.cpp, detail/OptimiserLoopTail.cpp).
#include "asm/SoundCodeOptimiser.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "asm/CCompiledCode.h"
#include "asm/detail/COptimiser.h"
#include "base/RunMode.h"

namespace {

using namespace qm::assembler::optimiser;

std::atomic<bool> g_optimiserOn{true};

Options ReadOptions() {
  // QM_SOUND_OPTIMISER_SKIP lists rewrites to leave out (for measuring each one):
  // "prologue", "gathers", "forwarding", "lanes", "input", "loop", "wave", "carry",
  // "routes", "channels", "pair", "defer".
  Options o;
  if (const char* skip = std::getenv("QM_SOUND_OPTIMISER_SKIP")) {
    const std::string s(skip);
    auto kept = [&](const char* name) { return s.find(name) == std::string::npos; };
    o.prologue = kept("prologue");
    o.gathers = kept("gathers");
    o.forwarding = kept("forwarding");
    o.laneIndices = kept("lanes");
    o.hostInput = kept("input");
    o.loop = kept("loop");
    o.wave = kept("wave");
    o.carry = kept("carry");
    o.routes = kept("routes");
    o.channels = kept("channels");
    o.pair = kept("pair");
    o.defer = kept("defer");
  }
  return o;
}

}  // namespace

bool OptimiseSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry,
                       const CHostInputLayout* input) {
  if (!code || size <= 0 || kBuildTarget != kTargetX64 || kind == kSoundCodeAsIs) return false;
  std::vector<Instruction> list;
  if (!Decode(code, size, list)) return false;
  Options options = ReadOptions();
  if (kind != kSoundCodeVoices) options.prologue = false;
  COptimiser optimiser(code, size, list, options);
  if (!optimiser.Valid()) return false;
  optimiser.Walk(false);
  optimiser.Walk(true);
  if (!optimiser.Relocate()) return false;
  out = std::move(optimiser.Output());
  if (loopEntry) *loopEntry = -1;
  if (!loopEntry || kind != kSoundCodeProcess || !options.loop) return true;
  // The sample loop follows the per-sample code, which stays for every other entry.
  COptimiser loop(code, size, list, options, input);
  if (!loop.PrepareLoop()) return true;
  loop.Walk(false);
  loop.Walk(true);
  if (!loop.Relocate()) return true;
  *loopEntry = (int)out.size();
  out.insert(out.end(), loop.Output().begin(), loop.Output().end());
  return true;
}

bool IsSoundCodeOptimiserOn() {
  if (GetRunMode() == RUNMODE_AUTHORING || !g_optimiserOn.load(std::memory_order_relaxed)) return false;
  const char* env = std::getenv("QM_SOUND_OPTIMISER");
  return !(env && (std::strcmp(env, "0") == 0 || std::strcmp(env, "off") == 0));
}

void SetSoundCodeOptimiser(bool on) { g_optimiserOn.store(on, std::memory_order_relaxed); }
