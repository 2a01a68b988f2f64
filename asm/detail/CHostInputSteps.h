// The host input's sample and step written anew for the sound code optimiser's walk
// (see COptimiser; the patterns are MatchHostInput and MatchHostStep). Used inside
// asm/ only.
#pragma once
#include <cstddef>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/CLoopEnds.h"
#include "asm/detail/CLoopPlan.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CHostInputSteps {
 public:
  CHostInputSteps(const CJoinedCode& joined, const CLoopPlan& plan, const Options& options);

  // The sample into one register's four lanes, then one 16-byte store through the
  // same index; the indexed store leaves no kept value standing, as the x87 stores did.
  void WriteSample(CCodeWriter& out, Kept& kept, size_t i) const;

  // The host input's whole sample step with its index, channel and addresses in r8 to
  // r11, which no template names (the functions generated code calls may change them,
  // and the step calls none): no saves of rbx, rcx and rdx, the offsets' address
  // taken once, and the channel loop tested at its end. The same loads and stores of
  // the same values in the same order; the sample goes in as WriteSample puts it. In
  // the sample loop the index lives in r15 from the run's start (the body is the only
  // writer of the index while the run lasts), and is stored after each step as before.
  // r9 holds no table afterwards.
  void WriteStep(CCodeWriter& out, Kept& kept, size_t i) const;

  // The host input's step in the sample loop with the channels' slots known: the
  // block's end and the channels' buffers come from the loop's frame (see
  // CLoopEnds::TakeChannels), each channel's sample goes into the four lanes of a
  // register and out to its slot, and the register stands for the slot afterwards
  // (where the second walk keeps it: `emit` with `useful`). Where the block is used up,
  // the step goes out of line (`exits`, placed by CLoopEnds::WriteTail). The same loads
  // and stores of the same values as the step in the joined code, but for the channels
  // that wait for the run's end.
  void WriteFixedStep(CCodeWriter& out, Kept& kept, size_t i, bool emit, const std::vector<bool>& useful,
                      CLoopExits& exits) const;

 private:
  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  const CLoopPlan& m_plan;
  const Options& m_options;
};

}  // namespace qm::assembler::optimiser
