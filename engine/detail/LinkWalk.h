// Walking the links of a pin while receivers may add, remove or destroy links of
// that same pin, or the pin itself: the walk visits the links the pin held when it
// began, in order, and skips any that has left the pin meanwhile (it may be gone).
//
// A plain walk copies nothing (pushes run on the audio thread, which must not
// allocate): it reads the live list by index. Each walk keeps a record on its own
// stack frame, chained per thread; whatever changes a pin's list first calls
// BeforeLinksChange, which hands every walk of that pin still reading the live list
// a copy of the list as it was. Only such structural edits made from inside a walk
// allocate. A pin's destructor calls PinGone, and its walks stop without touching it.
//
// The chain is per thread, so that two threads walking one pin at once (an audio
// thread's MIDI push and the user interface's pull) share no bookkeeping. A change
// only has to serve the walks of its own thread: a change of a pin's list while
// another thread walks it would race on the list itself, and the engine mutex
// keeps the two apart.
//
// Walks nest once per component in series (a type change, a compile or a push
// travels a chain by recursion), so a long chain would need a stack that grows with
// it. A walk that finds its thread's stack used up visits its links on a stack
// segment of its own (platform/stack_room.h), so the depth a schematic may reach no
// longer depends on the stack of the thread that loads or plays it. A walk that
// would go deeper than the segments' budget (a ring) is refused as a whole: its
// loops stop and every nesting returns.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/stack_room.h"

class CLink;

namespace qm::detail {

// One walk in progress, on the walking thread's stack.
class CLinkWalkRecord {
 public:
  explicit CLinkWalkRecord(const std::vector<CLink*>& live);
  ~CLinkWalkRecord();
  CLinkWalkRecord(const CLinkWalkRecord&) = delete;
  CLinkWalkRecord& operator=(const CLinkWalkRecord&) = delete;

  const std::vector<CLink*>& m_live;
  CLinkWalkRecord* m_outer;
  std::vector<CLink*> m_before;  // the list as the walk began, once it changed
  bool m_changed = false;
  bool m_pinGone = false;
};

// Called by every writer of a pin's link list before it changes the list.
void BeforeLinksChange(const std::vector<CLink*>& links);
// Called by a pin's destructor: the walks of the pin end at once.
void PinGone(const std::vector<CLink*>& links);

// Whether the pin still holds the link. `at` is where the link is expected: its
// place in the snapshot, moved by whatever the receivers added or removed before it.
// While the pin's list is unchanged the first look finds it, so a walk over a pin
// of many links stays linear; after a change one search finds the new place.
inline bool StillHolds(const std::vector<CLink*>& live, CLink* link, ptrdiff_t& shift, size_t i) {
  const ptrdiff_t at = (ptrdiff_t)i + shift;
  if (at >= 0 && at < (ptrdiff_t)live.size() && live[(size_t)at] == link) return true;
  const auto found = std::find(live.begin(), live.end(), link);
  if (found == live.end()) return false;
  shift = (found - live.begin()) - (ptrdiff_t)i;
  return true;
}

// The link at place i of the walk, null when it has left the pin.
inline CLink* LinkAt(const CLinkWalkRecord& walk, ptrdiff_t& shift, size_t i) {
  if (!walk.m_changed) return walk.m_live[i];
  CLink* link = walk.m_before[i];
  return StillHolds(walk.m_live, link, shift, i) ? link : nullptr;
}

// Calls f(link) for each link in order; f returns false to stop the walk. Answers
// false when a receiver destroyed the pin: the caller must not touch it again.
template <class F>
bool WalkLinks(const std::vector<CLink*>& live, F&& f) {
  CLinkWalkRecord walk(live);
  qm::WithStackRoom([&] {
    ptrdiff_t shift = 0;
    const size_t count = live.size();
    for (size_t i = 0; i < count && !walk.m_pinGone && !qm::IsWalkRefused(); ++i) {
      CLink* link = LinkAt(walk, shift, i);
      if (link && !f(link)) break;
    }
  });
  return !walk.m_pinGone;
}

// The same from the last link to the first.
template <class F>
bool WalkLinksBackwards(const std::vector<CLink*>& live, F&& f) {
  CLinkWalkRecord walk(live);
  qm::WithStackRoom([&] {
    ptrdiff_t shift = 0;
    for (size_t i = live.size(); i-- > 0 && !walk.m_pinGone && !qm::IsWalkRefused();) {
      CLink* link = LinkAt(walk, shift, i);
      if (link && !f(link)) break;
    }
  });
  return !walk.m_pinGone;
}

// What a pin takes from its first link alone (a value that links do not combine, or
// the one link of a pin): read(link), or R{} when the pin has none. A chain of such
// pins nests one call per component, as a walk does, so the call gets the same room.
template <class F>
auto ThroughFirstLink(const std::vector<CLink*>& links, F&& read) {
  using R = decltype(read(links.front()));
  R result{};
  if (!links.empty()) qm::WithStackRoom([&] { result = read(links.front()); });
  return result;
}

}  // namespace qm::detail
