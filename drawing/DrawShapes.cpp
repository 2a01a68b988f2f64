/*
 * Builds shapes as GDI+ paths and strokes or fills them, and also erases rectangles, draws faded
 * images and sets dash patterns. The Add functions append one closed figure to the caller's path;
 * the Draw and Fill functions wrap them with a temporary path. Missing pointers make the drawing
 * calls do nothing. Nothing is kept between calls, and EraseRect puts back the compositing mode it
 * changes.
 */
#include "drawing/DrawShapes.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Gdiplus;

void AddRoundRectPath(GraphicsPath* path, const RectF& rect, float topLeft, float topRight, float bottomRight,
                      float bottomLeft) {
  if (!path) return;
  // The order matters, as each corner may copy one that was itself just filled in: 8, -1, 0, -1
  // becomes 8, 8, 0, 0. Limiting comes afterwards, because it would turn the negative markers into
  // 0.
  if (topRight < 0) topRight = topLeft;
  if (bottomRight < 0) bottomRight = topRight;
  if (bottomLeft < 0) bottomLeft = bottomRight;
  // A diameter may not exceed the shorter side, so neighbouring arcs cannot overlap: size 30 on a
  // 100 by 20 rectangle becomes 20, which gives half-circle ends.
  auto limit = [&](float s) { return std::max(std::min(std::min(s, rect.Height), rect.Width), 0.0f); };
  topLeft = limit(topLeft);
  topRight = limit(topRight);
  bottomRight = limit(bottomRight);
  bottomLeft = limit(bottomLeft);
  const float x = rect.X, y = rect.Y, right = x + rect.Width, bottom = y + rect.Height;
  path->StartFigure();
  // The corners run clockwise from the top left. GDI+ joins consecutive pieces of a figure with
  // straight lines, so an arc needs no edge of its own. A corner of size 1 or less is square, and
  // its branch draws the edge leading into it, starting where the previous corner ended.
  if (topLeft > 1) path->AddArc(x, y, topLeft, topLeft, 180, 90);
  else path->AddLine(x, bottom - bottomLeft, x, y);
  if (topRight > 1) path->AddArc(right - topRight, y, topRight, topRight, 270, 90);
  else path->AddLine(x + topLeft, y, right, y);
  if (bottomRight > 1) path->AddArc(right - bottomRight, bottom - bottomRight, bottomRight, bottomRight, 0, 90);
  else path->AddLine(right, y + topRight, right, bottom);
  if (bottomLeft > 1) path->AddArc(x, bottom - bottomLeft, bottomLeft, bottomLeft, 90, 90);
  else path->AddLine(right - bottomRight, bottom, x, bottom);
  path->CloseFigure();
}

void DrawRoundRect(Graphics* graphics, const Pen* pen, const RectF& rect, float tl, float tr, float br, float bl) {
  if (!graphics || !pen) return;
  GraphicsPath path(FillModeAlternate);
  AddRoundRectPath(&path, rect, tl, tr, br, bl);
  graphics->DrawPath(pen, &path);
}

void FillRoundRect(Graphics* graphics, const Brush* brush, const RectF& rect, float tl, float tr, float br, float bl) {
  if (!graphics || !brush) return;
  GraphicsPath path(FillModeAlternate);
  AddRoundRectPath(&path, rect, tl, tr, br, bl);
  graphics->FillPath(brush, &path);
}

void DrawRoundRectUniform(Graphics* graphics, const Pen* pen, const RectF& rect, float size) {
  // The last size is 0 and not negative, since a negative one would copy the bottom-right corner.
  DrawRoundRect(graphics, pen, rect, size, size, size, 0);
}

void FillRoundRectUniform(Graphics* graphics, const Brush* brush, const RectF& rect, float size) {
  FillRoundRect(graphics, brush, rect, size, size, size, 0);
}

