// The order of the optimiser's passes over one joined code: decoding
// (detail/OptimiserDecode.cpp), then the per-sample code's two walks with their
// rewrites (detail/COptimiser.h), then for a sound process the code's own sample loop,
// which takes its shape and its plan first (detail/CLoopPlan.h) and is walked the
// same way. Each result is kept for the process (detail/OptimiserResults.cpp).
#include "asm/SoundCodeOptimiser.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "asm/CCompiledCode.h"
#include "asm/detail/COptimiser.h"
#include "asm/detail/OptimiserFrame.h"
#include "asm/detail/OptimiserResults.h"
#include "base/RunMode.h"
#include "platform/sync.h"

namespace {

using namespace qm::assembler::optimiser;

std::atomic<bool> g_optimiserOn{true};
std::atomic<int> g_optimiseRuns{0}, g_optimiseRunsHeld{0};

// QM_SOUND_OPTIMISER_SKIP lists rewrites to leave out (for measuring each one):
// "prologue", "gathers", "forwarding", "lanes", "input", "loop", "wave", "carry",
// "routes", "channels", "pair", "defer", "swaps", "across", "joins", "stored",
// "shared", "held", "header", "frame", "calls", "broadcast", "direct", "index", "counter",
// "saves", "blocks", "shuffles".
const char* SkipList() { return std::getenv("QM_SOUND_OPTIMISER_SKIP"); }

Options ReadOptions() {
  Options o;
  if (const char* skip = SkipList()) {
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
    o.swaps = kept("swaps");
    o.across = kept("across");
    o.joins = kept("joins");
    o.storedIndex = kept("stored");
    o.sharedLanes = kept("shared");
    o.held = kept("held");
    o.headerWave = kept("header");
    o.frame = kept("frame");
    o.calls = kept("calls");
    o.broadcast = kept("broadcast");
    o.direct = kept("direct");
    o.index = kept("index");
    o.counter = kept("counter");
    o.saves = kept("saves");
    o.blocks = kept("blocks");
    o.shuffles = kept("shuffles");
  }
  return o;
}

// The passes, for one code of the kind.
std::shared_ptr<const CKeptResult> Optimise(const BYTE* code, int size, int kind, bool withLoop,
                                            const CHostInputLayout* input) {
  g_optimiseRuns.fetch_add(1, std::memory_order_relaxed);
  if (qm::locks::IsRankHeld(ELockRank::kEngine)) g_optimiseRunsHeld.fetch_add(1, std::memory_order_relaxed);
  auto result = std::make_shared<CKeptResult>();
  std::vector<Instruction> list;
  if (!Decode(code, size, list)) return result;
  Options options = ReadOptions();
  if (options.swaps) FoldBlockSwaps(code, size, list);
  if (kind != kSoundCodeVoices) options.prologue = false;
  if (options.prologue && options.frame) FoldVoiceFrame(code, size, list);
  options.voiceWave = kind == kSoundCodeVoices && options.wave;
  options.held = kind == kSoundCodeVoices && options.held;
  if (kind != kSoundCodeVoices) options.counter = options.blocks = false;
  COptimiser optimiser(code, size, list, options);
  if (!optimiser.Valid()) return result;
  optimiser.Walk(false);
  optimiser.Walk(true);
  if (!optimiser.Relocate()) return result;
  result->optimised = true;
  result->code = std::move(optimiser.Output());
  if (!withLoop || kind != kSoundCodeProcess || !options.loop) return result;
  // The sample loop follows the per-sample code, which stays for every other entry.
  COptimiser loop(code, size, list, options, input);
  if (!loop.PrepareLoop()) return result;
  loop.Walk(false);
  loop.Walk(true);
  if (!loop.Relocate()) return result;
  result->loopEntry = (int)result->code.size();
  result->code.insert(result->code.end(), loop.Output().begin(), loop.Output().end());
  return result;
}

void AppendInt(std::vector<BYTE>& to, int32_t v) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&v);
  to.insert(to.end(), b, b + sizeof v);
}

// What besides the bytes decides what a build makes of them.
std::vector<BYTE> DescribeBuild(int kind, bool loop, const CHostInputLayout* input, size_t codeBytes) {
  std::vector<BYTE> d;
  d.reserve(codeBytes + 64);
  const char* skip = SkipList();
  const std::string_view skips = skip && kind != kSoundCodeAsIs ? skip : "";
  AppendInt(d, kind);
  AppendInt(d, loop ? 1 : 0);
  AppendInt(d, input ? (int32_t)input->offsets.size() : -1);
  if (input)
    for (const int32_t offset : input->offsets) AppendInt(d, offset);
  AppendInt(d, (int32_t)skips.size());
  d.insert(d.end(), skips.begin(), skips.end());
  return d;
}

}  // namespace

std::vector<BYTE> DescribeSoundCode(const BYTE* code, int size, int kind, bool loop, const CHostInputLayout* input) {
  size = code ? std::max(size, 0) : 0;
  std::vector<BYTE> d = DescribeBuild(kind, loop, input, (size_t)size);
  if (size > 0) d.insert(d.end(), code, code + size);
  return d;
}

namespace {

// The result for the code from the kept ones, or (unless `keptOnly`) made and kept:
// -1 none (kept only), 0 the code stays as it is, 1 `out` holds the result.
int FindOrMake(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry,
               const CHostInputLayout* input, const std::vector<int>* addresses, bool keptOnly) {
  if (loopEntry) *loopEntry = -1;
  if (!code || size <= 0 || kBuildTarget != kTargetX64 || kind == kSoundCodeAsIs) return 0;
  const bool withLoop = loopEntry != nullptr;
  const std::shared_ptr<const CKeptResult> result = FindOrOptimise(
      code, size, DescribeBuild(kind, withLoop, input, 0), addresses,
      [&](const BYTE* bytes, int n) -> std::shared_ptr<const CKeptResult> {
        if (keptOnly) return nullptr;
        return Optimise(bytes, n, kind, withLoop, input);
      });
  if (!result) return -1;
  if (!result->optimised) return 0;
  out = result->code;
  if (loopEntry) *loopEntry = result->loopEntry;
  return 1;
}

}  // namespace

bool OptimiseSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry,
                       const CHostInputLayout* input, const std::vector<int>* addresses) {
  return FindOrMake(code, size, kind, out, loopEntry, input, addresses, false) == 1;
}

int FindKeptSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry,
                      const CHostInputLayout* input, const std::vector<int>* addresses) {
  return FindOrMake(code, size, kind, out, loopEntry, input, addresses, true);
}

int GetSoundCodeOptimiseCount(bool underEngineMutex) {
  return (underEngineMutex ? g_optimiseRunsHeld : g_optimiseRuns).load(std::memory_order_relaxed);
}
int GetSoundCodeShareCount() { return GetSharedResultCount(); }
void ForgetKeptSoundCode() { ForgetKeptResults(); }

bool IsSoundCodeOptimiserOn() {
  if (GetRunMode() == RUNMODE_AUTHORING || !g_optimiserOn.load(std::memory_order_relaxed)) return false;
  const char* env = std::getenv("QM_SOUND_OPTIMISER");
  return !(env && (std::strcmp(env, "0") == 0 || std::strcmp(env, "off") == 0));
}

void SetSoundCodeOptimiser(bool on) { g_optimiserOn.store(on, std::memory_order_relaxed); }
