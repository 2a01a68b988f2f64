/*
 * Turns pointer input on the shown module into selection changes and undoable edits, one gesture
 * at a time. LeftPress accepts a press only while m_state is idle and picks the gesture from what
 * lies under the point; PointerMove and LeftRelease then dispatch on m_state alone. Moves and
 * resizes change the items directly while the pointer travels, and their end hands the host one
 * action for the whole change. Items can be deleted during a gesture, so the saved lists are
 * checked with IsLive before they are used again.
 */
#include "window/authoring/CAuthoringView.h"

#include <algorithm>
#include <cmath>

#include "editor/actions/SchematicEditActions.h"
#include "editor/core/EditorGeometry.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"

namespace {

// The arrow keys' virtual-key codes.
enum : int { kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28 };

CPointF Minus(const CPointF& a, const CPointF& b) { return {a.x - b.x, a.y - b.y}; }
CPointF Plus(const CPointF& a, const CPointF& b) { return {a.x + b.x, a.y + b.y}; }

// A rectangle with a signed width and height made plain.
CRectF Normalised(const CRectF& r) {
  CRectF n = r;
  if (n.w < 0) n = {n.x + n.w, n.y, -n.w, n.h};
  if (n.h < 0) n = {n.x, n.y + n.h, n.w, -n.h};
  return n;
}

}  // namespace

// Without an owner the rectangle is empty, and SnapPoint then clamps its result to 0, 0.
CRectF CAuthoringView::ClientRect() const {
  ISchematicEditorOwner* owner = m_editor.GetOwner();
  return owner ? owner->GetEditorClientRect() : CRectF{};
}

void CAuthoringView::Perform(std::unique_ptr<CSchematicAction> action) {
  if (action) m_host.PerformAction(std::move(action));
}

// The extra pixel makes up for flooring the corner: x 10.9 with width 5 ends at 15.9, but floor
// and ceil alone would cover only 10 to 15.
void CAuthoringView::Redraw(const CRectF& windowRect) {
  if (IsEmptyRect(windowRect)) return;
  if (ISchematicEditorOwner* owner = m_editor.GetOwner())
    owner->RedrawViewRect({std::floor(windowRect.x), std::floor(windowRect.y), std::ceil(windowRect.w) + 1,
                           std::ceil(windowRect.h) + 1});
}

void CAuthoringView::RedrawAll() {
  if (ISchematicEditorOwner* owner = m_editor.GetOwner()) owner->RedrawAll();
}

// The item counts as live only as a direct child of the module shown, so one in another module is
// not live. A null item, or a shown module without contents, also answers false.
bool CAuthoringView::IsLive(const CSchematicItemRef& item) const {
  const CSchematicItemRef shown = m_editor.GetCurrentModule();
  auto* module = dynamic_cast<CInstCustom*>(shown.GetItem());
  if (!module || !module->GetContents() || item.IsNull()) return false;
  const auto& children = module->GetContents()->m_children;
  return std::find(children.begin(), children.end(), item.GetItem()) != children.end();
}

// The dead items are collected first because deselecting changes the list being walked. The answer
// concerns the drag list alone: it can be false while items are still selected.
bool CAuthoringView::PruneDeadItems() {
  std::vector<CSchematicItemRef> dead;
  for (const CSchematicItemRef& item : m_editor.GetSelection())
    if (!IsLive(item)) dead.push_back(item);
  for (const CSchematicItemRef& item : dead) m_editor.SetSelected(item, false);
  std::erase_if(m_dragList, [&](const CSchematicItemRef& item) { return !IsLive(item); });
  return !m_dragList.empty();
}

// ---- the pointer ----

