// The selection over the view: the selected items drawn in two passes around their
// highlight, their frames, the resize handle, the badge of synchronised modules, the
// connector labels of a single item, the dashed area around several items and the
// action tab below them. Rectangles are in window pixels.
#include <cmath>
#include <memory>

#include "editor/drawing/ScopedGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "editor/drawing/EditorStyles.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"

namespace {

// First pass: the items with their links (modules their pins only); second pass:
// the items without links over the highlight.
enum : int { kPinsPass = 1 | 16 | 32, kItemsPass = 1 | 16 | 128, kChildFlag = 256 };
// The GUI text style of the synchronised modules' badge.
constexpr int kSyncBadgeFont = 14;

bool HasSelfLink(const CSchematicItemRef& item) { return !CollectInternalLinks({item}).empty(); }

}  // namespace

void CSchematicEditor::DrawSelectionMarks(Gdiplus::Graphics* g, const CRectF& rect, bool moving, bool grayOut,
                                          bool showLabels, int extra) {
  CInstCustom* shown = ShownModule();
  if (!g || !m_engine || !shown) return;
  if (m_selection.empty()) {
    // The wireless walk shows its item selected.
    const CWindowState& walk = m_engine->GetWindowState();
    CInst* follow = walk.m_walkPartner ? walk.m_walkPartner : walk.m_walkStart;
    if (follow && follow->GetParent() == shown) SetSelected(CSchematicItemRef(follow), true);
  }
  if (m_selection.empty()) return;
  DrawWirelessMarker(g);
  DrawSyncMarker(g);
  CScopedHints sharp;
  sharp.SetSharp(g, false);
  const CPointF origin = GetViewOrigin();
  const float z = GetViewScale();
  if (IsEmptyRect(Intersection(GetSelectionBounds(true), RectFromView(rect)))) return;
  const std::vector<CInst*> items = GetSelectedPointers();
  const auto pass = [&](int flags) { shown->DrawContents(g->Native(), origin, z, &rect, flags, items, {}); };
  const int itemsPass = kItemsPass | (extra ? kChildFlag : 0);
  if (!m_clearing) {
    // Property panels are switching back: the items alone, no marks.
    pass(kPinsPass);
    pass(itemsPass);
    return;
  }
  const bool several = m_selection.size() > 1;
  pass(kPinsPass);
  for (const CSchematicItemRef& item : m_selection) DrawItemHighlight(g, item, moving, several && grayOut);
  pass(itemsPass);
  for (const CSchematicItemRef& item : m_selection) {
    if (several) {
      if (grayOut && !item.IsModule()) {
        Gdiplus::SolidBrush cover(StyleColour(ES_GRAY_OUT_PRIMITIVE));
        FillRoundRect(g, &cover, ToGdi(RectToView(item.GetRect(z))), 2 * z, -1, -1, -1);
      }
      DrawItemFrame(g, item);
      DrawSyncBadge(g, item);
    } else {
      DrawSyncBadge(g, item);
      DrawItemFrame(g, item);
      if (!moving) DrawResizeHandle(g, item);
    }
    DrawEditLayerFor(g, item);
  }
  if (!moving) {
    const CRectF area = ActionArea();
    if (several || HasSelfLink(m_selection.front())) {
      Gdiplus::Pen dashed(StyleColour(ES_SELECTION_AREA_BORDER), StyleSize(ES_SELECTION_AREA_SIZE) * z);
      dashed.SetDashStyle(Gdiplus::DashStyleDash);
      DrawRoundRect(g, &dashed, ToGdi(area), 2 * z, -1, -1, -1);
    }
    if (showLabels && !several) DrawConnectorLabels(g);
    DrawActionPanel(g, area);
  }
  // The window's edit layer stays over the module it edits.
  IGuiEditLayer* layer = m_owner ? m_owner->GetGuiEditLayer() : nullptr;
  CInst* edited = layer ? layer->GetModule() : nullptr;
  if (edited && FindSelected(CSchematicItemRef(edited)) >= 0 && !CSchematicItemRef(edited).IsEditPanelOff()) {
    layer->SetModule(edited);
    layer->Draw(g);
  }
}

void CSchematicEditor::DrawEditLayerFor(Gdiplus::Graphics* g, const CSchematicItemRef& item) {
  if (!m_owner || !item.IsModule() || item.IsEditPanelOff()) return;
  IGuiEditLayer* windowLayer = m_owner->GetGuiEditLayer();
  if (windowLayer && windowLayer->GetModule() == item.GetItem()) return;
  const std::unique_ptr<IGuiEditLayer> layer(m_owner->MakeGuiEditLayer());
  if (!layer) return;
  layer->SetModule(item.GetItem());
  layer->Draw(g);
}

void CSchematicEditor::DrawItemHighlight(Gdiplus::Graphics* g, const CSchematicItemRef& item, bool moving,
                                         bool grayOut) {
  const float z = GetViewScale();
  const CRectF r = RectToView(item.GetRect(z));
  // The module's panel is cut out of the highlight and shows the grid under it.
  Gdiplus::GraphicsPath inner;
  CRectF innerRect;
  if (item.IsModule() && item.HasCurrentGui()) {
    innerRect = {r.x + z + 1, r.y, r.w - (z + 1) - z, r.h};
    if (!IsEmptyRect(innerRect)) AddRoundRectPath(&inner, ToGdi(innerRect), z, -1, -1, -1);
  } else {
    const CRectF gui = item.GetModuleGuiRect(z);
    innerRect = {r.x + gui.x + 2 * z + 1, r.y + gui.y, gui.w - 1, gui.h};
    if (!IsEmptyRect(innerRect)) inner.AddRectangle(ToGdi(innerRect));
  }
  const bool cut = !IsEmptyRect(innerRect);
  if (item.IsModule() || !grayOut) {
    CScopedClip clip;
    if (cut) clip.ClipToPath(g, &inner, Gdiplus::CombineModeExclude);
    Gdiplus::SolidBrush fill(StyleColour(item.GetFlag() ? ES_SELECTION_FLASH_BACKGROUND : ES_SELECTION_BACKGROUND));
    // A lone item keeps its bottom-left corner square where the action tab hangs.
    if (m_selection.size() == 1 && !HasSelfLink(item) && !moving)
      FillRoundRectUniform(g, &fill, ToGdi(r), 2 * z);
    else
      FillRoundRect(g, &fill, ToGdi(r), 2 * z, -1, -1, -1);
  }
  if (item.IsModule() && cut) {
    CScopedClip clip;
    clip.ClipToPath(g, &inner, Gdiplus::CombineModeIntersect);
    DrawBackground(g, innerRect, GetViewOrigin());
  }
}

