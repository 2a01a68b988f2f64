/*
 * Turns presses, drags, releases and arrow keys over a selected module's panel into live changes
 * and then into actions for the host. A press first points the shared edit layer at the module,
 * then picks a gesture, stores what the rectangles were at that moment and sets the authoring
 * view's state. Drag and MouseUp take their branch from that state, so they mean nothing without
 * the press before them. While the pointer moves, panel and items are changed directly; at the
 * release the direct change is taken back and the whole of it is performed once as an action.
 * MouseUp then returns the view to idle, without which the next press would be refused.
 */
#include "window/authoring/PanelEditing.h"

#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/core/EditorGeometry.h"
#include "engine/modules/CInstModuleGui.h"

namespace {

// These equal the Windows codes VK_LEFT to VK_DOWN, so Nudge can compare them with the key it is
// given.
enum : int { kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28 };

// The module GUI's own area for a rectangle of panel space: mapped in through the
// item's transforms, as CGuiItemPath::SetRect gives it to the GUI.
CRectF AreaFor(const CGuiItemPath& item, const CRectF& rect) {
  // The transforms run from last to first, each on the result of the one before: with {A, B} the
  // rectangle goes through B, then A. Null entries are skipped, and an empty list returns the
  // rectangle unchanged.
  CRectF r = rect;
  for (auto it = item.transforms.rbegin(); it != item.transforms.rend(); ++it)
    if (*it) r = (*it)->MapRectIn(r);
  return r;
}

// Makes one group per item. Paths without a GUI are dropped, so the result can be shorter than the
// selection, or empty.
std::vector<CGuiItemGroup> GroupsOf(const std::vector<CGuiItemPath>& items) {
  std::vector<CGuiItemGroup> groups;
  for (const CGuiItemPath& item : items)
    if (item.gui) groups.emplace_back(item.gui);
  return groups;
}

}  // namespace

// Selection is part of the test, so a panel stops being a target as soon as its module is
// deselected, and presses, arrow keys and pointer shapes that depend on this test stop with it.
bool CPanelEditing::IsPanelEditTarget(const CSchematicEditor& editor, const CSchematicItemRef& item) {
  return item.IsModule() && item.HasCurrentGui() && !item.IsEditPanelOff() && item.IsEditPanelAllowed() &&
         editor.FindSelected(item) >= 0;
}

// The second call hands the layer its own current module back, so the level being edited is the
// one SetTarget left, which need not be the target itself.
void CPanelEditing::Target(const CSchematicItemRef& item) {
  m_layer.SetTarget(item);
  m_layer.SetModule(m_layer.GetCurrent());
}

// The rectangle is widened to whole pixels. The extra pixel makes up for the fraction lost by
// flooring the corner: x 10.9 with width 5.2 ends at 16.1, but 10 plus 6 stops at 16, while 10
// plus 7 covers it.
void CPanelEditing::Redraw(const CRectF& windowRect) {
  if (IsEmptyRect(windowRect)) return;
  if (ISchematicEditorOwner* owner = m_editor.GetOwner())
    owner->RedrawViewRect({std::floor(windowRect.x), std::floor(windowRect.y), std::ceil(windowRect.w) + 1,
                           std::ceil(windowRect.h) + 1});
}

// Covers the selection where it is now. A gesture that moves or resizes items must also redraw the
// place they left, which Drag does by joining the areas from before and after.
void CPanelEditing::RedrawSelection() { Redraw(m_layer.GetRedrawRect(m_editor.GetViewOrigin(), Zoom())); }

void CPanelEditing::RedrawAll() {
  if (ISchematicEditorOwner* owner = m_editor.GetOwner()) owner->RedrawAll();
}

// ---- the press ----

