// Shorter forms of two general-register sequences that poly voice code runs for every
// voice block and sample, where rax is not read again before it is written:
//   mov eax,[rbp+d]; sub ecx,eax            ->  sub ecx,[rbp+d]
//     (the voice block's start sample taken from the sample counter),
//   mov eax,ecx; and eax,imm; cmp eax,0; jcc ->  test ecx,imm; jcc
//     (an update every n-th sample: the same result and the same flags, but the
//     adjust flag, which no jcc reads).
// Every candidate counts as reading and writing no rax while the others (and the held
// update) are checked, so that each holds whichever of them the code keeps.
#include "asm/detail/COptimiser.h"

#include <algorithm>
#include <initializer_list>

#include "asm/CodeCache.h"

namespace qm::assembler::optimiser {

namespace {

bool Is(const BYTE* code, const Instruction& ins, std::initializer_list<BYTE> bytes) {
  return ins.length == (int)bytes.size() && std::equal(bytes.begin(), bytes.end(), code + ins.start);
}

// and eax,imm in any of its forms; the immediate in `imm`.
bool AndEax(const BYTE* code, const Instruction& ins, int32_t& imm) {
  const BYTE* b = code + ins.start;
  if (ins.length == 6 && b[0] == 0x81 && b[1] == 0xE0) imm = Read32(b + 2);
  else if (ins.length == 5 && b[0] == 0x25) imm = Read32(b + 1);
  else if (ins.length == 3 && b[0] == 0x83 && b[1] == 0xE0) imm = (int8_t)b[2];
  else return false;
  return true;
}

bool CmpEaxZero(const BYTE* code, const Instruction& ins) {
  return Is(code, ins, {0x81, 0xF8, 0, 0, 0, 0}) || Is(code, ins, {0x83, 0xF8, 0}) || Is(code, ins, {0x3D, 0, 0, 0, 0}) ||
         Is(code, ins, {0x85, 0xC0});
}

}  // namespace

void COptimiser::FindCounterForms() {
  const size_t n = m_list.size();
  m_counterForms.assign(n, 0);
  m_noRaxWrite.assign(n, false);
  for (size_t i = 0; i + 1 < n; ++i) {
    const Instruction& a = m_list[i];
    // The start sample is the engine's, in the header: no kept value stands for it.
    if (a.kind == Kind::IndexRead && Read32(m_code + a.start + 2) < kVoiceHeaderEnd &&
        Is(m_code, m_list[i + 1], {0x29, 0xC1}) && !AnyTargetWithin(i + 1, i + 2)) {
      m_counterForms[i] = 2;
    } else if (i + 3 < n && Is(m_code, a, {0x8B, 0xC1}) && !AnyTargetWithin(i + 1, i + 4)) {
      int32_t imm = 0;
      if (AndEax(m_code, m_list[i + 1], imm) && CmpEaxZero(m_code, m_list[i + 2]) &&
          m_list[i + 3].kind == Kind::Branch && m_code[m_list[i + 3].start] == 0x0F)
        m_counterForms[i] = 3;
    }
    for (int k = 0; k < m_counterForms[i]; ++k) m_noRaxWrite[i + (size_t)k] = true;
  }
  constexpr unsigned kRax = 1u << 8;
  for (size_t i = 0; i < n; ++i) {
    if (!m_counterForms[i]) continue;
    // From after the sequence (for the test, on both ways from its branch) rax is
    // written before it is read, the other candidates writing none of it.
    bool dead = DeadFrom(i + (size_t)m_counterForms[i], kRax);
    if (dead && m_counterForms[i] == 3) {
      const int t = m_indexOf[(size_t)m_list[i + 3].target];
      dead = t >= 0 && DeadFrom(i + 4, kRax | (1u << 9)) && DeadFrom((size_t)t, kRax | (1u << 9));
    }
    if (!dead) {
      for (int k = 0; k < m_counterForms[i]; ++k) m_noRaxWrite[i + (size_t)k] = false;
      m_counterForms[i] = 0;
    }
  }
}

// Writes the shorter form of the sequence at `i`; the number of instructions it stands for.
size_t COptimiser::CounterForm(size_t i) {
  if (m_counterForms[i] == 2) {
    m_out.Bytes("\x2B\x8D", 2);  // sub ecx,[rbp+d]
    m_out.Dword(Read32(m_code + m_list[i].start + 2));
    return 2;
  }
  int32_t imm = 0;
  AndEax(m_code, m_list[i + 1], imm);
  m_out.Bytes("\xF7\xC1", 2);  // test ecx,imm
  m_out.Dword(imm);
  return 3;
}

}  // namespace qm::assembler::optimiser
