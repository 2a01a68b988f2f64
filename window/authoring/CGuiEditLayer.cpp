/*
 * Edits a module's GUI panel in place on the schematic: it finds, selects, moves and frames the
 * items of one panel. The target is the module whose panel is open; entering a module inside it
 * stacks that module in m_entered and makes it m_current. SetModule rebuilds the item and group
 * lists that the hit tests, selection and drawing share, so Revalidate has to run after the module
 * tree changed and before those lists are used again. Item rectangles are kept in squares relative
 * to the current panel. Pointer positions arrive in schematic coordinates multiplied by the zoom
 * z, and ToPanel shifts them to the panel's origin.
 */
#include "window/authoring/CGuiEditLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/AppSettings.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "editor/drawing/EditorStyles.h"
#include "engine/CInst.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"
#include "window/GuiFonts.h"

namespace {

// The schematic theme's entries of the panel editing.
enum : int {
  // Entries whose names end in Size are read with StyleSize and multiplied by the zoom, so they
  // are widths in squares. The others are read with StyleColour.
  kEdgeSize = 62,
  kEdgeSnapped = 63,
  kEdgeMoved = 64,
  kEdgeItemOutOfBound = 65,
  kEdgeHandle = 66,
  kFocusGrayOut = 67,
  kItemGroupSize = 68,
  kItemGroup = 69,
  kUnselectedSize = 70,
  kUnselected = 71,
  kSelectedSize = 72,
  kSelected = 73,
  kSingleSelected = 74,
  kSingleSelectedCorner = 75,
  kSelectionRectSize = 76,
  kSelectionRect = 77,
  kAlignBackground = 78,
  kAlignIcon = 79,
  kAlignActiveBackground = 80,
  kAlignActiveIcon = 81,
  kItemCoords = 82,
  kItemCoordsOutline = 83,
};
// The coordinate label's GUI font style, its size in squares and its height.
constexpr int kCoordsFont = 36;
constexpr float kCoordsFontSize = 1.2f;
constexpr float kCoordsLabelHeight = 1.4f;
constexpr float kCoordsLabelWidth = 20.0f;

CRectF Scaled(const CRectF& r, float z) { return {r.x * z, r.y * z, r.w * z, r.h * z}; }
// Items are identified by their gui pointer alone. A path collected by a later SetModule therefore
// still matches the one held in the selection.
bool SameGui(const CGuiItemPath& a, const CGuiItemPath& b) { return a.gui == b.gui; }

CInstCustom* AsModule(const CSchematicItemRef& item) {
  return item.IsModule() ? dynamic_cast<CInstCustom*>(item.GetItem()) : nullptr;
}

// Whether the component still hangs in its engine's module tree.
bool InEngineTree(CInst* inst) {
  // The walk starts at the parent, so the root module itself does not count as lying in the tree.
  if (!inst || !inst->GetEngine()) return false;
  CInstCustom* root = inst->GetEngine()->GetRootModule();
  for (CInst* at = inst->GetParent(); at; at = at->GetParent())
    if (at == root) return true;
  return false;
}

// Puts the graphics' clip back as it was at the start of the scope.
class CClipScope {
 public:
  // Each temporary clip in the drawing code sits in a block with one of these, so an early return
  // or the end of the block also ends the clip.
  explicit CClipScope(Gdiplus::Graphics* g) : m_g(g) { m_g->GetClip(&m_saved); }
  ~CClipScope() { m_g->SetClip(&m_saved, Gdiplus::CombineModeReplace); }
  CClipScope(const CClipScope&) = delete;
  CClipScope& operator=(const CClipScope&) = delete;

 private:
  Gdiplus::Graphics* m_g;
  Gdiplus::Region m_saved;
};

std::u16string Wide(const CString& text) { return qm::Cp1252ToUtf16(std::string_view((const char*)text, text.GetLength())); }

}  // namespace

// Turns a rectangle dragged leftwards or upwards into one with positive sides covering the same
// area: {10, 0, -4, 2} becomes {6, 0, 4, 2}. The height step works on the result of the width
// step, so both can apply.
CRectF NormalisedRect(const CRectF& r) {
  CRectF n = r;
  if (n.w < 0) n = {n.x + n.w, n.y, -n.w, n.h};
  if (n.h < 0) n = {n.x, n.y + n.h, n.w, -n.h};
  return n;
}

double RoundToHundredths(double value) { return std::round(value * 100.0) / 100.0; }

// ---- set-up and navigation ----

CInstModuleGui* CGuiEditLayer::PanelGui(const CSchematicItemRef& module) const {
  // The comparison with m_target decides which GUI is edited: the target shows its current GUI, a
  // nested module its front panel. m_target must therefore be set before anything asks for a
  // panel. Null comes back for an item that is no module or has no such GUI.
  CInstCustom* m = AsModule(module);
  if (!m) return nullptr;
  return dynamic_cast<CInstModuleGui*>(module == m_target ? m->GetCurrentGui() : m->GetFrontPanelGui());
}

// The first module given becomes the target; later ones are entered as the panel to edit while the
// target stays.
void CGuiEditLayer::SetModule(CInst* module) {
  if (m_target.IsNull())
    SetTarget(CSchematicItemRef(module));
  else
    SetModule(CSchematicItemRef(module));
}

