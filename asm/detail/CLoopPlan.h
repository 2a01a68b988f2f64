// What the sound code optimiser's sample loop keeps through a run (see COptimiser),
// found in the loop's body before its walks: the walks, the loop's head and its tail
// read it. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "asm/SoundCodeOptimiser.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/CVoicesCalls.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CLoopPlan {
 public:
  // `options` loses the rewrites that a body calling a poly section's code cannot take.
  CLoopPlan(const CJoinedCode& joined, Options& options);

  // The plan for the code's body, of the loop's shape; `layout` gives the host input's
  // channels' slots where the engine knows them. Without a plan (a body that calls out,
  // changes rbp or the float mode, or stores where the optimiser cannot tell), the loop
  // keeps nothing through a run.
  void Make(const CHostInputLayout* layout);

  // The host input's sample steps in the body.
  const std::vector<size_t>& HostSteps() const { return m_hostSteps; }
  // The host input's index in r15 for the whole run (one step only).
  bool IndexInRegister() const { return m_indexInRegister; }
  // The host input's channels at the slots the engine gave (see CHostInputLayout): the
  // loop's frame then holds the block's end at [rsp+4] and the channels' buffers from
  // [rsp+8] (then the routes' targets).
  bool FixedInput() const { return m_fixedInput; }
  const std::vector<int32_t>& FixedOffsets() const { return m_fixedOffsets; }
  // By channel: stored per sample only while the routes may read it (see
  // FindUnreadChannels).
  const std::vector<bool>& Deferred() const { return m_deferred; }
  // The host input's index, with the channels' slots known, goes back to its cell once,
  // at the run's end (see FindIndexReaders).
  bool IndexAtTheEnd() const { return m_indexAtTheEnd; }

  // The loop's frame in bytes, and where in it one or two routes' targets go (the run's
  // first index follows them).
  int Frame() const { return m_frame; }
  int Targets() const { return m_targets; }

  // The wave choice that keeps its cache in xmm14 and xmm15 (`at` SIZE_MAX: none).
  const WaveChoice& Wave() const { return m_wave; }
  // State carried in registers through the run: slot, register counted from xmm8.
  const std::vector<std::pair<int32_t, int>>& Carried() const { return m_carried; }
  // The register (counted from xmm8) that carries the slot through the run, or -1.
  int CarriedRegister(int32_t slot) const;
  // Slots that no host input channel may reach (the loop's head checks them).
  const std::vector<int32_t>& Guarded() const { return m_guarded; }

  // The body's stores at fixed addresses (a mono-to-poly bridge's value for its voices):
  // instruction, address; and by instruction, whether it is such a store, which the
  // loop's head checks so that the values registers keep stay standing across it.
  const std::vector<std::pair<size_t, uint64_t>>& AbsoluteStores() const { return m_absoluteStores; }
  const std::vector<bool>& KeepsAcross() const { return m_keepsAcross; }

  // The slot the body stores last (the output's), or kNothing.
  int32_t OutSlot() const { return m_outSlot; }

  // The body's calls of poly sections.
  const CVoicesCalls& Calls() const { return m_calls; }

 private:
  // What the loop's body stores at slots: each store's slot, width and instruction,
  // and the host input steps, whose channel stores the loop's head checks. False when
  // the body calls out, changes rbp or the float mode, or stores where the optimiser
  // cannot tell.
  struct BodyStores {
    struct Store {
      int32_t slot;
      int width;
      size_t at;
    };
    std::vector<Store> stores;
    std::vector<size_t> steps;
    bool callsVoices = false;  // the body calls a poly section's code (see MatchVoicesCall)
  };
  bool ScanBody(BodyStores& body);

  // The first wave choice of the loop's body gets the cache (xmm14 and xmm15) when no
  // store of the body reaches the constants it reads.
  void FindWaveChoice(const BodyStores& body);

  // State that a sample reads before it stores it, for the next sample to read, stays
  // in a register of its own through the whole run (xmm13 down, as many as leave five
  // for the kept values): loaded once at the run's start, copied at each store. Only
  // slots that the body stores whole with one 16-byte store and nothing else reaches.
  void FindCarried(const BodyStores& body);

  // Whether the slot store at `store` writes what a plain load put into its register
  // (as far back as the straight code shows).
  bool StoresALoadedValue(size_t store) const;

  // The host input's channels whose slots nothing in the body reads: no instruction
  // reads within 16 bytes of them, and the body reads memory nowhere but at [rbp+d] and
  // in the built-in tables. Outside the body, the routes may read a slot each sample
  // (unless they all take the output's register: the run's byte at [rsp] is then not
  // 0) and the engine reads the block between runs, under the engine mutex; so each
  // sample stores such a channel only while the routes may read it, and the run's end
  // stores what its last step would have left.
  void FindUnreadChannels();

  // The host input's index lives in r15 for the run (see COptimiser::HostStep); with
  // the channels' slots known it goes back to its cell once, at the run's end, instead
  // of after every step, where nothing in the body but the step names the cell (the
  // voices' code never reaches the host input's state, see MatchVoicesCall) and nothing
  // else runs while the run holds the engine mutex. A declined run has changed nothing.
  void FindIndexReaders();

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  Options& m_options;
  std::vector<size_t> m_hostSteps;
  bool m_indexInRegister = false;
  bool m_fixedInput = false;
  std::vector<int32_t> m_fixedOffsets;
  std::vector<bool> m_deferred;
  bool m_indexAtTheEnd = false;
  int m_frame = 32;
  int m_targets = 8;
  WaveChoice m_wave;
  std::vector<std::pair<int32_t, int>> m_carried;
  std::vector<int32_t> m_guarded;
  std::vector<std::pair<size_t, uint64_t>> m_absoluteStores;
  std::vector<bool> m_keepsAcross;
  int32_t m_outSlot = kNothing;
  CVoicesCalls m_calls;
};

}  // namespace qm::assembler::optimiser