int CPanelEditing::BeginPress(const CSchematicItemRef& item, const CPointF& point) {
  // Refusal comes before Target, so a press that is not for a panel leaves the layer's target
  // alone.
  if (!m_view.IsIdle() || !IsPanelEditTarget(m_editor, item)) return kPressRefused;
  Target(item);
  // The layer must already point at the item, since the buttons tested are the layer's. A hit
  // toggles at the press, and the release has nothing left to do but return to idle.
  if (const int flag = m_layer.HitAlignmentButton(m_editor.PointFromView(point), Zoom())) {
    ToggleItemAlignment(flag);
    return kPressTaken;
  }
  return kPressGoesOn;
}

bool CPanelEditing::MouseDown(const CSchematicItemRef& item, const CPointF& point, CAuthoringKeys keys,
                              Gdiplus::Graphics* measuring) {
  if (const int press = BeginPress(item, point); press != kPressGoesOn) return press == kPressTaken;
  const float z = Zoom();
  const CPointF p = m_editor.PointFromView(point);
  // A temporary layer on the item tests the module's own panel, because m_layer may stand in a
  // nested module with a smaller one. The target has been set by now even if this returns false.
  if (!CGuiEditLayer(&m_editor, item).HitPanel(p, z)) return false;
  m_press = point;
  // The first hit wins: edge, units label, corner, item, then the band for bare panel. Changing
  // the order changes which mark answers where they overlap.
  if (const int edge = m_layer.HitEdge(p, z)) {
    m_edge = edge;
    m_panelModule = item;
    // Each later step is worked out from this rectangle and the press point, not from the previous
    // step, so rounding does not add up during the drag.
    m_panelAtPress = item.GetModuleGuiRect(z);
    m_panelShift = {};
    m_view.SetState(kStateResizingPanel);
    return true;
  }
  if (keys.ctrl && m_layer.HitCoordsLabel(p, z, measuring)) {
    ToggleMeasurementUnits();
    return true;
  }
  if (const int corner = m_layer.HitCorner(p, z)) {
    m_corner = corner;
    // A corner hit has to imply a selected item, as front() needs one. With several selected, the
    // first is the one resized.
    m_resized = m_layer.GetSelection().front();
    m_itemAtPress = m_resized.GetRect();
    // Kept in window pixels to be compared with the snapped pointer, while m_itemAtPress is in
    // grid squares; GroupResizeRect brings the two together.
    m_selectionAtPress = m_editor.RectToView(m_layer.GetSelectionRectInView(z));
    m_view.SetState(kStateResizingPanelItems);
  } else if (m_layer.ClickSelect(p, z, keys)) {
    // The grab is the distance from the selection's corner to the pointer, which keeps the items
    // from jumping to it. With the corner at 100 and a press at 112 the grab is 12, so a pointer
    // at 130 asks for a corner at 118.
    const CRectF s = m_layer.GetSelectionRectInView(z);
    m_start = m_position = {s.x, s.y};
    m_grab = {p.x - s.x, p.y - s.y};
    m_view.SetState(kStateMovingPanelItems);
  } else {
    // The copy is taken after the clearing, so a plain band starts from nothing and one with Shift
    // from what was selected.
    if (!keys.shift) m_layer.ClearSelection();
    m_savedSelection = m_layer.GetSelection();
    m_band = {};
    m_view.SetState(kStatePanelBandSelect);
  }
  RedrawAll();
  return true;
}

// Sets no gesture state, so the view stays idle. The result of SelectForDrag is not looked at: a
// press on bare panel counts as taken too.
bool CPanelEditing::RightPress(const CSchematicItemRef& item, const CPointF& point) {
  if (!m_view.IsIdle() || !IsPanelEditTarget(m_editor, item)) return false;
  Target(item);
  const float z = Zoom();
  const CPointF p = m_editor.PointFromView(point);
  if (!CGuiEditLayer(&m_editor, item).HitPanel(p, z)) return false;
  m_layer.SelectForDrag(p, z);
  RedrawAll();
  return true;
}

void CPanelEditing::LeaveModule() {
  if (!IsInNestedModule()) return;
  m_layer.LeaveModule();
  RedrawAll();
}

