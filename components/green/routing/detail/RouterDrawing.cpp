/*
 * Draws an open line through the points with GDI+, count points giving count - 1 segments. Zoom
 * scales the coordinates but not the pen width, so callers pass the width as it should be drawn.
 */
#include "components/green/routing/detail/RouterDrawing.h"

#include "platform/gdiplus.h"

namespace qm::green::detail {

void DrawRouteLines(GpGraphics* g, ARGB colour, float width, const CPointF* points, int count, float zoom) {
  if (!g || count < 2) return;
  Gdiplus::Graphics graphics(g);
  Gdiplus::Pen pen(colour, width);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  for (int i = 0; i + 1 < count; ++i)
    graphics.DrawLine(&pen, points[i].x * zoom, points[i].y * zoom, points[i + 1].x * zoom, points[i + 1].y * zoom);
}

}  // namespace qm::green::detail