void CGuiEditLayer::SetTarget(const CSchematicItemRef& module) {
  if (module.IsNull()) {
    // SetModule empties the lists here, and the assignment at the end then clears m_target.
    // Passing the same target again while a panel is being edited changes neither the panel nor
    // the selection.
    SetModule(CSchematicItemRef());
  } else if (!(module == m_target) || m_current.IsNull()) {
    // Set before SetModule, which compares against m_target to choose the GUI and to decide
    // whether the stack of entered modules is emptied.
    m_target = module;
    SetModule(module);
    m_hidden = false;
  }
  m_target = module;
}

// Loads the module's items and groups and makes it the current panel. Calling it with the current
// module is a refresh that keeps the selection; a different module starts with an empty selection
// and goes on the m_entered stack.
void CGuiEditLayer::SetModule(const CSchematicItemRef& module) {
  m_groups.clear();
  // Anything that is not a module ends the editing of a panel but leaves m_target alone; callers
  // that want it gone clear it themselves.
  if (!AsModule(module)) {
    m_current.Clear();
    m_entered.clear();
    m_items.clear();
    m_selection.clear();
    m_activeGroup = {};
    return;
  }
  m_items.clear();
  if (CInstModuleGui* gui = PanelGui(module)) {
    CGuiItemList list;
    gui->CollectGuiItems(list);
    m_items.assign(list.begin(), list.end());
  }
  // The group components of the same panel, each with the module GUI that lists it.
  std::vector<CInst*> components;
  CInstModuleGui* owner = nullptr;
  if (AsModule(module)->HitTestGui(components, &owner, !(module == m_target), false))
    for (CInst* component : components) m_groups.emplace_back(component, owner);
  if (module == m_current) {
    // On a refresh, selected items that are no longer in the panel are dropped. Only gui pointers
    // are compared, so an entry whose component is gone is not dereferenced by the test.
    std::erase_if(m_selection, [&](const CGuiItemPath& s) {
      return std::none_of(m_items.begin(), m_items.end(), [&](const CGuiItemPath& i) { return SameGui(i, s); });
    });
  } else {
    m_selection.clear();
    m_activeGroup = {};
    m_entered.push_back(module);
  }
  // The target is never left on the stack: m_entered holds just the nested modules, outermost
  // first, and GetModuleOffset depends on that to add up their positions.
  if (module == m_target) m_entered.clear();
  m_current = module;
}

// Goes one panel up. With A and then B entered, the stack [A, B] loses both entries and SetModule
// puts A back, leaving [A]. With only A entered there is nothing between it and the target, so the
// target's panel is edited again.
void CGuiEditLayer::LeaveModule() {
  if (m_entered.size() < 2) {
    SetModule(m_target);
    return;
  }
  m_entered.pop_back();
  // A copy rather than a reference, because the next pop_back destroys the element.
  const CSchematicItemRef previous = m_entered.back();
  m_entered.pop_back();
  // Edited afresh: it goes back on the stack.
  m_current.Clear();
  SetModule(previous);
}

namespace {
// Whether the component lies in the module's tree; only pointers are compared.
bool LiesIn(const CInstCustom* module, const CInst* inst) {
  if (!module || !module->GetContents()) return false;
  for (CInst* child : module->GetContents()->m_children) {
    // The address is compared before the child is looked into, so inst itself is never
    // dereferenced and may point to a component that no longer exists.
    if (child == inst) return true;
    if (child->IsModule() && LiesIn(static_cast<const CInstCustom*>(child), inst)) return true;
  }
  return false;
}
}  // namespace

// Brings the layer back in line with the module tree; shown is the module whose contents should
// hold the target. Returns false when the target is gone and editing has ended, true when a panel
// is still loaded, though it may have fallen back from a nested one to the target's own.
bool CGuiEditLayer::Revalidate(const CSchematicItemRef& shown) {
  if (m_target.IsNull()) return false;
  auto* parent = dynamic_cast<CInstCustom*>(shown.GetItem());
  bool live = false;
  if (parent && parent->GetContents()) {
    const std::vector<CInst*>& children = parent->GetContents()->m_children;
    // The target is looked up by address among the children first, and AsModule touches it only
    // once it is known to be there.
    live = std::find(children.begin(), children.end(), m_target.GetItem()) != children.end();
  }
  auto* target = live ? AsModule(m_target) : nullptr;
  if (!target) {
    m_items.clear();
    m_selection.clear();
    m_target.Clear();
    SetModule(CSchematicItemRef());
    return false;
  }
  bool nestedLive = true;
  // One vanished module anywhere on the stack makes the whole path invalid, since the offsets of
  // the panels below are summed through it.
  for (const CSchematicItemRef& module : m_entered)
    if (nestedLive && !(module == m_target)) nestedLive = LiesIn(target, module.GetItem());
  if (nestedLive && !m_current.IsNull() && !(m_current == m_target)) nestedLive = LiesIn(target, m_current.GetItem());
  if (!nestedLive) {
    // Back to the target's own panel.
    m_items.clear();
    m_selection.clear();
    m_entered.clear();
    m_current.Clear();
  }
  // With m_current unchanged this is the refresh case of SetModule, so the surviving part of the
  // selection is kept.
  SetModule(m_current.IsNull() ? m_target : m_current);
  return true;
}

// ---- geometry ----