// ---- dragging ----

void CPanelEditing::Drag(const CPointF& previous, const CPointF& current, CAuthoringKeys keys) {
  const float z = Zoom();
  switch (m_view.GetState()) {
    case kStatePanelBandSelect: {
      // The old band and old selection marks must be collected before BandSelect replaces both.
      // The band is in canvas pixels, so the view origin is subtracted to get window pixels.
      const CPointF origin = m_editor.GetViewOrigin();
      CRectF area = NormalisedRect(m_band);
      area = {area.x - origin.x, area.y - origin.y, area.w, area.h};
      Join(area, CRectF{previous.x, previous.y, 1, 1});
      area = Grown(area, 2);
      Join(area, m_layer.GetRedrawRect(origin, z));
      BandSelect(current, keys.shift);
      Join(area, m_layer.GetRedrawRect(origin, z));
      const CRectF band = NormalisedRect(m_band);
      Join(area, Grown(CRectF{band.x - origin.x, band.y - origin.y, band.w, band.h}, 2));
      Redraw(area);
      break;
    }
    case kStateResizingPanel:
      ResizePanelLive(PanelResizeRect(current));
      RedrawAll();
      break;
    case kStateResizingPanelItems: {
      const CRectF before = m_layer.GetRedrawRect(m_editor.GetViewOrigin(), z);
      // The rectangle is read back after setting it, so a pointer move that leaves the item at the
      // same whole squares causes no redraw.
      const CRectF old = m_resized.GetRect();
      m_resized.SetRect(GroupResizeRect(current));
      if (m_resized.GetRect() == old) break;
      CRectF area = before;
      Join(area, m_layer.GetRedrawRect(m_editor.GetViewOrigin(), z));
      Redraw(area);
      break;
    }
    case kStateMovingPanelItems:
      MoveItemsDrag(current, keys);
      break;
    default:
      break;
  }
}

// Restores the selection from the press before applying the band, so items the band has left again
// drop out. The sign of the width picks the rule: a press at 200 with the pointer at 150 gives -50
// and takes items the band touches, while zero or more uses SelectInRect. The height's sign plays
// no part in the choice.
void CPanelEditing::BandSelect(const CPointF& current, bool shift) {
  const float z = Zoom();
  const CPointF a = m_editor.PointFromView(m_press), b = m_editor.PointFromView(current);
  m_band = {a.x, a.y, b.x - a.x, b.y - a.y};
  m_layer.ApplySelection(m_savedSelection, false);
  if (m_band.w >= 0)
    m_layer.SelectInRect(m_band, z, shift);
  else
    m_layer.SelectTouchingRect(m_band, z, shift);
}

void CPanelEditing::MoveItemsDrag(const CPointF& current, CAuthoringKeys keys) {
  const float z = Zoom();
  // One grid square is z canvas pixels. With z 16, corner at 100, grab 12 and pointer at 137, the
  // distance is 25, which rounds to two steps, or 32; with Ctrl the step is 2 and the same
  // distance gives 26.
  const float step = keys.ctrl ? z / 8 : z;
  const CPointF p = m_editor.PointFromView(current);
  float dx = std::round((p.x - (m_position.x + m_grab.x)) / step) * step;
  float dy = std::round((p.y - (m_position.y + m_grab.y)) / step) * step;
  // Rounds the resulting position instead of the distance: from 100 a move of 32 would end at 132,
  // which becomes 128, so dx is 28. Items off the grid are pulled onto it even when dx was 0.
  if (keys.shift && !keys.ctrl) {
    // Onto whole grid squares.
    dx = std::round((m_position.x + dx) / z) * z - m_position.x;
    dy = std::round((m_position.y + dy) / z) * z - m_position.y;
  }
  // m_position stays as it is here, so movement smaller than a step is not lost but counts towards
  // the next one.
  if (dx == 0 && dy == 0) return;
  const CRectF before = m_layer.GetRedrawRect(m_editor.GetViewOrigin(), z);
  m_position = {m_position.x + dx, m_position.y + dy};
  m_layer.MoveSelection({dx, dy}, z);
  const CRectF after = m_layer.GetRedrawRect(m_editor.GetViewOrigin(), z);
  if (after == before) return;
  CRectF area = before;
  Join(area, after);
  Redraw(area);
}

