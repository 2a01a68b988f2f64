/*
 * Answers hit tests, bounds and membership by asking the component anew each time, so nothing here
 * can go stale, and shifts GUI items by an offset.
 */
#include "editor/items/CGuiItemRef.h"

#include "engine/CInst.h"
#include "engine/modules/CInstModuleGui.h"

bool CGuiItemRef::HitTest(const CPointF& point) const {
  if (!m_component) return false;
  std::vector<CRectF> rects;
  m_component->CollectGuiItemRects(rects);
  for (const CRectF& r : rects)
    if (point.x >= r.x && point.y >= r.y && point.x < r.x + r.w && point.y < r.y + r.h) return true;
  return false;
}

CRectF CGuiItemRef::GetRect() const { return m_component ? m_component->GetGuiItemsBounds() : CRectF{}; }

bool CGuiItemRef::Contains(CGuiItemPath path) const { return m_component && m_component->HasGuiItem(path.gui); }

bool CGuiItemRef::IsGroup() const {
  if (!m_component) return false;
  std::vector<CRectF> rects;
  m_component->CollectGuiItemRects(rects);
  // Counts the areas, so a component reaching exactly one is no group.
  return rects.size() >= 2;
}

void MoveGuiItemGroups(const std::vector<CGuiItemPath>& paths, const CPointF& offset) {
  for (const CGuiItemPath& path : paths) {
    // Paths without a GUI item are skipped, so the list may hold empty ones.
    if (!path.gui) continue;
    CRectF r = path.GetRect();
    r.x += offset.x;
    r.y += offset.y;
    path.SetRect(r);
  }
}