int CAuthoringView::LeftPress(const CPointF& point, CModifiers keys) {
  if (m_state != kStateIdle || !m_editor.GetEngine()) return m_state;
  m_press = m_last = point;
  const CPointF p = m_editor.PointFromView(point);
  const float z = Zoom();
  // On a pin: a link from an output, or the end of a linked input picked up.
  int pin = -1;
  const CSchematicItemRef pinned = m_editor.HitTestConnector(p, &pin);
  if (!pinned.IsNull() && pin >= 0) {
    if (pinned.IsValidOutput(pin)) {
      BeginLinkDrag(pinned, pin, point);
      return m_state;
    }
    // Picking up a linked input starts a drag from the output at the link's other end, as if that
    // output had been pressed.
    if (CLink* last = pinned.GetLastInputLink(pin)) {
      const CLinkRef link(last);
      BeginLinkDrag(link.GetSourceItem(), link.GetSourcePinIndex(), point);
      return m_state;
    }
  }
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  // A selected item wins over a link at the same point, so a selection can be dragged even where
  // links cross it.
  if (hit.IsNull() || m_editor.FindSelected(hit) < 0) {
    const CLinkRef link = HitTestLink(p);
    if (!link.IsNull()) {
      ClickLink(link, point, keys);
      return m_state;
    }
  }
  if (hit.IsNull()) {
    // This must come before BeginRubberBand, which saves the selection; otherwise the band would
    // keep restoring the old items. Shift leaves them in place to be added to.
    if (!keys.shift && !m_editor.GetSelection().empty()) {
      DeselectAll();
      RedrawAll();
    }
    BeginRubberBand(point);
    return m_state;
  }
  // Shift may have just deselected the item that was hit. If others remain selected, the move
  // below starts with those; if none do, the state stays idle.
  if (keys.shift) {
    m_editor.ToggleSelected(hit);
    RedrawAll();
  } else if (m_editor.FindSelected(hit) < 0) {
    // The old bounds are taken before deselecting, so the area redrawn covers both the items that
    // lose their marking and the one that gains it.
    CRectF area = m_editor.GetSelectionBounds(true);
    DeselectAll();
    m_editor.SetSelected(hit, true);
    Join(area, m_editor.GetSelectionBounds(true));
    Redraw(m_editor.RectToView(area));
  }
  // The handle counts only when the hit item is the sole selection, so a group is moved and never
  // resized.
  if (m_editor.GetSelection().size() == 1 && m_editor.FindSelected(hit) == 0 && hit.HitResizeHandle(p, z)) {
    BeginResize(hit);
    return m_state;
  }
  if (m_editor.GetSelection().empty()) return m_state;
  // The drag list must be filled before BeginMove, which marks its modules as moving.
  m_dragList = m_editor.GetSelection();
  if (m_dragList.size() == 1) m_host.StartAutoLink(m_dragList.front());
  BeginMove(point);
  return m_state;
}

void CAuthoringView::PointerMove(const CPointF& previous, const CPointF& current, CModifiers keys) {
  switch (m_state) {
    case kStatePanning:
      PanTo(current);
      break;
    case kStateMovingItems:
      DragMove(previous, current);
      break;
    case kStateDraggingLink:
      LinkDrag(previous, current);
      break;
    case kStateBendingLink:
      BendDrag(current);
      break;
    case kStateRubberBand:
      RubberBandDrag(current, keys.shift);
      break;
    case kStateResizingItem:
      ResizeDrag(previous, current);
      break;
    default:
      // Returning here leaves m_last untouched when no gesture handled here is running;
      // CancelGesture uses that point as its release.
      return;
  }
  m_last = current;
}

void CAuthoringView::LeftRelease(const CPointF& point, CModifiers keys) {
  switch (m_state) {
    case kStatePanning:
      EndPanning();
      break;
    case kStateMovingItems:
      EndMove(point);
      break;
    case kStateDraggingLink:
      CommitLinkDrag(m_press, point);
      break;
    case kStateBendingLink:
      EndBendDrag();
      break;
    case kStateRubberBand:
      // The band is swept once more to the release point, which may differ from the last move,
      // before the selection is settled.
      RubberBandDrag(point, keys.shift);
      EndRubberBand();
      break;
    case kStateResizingItem:
      EndResize();
      break;
    default:
      break;
  }
}

// A lost capture keeps what the gesture did: a move or resize still ends in its action rather than
// being reverted.
void CAuthoringView::CancelGesture() { LeftRelease(m_last, {}); }

// ---- grid and canvas ----

CPointF CAuthoringView::SnapPoint(const CPointF& point, bool snap) const {
  const float z = Zoom();
  CPointF p = m_editor.PointFromView(point);
  // Snapping happens in canvas pixels, where a grid square is z wide, so the grid does not shift
  // with scrolling. At zoom 2 and origin 3, window x 10 is canvas 13, snaps to 14 and returns as
  // 11.
  if (snap) p = {std::round(p.x / z) * z, std::round(p.y / z) * z};
  p = m_editor.PointToView(p);
  const CRectF client = ClientRect();
  const float extent = CSchematicEditor::kSchematicSize * z;
  const CPointF edge = m_editor.PointToView({extent, extent});
  // The inner max keeps the upper bound from falling below 0 when the canvas edge is scrolled out
  // past the left, as std::clamp needs ordered bounds. Clamping comes last, so a point at an edge
  // may lie off the grid.
  p.x = std::clamp(p.x, 0.0f, std::max(0.0f, std::min(client.w, edge.x)));
  p.y = std::clamp(p.y, 0.0f, std::max(0.0f, std::min(client.h, edge.y)));
  return p;
}

