/*
 * Does the rectangle and point arithmetic for drawing, without shared state. Results are returned
 * as new values, except where a caller passes an output rectangle or a list of points to change.
 * The bounds and unions take the smallest and largest edges and turn them back into position and
 * size, so they expect widths and heights that are not negative; the normalising functions provide
 * that.
 */
#include "drawing/RectMath.h"

#include <algorithm>

using namespace Gdiplus;

// Only the width and height of size are used. A width of 20 in a container at X 10 with width 100
// gives X 10, 50 or 90; a larger rectangle hangs over evenly when centred.
RectF AlignRectInRect(const RectF& size, const RectF& c, int horizontal, int vertical) {
  RectF r{0, 0, size.Width, size.Height};
  r.X = horizontal == 0 ? c.X : horizontal == 2 ? c.X + c.Width - size.Width : c.X + (c.Width - size.Width) * 0.5f;
  r.Y = vertical == 0 ? c.Y : vertical == 2 ? c.Y + c.Height - size.Height : c.Y + (c.Height - size.Height) * 0.5f;
  return r;
}

RectF UnionRectPoint(const RectF& rect, const PointF& p) {
  const float left = std::min(rect.X, p.X), top = std::min(rect.Y, p.Y);
  const float right = std::max(rect.X + rect.Width, p.X), bottom = std::max(rect.Y + rect.Height, p.Y);
  return RectF{left, top, right - left, bottom - top};
}

bool BoundingRect(Rect& out, const Rect& a, const Rect& b) {
  const int left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  const int right = std::max(a.X + a.Width, b.X + b.Width), bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  out = Rect{left, top, right - left, bottom - top};
  return out.Width > 0 && out.Height > 0;
}

// Only a rectangle with both sides 0 is skipped, so a flat line of width 5 and height 0 still
// extends the union.
Rect UnionRect(const Rect& a, const Rect& b) {
  const bool aEmpty = a.Width == 0 && a.Height == 0, bEmpty = b.Width == 0 && b.Height == 0;
  if (aEmpty) return b;
  if (bEmpty) return a;
  Rect out;
  BoundingRect(out, a, b);
  return out;
}

RectF UnionRectF(const RectF& a, const RectF& b) {
  const bool aEmpty = a.Width == 0 && a.Height == 0, bEmpty = b.Width == 0 && b.Height == 0;
  if (aEmpty) return b;
  if (bEmpty) return a;
  const float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  const float right = std::max(a.X + a.Width, b.X + b.Width), bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  return RectF{left, top, right - left, bottom - top};
}

Rect NormalizeRect(const Rect& r) {
  Rect out = r;
  // The position must move before the sign changes: X 10 with width -4 becomes X 6 with width 4.
  if (out.Width < 0) out.X += out.Width, out.Width = -out.Width;
  if (out.Height < 0) out.Y += out.Height, out.Height = -out.Height;
  return out;
}

RectF NormalizeRectF(const RectF& r) {
  RectF out = r;
  if (out.Width < 0) out.X += out.Width, out.Width = -out.Width;
  if (out.Height < 0) out.Y += out.Height, out.Height = -out.Height;
  return out;
}

RectF BoundsOfPoints(const std::vector<PointF>& points) {
  if (points.empty()) return RectF{};
  float left = points[0].X, top = points[0].Y, right = left, bottom = top;
  for (const PointF& p : points) {
    left = std::min(left, p.X), right = std::max(right, p.X);
    top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
  }
  return RectF{left, top, right - left, bottom - top};
}

bool PointInPolygon(const PointF& pt, const std::vector<PointF>& points) {
  if (points.size() < 3) return false;
  bool inside = false;
  const PointF* prev = &points.back();
  for (const PointF& p : points) {
    // Counts the edges crossed to the right of the point. The comparison of both ends skips
    // horizontal edges, so the division never meets a zero height, and a corner shared by two
    // edges is not counted twice.
    if ((p.Y > pt.Y) != (prev->Y > pt.Y) && pt.X < (pt.Y - p.Y) * (prev->X - p.X) / (prev->Y - p.Y) + p.X)
      inside = !inside;
    prev = &p;
  }
  return inside;
}

PointF ScalePoint(const PointF& p, float f) { return PointF{p.X * f, p.Y * f}; }

void ScalePoints(std::vector<PointF>& points, float f) {
  for (PointF& p : points) p = ScalePoint(p, f);
}

RectF ScaleRect(const RectF& r, float f, bool scalePosition) {
  return RectF{scalePosition ? r.X * f : r.X, scalePosition ? r.Y * f : r.Y, r.Width * f, r.Height * f};
}
