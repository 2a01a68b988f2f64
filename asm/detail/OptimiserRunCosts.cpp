// What the sample loop of the sound code optimiser pays each sample around the work
// itself: a poly section's call from what the run keeps, the host input's index stored
// once a run, and the shuffles that copy a host input channel's value, which is the
// same in every lane, as it is.
#include "asm/detail/COptimiser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "asm/detail/OptimiserFrame.h"

namespace qm::assembler::optimiser {

namespace {



}  // namespace

bool COptimiser::BroadcastShuffle(const Kept& kept, size_t i) const {
  if (!m_plan.FixedInput() || !m_options.broadcast || i + 1 >= m_list.size() || m_joined.AnyTargetWithin(i + 1, i + 2)) return false;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  // movaps xmm,[rbp+slot] served from the register that the host input's step filled.
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return false;
  if (m_plan.CarriedRegister(read.slot) >= 0) return false;
  const int r = kept.Find(read.slot);
  const int first = (int)m_plan.HostSteps().front() + 1;
  if (r < 0 || kept.regs[r].creator < first || kept.regs[r].creator >= first + (int)m_plan.FixedOffsets().size()) return false;
  // shufps xmm,xmm,0 of the same register: every lane already holds lane 0.
  const Instruction& shuffle = m_list[i + 1];
  const BYTE* s = m_code + shuffle.start;
  return shuffle.length == 4 && s[0] == 0x0F && s[1] == 0xC6 && s[2] == (BYTE)(0xC0 | read.xmm << 3 | read.xmm) &&
         s[3] == 0;
}

size_t COptimiser::StoreFromKept(const Kept& kept, size_t i) {
  if (!m_options.direct || !m_options.forwarding || i + 3 >= m_list.size()) return 0;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return 0;
  if (m_plan.CarriedRegister(read.slot) >= 0 || kept.Find(read.slot) < 0) return 0;
  const size_t mov = BroadcastShuffle(kept, i) ? i + 2 : i + 1;
  uint64_t address = 0;
  if (mov + 1 >= m_list.size() - kLoopEpilogue || m_joined.AnyTargetWithin(i + 1, mov + 2) ||
      !MatchAbsoluteStore(m_code, m_list, mov, address) || !m_plan.KeepsAcross()[mov + 1])
    return 0;
  const BYTE* store = m_code + m_list[mov + 1].start;
  if (store[1] != 0x29 || ((store[2] >> 3) & 7) != read.xmm || !XmmDeadAfter(mov + 2, read.xmm)) return 0;
  const int r = kept.Find(read.slot);
  MarkUseful(kept.regs[r].creator);
  m_out.Copy(m_code + m_list[mov].start, m_list[mov].length);  // mov rax,address
  m_out.Byte(0x44);                                              // movaps [rax],xmm8+r
  m_out.Bytes("\x0F\x29", 2);
  m_out.Byte((BYTE)(((kFirstKeep + r) & 7) << 3));
  for (size_t n = i + 1; n <= mov + 1; ++n) m_out.Place(n);
  m_out.PlaceAt(mov, m_out.StartOf(i));
  return mov + 2 - i;
}

bool COptimiser::XmmDeadAfter(size_t from, int reg) const {
  static const char* const kWholeWrites[] = {"movaps", "movups", "movapd", "movupd", "movdqa", "movdqu", "cvtps2dq",
                                             "cvttps2dq", "cvtdq2ps", "pshufd", "rcpps", "rsqrtps", "sqrtps"};
  static const char* const kZeroIdioms[] = {"xorps", "xorpd", "pxor"};
  const std::string name = "xmm" + std::to_string(reg);
  const size_t end = m_list.size() - kLoopEpilogue;
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t n = 0, i = from; n < (size_t)kMostLooks; ++n, ++i) {
    if (i >= end) i = kLoopBodyFrom;  // the tail writes xmm0 before it reads it, and no other
    if (i == from && n > 0) return true;  // round the whole body without a read
    const Instruction& ins = m_list[i];
    if (ins.kind == Kind::Call || ins.kind == Kind::Return || ins.kind == Kind::Branch) return false;
    if (i == m_plan.Wave().at) return false;
    m_joined.TextOf(i, text, mnemonic, operands);
    if (std::find(operands.begin(), operands.end(), name) == operands.end()) continue;
    const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), mnemonic) != std::end(list); };
    if (operands.size() == 2 && operands[0] == name && operands[1] == name && in(kZeroIdioms)) return true;
    return operands.size() == 2 && operands[0] == name && operands[1] != name && in(kWholeWrites);
  }
  return false;
}

}  // namespace qm::assembler::optimiser