CRectF CGuiEditLayer::PanelArea(const CSchematicItemRef& module) const {
  CInstModuleGui* gui = PanelGui(module);
  if (!gui) return {};
  // The target's panel sits in its box where the module draws it and routes the
  // pointer to it (the GUI's inner area); a nested panel sits in its parent's panel.
  return module == m_target ? gui->GetInnerArea() : gui->GetArea();
}

// The result is scaled by z. Without the position it is relative to the module's own box; with it,
// the module's place on the schematic is added.
CRectF CGuiEditLayer::GetPanelRect(const CSchematicItemRef& module, float z, bool withPosition) const {
  CRectF area = PanelArea(module);
  if (IsEmptyRect(area)) return {};
  if (withPosition) {
    // Taken at scale 1 so that it is in squares like the area; both are scaled together at the
    // end.
    const CRectF item = module.GetRect(1);
    area.x += item.x;
    area.y += item.y;
  }
  return Scaled(area, z);
}

// Sums the places of the entered panels, each relative to the one around it, in squares. Panels at
// (2, 1) and, inside that, at (3, 4) give (5, 5). For the target's own panel the stack is empty
// and nothing is added.
CPointF CGuiEditLayer::GetModuleOffset() const {
  CPointF offset;
  for (const CSchematicItemRef& module : m_entered) {
    const CRectF area = PanelArea(module);
    offset.x += area.x;
    offset.y += area.y;
  }
  return offset;
}

// The current panel's top left corner in scaled schematic coordinates, before the view's scrolling
// is taken off. With the target's panel at x = 10 squares, an offset of 5 and z = 8 it is 80 + 40
// = 120.
CPointF CGuiEditLayer::GetPanelOrigin(float z) const {
  const CRectF target = GetPanelRect(m_target, z, true);
  const CPointF offset = GetModuleOffset();
  return {target.x + offset.x * z, target.y + offset.y * z};
}

// The result is still multiplied by z; callers that compare with item rectangles divide by z
// themselves.
CPointF CGuiEditLayer::ToPanel(const CPointF& point, float z) const {
  const CPointF origin = GetPanelOrigin(z);
  return {point.x - origin.x, point.y - origin.y};
}

CRectF CGuiEditLayer::GetSelectionRect(float z) const {
  CRectF u;
  // The first item replaces the initial rectangle instead of being joined to it, as otherwise the
  // union would always reach to the panel's origin.
  bool first = true;
  for (const CGuiItemPath& item : m_selection) {
    const CRectF r = item.GetRect();
    if (first) {
      u = r;
      first = false;
      continue;
    }
    const float left = std::min(u.x, r.x), top = std::min(u.y, r.y);
    const float right = std::max(u.x + u.w, r.x + r.w), bottom = std::max(u.y + u.h, r.y + r.h);
    u = {left, top, right - left, bottom - top};
  }
  return Scaled(u, z);
}

CRectF CGuiEditLayer::GetSelectionRectInView(float z) const {
  CRectF r = GetSelectionRect(z);
  // With nothing selected the rectangle is returned unshifted, so it does not turn up at the
  // panel's origin.
  if (m_selection.empty()) return r;
  const CPointF origin = GetPanelOrigin(z);
  r.x += origin.x;
  r.y += origin.y;
  return r;
}

CRectF CGuiEditLayer::GetCoordsLabelRect(float z) const {
  if (m_selection.empty()) return {};
  const CRectF s = GetSelectionRect(z);
  const float h = kCoordsLabelHeight * z;
  // The label goes above the selection if its height fits there, otherwise below, with half a
  // square between. For z = 10 the label is 14 high: a selection at y = 20 puts it at 1, while one
  // at y = 10 with height 30 puts it at 10 + 30 + 5 = 45.
  const float y = h <= s.y ? s.y - h - 0.5f * z : s.y + s.h + 0.5f * z;
  return {s.x, y, kCoordsLabelWidth * z, h};
}

CString CGuiEditLayer::GetCoordsText(float z) const {
  CString text;
  if (m_selection.empty() || z == 0) return text;
  for (size_t k = 0; k < m_selection.size(); ++k) {
    const CString name = m_selection[k].GetName();
    if (name.IsEmpty()) continue;
    text += name;
    text += k + 1 == m_selection.size() ? " " : ", ";
  }
  const CRectF s = GetSelectionRect(z);
  CString coords;
  // The zoom is divided out again, so the text does not change with it; a square counts as 8
  // pixels. With z = 16 and a selection at (64, 40) the text reads (4,2.5) sqr or (32,20) pxl.
  if (GetAppSettings().m_showMeasurementsInPixels)
    coords.Format("(%.6g,%.6g) pxl", RoundToHundredths(s.x * 8.0 / z), RoundToHundredths(s.y * 8.0 / z));
  else
    coords.Format("(%.6g,%.6g) sqr", RoundToHundredths(s.x / z), RoundToHundredths(s.y / z));
  return text + coords;
}

