/*
 * Paints one shape into its area when a draw reaches input 0, then lets the base class carry on
 * with the draw. CInstViewShape::L2R_Draw calls Paint, which collects the area, the values and the
 * paint tool in that order and gives up quietly at the first one missing. What it gathered travels
 * in a CShapePaint to the DrawShape of the concrete class, which pulls its remaining inputs under
 * the same stamp. PullValues fills m_points or m_values, and MapPoints or MapValues later turns
 * those copies into pixels, so the mapping relies on a PullValues that succeeded in the same
 * Paint.
 */
#include "components/gui/primitives/ViewPrimitives.h"

#include <cmath>
#include <memory>
#include <new>

#include "catalogue/TypeAliases.h"
#include "components/gui/ViewInputs.h"
#include "drawing/CPaintTool.h"
#include "drawing/DrawShapes.h"

using namespace Gdiplus;
using namespace qm::gui;

namespace {

// Older ids (218, 220, 53) load as the current component of their class.
template <class T>
CInst* MakeShape(int typeId, CInstCustom* parent, const float* position) {
  // A failed allocation yields null instead of an exception, so callers must test the result.
  return new (std::nothrow) T((uint16_t)GetCurrentTypeId(typeId), parent, position);
}

// A range that maps onto the area: not zero, not infinite, a number.
bool UsableSpan(float span) { return span != 0.0f && std::isfinite(span); }

}  // namespace

// Defines the Create that the header's macros only declare; a new shape class needs a line in this
// list too, or its factory has no body.
#define QM_SHAPE_FACTORY(cls) \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { return MakeShape<cls>(typeId, parent, position); }
QM_SHAPE_FACTORY(CInstViewDrawRect)
QM_SHAPE_FACTORY(CInstViewDrawRoundRect)
QM_SHAPE_FACTORY(CInstViewDrawEllipse)
QM_SHAPE_FACTORY(CInstViewDrawArc)
QM_SHAPE_FACTORY(CInstViewDrawPie)
QM_SHAPE_FACTORY(CInstViewDrawLine)
QM_SHAPE_FACTORY(CInstViewDrawDots)
QM_SHAPE_FACTORY(CInstViewDrawPointLines)
QM_SHAPE_FACTORY(CInstViewDrawPolygon)
QM_SHAPE_FACTORY(CInstViewDrawGraphDots)
QM_SHAPE_FACTORY(CInstViewDrawLineGraph)
#undef QM_SHAPE_FACTORY

// ---- the paint of one shape ----

void CShapePaint::StrokeOpen(const GraphicsPath& path) const {
  if (pen) {
    graphics.DrawPath(pen, &path);
    return;
  }
  // The width follows the zoom: at scale 10 the line is 2 pixels wide.
  Pen wide(brush, 0.2f * scale);
  graphics.DrawPath(&wide, &path);
}

// Relies on Paint's promise that one of pen and brush is set; with neither, the fill would get a
// null brush.
void CShapePaint::DrawOrFill(const GraphicsPath& path) const {
  if (pen)
    graphics.DrawPath(pen, &path);
  else
    graphics.FillPath(brush, &path);
}

void CShapePaint::DrawOrFillEllipse(const RectF& r) const {
  if (pen)
    graphics.DrawEllipse(pen, r);
  else
    graphics.FillEllipse(brush, r);
}

// Each circle is given by its bounding box: centre (10, 20) with radius 3 becomes the box at (7,
// 17), 6 wide and 6 high. Both callers pass a magnitude, so the radius is not negative here.
void CShapePaint::DrawDots(const std::vector<PointF>& centres, float r) const {
  if (r == 0.0f) return;
  for (const PointF& c : centres) DrawOrFillEllipse(RectF{c.X - r, c.Y - r, 2 * r, 2 * r});
}

// GDI+ needs at least two points for an open curve and reports a refusal only through its status,
// which is not read here. A refused figure leaves the path without points, and
// CInstViewDrawPointLines tests for that.
void AddThrough(GraphicsPath& path, const std::vector<PointF>& points, bool curve) {
  if (curve)
    path.AddCurve(points.data(), (int)points.size());
  else
    path.AddLines(points.data(), (int)points.size());
}

// ---- the common frame ----

