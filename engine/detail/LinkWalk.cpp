#include "engine/detail/LinkWalk.h"

namespace qm::detail {
namespace {

// The innermost walk of this thread; walks nest strictly, so a stack suffices.
thread_local CLinkWalkRecord* t_innermost = nullptr;

}  // namespace

CLinkWalkRecord::CLinkWalkRecord(const std::vector<CLink*>& live) : m_live(live), m_outer(t_innermost) {
  t_innermost = this;
}

CLinkWalkRecord::~CLinkWalkRecord() { t_innermost = m_outer; }

void BeforeLinksChange(const std::vector<CLink*>& links) {
  for (CLinkWalkRecord* walk = t_innermost; walk; walk = walk->m_outer) {
    if (&walk->m_live != &links || walk->m_changed || walk->m_pinGone) continue;
    walk->m_before = links;
    walk->m_changed = true;
  }
}

void PinGone(const std::vector<CLink*>& links) {
  for (CLinkWalkRecord* walk = t_innermost; walk; walk = walk->m_outer)
    if (&walk->m_live == &links) walk->m_pinGone = true;
}

}  // namespace qm::detail
