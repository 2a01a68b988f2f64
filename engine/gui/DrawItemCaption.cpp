/*
 * Draws a caption as a filled and outlined rounded box with the text on top. The text is measured
 * first, since the box's size and the centring both follow from it. Position and size are worked
 * out in pixels, grid units times zoom, and the colours come from the theme.
 */
#include "engine/gui/DrawItemCaption.h"

#include <algorithm>
#include <cmath>

#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"

void DrawItemCaption(GpGraphics* g, const CString& text, const CPointF& anchor, float itemWidth, float zoom) {
  if (!g || text.IsEmpty() || !(zoom > 0)) return;
  Gdiplus::Graphics graphics(g);
  CRenderHintGuard hints;
  hints.SetSmooth(&graphics, true);
  float x = anchor.x * zoom;
  const float y = anchor.y * zoom;
  // The font shrinks with the zoom but not below 1 pixel.
  const float size = std::max(zoom * 1.1f, 1.0f);
  const Gdiplus::RectF measured = MeasureTextWithFace(&graphics, text, "Arial", size, 0, 1000);
  const float w = measured.Width, h = measured.Height;
  // A caption wider than its item is centred on it.
  if (w > itemWidth * zoom) x -= (w - itemWidth * zoom) / 2;
  // Padding follows the text height: at height 10 the box is 6 wider and 14 high, and the text
  // starts 3 right of and 2 below its corner.
  const Gdiplus::RectF box{x + measured.X, y + measured.Y - 0.3f * h, w + 0.6f * h, 1.4f * h};
  const float corner = zoom * GetSchematicStyle(STYLE_CAPTION_CORNER).size;
  Gdiplus::SolidBrush fill(GetSchematicStyle(STYLE_CAPTION_BACKGROUND).colour);
  FillRoundRect(&graphics, &fill, box, corner, corner, corner, corner);
  Gdiplus::Pen border(GetSchematicStyle(STYLE_CAPTION_BORDER).colour, zoom * GetSchematicStyle(STYLE_CAPTION_BORDER_SIZE).size);
  DrawRoundRect(&graphics, &border, box, corner, corner, corner, corner);
  const Gdiplus::PointF at{std::round(box.X + 0.3f * h), std::round(box.Y + 0.2f * h)};
  DrawTextAtFace(&graphics, at, text, "Arial", size, 0, GetSchematicStyle(STYLE_CAPTION_TEXT).colour, 0, 0);
  hints.Restore();
}
