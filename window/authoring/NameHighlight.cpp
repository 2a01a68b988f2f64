// The rename highlight of the authoring view: the caption or pin label that a rename
// would change, outlined while the pointer is over it, filled while its edit box is
// open, and shown for an empty name while Ctrl is held.
#include "drawing/DrawShapes.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"
#include "window/authoring/ValueReadouts.h"

namespace {

// The theme names of one look: fill (none when null), border and border width.
struct CNameLook {
  const char* fill;
  const char* border;
  const char* width;
};

// Edit box open, name present, empty name under Ctrl; the caption's then the label's.
constexpr CNameLook kCaptionLooks[] = {
    {"ColorCaptionActiveBackground", "ColorCaptionActiveBorder", "FloatCaptionActiveBorder"},
    {nullptr, "ColorCaptionHoverBorder", "FloatCaptionHoverBorder"},
    {"ColorCaptionEmptyHoverBackground", "ColorCaptionEmptyHoverBorder", "FloatCaptionEmptyHoverBorder"},
};
constexpr CNameLook kLabelLooks[] = {
    {"ColorConnectorLongLabelActiveBackground", "ColorConnectorLongLabelActiveBorder",
     "FloatConnectorLongLabelActiveBorder"},
    {nullptr, "ColorConnectorLongLabelHoverBorder", "FloatConnectorLongLabelHoverBorder"},
    {"ColorConnectorLongLabelEmptyHoverBackground", "ColorConnectorLongLabelEmptyHoverBorder",
     "FloatConnectorLongLabelEmptyHoverBorder"},
};

Gdiplus::RectF ToGdiRect(const CRectF& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

void CSchematicWnd::DrawNameHighlight(Gdiplus::Graphics* g) {
  const CSchematicItemRef item = m_highlight.item;
  if (!g || !m_highlight.on || item.IsNull()) return;
  const float z = m_editor.GetViewScale();
  const int pin = m_highlight.pin;
  const bool named = pin < 0 ? !item.GetLabel().IsEmpty() : !item.GetPinLabel(pin).IsEmpty();
  int look = 0;
  if (m_renameHost.IsShown())
    look = 0;
  else if (named)
    look = 1;
  else if (IsKeyDown(VK_CONTROL))
    look = 2;
  else
    return;
  const CNameLook& names = pin < 0 ? kCaptionLooks[look] : kLabelLooks[look];
  Gdiplus::GraphicsPath path;
  Gdiplus::Region saved;
  g->GetClip(&saved);
  if (pin < 0) {
    const CRectF r = m_editor.RectToView(item.MeasureCaption(GetMeasuringGraphics(), z));
    const float c = z * StyleNumberByName("FloatCaptionCorner");
    AddRoundRectPath(&path, ToGdiRect(r), c, c, c, c);
  } else {
    // The label stays outside the item's own box.
    const float grow = z * StyleNumberByName("FloatActiveSelection") * 0.5f;
    const CRectF body = m_editor.RectToView(item.GetRect(z));
    g->SetClip(Gdiplus::RectF(body.x - grow, body.y - grow, body.w + 2 * grow, body.h + 2 * grow),
               Gdiplus::CombineModeExclude);
    const CRectF r = m_editor.RectToView(m_editor.GetConnectorLabelRect(item, pin));
    const float c = z * StyleNumberByName("FloatConnectorLongLabelCorner");
    if (item.IsValidInput(pin))
      AddRoundRectPath(&path, ToGdiRect(r), c, 0, 0, c);
    else
      AddRoundRectPath(&path, ToGdiRect(r), 0, c, c, 0);
  }
  if (names.fill) {
    Gdiplus::SolidBrush brush(StyleColourByName(names.fill));
    g->FillPath(&brush, &path);
  }
  Gdiplus::Pen pen(StyleColourByName(names.border), z * StyleNumberByName(names.width));
  g->DrawPath(&pen, &path);
  g->SetClip(&saved, Gdiplus::CombineModeReplace);
}
