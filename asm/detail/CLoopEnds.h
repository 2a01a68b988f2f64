// The sound code optimiser's sample loop around its body (see COptimiser): the head,
// entered once per run, with its checks of the run, and the tail after each sample,
// with what goes out of line. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/CLoopPlan.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

// What a walk of the loop's body leaves for the tail to place out of line.
struct CLoopExits {
  int outRegister = -1;              // what holds the output's slot at the body's end (from xmm8)
  int waveMiss = -1, waveBack = -1;  // the wave cache's jump to its refill, and where it comes back
  int inputSkip = -1, inputBack = -1;  // a used-up block's jump past the host input, and back
  std::vector<std::pair<int, int32_t>> inputReloads;  // register counted from xmm8, slot
};

class CLoopEnds {
 public:
  CLoopEnds(const CJoinedCode& joined, const CLoopPlan& plan, const Options& options);

  // Entered from the run's entry routine with the run in r12 and counter, index and
  // samples left in r13-r15 (see CGeneratedRun): the data block into rbp once, the
  // wave cache's guards and start, then per sample the counter into ecx and the block
  // into rdx as the per-sample entry has them. From the second sample on, xmm0-xmm7
  // and the general registers the code names reach each sample as the entry routine's
  // loop would leave them (the tail moves the routes as it does).
  void WriteHead(CCodeWriter& out);
  // Where each sample starts (after WriteHead).
  int Top() const { return m_loopTop; }

  // In place of the body's wave choice that keeps its cache (CLoopPlan::Wave): the wave
  // from the cache while the frequency's bits are those it was worked out from; the
  // tail refills the cache out of line. xmm4 and the flags, which the comparison
  // changes, are not read before they are written again; r8 is the rewrites' scratch.
  void WriteWaveTest(CCodeWriter& out, CLoopExits& exits) const;

  // After each sample the routes, as the entry routine moves them, then the next
  // sample; at the end 0 in eax. A declined run returns 1 before any sample. Out of
  // line after them: the routes of a run that does not take one or two of them from
  // the output's register, the used-up block's skip and the wave cache's refill.
  void WriteTail(CCodeWriter& out, const CLoopExits& exits) const;

 private:
  // The body's stores at fixed addresses (a mono-to-poly bridge's value for its voices)
  // keep the values that registers hold for the data block only when they reach none
  // of the slots the body names: the loop's head checks each address against them and
  // declines a run where one does.
  void GuardAbsoluteStores(CCodeWriter& out);

  // The host input writes each channel's slot at the offset its table holds when the
  // run starts; a run whose table reaches one of the wave cache's constants is
  // declined (the entry routine then runs it sample by sample).
  void GuardHostStep(CCodeWriter& out, size_t step);

  // A run whose host input table holds another channel count or other slots than the
  // layout the loop was written for is declined. Without buffers (a host input that no
  // host feeds) the step does nothing whatever the table holds.
  void CheckLayout(CCodeWriter& out, size_t step);

  // What the host input's step reads and nothing in the loop writes, taken once for the
  // run into the loop's frame: the block's end at [rsp+4] and each channel's buffer from
  // [rsp+8]. Without buffers, or with the block used up at the run's start, every
  // sample skips the step as the joined code would: the end is then the least index.
  void TakeChannels(CCodeWriter& out, size_t step);

  // Whether this run's routes all replace their targets with the first float of the
  // slot the body stores last (the output's), into the run's byte at [rsp]: the tail
  // then takes the float from the register that still holds the slot.
  void RoutesFromTheOutput(CCodeWriter& out) const;

  // The routes one by one, as the entry routine moves them.
  void RoutesOneByOne(CCodeWriter& out) const;

  // The host input's index, with the channels' slots known, back to its cell once, at
  // the run's end (see CLoopPlan::IndexAtTheEnd).
  void StoreIndexAtTheEnd(CCodeWriter& out) const;

  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  const CLoopPlan& m_plan;
  const Options& m_options;
  int m_loopTop = 0;
  std::vector<int> m_refuseJumps;  // the head's jumps that decline a run
};

}  // namespace qm::assembler::optimiser