// Gives the area, relative to the view, that a change of the selection has to repaint: the
// selected items, the coordinate label and the frames of groups holding a selected item.
CRectF CGuiEditLayer::GetRedrawRect(const CPointF& viewOrigin, float z) const {
  CRectF u = GetSelectionRect(z);
  Join(u, GetCoordsLabelRect(z));
  for (const CGuiItemPath& item : m_selection)
    for (const CGuiItemRef& group : m_groups)
      if (group.IsGroup() && group.Contains(item)) Join(u, Scaled(group.GetRect(), z));
  if (IsEmptyRect(u)) return {};
  const CRectF panel = Scaled(PanelArea(m_current), z);
  const float w = panel.w, h = panel.h;
  float left = u.x, top = u.y, right = u.x + u.w, bottom = u.y + u.h;
  // Near or past an edge the band between the selection and the panel (with its
  // out-of-bound marks) is redrawn too.
  if (!(left < w - z) || !(top < h - z) || !(right > z) || !(bottom > z)) {
    // Each side is pulled to the panel's opposite edge. For a panel 200 wide and a selection from
    // 250 to 300, left becomes 200, so the mark beside the right edge is included; a selection
    // from -60 to -30 gets right = 0 in the same way.
    left = std::min(left, w);
    top = std::min(top, h);
    right = std::max(right, 0.0f);
    bottom = std::max(bottom, 0.0f);
  }
  const CPointF origin = GetPanelOrigin(z);
  const CRectF moved{left + origin.x - viewOrigin.x, top + origin.y - viewOrigin.y, right - left, bottom - top};
  // The margin of one square covers the alignment buttons, which reach three quarters of a square
  // beyond the frame. At a tiny zoom two pixels remain for the outlines.
  return Grown(moved, std::max(z, 2.0f));
}

// ---- hit tests ----

bool CGuiEditLayer::FindItemAt(const CPointF& panelPoint, float z, CGuiItemPath* result,
                               const CGuiItemPath* startAfter) const {
  if (z == 0) return false;
  const CPointF p{panelPoint.x / z, panelPoint.y / z};
  // Goes through the list backwards because later items are drawn over earlier ones. When
  // skipping, it passes over everything down to and including startAfter.
  auto walk = [&](bool skip) {
    bool skipping = skip;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
      if (skipping) {
        if (SameGui(*it, *startAfter)) skipping = false;
        continue;
      }
      if (it->gui && Contains(it->GetRect(), p)) {
        if (result) *result = *it;
        return true;
      }
    }
    return false;
  };
  // With A, B and C stacked, C on top, starting after B finds A. Starting after A finds nothing,
  // so the second walk begins at the top again and gives C. An item alone under the pointer is
  // found again itself.
  if (startAfter && walk(true)) return true;
  return walk(false);
}

// Like FindItemAt but limited to selected items, and result must not be null here.
bool CGuiEditLayer::FindSelectedAt(const CPointF& panelPoint, float z, CGuiItemPath* result) const {
  if (z == 0) return false;
  const CPointF p{panelPoint.x / z, panelPoint.y / z};
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    if (it->gui && IsSelected(*it) && Contains(it->GetRect(), p)) {
      *result = *it;
      return true;
    }
  return false;
}

bool CGuiEditLayer::HitItem(const CPointF& point, float z) const {
  return FindItemAt(ToPanel(point, z), z, nullptr, nullptr);
}

bool CGuiEditLayer::HitPanel(const CPointF& point, float z) const {
  const CRectF area = PanelArea(m_current);
  if (IsEmptyRect(area)) return false;
  const CRectF panel{0, 0, area.w * z, area.h * z};
  // HitEdge gives 0 for a nested panel, so the band outside the panel counts only for the
  // target's.
  return Contains(panel, ToPanel(point, z)) || HitEdge(point, z) != 0;
}

int CGuiEditLayer::HitEdge(const CPointF& point, float z) const {
  // Only the target's own panel has edges to grab, matching what Draw shows.
  if (m_current.IsNull() || !(m_current == m_target)) return 0;
  const CRectF area = PanelArea(m_current);
  if (IsEmptyRect(area)) return 0;
  const CRectF panel{0, 0, area.w * z, area.h * z};
  // At least 3 pixels, so that the edges can still be grabbed when zoomed far out.
  const float band = std::max(z * StyleSize(kEdgeSize), 3.0f);
  const CPointF p = ToPanel(point, z);
  const CRectF outer = Grown(panel, band);
  if (p.x < outer.x || p.y < outer.y || p.x > outer.x + outer.w || p.y > outer.y + outer.h) return 0;
  // Top and bottom are tested before the sides, so the corners of the band belong to them: a point
  // at (-1, -1) is the top edge. A point exactly on the panel's border counts as edge too.
  if (p.y <= panel.y) return kPanelEdgeTop;
  if (p.y >= panel.y + panel.h) return kPanelEdgeBottom;
  if (p.x <= panel.x) return kPanelEdgeLeft;
  if (p.x >= panel.x + panel.w) return kPanelEdgeRight;
  return 0;
}

int CGuiEditLayer::HitCorner(const CPointF& point, float z) const {
  if (m_selection.size() != 1) return 0;
  const CRectF s = GetSelectionRect(z);
  // The pointer must be less than a quarter square from the corner on both axes; at z = 16 a
  // distance of 3 pixels hits and 4 does not. On an item so small that several corners are in
  // reach, right is tried before left and bottom before top.
  const float t = z / 4;
  const CPointF p = ToPanel(point, z);
  auto near = [t](float a, float b) { return std::fabs(a - b) < t; };
  const bool top = near(p.y, s.y), bottom = near(p.y, s.y + s.h);
  if (near(p.x, s.x + s.w)) {
    if (bottom) return kCornerBottomRight;
    if (top) return kCornerTopRight;
  }
  if (near(p.x, s.x)) {
    if (bottom) return kCornerBottomLeft;
    if (top) return kCornerTopLeft;
  }
  return 0;
}

