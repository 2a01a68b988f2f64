// The joined code as the optimiser's walks and rewrites read it: the bytes, the decoded
// instructions, and where branches land (see COptimiser). Used inside asm/ only.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CJoinedCode {
 public:
  CJoinedCode(const BYTE* code, int size, const std::vector<Instruction>& list);

  // False when a branch lands where no instruction starts.
  bool Valid() const { return m_valid; }

  const BYTE* Bytes() const { return m_code; }
  int Size() const { return m_size; }
  const std::vector<Instruction>& List() const { return m_list; }

  // The instruction that starts at `offset` (the list's size at the code's end), or -1.
  int IndexOf(int32_t offset) const { return m_indexOf[(size_t)offset]; }

  // Whether a branch lands on instruction i from it or after it (a backward target), or
  // from before it (a forward target).
  bool BackwardTarget(size_t i) const { return m_backwardTarget[i]; }
  bool ForwardTarget(size_t i) const { return m_forwardTarget[i]; }

  bool AnyTargetWithin(size_t from, size_t to) const;

  // Whether every branch into the instructions after `from` and before `to` comes from
  // among them.
  bool NoBranchFromOutsideInto(size_t from, size_t to) const;

  // Whether every way on from the wave choice writes xmm`reg` whole before it reads it,
  // within the straight code up to the sample's end and on from the next sample's
  // start (the tail leaves xmm1-xmm7 as they are) to the wave choice itself.
  bool XmmWrittenBeforeRead(const WaveChoice& wave, int reg) const;

  // Whether the flags are written whole before anything reads them, within the straight
  // code from `from` up to the sample's end (the tail sets them before it reads them).
  bool FlagsWrittenBeforeRead(size_t from) const;

  // The listing's text of instruction i, split.
  void TextOf(size_t i, std::string& text, std::string& mnemonic, std::vector<std::string_view>& operands) const;

 private:
  const BYTE* m_code;
  int m_size;
  const std::vector<Instruction>& m_list;
  bool m_valid = true;
  std::vector<int> m_indexOf;
  std::vector<bool> m_backwardTarget, m_forwardTarget;
};

}  // namespace qm::assembler::optimiser
