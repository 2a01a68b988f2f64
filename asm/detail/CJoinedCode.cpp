// Where the joined code's branches land, worked out once for the optimiser's walks.
#include "asm/detail/CJoinedCode.h"

#include "asm/Listing.h"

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

}  // namespace qm::assembler::optimiser
