// Where the joined code's branches land, worked out once for the optimiser's walks.
#include "asm/detail/CJoinedCode.h"

#include "asm/Listing.h"

#include <algorithm>
#include <iterator>

namespace qm::assembler::optimiser {

CJoinedCode::CJoinedCode(const BYTE* code, int size, const std::vector<Instruction>& list)
    : m_code(code), m_size(size), m_list(list) {
  m_indexOf.assign((size_t)size + 1, -1);
  for (size_t i = 0; i < list.size(); ++i) m_indexOf[(size_t)list[i].start] = (int)i;
  m_indexOf[(size_t)size] = (int)list.size();
  m_backwardTarget.assign(list.size() + 1, false);
  m_forwardTarget.assign(list.size() + 1, false);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind != Kind::Branch) continue;
    const int t = m_indexOf[(size_t)list[i].target];
    if (t < 0) {
      m_valid = false;
      continue;
    }
    (t <= (int)i ? m_backwardTarget : m_forwardTarget)[(size_t)t] = true;
  }
}

bool CJoinedCode::AnyTargetWithin(size_t from, size_t to) const {
  for (size_t n = from; n < to; ++n)
    if (m_backwardTarget[n] || m_forwardTarget[n]) return true;
  return false;
}

bool CJoinedCode::NoBranchFromOutsideInto(size_t from, size_t to) const {
  for (size_t n = 0; n < m_list.size(); ++n) {
    if (m_list[n].kind != Kind::Branch || (n >= from && n < to)) continue;
    const int t = m_indexOf[(size_t)m_list[n].target];
    if (t > (int)from && t < (int)to) return false;
  }
  return true;
}

void CJoinedCode::TextOf(size_t i, std::string& text, std::string& mnemonic,
                         std::vector<std::string_view>& operands) const {
  int position = m_list[i].start;
  bool failed = false;
  text = DisassembleInstruction(m_code, m_size - 1, &position, &failed).GetString();
  SplitInstruction(text, mnemonic, operands);
}

// Whether every way on from the wave choice writes xmm`reg` whole before it reads it,
// within the straight code up to the sample's end and on from the next sample's
// start (the tail leaves xmm1-xmm7 as they are) to the wave choice itself.
bool CJoinedCode::XmmWrittenBeforeRead(const WaveChoice& wave, int reg) const {
  static const char* const kWholeWrites[] = {"movaps",    "movups",   "movapd", "movupd", "movdqa",
                                             "movdqu",    "cvtps2dq", "cvttps2dq", "cvtdq2ps", "pshufd",
                                             "rcpps",     "rsqrtps",  "sqrtps"};
  const std::string name = "xmm" + std::to_string(reg);
  const size_t end = m_list.size() - kLoopEpilogue;
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t n = 0, i = wave.at + kWaveChoiceLength; n < (size_t)kMostLooks; ++n, ++i) {
    if (i == end) i = kLoopBodyFrom;
    if (i == wave.at) return true;  // it starts with a whole write of xmm4
    if (m_list[i].kind != Kind::Other && m_list[i].kind != Kind::SlotStore && m_list[i].kind != Kind::SlotRead &&
        m_list[i].kind != Kind::IndexRead)
      return false;
    TextOf(i, text, mnemonic, operands);
    const bool names = std::find(operands.begin(), operands.end(), name) != operands.end();
    if (!names) continue;
    const bool whole = std::find(std::begin(kWholeWrites), std::end(kWholeWrites), mnemonic) != std::end(kWholeWrites);
    return whole && operands.size() == 2 && operands[0] == name && operands[1] != name;
  }
  return false;
}

// Whether the flags are written whole before anything reads them, within the straight
// code from `from` up to the sample's end (the tail sets them before it reads them).
bool CJoinedCode::FlagsWrittenBeforeRead(size_t from) const {
  static const char* const kWriters[] = {"cmp", "test", "add", "sub", "and", "or", "xor", "neg",
                                         "comiss", "ucomiss", "comisd", "ucomisd"};
  static const char* const kReaders[] = {"adc", "sbb", "rcl", "rcr", "pushf", "pushfq", "lahf", "into"};
  const size_t end = m_list.size() - kLoopEpilogue;
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t i = from; i < end; ++i) {
    if (i >= from + kMostLooks) return false;
    if (m_list[i].kind == Kind::Branch || m_list[i].kind == Kind::Call || m_list[i].kind == Kind::Return)
      return false;
    TextOf(i, text, mnemonic, operands);
    if (std::find(std::begin(kWriters), std::end(kWriters), mnemonic) != std::end(kWriters)) return true;
    if (std::find(std::begin(kReaders), std::end(kReaders), mnemonic) != std::end(kReaders) ||
        mnemonic.rfind("set", 0) == 0 || mnemonic.rfind("cmov", 0) == 0 || mnemonic.rfind("fcmov", 0) == 0)
      return false;
  }
  return true;
}

}  // namespace qm::assembler::optimiser
