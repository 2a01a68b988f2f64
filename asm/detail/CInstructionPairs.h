// Two instructions of the joined code written as one that does the same bit for bit,
// for the sound code optimiser's walk (see COptimiser). Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CInstructionPairs {
 public:
  CInstructionPairs(const CJoinedCode& joined, const Options& options);

  // Where the poly voice code's counter and block loads go (before the walks of the
  // per-sample code; the sample loop has neither).
  void Find();

  // The one instruction for the pair that starts at i, written; how many instructions
  // of the joined code it stands for, or 0 (nothing written). `loop`: the walk writes
  // the sample loop.
  size_t Rewrite(size_t i, bool loop, CCodeWriter& out) const;

 private:
  // Poly voice code: each block's counter is the sample's less the block's start, push
  // rcx; mov eax,[rbp+start]; sub ecx,eax. Where the straight code after it writes eax
  // (from something else) before anything reads it, sub ecx,[rbp+start] does the same
  // with one instruction less per block.
  void FindCounterLoad();
  bool CounterLoad(size_t i, CCodeWriter& out) const;
  // Poly voice code: each block goes into rdx and rbp, mov rdx,[rdi+rbx*8]; mov rbp,rdx.
  // Where nothing else in the code names rdx (nor uses it unnamed, nor calls out), mov
  // rbp,[rdi+rbx*8] alone does: rdx then keeps the block it came with, the first of the
  // table, which is the last one the loop would have left in it.
  void FindBlockLoad();
  bool BlockLoad(size_t i, CCodeWriter& out) const;

  // movaps xmmA,xmmB, then shufps xmmA,xmmA,order (or movhlps xmmA,xmmA, the order
  // 0xEE): the lanes of xmmB in that order, which pshufd xmmA,xmmB,order moves in one
  // instruction, bit for bit (a poly-to-mono end point's fold of the lanes has two).
  bool CopyShuffle(size_t i, CCodeWriter& out) const;

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  const Options& m_options;
  size_t m_counterAt = SIZE_MAX;    // the voice code's mov eax,[rbp+start] (see FindCounterLoad)
  size_t m_blockLoadAt = SIZE_MAX;  // the voice code's mov rdx,[rdi+rbx*8] (see FindBlockLoad)
};

}  // namespace qm::assembler::optimiser
