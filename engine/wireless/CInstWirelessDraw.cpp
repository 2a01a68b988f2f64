// The wireless symbol that static wireless inputs and outputs draw as their body:
// two arcs and a dot, in the active colour while the component has matches.
#include "engine/gui/SchematicStyle.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "platform/gdiplus.h"

namespace {
// mirrored: the output's symbol faces the other way.
void DrawWirelessSymbol(GpGraphics* g, const CPointF& at, float zoom, bool active, bool mirrored) {
  if (!g || !(zoom > 0)) return;
  const Gdiplus::RectF r{at.x * zoom, at.y * zoom, 1.0f * zoom, 1.5f * zoom};
  const Gdiplus::ARGB colour =
      GetSchematicStyle(active ? STYLE_WIRELESS_SYMBOL_ACTIVE : STYLE_WIRELESS_SYMBOL).colour;
  Gdiplus::Graphics graphics(g);
  Gdiplus::Pen pen(colour, 0.2f * zoom);
  Gdiplus::SolidBrush brush(colour);
  const float innerX = mirrored ? r.X + r.Width - 0.5f * r.Width - 0.4f * r.Width : r.X + 0.4f * r.Width;
  const float dot = 0.3f * r.Height;
  const float dotX = mirrored ? r.X + r.Width - dot - 0.55f * r.Width : r.X + 0.55f * r.Width;
  Gdiplus::GraphicsPath outer, inner;
  outer.AddArc(r.X, r.Y, r.Width, r.Height, mirrored ? 280.0f : 100.0f, 160.0f);
  inner.AddArc(innerX, r.Y + 0.2f * r.Height, 0.5f * r.Width, 0.6f * r.Height, mirrored ? 275.0f : 95.0f, 170.0f);
  graphics.DrawPath(&pen, &outer);
  graphics.DrawPath(&pen, &inner);
  graphics.FillEllipse(&brush, Gdiplus::RectF{dotX, r.Y + 0.35f * r.Height, dot, dot});
}
}  // namespace

void CInstWirelessInStatic::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  DrawWirelessSymbol(g, CPointF{position.x - 0.5f, position.y + 0.25f}, zoom, !GetMatchedOutputs()->empty(), false);
}

void CInstWirelessOutStatic::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  DrawWirelessSymbol(g, CPointF{position.x + 5.5f, position.y + 0.25f}, zoom, !GetMatchedInputs()->empty(), true);
}
