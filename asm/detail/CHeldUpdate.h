// Poly voice code's held update for the sound code optimiser's walk (see COptimiser):
// a block that a forward branch skips on most samples and that works out the same
// stores from the same slots. While the voice block holds its key's bytes from the
// block's last run, the code goes on past it. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CHeldUpdate {
 public:
  explicit CHeldUpdate(const CJoinedCode& joined)
      : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()) {}

  // The first block of the code that qualifies, outside the voice wave's choice.
  void Find(const WaveChoice& voiceWave);

  // Where the block starts (SIZE_MAX: no block).
  size_t From() const { return m_held.from; }

  // The test at the block's start, with the key from the registers that keep it where
  // they do (marking their stores `useful`); the way on past the block joins `pending`.
  // It writes r8, the flags and the block's first register.
  void WriteTest(CCodeWriter& out, Kept& kept, std::map<int, Kept>& pending, std::vector<bool>& useful) const;

 private:
  struct Block {
    size_t from = SIZE_MAX, to = SIZE_MAX;  // the block, and where the branch goes
    int scratch = 0;                        // an xmm register the block writes first
    std::vector<int32_t> keys;              // the slots it reads that the code stores elsewhere
  };

  bool HeldEffect(size_t i, unsigned& reads, unsigned& writes) const;
  bool DeadFrom(size_t at, unsigned live) const;

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  Block m_held;
};

}  // namespace qm::assembler::optimiser