void CPanelEditing::ResizePanelLive(const CRectF& rect) {
  // The left and top edges move the module with them: the panel stays where the module
  // draws it in its box, so the module itself goes by the change of the panel's corner.
  const CPointF shift{rect.x - m_panelAtPress.x, rect.y - m_panelAtPress.y};
  // MoveItems takes a difference, so the shift already applied is subtracted: going from -16 to
  // -32 moves by another -16. The shift is recorded only after a successful move; a refused one is
  // tried again in full by the next call.
  if (!(shift == m_panelShift) &&
      m_editor.MoveItems({m_panelModule}, {shift.x - m_panelShift.x, shift.y - m_panelShift.y}))
    m_panelShift = shift;
  m_panelModule.ResizeFrontPanel({m_panelAtPress.x, m_panelAtPress.y, rect.w, rect.h}, Zoom());
}

CRectF CPanelEditing::PanelResizeRect(const CPointF& point) const {
  // Press and pointer are snapped alike, so a pointer still at the press gives a difference of
  // zero.
  const CPointF a = m_view.SnapPoint(m_press, true), b = m_view.SnapPoint(point, true);
  const float z = Zoom();
  CRectF r = m_panelAtPress;
  // Never narrower or lower than one grid square.
  const float dx = m_edge == kPanelEdgeLeft ? std::min(b.x - a.x, r.w - z) : std::max(b.x - a.x, z - r.w);
  const float dy = m_edge == kPanelEdgeTop ? std::min(b.y - a.y, r.h - z) : std::max(b.y - a.y, z - r.h);
  // A left or top edge changes corner and size by opposite amounts, which holds the far edge
  // still. With z 16 and width 64, dx for the left edge stops at 48, leaving a width of 16.
  switch (m_edge) {
    case kPanelEdgeLeft:
      r.x += dx;
      r.w -= dx;
      break;
    case kPanelEdgeTop:
      r.y += dy;
      r.h -= dy;
      break;
    case kPanelEdgeRight:
      r.w += dx;
      break;
    case kPanelEdgeBottom:
      r.h += dy;
      break;
    default:
      break;
  }
  return r;
}

CRectF CPanelEditing::GroupResizeRect(const CPointF& point) const {
  const float z = Zoom();
  const CPointF p = m_view.SnapPoint(point, false);
  const CRectF& g = m_itemAtPress;
  const CRectF& w = m_selectionAtPress;
  // Pixels become squares by dividing by the zoom. With z 16, a right side at square 5 and at
  // pixel 200, a pointer at 230 gives 30 / 16, rounded to 2, so the side goes to 7. Each corner
  // moves two sides and the other two keep their values from the press.
  float left = g.x, top = g.y, right = g.x + g.w, bottom = g.y + g.h;
  const bool moveRight = m_corner == kCornerBottomRight || m_corner == kCornerTopRight;
  const bool moveBottom = m_corner == kCornerBottomRight || m_corner == kCornerBottomLeft;
  const bool moveLeft = m_corner == kCornerBottomLeft || m_corner == kCornerTopLeft;
  const bool moveTop = m_corner == kCornerTopRight || m_corner == kCornerTopLeft;
  // Never narrower or lower than one grid square.
  if (moveRight) right = std::max(right + std::round((p.x - (w.x + w.w)) / z), g.x + 1);
  if (moveBottom) bottom = std::max(bottom + std::round((p.y - (w.y + w.h)) / z), g.y + 1);
  if (moveLeft) left = std::min(left + std::round((p.x - w.x) / z), g.x + g.w - 1);
  if (moveTop) top = std::min(top + std::round((p.y - w.y) / z), g.y + g.h - 1);
  return {left, top, right - left, bottom - top};
}

