// The code a walk of the sound code optimiser writes: the new bytes, where each
// instruction of the joined code begins in them, and the branches to place once the
// walk is over (see COptimiser). Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CCodeWriter : public Emitter {
 public:
  // Empty, for a walk over `instructions` instructions (and the code's end after them).
  void Restart(size_t instructions);

  // Where instruction i of the joined code begins in the new code: here, or at `at`.
  void Place(size_t i) { m_newStart[i] = Size(); }
  void PlaceAt(size_t i, int at) { m_newStart[i] = at; }
  int StartOf(size_t i) const { return m_newStart[i]; }
  // The `count` instructions from i became one piece of new code: those after i begin
  // where i does.
  void PlaceWithin(size_t i, size_t count) {
    for (size_t n = i + 1; n < i + count; ++n) m_newStart[n] = m_newStart[i];
  }

  // A jcc (or jmp when `condition` is 0) to the instruction that starts at `target`
  // in the joined code, placed by Relocate.
  void JumpTo(BYTE condition, int32_t target);

  // A jmp back to `to`, an earlier place of the new code.
  void JumpBack(int to) {
    Byte(0xE9);
    Dword(to - (Size() + 4));
  }

  // The instruction as the joined code has it, but through rdx where FoldBlockSwaps
  // says so (nothing of a dropped one); its branch placed by Relocate.
  void CopyInstruction(const BYTE* code, const Instruction& ins);

  // Every branch to the joined code's instructions reaches where they now begin; false
  // when one lands where no instruction starts.
  bool Relocate(const CJoinedCode& joined);

 private:
  std::vector<int> m_newStart;
  std::vector<std::pair<int, int32_t>> m_fixups;  // where a rel32 is, the offset it reaches
};

}  // namespace qm::assembler::optimiser