std::vector<CGuiEditLayer::CButton> CGuiEditLayer::GetAlignmentButtons(float z) const {
  std::vector<CButton> buttons;
  if (m_selection.size() != 1) return buttons;
  const CRectF s = GetSelectionRect(z);
  auto square = [z](float cx, float cy) { return CRectF{cx - z / 2, cy - z / 2, z, z}; };
  const float midX = s.x + s.w / 2, midY = s.y + s.h / 2;
  // A pair of buttons appears only where the side it sits on is longer than two squares, which
  // leaves part of the frame and the corners free. At z = 10 an item of 50 by 15 gets the top and
  // bottom buttons but not the left and right ones.
  const bool sides = s.h > 2 * z, ends = s.w > 2 * z;
  if (sides) buttons.push_back({kPanelEdgeLeft, square(s.x, midY)});
  if (ends) buttons.push_back({kPanelEdgeTop, square(midX, s.y)});
  if (sides) buttons.push_back({kPanelEdgeRight, square(s.x + s.w, midY)});
  if (ends) buttons.push_back({kPanelEdgeBottom, square(midX, s.y + s.h)});
  return buttons;
}

int CGuiEditLayer::HitAlignmentButton(const CPointF& point, float z) const {
  const CPointF p = ToPanel(point, z);
  for (const CButton& button : GetAlignmentButtons(z))
    if (Contains(button.square, p)) return button.flag;
  return 0;
}

bool CGuiEditLayer::HitCoordsLabel(const CPointF& point, float z, Gdiplus::Graphics* graphics) const {
  CRectF label = GetCoordsLabelRect(z);
  if (IsEmptyRect(label)) return false;
  // With a graphics object the clickable width is that of the text as measured; without one, or if
  // measuring fails, it stays at the nominal 20 squares.
  if (graphics) {
    const std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kCoordsFont, kCoordsFontSize * z));
    const std::u16string text = Wide(GetCoordsText(z));
    Gdiplus::RectF bounds;
    if (font && graphics->MeasureString(text.c_str(), (int)text.size(), font.get(), Gdiplus::RectF{0, 0, 1000, label.h},
                                        nullptr, &bounds) == Gdiplus::Ok)
      label.w = bounds.Width;
  }
  return Contains(label, ToPanel(point, z));
}

// ---- selection ----

bool CGuiEditLayer::IsSelected(const CGuiItemPath& item) const {
  return std::any_of(m_selection.begin(), m_selection.end(), [&](const CGuiItemPath& s) { return SameGui(s, item); });
}

void CGuiEditLayer::SetSelected(const CGuiItemPath& item, bool on) {
  // Returning when nothing changes also keeps an item from being entered in the selection twice.
  if (on == IsSelected(item)) return;
  if (on)
    m_selection.push_back(item);
  else
    std::erase_if(m_selection, [&](const CGuiItemPath& s) { return SameGui(s, item); });
}

void CGuiEditLayer::ToggleSelected(const CGuiItemPath& item) { SetSelected(item, !IsSelected(item)); }

// Items are toggled, not just added. With A and B selected, an additive call for B and C leaves A
// and C; a call that is not additive clears first and leaves B and C.
void CGuiEditLayer::ApplySelection(const std::vector<CGuiItemPath>& items, bool additive) {
  if (!additive) m_selection.clear();
  for (const CGuiItemPath& item : items) ToggleSelected(item);
}

bool CGuiEditLayer::SelectForDrag(const CPointF& point, float z) {
  m_hidden = false;
  CGuiItemPath hit;
  if (!FindItemAt(ToPanel(point, z), z, &hit, nullptr)) {
    m_selection.clear();
    return false;
  }
  // An item that is already selected leaves the selection as it is, so that several items can be
  // dragged together by any one of them. A miss, above, deselects everything.
  if (!IsSelected(hit)) m_selection = {hit};
  return true;
}

bool CGuiEditLayer::ClickSelect(const CPointF& point, float z, CAuthoringKeys keys) {
  const CPointF p = ToPanel(point, z);
  CGuiItemPath hit;
  // Unlike SelectForDrag, a miss leaves the selection untouched and lets the caller decide what
  // the click means.
  if (!FindItemAt(p, z, &hit, nullptr)) return false;
  if (keys.shift) {
    ToggleSelected(hit);
    return true;
  }
  if (keys.ctrl) {
    // Ctrl picks the item stacked below the selected one under the pointer, so that
    // repeated clicks walk down the whole stack and wrap to the top.
    CGuiItemPath selected;
    // If no selected item lies under the pointer, Ctrl falls through to the plain click below and
    // picks the topmost item.
    if (FindSelectedAt(p, z, &selected)) {
      CGuiItemPath below;
      if (FindItemAt(p, z, &below, &selected)) m_selection = {below};
      return true;
    }
  }
  if (!IsSelected(hit)) m_selection = {hit};
  return true;
}

