// GraphicsPath: figures of lines, curves, arcs and closed shapes in grid units, and
// the hit tests scripts use for irregular shapes, answered in a view's scale.
#include <memory>
#include <vector>

#include "drawing/CPaintTool.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby::graphics {
namespace {

using namespace Gdiplus;

// Lets scripts build GDI+ paths, measure them and test points against them. A Ruby object owns one
// path, and the add methods append to it at scale 1, returning nil whether or not the arguments
// could be used. Hit tests leave that path alone and work on a clone in the view's scale, while
// flatten and widen change it in place. The class handle kept here is set by RegisterGraphicsPath;
// dup creates its result with it, and PathRecordOf uses it to recognise path objects passed as
// arguments.
VALUE g_pathClass = 0;

void FreePath(void* record) { delete static_cast<GraphicsPath*>(record); }

// The Ruby object becomes the owner of the path, and FreePath deletes it on collection.
VALUE WrapPath(VALUE klass, GraphicsPath* path) { return Rb().rb_data_object_wrap(klass, path, nullptr, &FreePath); }

GraphicsPath* PathOf(VALUE self) { return Record<GraphicsPath>(self); }

// Winding mode keeps the overlap of two figures drawn in the same direction inside the path;
// alternate mode would turn it into a hole, for fills and for isVisible alike.
VALUE PathNew(VALUE klass) { return WrapPath(klass, new GraphicsPath(FillModeWinding)); }

// The clone is wrapped as a plain GraphicsPath even when self belongs to a subclass. Without a
// record, or when cloning fails, the result is nil.
VALUE PathDup(VALUE self) {
  const GraphicsPath* path = PathOf(self);
  GraphicsPath* copy = path ? path->Clone() : nullptr;
  return copy ? WrapPath(g_pathClass, copy) : kQnil;
}

VALUE AddRectangle(VALUE self, VALUE rect) {
  CRectF r;
  // The rectangle is converted at scale 1, so the path stays in the script's units. An unusable
  // rectangle adds nothing.
  if (auto* path = PathOf(self); path && RubyValueToRect(r, rect, 1.0f)) path->AddRectangle(RectF{r.x, r.y, r.w, r.h});
  return kQnil;
}

VALUE AddEllipse(VALUE self, VALUE rect) {
  CRectF r;
  if (auto* path = PathOf(self); path && RubyValueToRect(r, rect, 1.0f)) path->AddEllipse(RectF{r.x, r.y, r.w, r.h});
  return kQnil;
}

VALUE AddLine(VALUE self, VALUE from, VALUE to) {
  CPointF a, b;
  auto* path = PathOf(self);
  // Both ends must convert before anything is added. If a figure is open, GDI+ also joins its last
  // point to the start of this line.
  if (path && RubyValueToPoint(a, from, 1.0f) && RubyValueToPoint(b, to, 1.0f)) path->AddLine(a.x, a.y, b.x, b.y);
  return kQnil;
}

// One body serves addArc and addPie. A pie is closed by its two radii, while an arc stays open and
// joins on to the current figure. The angles are in degrees, clockwise from the x axis.
template <bool Pie>
VALUE AddArcOrPie(VALUE self, VALUE rect, VALUE start, VALUE sweep) {
  const float from = RubyValueToFloat(start), angle = RubyValueToFloat(sweep);
  CRectF r;
  auto* path = PathOf(self);
  if (!path || !RubyValueToRect(r, rect, 1.0f)) return kQnil;
  if (Pie)
    path->AddPie(RectF{r.x, r.y, r.w, r.h}, from, angle);
  else
    path->AddArc(r.x, r.y, r.w, r.h, from, angle);
  return kQnil;
}

// Used as a template argument, so that one body yields five plain functions, one for each Ruby
// method name.
enum class ESequence { Curve, ClosedCurve, Beziers, Polygon, Lines };

// The point sequences: the first argument's valid points, then what the method and
// the argument count call for.
template <ESequence Mode>
VALUE AddPointSequence(int argc, VALUE* argv, VALUE self) {
  auto* path = PathOf(self);
  if (!path || argc < 1 || RubyType(argv[0]) != RT_ARRAY) return kQnil;
  // Numbers first: a conversion that raises must leave nothing behind.
  const float tension = argc >= 4 ? RubyValueToFloat(argv[3]) : argc >= 2 ? RubyValueToFloat(argv[1]) : 0.5f;
  // The meaning of argv[1] depends on the count: with two arguments it is the tension, with four
  // or more it is the offset, followed by the segment count and the tension.
  const int offset = argc >= 4 ? RubyValueToInt(argv[1]) : 0;
  const int segments = argc >= 4 ? RubyValueToInt(argv[2]) : 0;
  std::vector<PointF> points;
  const long n = ArrayLength(argv[0]);
  for (long i = 0; i < n; ++i) {
    CPointF p;
    // Unusable elements are skipped, so the count can be below the Array's length: five elements
    // with one bad give four points. Offset and segments refer to the points kept.
    if (RubyValueToPoint(p, Rb().rb_ary_entry(argv[0], i), 1.0f)) points.push_back({p.x, p.y});
  }
  if (points.empty()) return kQnil;
  const PointF* data = points.data();
  const int count = (int)points.size();
  switch (Mode) {
    case ESequence::Curve:
      // A partial curve is added only if CurveSegmentsFit accepts the offset and segments for the
      // number of kept points; otherwise the path stays as it was.
      if (argc == 1) path->AddCurve(data, count);
      else if (argc == 2) path->AddCurve(data, count, tension);
      else if (argc >= 4 && CurveSegmentsFit(count, offset, segments))
        path->AddCurve(data, count, offset, segments, tension);
      break;  // three arguments: nothing
    case ESequence::ClosedCurve:
      // Here argv[1] is the tension for any count above one. The local tension cannot serve,
      // because at four or more arguments it comes from argv[3].
      if (argc == 1) path->AddClosedCurve(data, count);
      else path->AddClosedCurve(data, count, RubyValueToFloat(argv[1]));
      break;
    // GDI+ expects 3n + 1 points, so 4 for one spline and 7 for two, counted after the unusable
    // ones were dropped.
    case ESequence::Beziers: path->AddBeziers(data, count); break;
    case ESequence::Polygon: path->AddPolygon(data, count); break;
    case ESequence::Lines: path->AddLines(data, count); break;
  }
  return kQnil;
}

// With connect true, the first figure of the added path continues the last open figure here
// instead of starting apart.
VALUE AddPath(VALUE self, VALUE other, VALUE connect) {
  const GraphicsPath* added = PathRecordOf(other);
  if (auto* path = PathOf(self); path && added) path->AddPath(added, RubyValueToBool(connect));
  return kQnil;
}

VALUE CloseFigure(VALUE self) {
  // Joins the current figure's end to its start; whatever is added next begins a new figure.
  if (auto* path = PathOf(self)) path->CloseFigure();
  return kQnil;
}

// Replaces the curves by line segments for good. Flatness is the largest allowed distance between
// the two, in the path's own units.
VALUE Flatten(VALUE self, VALUE flatness) {
  const float f = RubyValueToFloat(flatness);
  if (auto* path = PathOf(self)) path->Flatten(f);
  return kQnil;
}

// A copy of the path in the view's pixels; null when it cannot be made.
std::unique_ptr<GraphicsPath> ScaledCopy(const GraphicsPath& path, float scale) {
  std::unique_ptr<GraphicsPath> copy(path.Clone());
  if (copy) copy->Scale(scale);
  return copy;
}

// Point and path are brought to the same scale before they are compared. The scaling is done on a
// clone, so that repeated tests do not alter the script's path.
bool IsVisibleAt(const GraphicsPath& path, VALUE point, const ViewArgument& view) {
  CPointF p;
  if (!RubyValueToPoint(p, point, view.scale)) return false;
  auto copy = ScaledCopy(path, view.scale);
  return copy && copy->IsVisible(p.x, p.y, view.graphics);
}

VALUE IsVisible(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQfalse;
  // Without a view argument, the scale and graphics are those of a default ViewArgument.
  const ViewArgument view = argc >= 2 ? ReadViewArgument(argv[1]) : ViewArgument{};
  const GraphicsPath* path = PathOf(self);
  return Bool(path && IsVisibleAt(*path, argv[0], view));
}

bool IsOutlineVisibleAt(const GraphicsPath& path, VALUE point, VALUE paint, const ViewArgument& view) {
  CPointF p;
  if (!RubyValueToPoint(p, point, view.scale)) return false;
  CPaintTool tool;
  tool.SetFromRuby(paint);
  // The pen comes from the tool and is not freed here, so the tool must stay alive until the test
  // is done. A paint that gives no pen counts as not visible.
  const Gdiplus::Pen* pen = tool.GetScaledPen(PointF{}, view.scale);
  if (!pen) return false;
  auto copy = ScaledCopy(path, view.scale);
  return copy && copy->IsOutlineVisible(p.x, p.y, pen, view.graphics);
}

VALUE IsOutlineVisible(int argc, VALUE* argv, VALUE self) {
  if (argc < 2) return kQfalse;
  const ViewArgument view = argc >= 3 ? ReadViewArgument(argv[2]) : ViewArgument{};
  // Done before a paint tool exists: this check can raise, and a Ruby raise jumps past C++
  // destructors.
  CheckPaintArgument(argv[1]);
  const GraphicsPath* path = PathOf(self);
  return Bool(path && IsOutlineVisibleAt(*path, argv[0], argv[1], view));
}

void WidenWith(GraphicsPath& path, VALUE paint, float scale) {
  CPaintTool tool;
  tool.SetFromRuby(paint);
  const Gdiplus::Pen* pen = tool.GetScaledPen(PointF{}, scale);
  if (!pen) return;
  // Widened in pixels, so that the flattening's tolerance is the view's.
  path.Scale(scale);
  path.Widen(pen);
  // Back to the script's units, so that later additions fit: at scale 4 the points were multiplied
  // by 4 and are now multiplied by 0.25. The scale must therefore not be zero.
  path.Scale(1.0f / scale);
}

// The paint is the first argument and the view the second, whereas isOutlineVisible has the point
// ahead of them.
VALUE Widen(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQnil;
  const ViewArgument view = argc >= 2 ? ReadViewArgument(argv[1]) : ViewArgument{};
  CheckPaintArgument(argv[0]);
  if (auto* path = PathOf(self)) WidenWith(*path, argv[0], view.scale);
  return kQnil;
}

// Returns [x, y] pairs, with the control points of curves among them and no point types. A missing
// record, an empty path or a failed read gives an empty Array.
VALUE GetPathData(VALUE self) {
  VALUE out = Rb().rb_ary_new();
  const GraphicsPath* path = PathOf(self);
  const int n = path ? path->GetPointCount() : 0;
  if (n <= 0) return out;
  std::vector<PointF> points((size_t)n);
  if (path->GetPathPoints(points.data(), n) != Ok) return out;
  for (const PointF& p : points) {
    VALUE pair = Rb().rb_ary_new();
    Rb().rb_ary_push(pair, Float(p.X));
    Rb().rb_ary_push(pair, Float(p.Y));
    Rb().rb_ary_push(out, pair);
  }
  return out;
}

VALUE GetBounds(VALUE self) {
  RectF bounds;
  // A failed call may have written part of the rectangle, so it is cleared. The script thus gets
  // four numbers in either case, zeros when there is no path.
  if (const GraphicsPath* path = PathOf(self); path && path->GetBounds(&bounds) != Ok) bounds = RectF{};
  VALUE out = Rb().rb_ary_new();
  for (float v : {bounds.X, bounds.Y, bounds.Width, bounds.Height}) Rb().rb_ary_push(out, Float(v));
  return out;
}

}  // namespace

