/*
 * Draws the marks of schematic items in grid units scaled by zoom: a striped outline and a badge
 * tab. The stripes come from a small bitmap tile that a texture brush repeats along the pen's
 * line. StrokeStripedOutline builds such a pen for each call from theme colours, and both drawing
 * functions do nothing without a graphics object.
 */
#include "engine/gui/CStripedPen.h"

#include "drawing/DrawShapes.h"
#include "engine/gui/SchematicStyle.h"

CStripedPen::CStripedPen(Gdiplus::ARGB background, Gdiplus::ARGB stripes, float scale, float width) {
  m_pen = std::make_unique<Gdiplus::Pen>(0x00FFFFFFu, width);
  Gdiplus::Bitmap tile(10, 10, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics graphics(&tile);
    graphics.Clear(background);
    Gdiplus::Pen stripe(stripes, 4);
    // Three parallel diagonals, 10 apart like the tile's width: the middle one crosses the tile
    // and the outer two fill its corners, so that stripes continue across tile borders.
    graphics.DrawLine(&stripe, -12, -2, 2, 12);
    graphics.DrawLine(&stripe, -2, -2, 12, 12);
    graphics.DrawLine(&stripe, 8, -2, 22, 12);
  }
  Gdiplus::TextureBrush brush(&tile, Gdiplus::WrapModeTile);
  brush.ScaleTransform(scale, scale, Gdiplus::MatrixOrderPrepend);
  // The pen keeps its own copy of the brush and the tile.
  m_status = m_pen->SetBrush(&brush);
}

void StrokeStripedOutline(GpGraphics* g, const CRectF& grid, float zoom, int stripeEntry, int backgroundEntry) {
  if (!g) return;
  const float width = GetSchematicStyle(STYLE_PRIMITIVE_OUTLINE_SIZE).size * zoom;
  const float half = width / 2;
  // The stroke is centred on its path, hence the inset by half its width. An 80 pixel wide item
  // with a 4 pixel stroke gets a path 76 wide, starting 2 pixels in.
  const Gdiplus::RectF r{grid.x * zoom + half, grid.y * zoom + half, grid.w * zoom - width, grid.h * zoom - width};
  if (!(r.Width > 0 && r.Height > 0)) return;
  CStripedPen pen(GetSchematicStyle(backgroundEntry).colour, GetSchematicStyle(stripeEntry).colour, zoom * 0.125f, width);
  if (!pen.Get()) return;
  Gdiplus::Graphics graphics(g);
  DrawRoundRect(&graphics, pen.Get(), r, zoom, zoom, zoom, zoom);
}

void FillErrorBadgeTab(GpGraphics* g, float left, float bottom, float width, float zoom) {
  if (!g) return;
  const float z = zoom, x0 = left * z, h = 2 * z, top = bottom * z - h, w = width * z;
  Gdiplus::GraphicsPath tab;
  tab.AddArc(x0, top + h - z, z, z, 90, 90);
  tab.AddLine(x0, top + h - 0.5f * z, x0, top);
  tab.AddArc(x0 + w - 3 * z, top, 3 * z, 3 * z, -90, 90);
  tab.AddLine(x0 + w, top + 1.5f * z, x0 + w, top + h);
  tab.CloseFigure();
  Gdiplus::Graphics graphics(g);
  Gdiplus::SolidBrush fill(GetSchematicStyle(STYLE_ERROR_BADGE_BACKGROUND).colour);
  Gdiplus::Pen border(GetSchematicStyle(STYLE_ERROR_BADGE_BORDER).colour, 0.2f * z);
  graphics.FillPath(&fill, &tab);
  graphics.DrawPath(&border, &tab);
}