bool CGuiEditLayer::SelectGroupAt(const CPointF& point, float z) {
  const CPointF p = ToPanel(point, z);
  const CPointF squares{p.x / z, p.y / z};
  // Groups later in the list win where several overlap. The members are then gathered from
  // m_items, so the selection holds the current panel's paths. A miss drops the active group but
  // keeps the selection.
  for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
    if (!it->HitTest(squares)) continue;
    m_activeGroup = *it;
    m_selection.clear();
    for (const CGuiItemPath& item : m_items)
      if (it->Contains(item)) m_selection.push_back(item);
    return true;
  }
  m_activeGroup = {};
  return false;
}

void CGuiEditLayer::CollectItemsInRect(const CRectF& rect, float z, bool touching,
                                       std::vector<CGuiItemPath>& out) const {
  const CRectF n = NormalisedRect(rect);
  const CPointF origin = GetPanelOrigin(z);
  // Brings the rectangle into panel squares. With z = 10 and the origin at (100, 50), a drag {180,
  // 90, -40, -20} is normalised to {140, 70, 40, 20} and becomes {4, 2, 4, 2}.
  const CRectF r{(n.x - origin.x) / z, (n.y - origin.y) / z, n.w / z, n.h / z};
  for (const CGuiItemPath& item : m_items) {
    if (!item.gui) continue;
    const CRectF i = item.GetRect();
    // Touching takes items that overlap the rectangle in part; otherwise the item must lie fully
    // inside, where sharing a border still counts.
    const bool in = touching ? !IsEmptyRect(Intersection(i, r))
                             : i.x >= r.x && i.y >= r.y && i.x + i.w <= r.x + r.w && i.y + i.h <= r.y + r.h;
    if (in) out.push_back(item);
  }
}

void CGuiEditLayer::SelectByRect(const CRectF& rect, float z, bool touching, bool additive) {
  // Leaves the selection as it was, and keeps the division by z in CollectItemsInRect from being
  // reached.
  if (z == 0) return;
  std::vector<CGuiItemPath> items;
  CollectItemsInRect(rect, z, touching, items);
  ApplySelection(items, additive);
}

void CGuiEditLayer::SelectInRect(const CRectF& rect, float z, bool additive) { SelectByRect(rect, z, false, additive); }

void CGuiEditLayer::SelectTouchingRect(const CRectF& rect, float z, bool additive) {
  SelectByRect(rect, z, true, additive);
}

CSchematicItemRef CGuiEditLayer::GetSelectedModuleGui() const {
  if (m_selection.size() != 1 || !m_selection.front().gui) return {};
  CInst* gui = m_selection.front().gui;
  // A component that is not under its engine's root module gives an empty reference.
  return InEngineTree(gui) ? CSchematicItemRef(gui) : CSchematicItemRef();
}

void CGuiEditLayer::MoveSelection(const CPointF& offset, float z) {
  if (z == 0) return;
  // The offset is a pointer distance and items are placed in squares: 24 pixels at z = 8 move them
  // by 3.
  MoveGuiItemGroups(m_selection, {offset.x / z, offset.y / z});
}

// ---- drawing ----

CGuiEditLayer::CMarks CGuiEditLayer::GetMarks(float z) const {
  // Decides in one place which marks the selection gets, and the drawing methods ask here. One
  // item has corner arcs and perhaps alignment buttons, two or more have a rectangle around them,
  // and a selection of either kind has the coordinate label.
  CMarks marks;
  const bool single = m_selection.size() == 1 && m_selection.front().gui;
  if (single) marks.buttons = GetAlignmentButtons(z).size();
  marks.cornerArcs = single;
  marks.selectionRect = m_selection.size() >= 2;
  marks.coordsLabel = !m_selection.empty();
  return marks;
}

void CGuiEditLayer::Draw(Gdiplus::Graphics* g) {
  if (!g || !m_editor || m_hidden || !AsModule(m_current)) return;
  const float z = m_editor->GetViewScale();
  const CPointF view = m_editor->GetViewOrigin();
  CRenderHintGuard hints;
  hints.SetSmooth(g, false);
  const CPointF origin = GetPanelOrigin(z);
  // From here to the matching call at the end, (0, 0) is the current panel's top left corner,
  // which is what the drawing methods below expect.
  g->TranslateTransform(origin.x - view.x, origin.y - view.y);
  const CRectF area = PanelArea(m_current);
  const CRectF panel{0, 0, area.w * z, area.h * z};
  if (!(m_current == m_target)) {
    // Everything of the target's panel but the entered one is greyed out.
    const CPointF offset = GetModuleOffset();
    const CRectF target = GetPanelRect(m_target, z, false);
    Gdiplus::GraphicsPath hole;
    if (!IsEmptyRect(panel)) AddRoundRectPath(&hole, ToGdi(panel), z, -1, -1, -1);
    CClipScope clip(g);
    if (!IsEmptyRect(panel)) g->SetClip(&hole, Gdiplus::CombineModeExclude);
    Gdiplus::SolidBrush grey(StyleColour(kFocusGrayOut));
    // The target's panel begins up and left of the entered one by the module offset: an offset of
    // (5, 5) at z = 8 puts it at (-40, -40). The excluded hole keeps the entered panel clear.
    g->FillRectangle(&grey, Gdiplus::RectF{-offset.x * z, -offset.y * z, target.w, target.h});
  }
  if (!IsEmptyRect(panel)) {
    CClipScope clip(g);
    // Frames and label are cut off at the panel's border; items lying wholly outside are shown by
    // the marks in the edge band instead.
    g->SetClip(ToGdi(panel), Gdiplus::CombineModeIntersect);
    DrawItemFrames(g, z);
    if (GetMarks(z).selectionRect) {
      Gdiplus::Pen pen(StyleColour(kSelectionRect), z * StyleSize(kSelectionRectSize));
      pen.SetDashStyle(Gdiplus::DashStyleDash);
      DrawRoundRect(g, &pen, ToGdi(GetSelectionRect(z)), z, -1, -1, -1);
    }
    DrawCoordsLabel(g, z);
  }
  if (m_current == m_target && !IsEmptyRect(panel)) {
    CRenderHintGuard sharp;
    sharp.SetSharp(g, false);
    DrawPanelEdges(g, panel, z);
    DrawOutOfBoundMarks(g, panel, z);
    DrawGrips(g, panel, z);
  }
  // Drawn last and outside the panel's clip, so that buttons on an item at the border are not cut
  // in half or covered by the edges.
  DrawAlignmentButtons(g, z);
  // The graphics belongs to the caller, so the shift is undone with its exact opposite. Nothing
  // after the first TranslateTransform may return early.
  g->TranslateTransform(view.x - origin.x, view.y - origin.y);
}

