// The walks of the sound code optimiser over one joined code: the copy with its
// rewrites, for the per-sample code or for the code's own sample loop, whose head and
// tail CLoopEnds writes. The walks read the code through CJoinedCode and write it
// through CCodeWriter; the rewrite families with state of their own are classes of
// their own (CGathers, CInstructionPairs, CHostInputSteps, CVoiceWave, CHeldUpdate,
// CVoicesCalls), and what the sample loop keeps through a run is found by CLoopPlan.
// The order of the passes is in SoundCodeOptimiser.cpp. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/SoundCodeOptimiser.h"
#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CGathers.h"
#include "asm/detail/CHeldUpdate.h"
#include "asm/detail/CHostInputSteps.h"
#include "asm/detail/CInstructionPairs.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/CLoopEnds.h"
#include "asm/detail/CLoopPlan.h"
#include "asm/detail/CVoiceWave.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class COptimiser {
 public:
  COptimiser(const BYTE* code, int size, const std::vector<Instruction>& list, const Options& options,
             const CHostInputLayout* input = nullptr);

  bool Valid() const { return m_joined.Valid(); }

  // One walk over the code. The first finds which stores are read again while kept
  // (with room for every value); the second keeps only those, in the real registers,
  // and writes the code.
  void Walk(bool emit);

  // What the registers hold at a forward branch target: what every branch there and
  // the way falling through agree on.
  static void JoinAt(int at, bool fallsThrough, std::map<int, Kept>& pending, Kept& kept);

  // Makes the walks write the code's own sample loop instead of its per-sample
  // function; false when the code is not of the shape the loop takes.
  bool PrepareLoop();

  bool Relocate() { return m_out.Relocate(m_joined); }

  std::vector<BYTE>& Output() { return m_out.bytes; }

 private:
  void FindSaves(size_t& prologue, size_t& epilogue) const;

  // At instruction i of a walk: where it begins in the new code, what the registers
  // hold there (a label joins what the branches there keep), and the held update's
  // test where its block starts.
  void Arrive(size_t i, Kept& kept, std::map<int, Kept>& pending, bool& fallsThrough);
  // The new code for instruction i, or for the rewrite that starts there; how many
  // instructions of the joined code it stands for.
  size_t Rewrite(size_t i, Kept& kept, std::map<int, Kept>& pending, bool& fallsThrough);

  void Step(const Instruction& ins, Kept& kept, std::map<int, Kept>& pending, int i, bool& fallsThrough);

  void MarkUseful(int creator);

  // At a forward branch target that the code also falls through to: a value that the
  // branches there keep and the way falling through does not, and that the code reads
  // before anything can change it, is loaded on the way falling through into the
  // register the branches keep it in, so that the read after the label takes it from
  // there on every way (the way falling through loads it once either way).
  void LoadForJoin(int at, const std::map<int, Kept>& pending, Kept& kept);
  // Whether the straight code from `from` reads the slot before any store, branch or
  // label can change it or what the registers hold.
  bool ReadBeforeChanged(size_t from, int32_t slot) const;

  // ---- what a sample of the loop pays around the work (the poly sections' calls in
  // CVoicesCalls) ----

  // movaps xmm,[rbp+slot] served from the register that the host input's step filled
  // with one float in all four lanes, then shufps xmm,xmm,0: the shuffle gives the same
  // bits and goes.
  bool BroadcastShuffle(const Kept& kept, size_t i) const;

  // A value that a register keeps, copied to xmm0-xmm7 only for a store at a checked
  // fixed address (a mono-to-poly bridge: movaps xmm,[rbp+slot]; its shuffle, when it
  // goes; mov rax,address; movaps [rax],xmm): the store takes the kept register, where
  // nothing reads the low register before it is written whole again. The number of
  // instructions it stands for, or 0.
  size_t StoreFromKept(const Kept& kept, size_t i);
  // Whether every way on from `from`, round the loop's body, writes xmm`reg` whole (or
  // zeroes it) before anything reads it, with no branch or call on the way.
  bool XmmDeadAfter(size_t from, int reg) const;

  const CJoinedCode m_joined;
  // The joined code's bytes and instructions, which every rewrite reads (m_joined's).
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  Options m_options;
  CInstructionPairs m_pairs;
  bool m_emit = false;
  size_t m_skipPrologue = SIZE_MAX, m_skipEpilogue = SIZE_MAX;  // the saves that go (see FindSaves)
  std::vector<bool> m_useful;
  CCodeWriter m_out;
  // The sample loop: whether the walks write it, where its samples start, the jumps
  // that decline a run, the wave cache and the host input steps its head checks.
  bool m_loop = false;
  CVoiceWave m_voiceWave;  // the poly voice code's wave choice that keeps its cache
  CHeldUpdate m_held;
  // The host input's channels at the slots the engine gave (see CHostInputLayout); the
  // skip of a used-up block goes out of line and comes back reloading the channels'
  // registers.
  const CHostInputLayout* m_layout = nullptr;
  CLoopPlan m_plan;  // what the sample loop keeps through a run
  CLoopEnds m_ends;  // the sample loop's head and tail
  CLoopExits m_exits;  // what a walk of the loop's body leaves for the tail
  CHostInputSteps m_hostInput;
  CGathers m_gathers;  // the built-in table reads
};

}  // namespace qm::assembler::optimiser
