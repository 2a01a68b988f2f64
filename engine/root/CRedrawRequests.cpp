/*
 * Collects redraw requests under one mutex: Record files them as whole items or areas, Forget
 * drops an item's entries, and TakeAll hands over both lists and leaves them empty.
 */
#include "engine/root/CRedrawRequests.h"

#include <algorithm>

namespace {
// Strict on every edge: areas that only touch stay apart.
bool Overlaps(const CRectF& a, const CRectF& b) {
  return a.x + a.w > b.x && a.y + a.h > b.y && b.x + b.w > a.x && b.y + b.h > a.y;
}

// Areas {0,0,10,10} and {5,5,10,10} give {0,0,15,15}, corners neither covered included.
CRectF Bounding(const CRectF& a, const CRectF& b) {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}
}  // namespace

void CRedrawRequests::Record(CInst* item, const CRectF* area, bool merge) {
  CSingleLock lock(&m_mutex);
  if (!area || IsEmptyArea(*area)) {
    m_pending.items.insert(item);
    return;
  }
  std::vector<CRectF>& areas = m_pending.areas[item];
  if (!merge || areas.empty()) {
    areas.push_back(*area);
    return;
  }
  bool merged = false;
  // No early exit: a request that bridges two recorded areas enlarges both, and they stay separate
  // entries.
  for (CRectF& recorded : areas) {
    if (!Overlaps(*area, recorded)) continue;
    recorded = Bounding(*area, recorded);
    merged = true;
  }
  if (!merged) areas.push_back(*area);
}

CRedrawRequests::Pending CRedrawRequests::TakeAll() {
  CSingleLock lock(&m_mutex);
  Pending taken = std::move(m_pending);
  // Moved-from containers have unspecified contents, so the empty state is set explicitly.
  m_pending = Pending{};
  return taken;
}

void CRedrawRequests::Forget(CInst* item) {
  CSingleLock lock(&m_mutex);
  m_pending.items.erase(item);
  m_pending.areas.erase(item);
}

bool CRedrawRequests::IsEmpty() {
  CSingleLock lock(&m_mutex);
  return m_pending.items.empty() && m_pending.areas.empty();
}
