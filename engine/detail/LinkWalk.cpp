#include "engine/detail/LinkWalk.h"

#include "platform/thread_words.h"

namespace qm::detail {
namespace {

// The innermost walk of each thread; walks nest strictly, so a stack suffices. Not a
// thread-local: walks run on audio threads (platform/thread_words.h).
constinit qm::CThreadWords g_innermost;

CLinkWalkRecord* Innermost() { return reinterpret_cast<CLinkWalkRecord*>(g_innermost.Get()); }

}  // namespace

CLinkWalkRecord::CLinkWalkRecord(const std::vector<CLink*>& live) : m_live(live), m_outer(Innermost()) {
  g_innermost.Set(reinterpret_cast<uintptr_t>(this));
}

CLinkWalkRecord::~CLinkWalkRecord() { g_innermost.Set(reinterpret_cast<uintptr_t>(m_outer)); }

void BeforeLinksChange(const std::vector<CLink*>& links) {
  for (CLinkWalkRecord* walk = Innermost(); walk; walk = walk->m_outer) {
    if (&walk->m_live != &links || walk->m_changed || walk->m_pinGone) continue;
    walk->m_before = links;
    walk->m_changed = true;
  }
}

void PinGone(const std::vector<CLink*>& links) {
  for (CLinkWalkRecord* walk = Innermost(); walk; walk = walk->m_outer)
    if (&walk->m_live == &links) walk->m_pinGone = true;
}

}  // namespace qm::detail
