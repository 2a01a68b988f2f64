// Rectangle and point arithmetic of the drawing code. Float rectangles and points
// are the drawing interface's; integer rectangles likewise.
#pragma once
#include <vector>

#include "platform/gdiplus_flat.h"

// Horizontal 0 left, 2 right, else centred; vertical 0 top, 2 bottom, else middle.
Gdiplus::RectF AlignRectInRect(const Gdiplus::RectF& size, const Gdiplus::RectF& container, int horizontal,
                               int vertical);
Gdiplus::RectF UnionRectPoint(const Gdiplus::RectF& rect, const Gdiplus::PointF& point);
// A rectangle whose width and height are both 0 is empty and ignored.
Gdiplus::Rect UnionRect(const Gdiplus::Rect& a, const Gdiplus::Rect& b);
Gdiplus::RectF UnionRectF(const Gdiplus::RectF& a, const Gdiplus::RectF& b);
// Writes the bounding rectangle; true when its width and height are both positive.
bool BoundingRect(Gdiplus::Rect& out, const Gdiplus::Rect& a, const Gdiplus::Rect& b);
Gdiplus::Rect NormalizeRect(const Gdiplus::Rect& rect);
Gdiplus::RectF NormalizeRectF(const Gdiplus::RectF& rect);
Gdiplus::RectF BoundsOfPoints(const std::vector<Gdiplus::PointF>& points);
// Even-odd crossing test; fewer than three points never hold a point.
bool PointInPolygon(const Gdiplus::PointF& point, const std::vector<Gdiplus::PointF>& points);
Gdiplus::PointF ScalePoint(const Gdiplus::PointF& point, float factor);
void ScalePoints(std::vector<Gdiplus::PointF>& points, float factor);
Gdiplus::RectF ScaleRect(const Gdiplus::RectF& rect, float factor, bool scalePosition);
