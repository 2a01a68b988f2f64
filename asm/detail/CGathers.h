// The built-in table reads of the joined code as gathers, for the sound code
// optimiser's walk (see COptimiser; the pattern is MatchTableRead). Used inside asm/
// only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CGathers {
 public:
  CGathers(const CJoinedCode& joined, const Options& options);

  // Whether a table read that becomes a gather starts at i (nothing jumps into it).
  bool Matches(size_t i, TableRead& read) const;

  // Four lanes into a register, then one store; the register keeps the result (where
  // the second walk keeps it: `emit` with `useful`, which marks the kept values the
  // lanes' indices come from).
  void Write(CCodeWriter& out, const TableRead& read, Kept& kept, size_t i, bool emit, std::vector<bool>& useful);

  // Whether the slot store at `store` is overwritten whole by a gather's result or a
  // store before anything can read the slot in memory: between them only register
  // work, other slots, other gathers and stores, and gathers that take the slot as
  // their index from the stored register (nothing but stores and gathers before them).
  // No one sees the slot in between (the engine reads the data block only between
  // runs), so the store goes; outside the sample loop only.
  bool OverwrittenByGather(size_t store) const;

  // What the walk tells of the code between gathers. Which slots each of xmm0-xmm7
  // holds as they were stored from it, while nothing but slot stores and gathers (which
  // write none of them) has run since and no label lies between:
  void NoteSlotStore(int xmm, int32_t slot);
  void ForgetLowRegisters() { m_lowSlots.clear(); }
  // The lanes' indices in r8, r10, r11 and rax stay only from one gather to the next.
  void ForgetLanes() { m_lanesFrom = -1; }
  // r9 holds no known table after a label, a call or the host input's step.
  void ForgetTable() { m_r9Table = 0; }
  void StartWalk() {
    ForgetLowRegisters();
    ForgetLanes();
    ForgetTable();
  }

 private:
  // Whether the gather of the table read at `read` may take its lanes' indices through
  // general registers, which changes the flags: only where the code after the table
  // read writes them before it reads them.
  bool LanesMayChangeFlags(size_t read) const;

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  const Options& m_options;
  std::vector<std::pair<int, int32_t>> m_lowSlots;  // register, slot
  int m_lanesFrom = -1;                             // the register whose lanes r8, r10, r11 and rax hold
  uint64_t m_r9Table = 0;                           // the table r9 holds here (0: not known)
};

}  // namespace qm::assembler::optimiser