CPointF CAuthoringView::ClampDragPoint(const CPointF& point) const {
  const float extent = CSchematicEditor::kSchematicSize * Zoom();
  const CRectF s = m_editor.GetSelectionRect(true, false, false);
  CPointF p = point;
  // This is where the selection's top-left would land. With a grab of 20 and the pointer at canvas
  // 12 it is -8, so the point moves right by 8. With an extent of 1000, a selection 100 wide and a
  // landing at 930, it moves left by 30.
  const CPointF t = Minus(m_editor.PointFromView(p), m_grab);
  if (t.x < 0) p.x -= t.x;
  if (t.y < 0) p.y -= t.y;
  if (t.x > extent - s.w) p.x -= s.w + t.x - extent;
  if (t.y > extent - s.h) p.y -= s.h + t.y - extent;
  return SnapPoint(p, true);
}

// ---- selecting ----

void CAuthoringView::DeselectAll() {
  m_editor.ClearSelection(true);
  m_editor.StopFollowingWireless();
  m_editor.ResetFindCycle();
}

void CAuthoringView::BeginRubberBand(const CPointF& press) {
  m_press = m_last = press;
  m_savedSelection = m_editor.GetSelection();
  m_band = {};
  m_state = kStateRubberBand;
}

// Each move rebuilds the selection from the one saved at the press, so items the band no longer
// covers drop out again.
void CAuthoringView::RubberBandDrag(const CPointF& current, bool shift) {
  if (m_state != kStateRubberBand) return;
  const CRectF before = m_editor.GetSelectionBounds(true);
  const CRectF previousBand = Normalised(m_band);
  const CPointF a = m_editor.PointFromView(m_press), b = m_editor.PointFromView(current);
  m_band = {a.x, a.y, b.x - a.x, b.y - a.y};
  // The marks are cleared while the selection still lists the items; after ClearSelection this
  // loop could not reach them.
  for (const CSchematicItemRef& item : m_editor.GetSelection()) item.ClearMoving();
  m_editor.ClearSelection(false);
  for (const CSchematicItemRef& item : m_savedSelection)
    if (IsLive(item)) m_editor.SetSelected(item, true);
  // Rightwards only what lies wholly inside, leftwards whatever the band touches.
  if (m_band.w >= 0)
    m_editor.SelectItemsInRect(m_band, shift);
  else
    m_editor.SelectItemsTouchingRect(m_band, shift);
  for (const CSchematicItemRef& item : m_editor.GetSelection())
    if (item.IsModule()) item.SetMoving();
  CRectF area = before;
  Join(area, m_editor.GetSelectionBounds(true));
  // Both the old and the new outline are redrawn, grown by 2 to cover the pen's width and made
  // plain because the band's size is signed.
  Join(area, Grown(Normalised(m_band), 2));
  Join(area, Grown(previousBand, 2));
  Redraw(m_editor.RectToView(area));
}

void CAuthoringView::EndRubberBand() {
  for (const CSchematicItemRef& item : m_editor.GetSelection()) item.ClearMoving();
  m_savedSelection.clear();
  // The band is copied before it is zeroed, since its old outline must still be erased. The
  // selection itself stays.
  const CRectF band = Grown(Normalised(m_band), 2);
  m_band = {};
  m_state = kStateIdle;
  Redraw(m_editor.RectToView(band));
}

// ---- moving ----

void CAuthoringView::BeginMove(const CPointF& press) {
  m_press = m_last = press;
  m_state = kStateMovingItems;
  // EndMove makes the matching ResumePanelRedraw call, so each move has to end there.
  m_editor.SuspendPanelRedraw();
  const CRectF s = m_editor.GetSelectionRect(true, false, false);
  // ClampDragPoint subtracts this offset to find the selection's top-left. It is measured from the
  // snapped press because the later points are snapped too.
  m_grab = Minus(m_editor.PointFromView(SnapPoint(press, true)), CPointF{s.x, s.y});
  for (const CSchematicItemRef& item : m_dragList)
    if (item.IsModule()) item.SetMoving();
}

