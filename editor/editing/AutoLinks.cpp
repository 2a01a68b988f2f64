// Arranging items: the links "Link Selected" plans along rows and columns, the free
// pin pairs they go through, routing a link through an item dropped on it, the links
// to an item's nearest neighbours, and moving items with the bend points of the links
// among them.
#include <algorithm>
#include <cmath>

#include "editor/CSchematicEditor.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorBase.h"

namespace {

// Pins of this type stand for no connection and are never linked automatically.
constexpr int kInvisiblePinType = 41;

// A missing pin counts as not free, so callers may pass an index without checking the pin first.
// Only links that already exist are counted here; planned ones have to be checked separately.
bool PinFree(const CSchematicItemRef& item, int pin) {
  CConnectorBase* p = item.GetPin(pin);
  return p && p->GetLinkCount() == 0 && p->GetType() != kInvisiblePinType;
}

float Right(const CRectF& r) { return r.x + r.w; }

}  // namespace

// Takes the first usable output and, for it, the first usable input, both in pin order. `result`
// is written only when true is returned. `planned` carries the links chosen earlier in the same
// run, which the pins' own link counts do not show yet.
bool CSchematicEditor::FindFreePinPair(const CSchematicItemRef& source, const CSchematicItemRef& target,
                                       const std::vector<CLinkSpec>& planned, CLinkSpec& result) const {
  const int outputs = source.OutputCount(), inputs = target.InputCount();
  if (outputs == 0 || inputs == 0) return false;
  const auto outputPlanned = [&](int o) {
    return std::any_of(planned.begin(), planned.end(),
                       [&](const CLinkSpec& s) { return s.source == source && s.outputIndex == o; });
  };
  const auto inputPlanned = [&](int i) {
    return std::any_of(planned.begin(), planned.end(),
                       [&](const CLinkSpec& s) { return s.target == target && s.inputIndex == i; });
  };
  for (int o = 0; o < outputs; ++o) {
    // Pins are numbered inputs first, so output o is pin InputCount() + o: with two inputs, output
    // 1 is pin 3.
    if (!PinFree(source, source.InputCount() + o) || (outputs > 1 && outputPlanned(o))) continue;
    for (int i = 0; i < inputs; ++i) {
      // A target's only input skips the planned check, so several sources in one plan can all lead
      // to it. An existing link still rules it out.
      if (!PinFree(target, i) || (inputs > 1 && inputPlanned(i))) continue;
      result = CLinkSpec(source, source.InputCount() + o, target, i);
      return true;
    }
  }
  return false;
}

// Each item A looks through the items sorted after it for the first one starting right of A's
// right edge. That left edge becomes the column, and A is paired with the items sharing it until
// the scan breaks off. Nothing is linked here; the specs are only returned.
std::vector<CLinkSpec> CSchematicEditor::PlanSelectionLinks() const {
  // Sorted as a copy, so the selection keeps its own order.
  std::vector<CSchematicItemRef> items = m_selection;
  std::stable_sort(items.begin(), items.end(), LessByItemPosition);
  std::vector<CRectF> rects;
  for (const CSchematicItemRef& item : items) rects.push_back(item.GetRect(1));
  std::vector<CLinkSpec> planned;
  const auto plan = [&](size_t a, size_t b) {
    CLinkSpec spec;
    // Each spec joins the list at once, so the next pair's search takes it into account.
    if (FindFreePinPair(items[a], items[b], planned, spec)) planned.push_back(spec);
  };
  for (size_t a = 0; a < items.size(); ++a) {
    const float right = Right(rects[a]);
    bool fixed = false;
    float column = 0;
    for (size_t b = a + 1; b < items.size(); ++b) {
      const float left = rects[b].x;
      if (!fixed) {
        if (left <= right) continue;  // not right of A: passed over
        fixed = true;
        column = left;
        plan(a, b);
        continue;
      }
      // Left edges must match exactly: with the column at 20, an item at 21 ends A's scan.
      if (left != column) break;
      // An item overlapping A's column right after it starts a row of its own: the
      // column beyond it belongs to that row.
      const CRectF& next = rects[a + 1];
      // Example: A and the next item both span 0 to 10 and the column is at 20. A keeps its link
      // to the column's first item, then stops here, because 0 < 10 and 20 > 10. The next item
      // then plans its own links to that column.
      if (next.x < right && left > Right(next)) break;
      plan(a, b);
    }
  }
  return planned;
}

