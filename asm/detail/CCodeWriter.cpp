// The optimiser's new code with its branches placed again once a walk has written it.
#include "asm/detail/CCodeWriter.h"

#include <cstring>

namespace qm::assembler::optimiser {

void CCodeWriter::Restart(size_t instructions) {
  bytes.clear();
  m_fixups.clear();
  m_newStart.assign(instructions + 1, 0);
}

void CCodeWriter::JumpTo(BYTE condition, int32_t target) {
  if (condition) {
    Byte(0x0F);
    Byte(condition);
  } else {
    Byte(0xE9);
  }
  m_fixups.emplace_back(Size(), target);
  Dword(0);
}

void CCodeWriter::CopyInstruction(const BYTE* code, const Instruction& ins) {
  if (ins.dropped) return;
  const int at = Size();
  Copy(code + ins.start, ins.length);
  // [rbp+disp32] becomes [rdx+disp32]: mod 2 stays, rm 101 becomes 010.
  if (ins.throughRdx) bytes[(size_t)(at + ins.modrm)] = (BYTE)((code[ins.start + ins.modrm] & 0xF8) | 0x02);
  if (ins.kind == Kind::Branch) m_fixups.emplace_back(at + ins.length - 4, ins.target);
}

bool CCodeWriter::Relocate(const CJoinedCode& joined) {
  for (const auto& [at, target] : m_fixups) {
    const int t = joined.IndexOf(target);
    if (t < 0) return false;
    const int32_t displacement = m_newStart[(size_t)t] - (at + 4);
    std::memcpy(bytes.data() + at, &displacement, 4);
  }
  return true;
}

}  // namespace qm::assembler::optimiser
