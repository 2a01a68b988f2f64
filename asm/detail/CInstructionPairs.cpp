// Pairs of instructions that one instruction does bit for bit: a register's copy with
// its shuffle, and in poly voice code a block's counter and its block's load (see
// CInstructionPairs.h). The walk asks at each instruction (COptimiser.cpp).
#include "asm/detail/CInstructionPairs.h"

#include <string>
#include <string_view>

namespace qm::assembler::optimiser {

CInstructionPairs::CInstructionPairs(const CJoinedCode& joined, const Options& options)
    : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()), m_options(options) {}

void CInstructionPairs::Find() {
  FindCounterLoad();
  FindBlockLoad();
}

size_t CInstructionPairs::Rewrite(size_t i, bool loop, CCodeWriter& out) const {
  if (CopyShuffle(i, out)) return 2;
  if (!loop && BlockLoad(i, out)) return 2;
  if (!loop && CounterLoad(i, out)) return 2;
  return 0;
}

void CInstructionPairs::FindCounterLoad() {
  m_counterAt = SIZE_MAX;
  if (!m_options.counter) return;
  auto names = [](std::string_view operand) { return NamesOneOf(operand, {"eax", "rax", "ax", "al", "ah"}); };
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  // The first push rcx; mov eax,[rbp+d]; sub ecx,eax (the counter less the block's start).
  for (size_t i = 1; i + 2 < m_list.size(); ++i) {
    const BYTE* b = m_code + m_list[i].start;
    if (!(m_list[i - 1].length == 1 && m_code[m_list[i - 1].start] == 0x51) || m_list[i].length != 6 || b[0] != 0x8B ||
        b[1] != 0x85 || m_list[i + 1].length != 2 || m_code[m_list[i + 1].start] != 0x29 ||
        m_code[m_list[i + 1].start + 1] != 0xC1 || m_joined.AnyTargetWithin(i + 1, i + 3))
      continue;
    for (size_t n = i + 2; n < m_list.size() && n < i + 2 + kMostLooks; ++n) {
      const Instruction& ins = m_list[n];
      if (m_joined.ForwardTarget(n) || m_joined.BackwardTarget(n) || ins.kind == Kind::Branch || ins.kind == Kind::Call ||
          ins.kind == Kind::Return)
        return;
      m_joined.TextOf(n, text, mnemonic, operands);
      if (UsesImplicitly(mnemonic, operands)) return;
      bool named = false;
      for (const std::string_view operand : operands) named = named || names(operand);
      if (!named) continue;
      // mov eax,... (or rax) from anything but eax itself: eax's value goes unread.
      if (mnemonic == "mov" && operands.size() == 2 && (operands[0] == "eax" || operands[0] == "rax") &&
          !names(operands[1]))
        m_counterAt = i;
      return;
    }
    return;
  }
}

void CInstructionPairs::FindBlockLoad() {
  m_blockLoadAt = SIZE_MAX;
  if (!m_options.blocks) return;
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t i = 0; i + 1 < m_list.size(); ++i) {
    const Instruction& load = m_list[i];
    const Instruction& copy = m_list[i + 1];
    const BYTE* b = m_code + load.start;
    const BYTE* c = m_code + copy.start;
    // mov rdx,[rdi+rbx*8]; mov rbp,rdx
    if (load.length != 4 || b[0] != 0x48 || b[1] != 0x8B || b[2] != 0x14 || b[3] != 0xDF || copy.length != 3 ||
        c[0] != 0x48 || c[1] != 0x8B || c[2] != 0xEA || m_joined.AnyTargetWithin(i + 1, i + 2))
      continue;
    for (size_t n = 0; n < m_list.size(); ++n) {
      // The prologue's mov rbp,rdx reads rdx as the caller left it, once, before any block.
      const bool prologue = n == 1 && m_list[1].length == 3 && m_code[m_list[1].start] == 0x48 &&
                            m_code[m_list[1].start + 1] == 0x8B && m_code[m_list[1].start + 2] == 0xEA &&
                            !m_joined.AnyTargetWithin(0, 2);
      if (n == i || n == i + 1 || prologue) continue;
      if (m_list[n].kind == Kind::Call || m_list[n].throughRdx) return;
      m_joined.TextOf(n, text, mnemonic, operands);
      if (UsesImplicitly(mnemonic, operands)) return;
      for (const std::string_view operand : operands)
        if (NamesOneOf(operand, {"rdx", "edx", "dx", "dl", "dh"})) return;
    }
    m_blockLoadAt = i;
    return;
  }
}

bool CInstructionPairs::BlockLoad(size_t i, CCodeWriter& out) const {
  if (i != m_blockLoadAt) return false;
  out.Bytes("\x48\x8B\x2C\xDF", 4);  // mov rbp,[rdi+rbx*8]
  out.Place(i + 1);
  return true;
}

bool CInstructionPairs::CopyShuffle(size_t i, CCodeWriter& out) const {
  if (!m_options.shuffles || i + 1 >= m_list.size() || m_joined.AnyTargetWithin(i + 1, i + 2)) return false;
  const Instruction& copy = m_list[i];
  const Instruction& shuffle = m_list[i + 1];
  const BYTE* c = m_code + copy.start;
  const BYTE* s = m_code + shuffle.start;
  // movaps xmmA,xmmB (A and B below xmm8, A not B)
  if (copy.kind != Kind::Other || copy.length != 3 || c[0] != 0x0F || c[1] != 0x28 || (c[2] & 0xC0) != 0xC0) return false;
  const int a = (c[2] >> 3) & 7, b = c[2] & 7;
  if (a == b || shuffle.kind != Kind::Other) return false;
  const BYTE self = (BYTE)(0xC0 | a << 3 | a);
  int order = -1;
  if (shuffle.length == 4 && s[0] == 0x0F && s[1] == 0xC6 && s[2] == self) order = s[3];  // shufps xmmA,xmmA,imm
  if (shuffle.length == 3 && s[0] == 0x0F && s[1] == 0x12 && s[2] == self) order = 0xEE;  // movhlps xmmA,xmmA
  if (order < 0) return false;
  out.Bytes("\x66\x0F\x70", 3);  // pshufd xmmA,xmmB,order
  out.Byte((BYTE)(0xC0 | a << 3 | b));
  out.Byte((BYTE)order);
  out.Place(i + 1);
  return true;
}

bool CInstructionPairs::CounterLoad(size_t i, CCodeWriter& out) const {
  if (i != m_counterAt) return false;
  out.Bytes("\x2B\x8D", 2);  // sub ecx,[rbp+d]
  out.Dword(Read32(m_code + m_list[i].start + 2));
  out.PlaceWithin(i, 2);
  return true;
}

}  // namespace qm::assembler::optimiser
