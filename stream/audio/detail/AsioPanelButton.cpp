/*
 * Places, hit-tests and draws a small round button near the bottom edge of a component body.
 * Drawing and hit test both start from Corner, in unzoomed units, so they stay aligned; only Draw
 * applies the zoom.
 */
#include "stream/audio/detail/AsioPanelButton.h"

#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"

namespace {
// Theme entries of the button: background and icon, idle and active.
constexpr int kBackground = 272, kIcon = 273, kActiveBackground = 274, kActiveIcon = 275;
}  // namespace

CPointF CAsioPanelButton::Corner(float bodyWidth, float bodyHeight) const {
  // Both variants keep a margin of 0.5: in a body 10 wide the right-hand button starts at 7.9 and,
  // being 1.6 wide, ends at 9.5.
  const float x = m_fromRight ? bodyWidth - 2.1f : 0.5f;
  return CPointF{x, bodyHeight - kSize - 0.2f};
}

bool CAsioPanelButton::Contains(const CPointF& p, float bodyWidth, float bodyHeight) const {
  const CPointF c = Corner(bodyWidth, bodyHeight);
  return p.x >= c.x && p.x <= c.x + kSize && p.y >= c.y && p.y <= c.y + kSize;
}

void CAsioPanelButton::Draw(GpGraphics* g, const CPointF& position, float zoom, float bodyWidth, float bodyHeight,
                            bool active) const {
  if (!g || zoom <= 0) return;
  const CPointF c = Corner(bodyWidth, bodyHeight);
  const float x = (position.x + c.x) * zoom, y = (position.y + c.y) * zoom, d = kSize * zoom;
  Gdiplus::Graphics graphics(g);
  // The caller's smoothing mode is put back at the end, as the graphics object belongs to the
  // caller.
  const Gdiplus::SmoothingMode smoothing = graphics.GetSmoothingMode();
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::SolidBrush fill(GetSchematicStyle(active ? kActiveBackground : kBackground).colour);
  graphics.FillEllipse(&fill, Gdiplus::RectF{x, y, d, d});
  // The wrench: the open jaw (two arcs) at the top right, the handle down to the left.
  Gdiplus::Pen pen(GetSchematicStyle(active ? kActiveIcon : kIcon).colour, 0.1f * zoom);
  Gdiplus::GraphicsPath jaw;
  const float r = 0.22f * d;
  // This arc runs from 120 through 270 degrees to 390, which is 30, where the smaller arc begins;
  // GDI+ joins the two with a line.
  jaw.AddArc(x + 0.52f * d, y + 0.18f * d, 2 * r, 2 * r, 120, 270);
  jaw.AddArc(x + 0.58f * d, y + 0.24f * d, 1.4f * r, 1.4f * r, 30, 60);
  graphics.DrawPath(&pen, &jaw);
  graphics.DrawLine(&pen, x + 0.55f * d, y + 0.45f * d, x + 0.25f * d, y + 0.78f * d);
  graphics.SetSmoothingMode(smoothing);
}