void CInstViewShape::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                              DWORD flags, int in) {
  // Paint has several early exits; keeping it apart from this method means none of them can stop
  // the pass-on below.
  if (in == 0 && g) Paint(stamp, g, origin, scale);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

void CInstViewShape::Paint(int stamp, GpGraphics* g, const CPointF& origin, float scale) {
  const CRectF* area = AreaIn(this, 1, stamp);
  if (!area) return;
  const CRectF where = *area;  // the source may reuse its record while we pull
  if (!PullValues(stamp)) return;
  CConnectorIn* toolIn = GetInput(2);
  CPaintTool* tool = toolIn ? toolIn->R2L_GetPaintTool(stamp) : nullptr;
  if (!tool) return;
  const PointF at{origin.x, origin.y};
  // The pen wins, and the brush is asked for only without one. After the next test exactly one of
  // the two is set, which the shapes rely on when they branch on the pen alone.
  Pen* pen = tool->GetScaledPen(at, scale);
  Brush* brush = pen ? nullptr : tool->GetScaledBrush(at, scale);
  if (!pen && !brush) return;
  Graphics graphics(g);
  // CShapePaint refers to the local Graphics object, so a shape must not keep it beyond DrawShape.
  DrawShape(CShapePaint{graphics, ViewPixels(where, origin, scale), pen, brush, scale, stamp});
}

// ---- the shapes ----

void CInstViewDrawRect::DrawShape(const CShapePaint& p) {
  // The corner counts by its magnitude, in pixels: at scale 8 an input of -0.5 gives 4, while 0.01
  // gives 0.08 and falls to the plain rectangle.
  const float s = std::fabs(FloatOr(this, 3, p.stamp, 0.0f)) * p.scale;
  if (s > 0.1f) {
    if (p.pen)
      DrawRoundRect(&p.graphics, p.pen, p.rect, s, -1, -1, -1);
    else
      FillRoundRect(&p.graphics, p.brush, p.rect, s, -1, -1, -1);
  } else if (p.pen) {
    p.graphics.DrawRectangle(p.pen, p.rect);
  } else {
    p.graphics.FillRectangle(p.brush, p.rect);
  }
}

void CInstViewDrawRoundRect::DrawShape(const CShapePaint& p) {
  // Unlike the rectangle's, the corner is taken as it is: no magnitude, no threshold.
  const float s = FloatOr(this, 3, p.stamp, 1.0f) * p.scale;
  if (p.pen)
    DrawRoundRect(&p.graphics, p.pen, p.rect, s, -1, -1, -1);
  else
    FillRoundRect(&p.graphics, p.brush, p.rect, s, -1, -1, -1);
}

void CInstViewDrawEllipse::DrawShape(const CShapePaint& p) { p.DrawOrFillEllipse(p.rect); }

void CInstViewDrawArc::DrawShape(const CShapePaint& p) {
  // GDI+ takes degrees, clockwise from the x axis: start 0 and sweep 90 run from the middle of the
  // right edge to the middle of the bottom edge.
  const float start = FloatOr(this, 3, p.stamp, 0.0f), sweep = FloatOr(this, 4, p.stamp, 0.0f);
  GraphicsPath path(FillModeAlternate);
  path.AddArc(p.rect.X, p.rect.Y, p.rect.Width, p.rect.Height, start, sweep);
  if (p.pen) {
    p.graphics.DrawPath(p.pen, &path);
    return;
  }
  // Filled, a chord joins the arc's ends.
  path.CloseFigure();
  p.graphics.FillPath(p.brush, &path);
}

void CInstViewDrawPie::DrawShape(const CShapePaint& p) {
  const float start = FloatOr(this, 3, p.stamp, 0.0f), sweep = FloatOr(this, 4, p.stamp, 0.0f);
  // GDI+ joins both ends of a pie to the centre by itself, so no path has to be closed as for the
  // arc.
  if (p.pen)
    p.graphics.DrawPie(p.pen, p.rect, start, sweep);
  else
    p.graphics.FillPie(p.brush, p.rect, start, sweep);
}

void CInstViewDrawLine::DrawShape(const CShapePaint& p) {
  GraphicsPath path(FillModeAlternate);
  // Runs from the rectangle's origin to the opposite corner, so the signs matter: a negative
  // height would make the line rise to the right.
  path.AddLine(p.rect.X, p.rect.Y, p.rect.X + p.rect.Width, p.rect.Y + p.rect.Height);
  p.StrokeOpen(path);
}

// ---- point arrays ----

bool CInstViewPointShape::PullValues(int stamp) {
  // The points are copied because MapPoints runs only after the paint tool and the ranges have
  // been pulled, and must not depend on the source's array by then. On false the old points stay,
  // but Paint stops before they are used.
  CConnectorIn* in = GetInput(3);
  PointArrayRef points = in ? in->R2L_GetPointArray(stamp) : nullptr;
  if (!points || points->empty()) return false;
  m_points.assign(points->begin(), points->end());
  return true;
}

bool CInstViewPointShape::MapPoints(const CShapePaint& p, std::vector<PointF>& out) {
  const float xMin = FloatOr(this, 4, p.stamp, -1.0f), xMax = FloatOr(this, 5, p.stamp, 1.0f);
  const float yTop = FloatOr(this, 6, p.stamp, 1.0f), yBottom = FloatOr(this, 7, p.stamp, -1.0f);
  const float dx = xMax - xMin, dy = yBottom - yTop;
  // The spans are divisors below. Only zero and non-finite ones are refused: a negative span is
  // valid and mirrors the drawing. Example for x: range -1 to 1, area at 100 and 200 wide, value
  // 0.5 gives 1.5 * 200 / 2 + 100 = 250. Values beyond the range land outside the area and are not
  // clipped here.
  if (!UsableSpan(dx) || !UsableSpan(dy)) return false;
  out.clear();
  out.reserve(m_points.size());
  for (const CPointF& v : m_points)
    out.push_back(PointF{(v.x - xMin) * p.rect.Width / dx + p.rect.X, (v.y - yTop) * p.rect.Height / dy + p.rect.Y});
  return true;
}

void CInstViewDrawDots::DrawShape(const CShapePaint& p) {
  std::vector<PointF> at;
  if (!MapPoints(p, at)) return;
  p.DrawDots(at, std::fabs(FloatOr(this, 8, p.stamp, 0.25f)) * p.scale);
}

void CInstViewDrawPointLines::DrawShape(const CShapePaint& p) {
  std::vector<PointF> at;
  if (!MapPoints(p, at)) return;
  GraphicsPath path(FillModeAlternate);
  AddThrough(path, at, BoolIn(this, 8, p.stamp));
  if (path.GetPointCount() == 0) return;
  p.StrokeOpen(path);
}

void CInstViewDrawPolygon::DrawShape(const CShapePaint& p) {
  std::vector<PointF> at;
  if (!MapPoints(p, at)) return;
  // With the alternate fill mode, regions that a self-crossing outline encloses twice stay empty,
  // such as the middle of a five-pointed star.
  GraphicsPath path(FillModeAlternate);
  if (BoolIn(this, 8, p.stamp))
    path.AddClosedCurve(at.data(), (int)at.size());
  else
    path.AddPolygon(at.data(), (int)at.size());
  p.DrawOrFill(path);
}

// ---- graphs ----

bool CInstViewGraphShape::PullValues(int stamp) {
  CConnectorIn* in = GetInput(3);
  FloatArrayRef values = in ? in->R2L_GetFloatArray(stamp) : nullptr;
  if (!values || values->empty()) return false;
  m_values.assign(values->begin(), values->end());
  return true;
}

bool CInstViewGraphShape::MapValues(const CShapePaint& p, std::vector<PointF>& out) {
  const float top = FloatOr(this, 4, p.stamp, 1.0f), bottom = FloatOr(this, 5, p.stamp, -1.0f);
  const float span = bottom - top;
  if (!UsableSpan(span)) return false;
  // With five values in an area 200 wide, the third has linear 0.5 and sits 100 from the left. On
  // the logarithmic axis it gets log2(0.5) * 0.1 + 1 = 0.9, so 180. The first value is exempt,
  // since the logarithm of 0 is minus infinity, and stays at the left edge.
  const bool logarithmic = BoolIn(this, 6, p.stamp);
  const size_t n = m_values.size();
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A single value has no step: it sits at the left edge.
    const double linear = n > 1 ? (double)i / (double)(n - 1) : 0.0;
    // Ten octaves across: values closer to the start than 1/1024 land left of the area.
    const double t = logarithmic && i > 0 ? std::log2(linear) * 0.1 + 1.0 : linear;
    out.push_back(PointF{(float)(t * p.rect.Width) + p.rect.X, (m_values[i] - top) * p.rect.Height / span + p.rect.Y});
  }
  return true;
}