void CAuthoringView::DragMove(const CPointF& previous, const CPointF& current) {
  if (m_state != kStateMovingItems) return;
  // With nothing left to drag the gesture ends at once, and EndMove then records no step.
  if (!PruneDeadItems()) {
    EndMove(current);
    return;
  }
  if (m_host.IsOverToolbox(current) && m_editor.HasModuleSelected()) {
    // Over the toolbox the items wait at their place; their picture follows the pointer.
    if (!m_overToolbox) {
      // Taken only on entering the toolbox, this undoes the travel so far: a press snapped to 100
      // and a last point of 140 give a move of -40.
      m_editor.MoveSelection(Minus(SnapPoint(m_press, true), ClampDragPoint(previous)), false);
      m_overToolbox = true;
      RedrawAll();
    }
    m_host.ShowToolboxDragImage(current, m_grab);
    return;
  }
  m_host.HideToolboxDragImage();
  if (previous == current) return;
  // Coming back from the toolbox the items lie at the press, so the distance counts from there.
  // The flag has to be read before it is reset below.
  const CPointF from = ClampDragPoint(m_overToolbox ? m_press : previous), to = ClampDragPoint(current);
  m_overToolbox = false;
  // Both points are snapped, so small pointer movements within a grid square usually end here
  // without moving anything.
  if (from == to) return;
  CRectF area = m_editor.GetSelectionBounds(true);
  m_editor.MoveSelection(Minus(to, from), false);
  if (m_dragList.size() == 1) m_host.StartAutoLink(m_dragList.front());
  Join(area, m_editor.GetSelectionBounds(true));
  Redraw(m_editor.RectToView(area));
}

void CAuthoringView::EndMove(const CPointF& release) {
  if (m_state != kStateMovingItems) return;
  const bool live = PruneDeadItems();
  bool changed = false;
  const bool toToolbox = live && m_host.IsOverToolbox(release) && m_editor.HasModuleSelected();
  if (toToolbox) {
    // The items are back at their place already: no move, the modules join the toolbox.
    m_host.HideToolboxDragImage();
    // If no drag step has run over the toolbox yet, the items are still displaced and go back now.
    if (!m_overToolbox) m_editor.MoveSelection(Minus(SnapPoint(m_press, true), ClampDragPoint(m_last)), false);
    m_host.AddSelectionToToolbox();
    changed = true;
  } else if (live) {
    const CPointF to = ClampDragPoint(release), from = SnapPoint(m_press, true);
    const CPointF offset{std::round(to.x - from.x), std::round(to.y - from.y)};
    // The live drag moved the items: back first, then the step moves them again.
    m_editor.MoveSelection({-offset.x, -offset.y}, false);
    if (offset.x != 0 || offset.y != 0) {
      Perform(std::make_unique<CSchematicActionMoveItems>(&m_editor, m_editor.GetSelection(), offset));
      changed = true;
    }
  }
  // The auto-link steps previewed during the drag land in the history after the move,
  // as one step; without live items they are dropped undone.
  CActionList pending = std::move(m_host.GetPendingAutoLinks());
  m_host.GetPendingAutoLinks().clear();
  // The steps are undone last to first, since a later one may rest on an earlier one.
  // PerformActions then applies and records them together.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)->Apply(kActionUndo, 0);
  if (live && !pending.empty()) {
    m_host.PerformActions(std::move(pending));
    changed = true;
  }
  m_host.EndToolboxDrag();
  m_overToolbox = false;
  // The moving marks are cleared before the list that reaches the items is emptied.
  for (const CSchematicItemRef& item : m_dragList) item.ClearMoving();
  m_dragList.clear();
  m_state = kStateIdle;
  m_editor.ResumePanelRedraw();
  if (changed) {
    RedrawAll();
    m_editor.RefreshPanels(false, true);
  }
}

