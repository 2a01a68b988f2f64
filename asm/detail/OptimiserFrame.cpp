// The frame of a poly section's voice code (see OptimiserFrame.h).
#include "asm/detail/OptimiserFrame.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "asm/CodeCache.h"
#include "asm/Listing.h"

namespace qm::assembler::optimiser {

namespace {

// movaps [rbp+slot],xmm`reg` (op 0x29) or movaps xmm`reg`,[rbp+slot] (op 0x28).
bool SaveForm(const BYTE* code, const Instruction& ins, BYTE op, int reg, int32_t slot) {
  const BYTE* b = code + ins.start;
  return ins.length == 7 && b[0] == 0x0F && b[1] == op && b[2] == (BYTE)(0x85 | reg << 3) && Read32(b + 3) == slot;
}

}  // namespace

bool NamesTheStack(const BYTE* code, int size, const Instruction& ins) {
  int position = ins.start;
  bool failed = false;
  const std::string text = DisassembleInstruction(code, size - 1, &position, &failed).GetString();
  if (failed) return true;
  std::string mnemonic;
  std::vector<std::string_view> operands;
  SplitInstruction(text, mnemonic, operands);
  if (mnemonic == "enter" || mnemonic == "leave") return true;
  if (mnemonic.rfind("push", 0) == 0 || mnemonic.rfind("pop", 0) == 0) return false;
  for (const std::string_view operand : operands)
    if (operand.find("rsp") != std::string_view::npos || operand.find("esp") != std::string_view::npos ||
        operand == "sp" || operand == "spl")
      return true;
  return false;
}

void FoldVoiceFrame(const BYTE* code, int size, std::vector<Instruction>& list) {
  const size_t n = list.size();
  if (kBuildTarget != kTargetX64 || n < 16) return;
  // push rbp; mov rbp,rdx; the saves; push rbx; push rbp; dec ebx; mov rdx,[rdi+rbx*8]; mov rbp,rdx
  if (!BytesAre(code, list[0], {0x55}) || !BytesAre(code, list[1], {0x48, 0x8B, 0xEA}) ||
      !SaveForm(code, list[2], 0x29, 6, kXmm6Save) || !SaveForm(code, list[3], 0x29, 7, kXmm7Save) ||
      !BytesAre(code, list[4], {0x53}) || !BytesAre(code, list[5], {0x55}) ||
      !BytesAre(code, list[6], {0xFF, 0xCB}) || !BytesAre(code, list[7], {0x48, 0x8B, 0x14, 0xDF}) ||
      !BytesAre(code, list[8], {0x48, 0x8B, 0xEA}))
    return;
  // pop rbp; pop rbx; the restores; pop rbp; ret
  if (!BytesAre(code, list[n - 6], {0x5D}) || !BytesAre(code, list[n - 5], {0x5B}) ||
      !SaveForm(code, list[n - 4], 0x28, 7, kXmm7Save) || !SaveForm(code, list[n - 3], 0x28, 6, kXmm6Save) ||
      !BytesAre(code, list[n - 2], {0x5D}) || !BytesAre(code, list[n - 1], {0xC3}))
    return;
  int depth = 0;  // the body's own pushes less its pops, in the order they stand
  for (size_t i = 0; i < n; ++i) {
    const Instruction& ins = list[i];
    if (i > 8 && i < n - 6) {
      const BYTE op = code[ins.start];
      if (ins.length == 1 && op >= 0x50 && op <= 0x57) ++depth;
      if (ins.length == 1 && op >= 0x58 && op <= 0x5F && --depth < 0) return;
    }
    if (ins.kind == Kind::Call || (ins.kind == Kind::Return && i != n - 1)) return;
    if (ins.kind == Kind::Branch) {
      // The loop's top (dec ebx) is the only place up to the block's rbp that a branch
      // may reach, and none reaches the frame's end.
      for (size_t t : {(size_t)1, (size_t)2, (size_t)3, (size_t)4, (size_t)5, (size_t)7, (size_t)8, n - 6, n - 5,
                       n - 4, n - 3, n - 2, n - 1})
        if (ins.target == list[t].start) return;
      if (ins.target == size) return;
    }
    if (i > 8 && i < n - 6 && NamesTheStack(code, size, ins)) return;
  }
  if (depth != 0) return;
  for (const size_t at : {(size_t)1, (size_t)5, n - 6}) {
    list[at].dropped = true;
    list[at].touchesFrame = false;
  }
}

}  // namespace qm::assembler::optimiser
