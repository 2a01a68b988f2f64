// The component base's GUI item queries: what the window's GUI item handles ask of
// the module GUIs that a component's view output reaches.
#include <algorithm>

#include "engine/CInst.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorOut.h"

namespace {
// Sends one wave with a fresh stamp through output 0 and gathers what it reaches; without that
// output the list stays empty.
CGuiItemList CollectItems(CInst* inst) {
  CGuiItemList items;
  if (CConnectorOut* out = inst->GetOutput(0)) out->L2R_GetGuiItems(inst->NextStamp(), items);
  return items;
}

CRectF AreaOf(const CGuiItemPath& item) {
  const auto* gui = dynamic_cast<const CInstModuleGui*>(item.gui);
  // An item that is not a CInstModuleGui, or is null, counts as an empty rectangle.
  return gui ? gui->GetArea() : CRectF{};
}
}  // namespace

CRectF CInst::GetGuiItemsBounds() {
  const CGuiItemList items = CollectItems(this);
  if (items.empty()) return {};
  // Starts from the first item, since an empty start rectangle would pull the origin into the
  // union.
  CRectF bounds = AreaOf(items[0]);
  for (size_t i = 1; i < items.size(); ++i) {
    const CRectF a = AreaOf(items[i]);
    // Edges are compared, not sizes: x 10, width 20 joined with x 25, width 30 spans 10 to 55, so
    // width 45.
    const float left = std::min(bounds.x, a.x), top = std::min(bounds.y, a.y);
    const float right = std::max(bounds.x + bounds.w, a.x + a.w), bottom = std::max(bounds.y + bounds.h, a.y + a.h);
    bounds = {left, top, right - left, bottom - top};
  }
  return bounds;
}

void CInst::CollectGuiItemRects(std::vector<CRectF>& rects) {
  for (const CGuiItemPath& item : CollectItems(this)) rects.push_back(AreaOf(item));
}

bool CInst::HasGuiItem(const CInst* moduleGui) {
  const CGuiItemList items = CollectItems(this);
  // Compares identity, not type or area.
  return std::any_of(items.begin(), items.end(), [&](const CGuiItemPath& item) { return item.gui == moduleGui; });
}
