// Walking the links of a pin while receivers may add, remove or destroy links of
// that same pin: the walk visits the links the pin held when it began, in order,
// and skips any that has left the pin meanwhile (it may be gone). Up to eight
// links are copied without touching the heap.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

class CLink;

namespace qm::detail {

class LinkSnapshot {
 public:
  explicit LinkSnapshot(const std::vector<CLink*>& links) : m_size(links.size()) {
    if (m_size <= m_inline.size())
      std::copy(links.begin(), links.end(), m_inline.begin());
    else
      m_heap = links;
  }
  size_t size() const { return m_size; }
  CLink* operator[](size_t i) const { return m_size <= m_inline.size() ? m_inline[i] : m_heap[i]; }

 private:
  size_t m_size;
  std::array<CLink*, 8> m_inline{};
  std::vector<CLink*> m_heap;
};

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

// Calls f(link) for each link in order; f returns false to stop the walk.
template <class F>
void WalkLinks(const std::vector<CLink*>& live, F&& f) {
  LinkSnapshot snapshot(live);
  ptrdiff_t shift = 0;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    CLink* link = snapshot[i];
    if (!StillHolds(live, link, shift, i)) continue;
    if (!f(link)) return;
  }
}

// The same from the last link to the first.
template <class F>
void WalkLinksBackwards(const std::vector<CLink*>& live, F&& f) {
  LinkSnapshot snapshot(live);
  ptrdiff_t shift = 0;
  for (size_t i = snapshot.size(); i-- > 0;) {
    CLink* link = snapshot[i];
    if (!StillHolds(live, link, shift, i)) continue;
    if (!f(link)) return;
  }
}

}  // namespace qm::detail