void CInstViewDrawGraphDots::DrawShape(const CShapePaint& p) {
  std::vector<PointF> at;
  if (!MapValues(p, at)) return;
  p.DrawDots(at, std::fabs(FloatOr(this, 7, p.stamp, 0.25f)) * p.scale);
}

void CInstViewDrawLineGraph::DrawShape(const CShapePaint& p) {
  std::vector<PointF> at;
  if (!MapValues(p, at)) return;
  GraphicsPath path(FillModeAlternate);
  AddThrough(path, at, BoolIn(this, 7, p.stamp));
  if (p.pen) {
    p.graphics.DrawPath(p.pen, &path);
    return;
  }
  // Filled down (or up) to the line of the value 0 when it lies inside the range,
  // else to the area's bottom edge.
  const float top = FloatOr(this, 4, p.stamp, 1.0f), bottom = FloatOr(this, 5, p.stamp, -1.0f);
  // Both comparisons are strict, so a range that merely touches 0 at one end fills to the bottom
  // edge. The second half covers a graph turned upside down.
  const bool zeroInside = (top > 0 && 0 > bottom) || (top < 0 && 0 < bottom);
  // This is the mapping of MapValues applied to the value 0: top 3, bottom -1 and height 100 put
  // the baseline 75 below the area's top.
  const float baseline = zeroInside ? p.rect.Y - top * p.rect.Height / (bottom - top) : p.rect.Y + p.rect.Height;
  // Goes from right to left because the path ends at the last value, on the right; GDI+ links that
  // point to the baseline, and CloseFigure returns to the first value. The other direction would
  // cross the filled area.
  path.AddLine(p.rect.X + p.rect.Width, baseline, p.rect.X, baseline);
  path.CloseFigure();
  p.graphics.FillPath(p.brush, &path);
}