// ---- the release ----

void CPanelEditing::MouseUp(const CPointF& point, CAuthoringKeys keys) {
  const float z = Zoom();
  switch (m_view.GetState()) {
    case kStatePanelBandSelect:
      // Applied once more because the release point may differ from the last drag point. Dropping
      // the saved copy afterwards leaves the new selection in place.
      BandSelect(point, keys.shift);
      m_savedSelection.clear();
      m_band = {};
      RedrawAll();
      break;
    case kStateResizingPanel: {
      const CRectF after = PanelResizeRect(point);
      // Back to the press, so that the steps hold what changed: the module's move (a
      // left or top edge) and the panel's size, as one step.
      ResizePanelLive(m_panelAtPress);
      const CPointF shift{after.x - m_panelAtPress.x, after.y - m_panelAtPress.y};
      const CRectF size{m_panelAtPress.x, m_panelAtPress.y, after.w, after.h};
      // Comparing sizes is enough, since a shift comes only from a left or top edge and changes
      // the width or height by the same amount.
      if (!(size == m_panelAtPress)) {
        CActionList steps;
        if (shift.x != 0 || shift.y != 0)
          steps.push_back(
              std::make_unique<CSchematicActionMoveItems>(&m_editor, std::vector{m_panelModule}, shift));
        steps.push_back(
            std::make_unique<CSchematicActionResizeFrontPanel>(&m_editor, m_panelModule, m_panelAtPress, size));
        m_host.PerformActions(std::move(steps));
      }
      RedrawAll();
      break;
    }
    case kStateResizingPanelItems: {
      const CRectF after = GroupResizeRect(point);
      // The item returns to its rectangle from the press first, so the action starts from the
      // state an undo should restore.
      m_resized.SetRect(m_itemAtPress);
      if (!(after == m_itemAtPress) && m_resized.gui)
        m_host.PerformAction(std::make_unique<CSchematicGuiActionResizeItem>(&m_editor, CGuiItemGroup(m_resized.gui),
                                                                             AreaFor(m_resized, after)));
      m_resized = CGuiItemPath();
      RedrawAll();
      break;
    }
    case kStateMovingPanelItems: {
      // A drag that ends where it began has offset zero and makes no step. Otherwise three moves
      // of 16 are taken back as -48 and performed as one action of 48.
      const CPointF offset{m_position.x - m_start.x, m_position.y - m_start.y};
      if (offset.x != 0 || offset.y != 0) {
        m_layer.MoveSelection({-offset.x, -offset.y}, z);
        m_host.PerformAction(
            std::make_unique<CSchematicGuiActionMoveItems>(&m_editor, GroupsOf(m_layer.GetSelection()), offset));
      }
      RedrawAll();
      break;
    }
    default:
      break;
  }
  // Reached from every state, including the two toggles, whose work was done at the press.
  m_edge = m_corner = 0;
  m_view.SetState(kStateIdle);
}

// ---- toggles and keys ----

void CPanelEditing::ToggleItemAlignment(int flag) {
  // The state is set before the checks, so the release belongs to this press even when nothing can
  // be toggled. With several items selected only the first changes, to the opposite of its present
  // flag.
  m_view.SetState(kStateTogglingAlignment);
  if (m_layer.GetSelection().empty()) return;
  const CGuiItemPath item = m_layer.GetSelection().front();
  if (!item.gui) return;
  m_host.PerformAction(std::make_unique<CSchematicGuiActionChangeItemAlignment>(
      &m_editor, CGuiItemGroup(item.gui), flag, !item.HasAlignment((uint8_t)flag)));
  RedrawAll();
  m_editor.RefreshPanels(false, true);
}