void CGuiEditLayer::DrawItemFrames(Gdiplus::Graphics* g, float z) const {
  for (const CGuiItemRef& group : m_groups) {
    if (!group.IsGroup()) continue;
    Gdiplus::Pen pen(StyleColour(kItemGroup), z * StyleSize(kItemGroupSize));
    pen.SetDashStyle(Gdiplus::DashStyleDot);
    DrawRoundRect(g, &pen, ToGdi(Scaled(group.GetRect(), z)), z, -1, -1, -1);
  }
  Gdiplus::Pen unselected(StyleColour(kUnselected), z * StyleSize(kUnselectedSize));
  unselected.SetDashStyle(Gdiplus::DashStyleDash);
  Gdiplus::Pen selected(StyleColour(kSelected), z * StyleSize(kSelectedSize));
  Gdiplus::Pen single(StyleColour(kSingleSelected), z * StyleSize(kSelectedSize));
  Gdiplus::Pen corner(StyleColour(kSingleSelectedCorner), z * StyleSize(kSelectedSize));
  for (const CGuiItemPath& item : m_items) {
    if (!item.gui) continue;
    const CRectF r = Scaled(item.GetRect(), z);
    if (!IsSelected(item)) {
      DrawRoundRect(g, &unselected, ToGdi(r), z, -1, -1, -1);
    } else if (!GetMarks(z).cornerArcs) {
      DrawRoundRect(g, &selected, ToGdi(r), z, -1, -1, -1);
    } else {
      // The frame leaves room for the alignment buttons around it.
      {
        CClipScope clip(g);
        for (const CButton& button : GetAlignmentButtons(z))
          g->SetClip(ToGdi(Grown(button.square, z / 4)), Gdiplus::CombineModeExclude);
        DrawRoundRect(g, &single, ToGdi(r), z, -1, -1, -1);
      }
      // GDI+ measures angles clockwise from the positive x axis, so these start the top left, top
      // right, bottom right and bottom left arcs. The corners array must keep the same order.
      const float startAngles[4] = {180, 270, 0, 90};
      const CPointF corners[4] = {{r.x, r.y}, {r.x + r.w - z, r.y}, {r.x + r.w - z, r.y + r.h - z}, {r.x, r.y + r.h - z}};
      for (int k = 0; k < 4; ++k) {
        Gdiplus::GraphicsPath arc;
        arc.AddArc(corners[k].x, corners[k].y, z, z, startAngles[k], 90);
        g->DrawPath(&corner, &arc);
      }
    }
  }
}

void CGuiEditLayer::DrawCoordsLabel(Gdiplus::Graphics* g, float z) const {
  if (!GetMarks(z).coordsLabel) return;
  CRenderHintGuard hints;
  hints.SetSmooth(g, true);
  const CRectF r = GetCoordsLabelRect(z);
  const std::u16string text = Wide(GetCoordsText(z));
  const std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kCoordsFont, kCoordsFontSize * z));
  if (!font) return;
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::SolidBrush outline(StyleColour(kItemCoordsOutline));
  // The text is drawn four times, shifted by one pixel each way, to form an outline that keeps it
  // readable on any panel. The fill has to come last to lie on top.
  const CPointF shifts[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const CPointF& s : shifts)
    g->DrawString(text.c_str(), (int)text.size(), font.get(), Gdiplus::RectF{r.x + s.x, r.y + s.y, r.w, r.h}, &format,
                  &outline);
  Gdiplus::SolidBrush fill(StyleColour(kItemCoords));
  g->DrawString(text.c_str(), (int)text.size(), font.get(), ToGdi(r), &format, &fill);
}