// The pointer is borrowed: the Ruby object stays the owner, and callers must not delete it.
// Callers treat null as "not a path".
GraphicsPath* PathRecordOf(VALUE value) { return static_cast<GraphicsPath*>(RecordOfKind(value, g_pathClass)); }

void RegisterGraphicsPath() {
  g_pathClass = DefineClass("GraphicsPath");
  ClassMethod(g_pathClass, "new", &PathNew, 0);
  Method(g_pathClass, "dup", &PathDup, 0);
  Method(g_pathClass, "addRectangle", &AddRectangle, 1);
  Method(g_pathClass, "addLine", &AddLine, 2);
  Method(g_pathClass, "addEllipse", &AddEllipse, 1);
  // Both names lead to the same body, compiled once with and once without the pie.
  Method(g_pathClass, "addArc", &AddArcOrPie<false>, 3);
  Method(g_pathClass, "addPie", &AddArcOrPie<true>, 3);
  Method(g_pathClass, "addCurve", &AddPointSequence<ESequence::Curve>, -1);
  Method(g_pathClass, "addClosedCurve", &AddPointSequence<ESequence::ClosedCurve>, -1);
  Method(g_pathClass, "addBeziers", &AddPointSequence<ESequence::Beziers>, -1);
  Method(g_pathClass, "addPolygon", &AddPointSequence<ESequence::Polygon>, -1);
  Method(g_pathClass, "addLines", &AddPointSequence<ESequence::Lines>, -1);
  Method(g_pathClass, "addPath", &AddPath, 2);
  Method(g_pathClass, "closeFigure", &CloseFigure, 0);
  Method(g_pathClass, "flatten", &Flatten, 1);
  Method(g_pathClass, "widen", &Widen, -1);
  Method(g_pathClass, "isVisible", &IsVisible, -1);
  Method(g_pathClass, "isOutlineVisible", &IsOutlineVisible, -1);
  Method(g_pathClass, "getPathData", &GetPathData, 0);
  Method(g_pathClass, "getBounds", &GetBounds, 0);
}

}  // namespace qm::ruby::graphics