// Looks for a link under the item that can be split in two: old source to a free input, and a free
// output to the old target. The three results are set together, and only on success; the link
// itself is left as it is.
bool CSchematicEditor::FindInsertIntoLink(const CSchematicItemRef& item, CLinkRef& link, CLinkSpec& into,
                                          CLinkSpec& out) const {
  if (item.InputCount() == 0 || item.OutputCount() == 0) return false;
  const float z = GetViewScale();
  for (const CLinkRef& candidate : GetLinksInRect(item.GetRect(z), -1)) {
    const CSchematicItemRef from = candidate.GetSourceItem(), to = candidate.GetTargetItem();
    // A link that already ends at the item cannot be routed through it.
    if (from == item || to == item) continue;
    for (int i = 0; i < item.InputCount(); ++i) {
      if (item.IsInputLinked(i)) continue;
      const CLinkSpec first(from, candidate.GetSourcePinIndex(), item, i);
      if (!CanLinkTypes(first)) continue;
      for (int o = item.InputCount(); o < item.PinCount(); ++o) {
        if (item.HasLinkAt(o, 0)) continue;
        const CLinkSpec second(item, o, to, candidate.GetTargetPinIndex());
        // If no output suits the old target, the search goes on with the next input, then the next
        // link.
        if (!CanLinkTypes(second)) continue;
        link = candidate;
        into = first;
        out = second;
        return true;
      }
    }
  }
  return false;
}

// Returns at most two specs: one from the item to a right neighbour and one from a left neighbour
// to the item.
std::vector<CLinkSpec> CSchematicEditor::FindAutoLinks(const CSchematicItemRef& item, float proximity) const {
  std::vector<CLinkSpec> found;
  CSchematicItemRef parent = item.GetParent();
  if (!parent.IsModule() || !ShownModule()) return found;
  const CModuleContents* contents = static_cast<CInstCustom*>(parent.GetItem())->GetContents();
  const float z = GetViewScale();
  // The first output-to-input pair of `from` and `to` at the same height, not yet
  // linked, that the link rule allows.
  const auto firstPair = [&](const CSchematicItemRef& from, const CSchematicItemRef& to) -> bool {
    for (int o = from.InputCount(); o < from.PinCount(); ++o)
      for (int i = 0; i < to.InputCount(); ++i) {
        // Heights are compared exactly, at the current zoom. An existing link rules out only this
        // pin pair, so another pair of the same two items can still be found.
        if (from.GetPinRect(o, z).y != to.GetPinRect(i, z).y || to.FindLinkToPin(i, from, o)) continue;
        const CLinkSpec spec(from, o, to, i);
        if (!CanLinkTypes(spec)) continue;
        found.push_back(spec);
        return true;
      }
    return false;
  };
  std::vector<CInst*> neighbours;
  if (item.OutputCount() > 0 && contents->FindRightNeighbours(item.GetItem(), neighbours, proximity))
    for (CInst* n : neighbours)
      if (CSchematicItemRef(n).InputCount() > 0 && firstPair(item, CSchematicItemRef(n))) break;
  // The list is reused, so it is emptied to keep right neighbours out of the left search.
  neighbours.clear();
  if (item.InputCount() > 0 && contents->FindLeftNeighbours(item.GetItem(), neighbours, proximity))
    for (CInst* n : neighbours)
      if (CSchematicItemRef(n).OutputCount() > 0 && firstPair(CSchematicItemRef(n), item)) break;
  return found;
}

// Returns true when at least one item reports a move; otherwise bend points and the placement
// point stay untouched.
bool CSchematicEditor::MoveItems(const std::vector<CSchematicItemRef>& items, const CPointF& offset) {
  if (items.empty()) return false;
  const float z = GetViewScale();
  // Pixels become whole grid units, halves rounding away from zero: at zoom 4, an offset of 10
  // gives 2.5 and moves by 3, while an offset of 1 gives 0.
  const CPointF delta{std::round(offset.x / z), std::round(offset.y / z)};
  bool moved = false;
  for (const CSchematicItemRef& item : items)
    if (item.GetItem() && item.GetItem()->SetPosition(delta)) moved = true;
  if (!moved) return false;
  // Bend points shift by the same rounded delta as the items, so these links keep their shape.
  for (CLink* link : CollectInternalLinks(items)) CLinkRef(link).OffsetBendPoints(delta.x, delta.y);
  const CRectF r = GetItemsBounds(items, false, false, false);
  // The bounds are in zoomed pixels and are divided back to grid units. At zoom 2, a right edge of
  // 80 and a top of 30 give the point (44, 15).
  m_placement = {Right(r) / z + 4, r.y / z};
  if (items.front().IsModule()) static_cast<CInstCustom*>(items.front().GetItem())->UpdatePinOrder();
  return true;
}

void CSchematicEditor::MoveSelection(const CPointF& offset, bool refreshPanels) {
  if (m_selection.empty()) return;
  // The move comes first in the condition, so it happens even when no panel refresh is wanted.
  if (MoveItems(m_selection, offset) && refreshPanels) RefreshPanels(true, true);
}