// An arrow key answers true even when nothing can move, so the caller knows the key was
// recognised; other keys answer false.
bool CAuthoringView::NudgeSelection(int key) {
  float dx = 0, dy = 0;
  const float z = Zoom();
  switch (key) {
    case kKeyLeft: dx = -z; break;
    case kKeyUp: dy = -z; break;
    case kKeyRight: dx = z; break;
    case kKeyDown: dy = z; break;
    default: return false;
  }
  if (m_state != kStateIdle || m_editor.GetSelection().empty()) return true;
  const CRectF client = ClientRect();
  const CRectF s = m_editor.GetSelectionRect(true, false, false);
  const CRectF v = m_editor.RectToView(s);
  const CPointF origin = m_editor.GetViewOrigin();
  CPointF o = origin;
  const float step = 1.5f * z, extent = CSchematicEditor::kSchematicSize * z;
  if (dx != 0) {
    if (v.x < 0) o.x = std::max(0.0f, o.x - step);
    // A step that would leave the canvas is dropped, not shortened: at zoom 2 a selection at x 1
    // does not move left. The view may still scroll by one and a half squares to show more of it.
    if (s.x + dx < 0) dx = 0;
    if (v.x + v.w > client.x + client.w) o.x = std::max(0.0f, o.x + step);
    if (s.x + s.w + dx > extent) dx = 0;
  }
  if (dy != 0) {
    if (v.y < 0) o.y = std::max(0.0f, o.y - step);
    if (s.y + dy < 0) dy = 0;
    if (v.y + v.h > client.y + client.h) o.y = std::max(0.0f, o.y + step);
    if (s.y + s.h + dy > extent) dy = 0;
  }
  const bool scrolled = !(o == origin);
  if (scrolled) {
    // The press shifts against the scroll to stay on the same canvas point: an origin going from
    // 10 to 13 moves it by -3.
    m_press = Plus(m_press, {std::round(origin.x - o.x), std::round(origin.y - o.y)});
    m_editor.ScrollTo(o.x, o.y, false);
  }
  if (dx != 0 || dy != 0)
    Perform(std::make_unique<CSchematicActionMoveItems>(&m_editor, m_editor.GetSelection(), CPointF{dx, dy}));
  if (scrolled || dx != 0 || dy != 0) {
    RedrawAll();
    m_editor.RefreshPanels(true, true);
  }
  return true;
}

// The old selection is cleared only after the add step, leaving just the new items selected. An
// empty list changes nothing.
void CAuthoringView::AddItemsAndSelect(const std::vector<CSchematicItemRef>& items) {
  if (items.empty()) return;
  ResyncModules(items);
  Perform(std::make_unique<CSchematicActionAddItems>(&m_editor, items));
  m_editor.ClearSelection(true);
  for (const CSchematicItemRef& item : items) m_editor.SetSelected(item, true);
  m_host.RecordInsertedItems(items);
  RedrawAll();
  m_editor.RefreshPanels(false, true);
}

// ---- resizing ----

void CAuthoringView::BeginResize(const CSchematicItemRef& item) {
  m_resized = item;
  const CRectF r = item.GetRect(1);
  // The size is taken at scale 1, in grid squares, so the comparison in EndResize does not depend
  // on the zoom.
  m_resizeOrigin = {r.w, r.h};
  m_state = kStateResizingItem;
}

void CAuthoringView::ResizeDrag(const CPointF& previous, const CPointF& current) {
  if (m_state != kStateResizingItem || !IsLive(m_resized)) return;
  const float z = Zoom();
  const CRectF r = m_editor.RectToView(m_resized.GetRect(z));
  CPointF now = current;
  // Growing starts only once the pointer is past the far edge; shrinking at once.
  if (now.x > previous.x && now.x < r.x + r.w) now.x = previous.x;
  if (now.y > previous.y && now.y < r.y + r.h) now.y = previous.y;
  const CPointF delta = Minus(SnapPoint(now, true), SnapPoint(previous, true));
  if (delta.x == 0 && delta.y == 0) return;
  const CRectF before = m_editor.GetSelectionBounds(true);
  const CRectF size = m_resized.GetRect(1);
  // Dividing by the zoom turns pixels into squares: 8 pixels at zoom 4 add 2. When SetSize answers
  // false there is nothing to redraw.
  if (!m_resized.SetSize(size.w + delta.x / z, size.h + delta.y / z)) return;
  CRectF area = before;
  Join(area, m_editor.GetSelectionBounds(true));
  Redraw(m_editor.RectToView(area));
}

void CAuthoringView::EndResize() {
  if (m_state != kStateResizingItem) return;
  m_state = kStateIdle;
  const CSchematicItemRef item = m_resized;
  // The member is cleared before the live test, so no reference to a deleted item outlasts the
  // gesture.
  m_resized.Clear();
  if (!IsLive(item)) return;
  const CRectF r = item.GetRect(1);
  const CPointF now{r.w, r.h};
  // An item dragged back to its starting size leaves no step in the history.
  if (now == m_resizeOrigin) return;
  Perform(std::make_unique<CSchematicActionResizeItem>(&m_editor, item, m_resizeOrigin, now));
  m_editor.RefreshPanels(false, true);
}

// ---- modules ----

bool CAuthoringView::EnterModule() {
  const auto& selection = m_editor.GetSelection();
  // With several items selected there is no single module to enter, so the call answers false and
  // leaves the view alone.
  if (selection.size() > 1) return false;
  const CSchematicItemRef target = selection.empty() ? m_editor.GetNavigatorModule(1, true) : selection.front();
  if (!target.IsModule() || !m_editor.ShowModule(target, true)) return false;
  RedrawAll();
  return true;
}