void CPanelEditing::ToggleMeasurementUnits() {
  m_view.SetState(kStateTogglingUnits);
  CAppSettings& settings = GetAppSettings();
  // An application-wide setting, saved at once and not passed through the host as an action.
  settings.m_showMeasurementsInPixels = !settings.m_showMeasurementsInPixels;
  settings.SaveToRegistry();
  RedrawSelection();
}

bool CPanelEditing::HasNudgeTarget() const {
  return !m_layer.GetSelection().empty() && IsPanelEditTarget(m_editor, m_layer.GetTarget());
}

bool CPanelEditing::Nudge(int key, CAuthoringKeys keys) {
  if (m_layer.GetSelection().empty()) return false;
  const float z = Zoom();
  const float step = keys.ctrl ? z / 8 : z;
  CPointF offset;
  if (keys.shift && !keys.ctrl) {
    // Measured at zoom 1, the selection is in grid squares, and the result is scaled back to
    // canvas pixels. Going left from 3.25 gives ceil(2.25) = 3, a move of -0.25 squares; from
    // exactly 3 it gives 2, a full square.
    const CRectF s = m_layer.GetSelectionRectInView(1);
    switch (key) {
      case kKeyLeft: offset.x = (std::ceil(s.x - 1) - s.x) * z; break;
      case kKeyUp: offset.y = (std::ceil(s.y - 1) - s.y) * z; break;
      case kKeyRight: offset.x = (std::trunc(s.x + 1) - s.x) * z; break;
      case kKeyDown: offset.y = (std::trunc(s.y + 1) - s.y) * z; break;
      default: return false;
    }
  } else {
    switch (key) {
      case kKeyLeft: offset.x = -step; break;
      case kKeyUp: offset.y = -step; break;
      case kKeyRight: offset.x = step; break;
      case kKeyDown: offset.y = step; break;
      default: return false;
    }
  }
  if (offset.x == 0 && offset.y == 0) return false;
  // Nothing was moved beforehand, unlike in a drag, so the action carries the whole offset without
  // anything being taken back.
  m_host.PerformAction(
      std::make_unique<CSchematicGuiActionMoveItems>(&m_editor, GroupsOf(m_layer.GetSelection()), offset));
  RedrawAll();
  m_editor.RefreshPanels(false, true);
  return true;
}

void CPanelEditing::Reset() { m_layer.SetTarget(CSchematicItemRef()); }

// ---- the double-click ----

bool CPanelEditing::DoubleClick(const CSchematicItemRef& item, const CPointF& point, CAuthoringKeys keys,
                                Gdiplus::Graphics* measuring) {
  if (const int press = BeginPress(item, point); press != kPressGoesOn) return press == kPressTaken;
  const float z = Zoom();
  const CPointF p = m_editor.PointFromView(point);
  if (!item.IsPointInGui(p, z)) return false;
  if (keys.ctrl && m_layer.HitCoordsLabel(p, z, measuring)) {
    ToggleMeasurementUnits();
    return true;
  }
  bool entered = false;
  // A nested module's GUI under the pointer is entered through its parent module. With Shift the
  // module goes to the editor's ShowItem instead and the layer stays at its level.
  if (m_layer.SelectForDrag(p, z)) {
    const CSchematicItemRef gui = m_layer.GetSelectedModuleGui();
    if (!gui.IsNull() && !m_layer.GetCurrent().IsNull()) {
      entered = true;
      const CSchematicItemRef module = gui.GetParent();
      if (keys.shift)
        m_editor.ShowItem(module, true);
      else
        m_layer.SetModule(module);
      RedrawAll();
    }
  }
  // A double-click that entered nothing steps out of a nested module. On the target's own panel it
  // changes no level but is still taken.
  if (!entered && !(m_layer.GetCurrent() == m_layer.GetTarget())) {
    m_layer.LeaveModule();
    RedrawAll();
  }
  return true;
}