void CGuiEditLayer::DrawPanelEdges(Gdiplus::Graphics* g, const CRectF& p, float z) const {
  const float b = z * StyleSize(kEdgeSize);
  if (!(b > 0)) return;
  // Left, top, right, bottom: the index is also the bit number asked of HasEdgeFlag below, so the
  // order must not change. The bands overlap in the corners.
  const CRectF bands[4] = {{p.x - b, p.y - b, b, p.h + 2 * b},
                           {p.x - b, p.y - b, p.w + 2 * b, b},
                           {p.x + p.w, p.y - b, b, p.h + 2 * b},
                           {p.x - b, p.y + p.h, p.w + 2 * b, b}};
  const CInstModuleGui* gui = PanelGui(m_current);
  Gdiplus::GraphicsPath snapped, moved;
  for (int k = 0; k < 4; ++k) {
    const bool stretched = gui && gui->HasEdgeFlag((uint8_t)(1 << k));
    (stretched ? snapped : moved).AddRectangle(ToGdi(bands[k]));
  }
  snapped.Flatten(0.25f);
  moved.Flatten(0.25f);
  Gdiplus::SolidBrush movedBrush(StyleColour(kEdgeMoved));
  g->FillPath(&movedBrush, &moved);
  CClipScope clip(g);
  // Where a moved and a snapped band meet in a corner, the moved colour keeps it; without this the
  // snapped fill would paint over it.
  g->SetClip(&moved, Gdiplus::CombineModeExclude);
  Gdiplus::SolidBrush snappedBrush(StyleColour(kEdgeSnapped));
  g->FillPath(&snappedBrush, &snapped);
}

void CGuiEditLayer::DrawOutOfBoundMarks(Gdiplus::Graphics* g, const CRectF& p, float z) const {
  const float b = z * StyleSize(kEdgeSize);
  Gdiplus::GraphicsPath marks;
  bool any = false;
  for (const CGuiItemPath& item : m_items) {
    if (!item.gui) continue;
    const CRectF i = Scaled(item.GetRect(), z);
    // Only items entirely outside the panel are marked; one that still shows in part can be seen
    // and reached.
    if (!IsEmptyRect(Intersection(i, p))) continue;
    // Clamped to the panel plus its band, so a mark never runs past the edges drawn there. With a
    // panel 100 high and a band of 5, an item to the right spanning y = 30 to 200 gets a mark from
    // 30 to 105.
    const float top = std::clamp(i.y, p.y - b, p.y + p.h + b), bottom = std::clamp(i.y + i.h, p.y - b, p.y + p.h + b);
    const float left = std::clamp(i.x, p.x - b, p.x + p.w + b), right = std::clamp(i.x + i.w, p.x - b, p.x + p.w + b);
    if (i.x + i.w <= p.x) {
      marks.AddRectangle(Gdiplus::RectF{p.x - b, top, b, bottom - top});
      any = true;
    } else if (i.x >= p.x + p.w) {
      marks.AddRectangle(Gdiplus::RectF{p.x + p.w, top, b, bottom - top});
      any = true;
    } else if (i.y + i.h <= p.y) {
      marks.AddRectangle(Gdiplus::RectF{left, p.y - b, right - left, b});
      any = true;
    } else if (i.y >= p.y + p.h) {
      marks.AddRectangle(Gdiplus::RectF{left, p.y + p.h, right - left, b});
      any = true;
    }
  }
  if (!any) return;
  marks.Flatten(0.25f);
  Gdiplus::SolidBrush brush(StyleColour(kEdgeItemOutOfBound));
  g->FillPath(&brush, &marks);
}

void CGuiEditLayer::DrawGrips(Gdiplus::Graphics* g, const CRectF& p, float z) const {
  const float b = z * StyleSize(kEdgeSize);
  if (!(b > 0)) return;
  const CRectF band = Grown(p, b);
  CClipScope clip(g);
  g->SetClip(ToGdi(band), Gdiplus::CombineModeIntersect);
  // What remains is the band around the panel, so the full-length lines below leave short strokes
  // in the middle of each edge.
  g->SetClip(ToGdi(p), Gdiplus::CombineModeExclude);
  Gdiplus::Pen pen(StyleColour(kEdgeHandle), b / 2);
  const float cx = band.x + band.w / 2, cy = band.y + band.h / 2;
  for (int k : {-3, -1, 1, 3}) {
    // The strokes are as wide as the gaps between them: with b = 8 they lie at -12, -4, 4 and 12
    // from the middle, each 4 wide.
    const float d = (float)k * b / 2;
    g->DrawLine(&pen, band.x, cy + d, band.x + band.w, cy + d);
    g->DrawLine(&pen, cx + d, band.y, cx + d, band.y + band.h);
  }
}

void CGuiEditLayer::DrawAlignmentButtons(Gdiplus::Graphics* g, float z) const {
  // Also guards front() below, since a count above zero means exactly one item is selected.
  if (GetMarks(z).buttons == 0) return;
  const CGuiItemPath& item = m_selection.front();
  for (const CButton& button : GetAlignmentButtons(z)) {
    const bool active = item.HasAlignment((uint8_t)button.flag);
    Gdiplus::SolidBrush back(StyleColour(active ? kAlignActiveBackground : kAlignBackground));
    // The disc is one and a half squares across, while the arrow and HitAlignmentButton use the
    // one-square button.
    g->FillEllipse(&back, ToGdi(Grown(button.square, z / 4)));
    Gdiplus::SolidBrush icon(StyleColour(active ? kAlignActiveIcon : kAlignIcon));
    const bool side = button.flag == kPanelEdgeLeft || button.flag == kPanelEdgeRight;
    // The arrow's kind depends on the axis and on whether the alignment is set, so opposite
    // buttons in the same state look alike.
    const int kind = side ? (active ? 4 : 1) : (active ? 8 : 2);
    FillArrow(g, &icon, ToGdi(button.square), kind, 0.65f, 0.35f);
  }
}