void CSchematicEditor::DrawItemFrame(Gdiplus::Graphics* g, const CSchematicItemRef& item) {
  const float z = GetViewScale();
  Gdiplus::Pen pen(StyleColour(item.GetFlag() ? ES_SELECTION_FLASH_BORDER : ES_SELECTION_BORDER),
                   StyleSize(ES_SELECTION_SIZE) * z);
  DrawRoundRect(g, &pen, ToGdi(RectToView(item.GetRect(z))), 2 * z, -1, -1, -1);
}

void CSchematicEditor::DrawResizeHandle(Gdiplus::Graphics* g, const CSchematicItemRef& item) {
  if (!item.IsResizable()) return;
  const float z = GetViewScale();
  const float h = StyleSize(ES_SELECTION_RESIZE_HANDLE_SIZE), a = h / 2 + 1.5f;
  const CRectF r = item.GetRect(1);
  const CPointF corner = PointToView(CPointF{(r.x + r.w - a) * z, (r.y + r.h - a) * z});
  const float x = corner.x, y = corner.y, d = 1.25f * z;
  Gdiplus::GraphicsPath path;
  path.AddLine(x + d, y + d / 3, x + d, y + d / 2);
  path.AddArc(x, y, d, d, 0, 90);
  path.AddLine(x + d / 2, y + d, x + d / 3, y + d);
  Gdiplus::Pen pen(StyleColour(item.GetFlag() ? ES_SELECTION_FLASH_RESIZE_HANDLE : ES_SELECTION_RESIZE_HANDLE), h * z);
  g->DrawPath(&pen, &path);
}

void CSchematicEditor::DrawSyncBadge(Gdiplus::Graphics* g, const CSchematicItemRef& item) {
  auto* module = item.IsModule() ? static_cast<CInstCustom*>(item.GetItem()) : nullptr;
  const int n = module ? module->GetSyncCount() : 0;
  if (n <= 1) return;
  const float z = GetViewScale();
  // An error badge takes the corner of a module without a panel record.
  const float b = item.GetItem()->HasError() && !item.IsModuleWithGui() ? 5.0f : 3.0f;
  const CRectF r = item.GetRect(1);
  if (!(r.w - (b + 1) > 0)) return;
  const std::unique_ptr<Gdiplus::Font> font = MakeEditorFont(kSyncBadgeFont, z);
  const CRectF box = RectToView(CRectF{(r.x + b) * z, r.y * z, (r.w - b + 1) * z, r.h * z});
  CString text;
  text.Format("x%d ", n);
  DrawTextInRect(g, ToGdi(box), text, font.get(), StyleColour(ES_MODULE_SYNC_COUNT), 0, 2, false);
}

void CSchematicEditor::DrawConnectorLabels(Gdiplus::Graphics* g) {
  if (m_selection.size() != 1) return;
  const CSchematicItemRef& item = m_selection.front();
  const float z = GetViewScale();
  // Excluded as a path: the drawing library bounds an unlimited clip first only there.
  Gdiplus::GraphicsPath body;
  body.AddRectangle(ToGdi(Grown(RectToView(item.GetRect(z)), z * StyleSize(ES_SELECTION_SIZE) / 2)));
  CScopedClip clip;
  clip.ClipToPath(g, &body, Gdiplus::CombineModeExclude);
  CScopedHints smooth;
  smooth.SetSmooth(g, true);
  Gdiplus::FontFamily family(u"Arial");
  Gdiplus::Font font(&family, kConnectorLabelTextSize * z, 0, Gdiplus::UnitPixel);
  const float corner = z * StyleSize(ES_LONG_LABEL_CORNER);
  Gdiplus::SolidBrush fill(StyleColour(ES_LONG_LABEL_BACKGROUND));
  Gdiplus::Pen border(StyleColour(ES_LONG_LABEL_BORDER), z * StyleSize(ES_LONG_LABEL_BORDER_SIZE));
  for (int i = 0; i < item.PinCount(); ++i) {
    const CString label = ShownLabel(item.GetPinLabel(i));
    if (label.IsEmpty()) continue;
    const CRectF box = RectToView(GetConnectorLabelRect(item, i));
    if (IsEmptyRect(box)) continue;
    // Rounded on the side away from the pin.
    Gdiplus::GraphicsPath figure;
    if (item.IsValidInput(i))
      AddRoundRectPath(&figure, ToGdi(box), corner, 0, 0, corner);
    else
      AddRoundRectPath(&figure, ToGdi(box), 0, corner, corner, 0);
    g->FillPath(&fill, &figure);
    g->DrawPath(&border, &figure);
    const CRectF textBox{box.x, box.y + z / 10, box.w, box.h};
    DrawTextInRect(g, ToGdi(textBox), label, &font, StyleColour(ES_LONG_LABEL_TEXT), 1, 1, false);
  }
}