void AddArrowPath(GraphicsPath* path, const RectF& rect, int direction, float a, float b) {
  if (!path) return;
  const float W = rect.Width, H = rect.Height;
  PointF p[7];
  // The points are laid out from the origin for an arrow to the right here, or downwards in the
  // other branch. For 100 by 40 with a 0.25 and b 0.5, the shaft spans y 10 to 30 up to x 75, and
  // the tip is at (100, 20).
  if (direction == 1 || direction == 4) {
    p[0] = {0, (1 - b) * H / 2};
    p[1] = {(1 - a) * W, (1 - b) * H / 2};
    p[2] = {(1 - a) * W, 0};
    p[3] = {W, H / 2};
    p[4] = {(1 - a) * W, H};
    p[5] = {(1 - a) * W, (1 + b) * H / 2};
    p[6] = {0, (1 + b) * H / 2};
  } else {
    p[0] = {(1 - b) * W / 2, 0};
    p[1] = {(1 - b) * W / 2, (1 - a) * H};
    p[2] = {0, (1 - a) * H};
    p[3] = {W / 2, H};
    p[4] = {W, (1 - a) * H};
    p[5] = {(1 + b) * W / 2, (1 - a) * H};
    p[6] = {(1 + b) * W / 2, 0};
  }
  // Left and up are the right and down arrows turned by half a turn. The shape is symmetric about
  // its axis, so this only swaps the ends: the tip at (100, 20) moves to (0, 20).
  const bool mirror = direction == 1 || direction == 2;
  for (PointF& q : p) q = mirror ? PointF{rect.X + W - q.X, rect.Y + H - q.Y} : PointF{rect.X + q.X, rect.Y + q.Y};
  path->StartFigure();
  path->AddLines(p, 7);
  path->CloseFigure();
}

void FillArrow(Graphics* graphics, const Brush* brush, const RectF& rect, int direction, float a, float b) {
  if (!graphics || !brush) return;
  GraphicsPath path(FillModeAlternate);
  AddArrowPath(&path, rect, direction, a, b);
  graphics->FillPath(brush, &path);
}

void EraseRect(Graphics* graphics, const RectF& rect) {
  if (!graphics) return;
  const CompositingMode saved = graphics->GetCompositingMode();
  // Source copy overwrites the pixels, alpha included. Under normal blending a brush with alpha 0
  // would change nothing.
  graphics->SetCompositingMode(CompositingModeSourceCopy);
  SolidBrush clear(0x00FFFFFFu);
  graphics->FillRectangle(&clear, rect);
  graphics->SetCompositingMode(saved);
}

void DrawImageFaded(Graphics* graphics, const Image* image, const PointF& point, float opacity, float greyness) {
  if (!graphics || !image || opacity <= 0) return;
  if (opacity >= 1 && greyness <= 0) {
    graphics->DrawImage(image, point.X, point.Y);
    return;
  }
  const float o = std::min(opacity, 1.0f);
  const float k = std::clamp(greyness, 0.0f, 1.0f);
  // Each output colour takes h of its own channel and l of the other two, and h + 2l is 1, so
  // greys keep their brightness. Greyness 0 gives 1 and 0, 0.5 gives 0.5 and 0.25, and 1 gives a
  // third of each channel.
  const float h = 1 / (1 + 2 * k), l = k * h;
  ColorMatrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = i == j ? h : l;
  m.m[3][3] = o;
  m.m[4][4] = 1;
  ImageAttributes attributes;
  attributes.SetColorMatrix(&m);
  const float w = (float)image->GetWidth(), hgt = (float)image->GetHeight();
  graphics->DrawImage(image, RectF{point.X, point.Y, w, hgt}, 0, 0, w, hgt, UnitPixel, &attributes);
}

Gdiplus::Status SetPenDashPattern(Gdiplus::Pen* pen, std::initializer_list<float> pattern) {
  if (!pen || pattern.size() == 0) return Gdiplus::InvalidParameter;
  // The library would take a zero or negative length and stroke nothing, or loop.
  for (float length : pattern)
    if (!std::isfinite(length) || !(length > 0)) return Gdiplus::InvalidParameter;
  // Reached only after the whole pattern has passed, so a bad length at the end cannot leave the
  // pen half changed.
  return pen->SetDashPattern(pattern.begin(), (int)pattern.size());
}
