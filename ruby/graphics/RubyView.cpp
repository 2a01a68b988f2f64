// View: the surface scripts draw on, in grid units turned into pixels by the view's
// scale. Its size queries, shapes, lines, curves, paths and bitmaps; text, clipping,
// transforms and rendering modes are in RubyViewText.cpp.
#include "ruby/graphics/RubyView.h"

#include <memory>
#include <vector>

#include "drawing/CColorMatrix.h"
#include "drawing/CPaintTool.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {
namespace graphics {
namespace {

using namespace Gdiplus;

// Eight pixels make one grid unit, and the factor 0.125 used for bitmap sizes below is its
// inverse, so the two must change together. A bitmap 320 pixels wide gives a view 40 units wide,
// which draws at 40 * 8 = 320 pixels again.
constexpr float kDefaultGridStep = 8.0f;
// A line drawn with a brush is a fifth of a grid unit wide.
constexpr float kBrushLineWidth = 0.2f;

// Zero until RegisterView has run. WrapView and ViewRecordOf both test it, so no view can be made
// or recognised before then.
VALUE g_viewClass = 0;

void FreeView(void* record) { delete static_cast<CRubyView*>(record); }
// Keeps the Ruby bitmap object alive for as long as the collector can reach the view drawing on
// it.
void MarkView(void* record) { Rb().rb_gc_mark(static_cast<CRubyView*>(record)->bitmap); }

// Takes ownership of the record in every case: it is deleted here when the class is not
// registered, and otherwise belongs to the Ruby object, which releases it through FreeView.
VALUE WrapView(CRubyView* view) {
  if (!g_viewClass) {
    delete view;
    return kQnil;
  }
  return Rb().rb_data_object_wrap(g_viewClass, view, &MarkView, &FreeView);
}

// The record, whether or not it may still draw.
CRubyView* AnyView(VALUE self) {
  if (RubyType(self) != RT_DATA) {
    // rb_raise leaves by a long jump and does not come back, so callers such as the size queries
    // use the result without testing it.
    Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type %s (expected View)", Rb().rb_obj_classname(self));
    return nullptr;
  }
  return static_cast<CRubyView*>(RubyDataPointer(self));
}

RectF ToRectF(const CRectF& r) { return RectF{r.x, r.y, r.w, r.h}; }

// The paint of a drawing method: the scaled pen when it is one, else the scaled brush
// (a pen asked for its brush gives its colour). Made only after CheckPaintArgument,
// so that nothing raises while it lives.
struct CViewPaint {
  CViewPaint(VALUE value, float scale) {
    // The pen and brush are raw pointers obtained from the tool and are not deleted here. The tool
    // is a member so that it stays alive beside them until the drawing call is over.
    tool.SetFromRuby(value);
    pen = tool.GetScaledPen(PointF{}, scale);
    brush = tool.GetScaledBrush(PointF{}, scale);
  }
  CPaintTool tool;
  Gdiplus::Pen* pen = nullptr;
  Gdiplus::Brush* brush = nullptr;
};

// ---- size queries ----

VALUE ViewGridStep(VALUE self) { return Float(AnyView(self)->scale); }
// Ignores the receiver: this is the fixed default, while gridStep reports the scale of the
// particular view.
VALUE ViewDefaultGridStep(VALUE) { return Float(kDefaultGridStep); }
VALUE ViewWidth(VALUE self) { return Float(AnyView(self)->width); }
VALUE ViewHeight(VALUE self) { return Float(AnyView(self)->height); }

VALUE FloatPair(float a, float b) {
  VALUE array = Rb().rb_ary_new();
  Rb().rb_ary_push(array, Float(a));
  Rb().rb_ary_push(array, Float(b));
  return array;
}

// The size queries go through AnyView rather than LiveView, so they still answer after
// EndDrawCallView, which clears the drawing pointers but leaves width, height and scale.
VALUE ViewSize(VALUE self) {
  const CRubyView* v = AnyView(self);
  return FloatPair(v->width, v->height);
}

// The corner is the integer pair 0, 0 whatever the view's origin, and the size is in grid units.
VALUE ViewRect(VALUE self) {
  const CRubyView* v = AnyView(self);
  VALUE array = Rb().rb_ary_new();
  Rb().rb_ary_push(array, Int(0));
  Rb().rb_ary_push(array, Int(0));
  Rb().rb_ary_push(array, Float(v->width));
  Rb().rb_ary_push(array, Float(v->height));
  return array;
}

// The width is stored in grid units, so 40 units at a scale of 8 give 320 pixels.
VALUE ViewWidthPixels(VALUE self) {
  const CRubyView* v = AnyView(self);
  return Float(v->width * v->scale);
}

VALUE ViewHeightPixels(VALUE self) {
  const CRubyView* v = AnyView(self);
  return Float(v->height * v->scale);
}

VALUE ViewSizePixels(VALUE self) {
  const CRubyView* v = AnyView(self);
  return FloatPair(v->width * v->scale, v->height * v->scale);
}

// ---- shapes ----

// The whole view, sharp: smoothing would leave a soft edge at the border.
VALUE ViewFill(VALUE self, VALUE paint) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  // Has to come before the tool is constructed: a Ruby exception jumps over C++ destructors, so an
  // object already built would not be cleaned up.
  CheckPaintArgument(paint);
  CPaintTool tool;
  tool.SetFromRuby(paint);
  const Gdiplus::Brush* brush = tool.GetScaledBrush(PointF{}, v->scale);
  if (!brush) return kQnil;
  CRenderHintGuard hints;
  hints.SetSharp(v->graphics, false);
  // The rectangle is given in pixels, so a view of 40 by 30 units at scale 8 fills 320 by 240. The
  // current clip and transform still apply to it.
  v->graphics->FillRectangle(brush, 0, 0, v->width * v->scale, v->height * v->scale);
  hints.Restore();
  return kQnil;
}

// A shape inside a rectangle: outlined by a pen, else filled by the brush.
template <Status (Graphics::*Stroke)(const Gdiplus::Pen*, const RectF&),
          Status (Graphics::*Fill)(const Gdiplus::Brush*, const RectF&)>
VALUE ViewRectShape(VALUE self, VALUE paint, VALUE rect) {
  CRubyView* v = LiveView(self);
  CRectF r;
  // The rectangle arrives in grid units and is scaled to pixels here. An unreadable one returns
  // nil before the paint is looked at.
  if (!v || !RubyValueToRect(r, rect, v->scale)) return kQnil;
  CheckPaintArgument(paint);
  CViewPaint p(paint, v->scale);
  // The pen must be tested first. A pen also yields a brush, so the opposite order would fill
  // shapes that were meant to be outlined.
  if (p.pen) (v->graphics->*Stroke)(p.pen, ToRectF(r));
  else if (p.brush) (v->graphics->*Fill)(p.brush, ToRectF(r));
  return kQnil;
}

VALUE ViewDrawLine(VALUE self, VALUE paint, VALUE from, VALUE to) {
  CRubyView* v = LiveView(self);
  CPointF a, b;
  if (!v || !RubyValueToPoint(a, from, v->scale) || !RubyValueToPoint(b, to, v->scale)) return kQnil;
  CheckPaintArgument(paint);
  CViewPaint p(paint, v->scale);
  if (p.pen) {
    v->graphics->DrawLine(p.pen, a.x, a.y, b.x, b.y);
  } else if (p.brush) {
    // GDI+ draws lines only with pens, so a brush is wrapped in a temporary one. At scale 8 it is
    // 0.2 * 8 = 1.6 pixels wide.
    Gdiplus::Pen line(p.brush, kBrushLineWidth * v->scale);
    v->graphics->DrawLine(&line, a.x, a.y, b.x, b.y);
  }
  return kQnil;
}

// A pie, or an arc whose chord a brush fills (the arc closed into a figure).
VALUE DrawArcOrPie(VALUE self, VALUE paint, VALUE rect, VALUE start, VALUE sweep, bool pie) {
  CRubyView* v = LiveView(self);
  CRectF r;
  if (!v || !RubyValueToRect(r, rect, v->scale)) return kQnil;
  // Angles are not multiplied by the scale, unlike the rectangle. GDI+ takes them in degrees,
  // clockwise from the x axis.
  const float from = RubyValueToFloat(start), angle = RubyValueToFloat(sweep);
  CheckPaintArgument(paint);
  CViewPaint p(paint, v->scale);
  if (!p.pen && !p.brush) return kQnil;
  Graphics* g = v->graphics;
  if (pie) {
    if (p.pen) g->DrawPie(p.pen, ToRectF(r), from, angle);
    else g->FillPie(p.brush, ToRectF(r), from, angle);
    return kQnil;
  }
  GraphicsPath arc;
  // The arc is built as a path because GDI+ can stroke an arc directly but has no call to fill
  // one.
  arc.AddArc(r.x, r.y, r.w, r.h, from, angle);
  if (p.pen) {
    g->DrawPath(p.pen, &arc);
  } else {
    // Closing the figure adds the chord between the arc's ends. The pen branch skips this, so an
    // outlined arc stays open.
    arc.CloseFigure();
    g->FillPath(p.brush, &arc);
  }
  return kQnil;
}

VALUE ViewDrawArc(VALUE self, VALUE paint, VALUE rect, VALUE start, VALUE sweep) {
  return DrawArcOrPie(self, paint, rect, start, sweep, false);
}

VALUE ViewDrawPie(VALUE self, VALUE paint, VALUE rect, VALUE start, VALUE sweep) {
  return DrawArcOrPie(self, paint, rect, start, sweep, true);
}

VALUE ViewDrawRoundRect(VALUE self, VALUE paint, VALUE rect, VALUE corner) {
  CRubyView* v = LiveView(self);
  CRectF r;
  if (!v || !RubyValueToRect(r, rect, v->scale)) return kQnil;
  // The corner size is in grid units like the rectangle: 1.5 at scale 8 becomes 12 pixels, used
  // for all four size arguments.
  const float size = RubyValueToFloat(corner) * v->scale;
  CheckPaintArgument(paint);
  CViewPaint p(paint, v->scale);
  if (p.pen) DrawRoundRect(v->graphics, p.pen, ToRectF(r), size, size, size, size);
  else if (p.brush) FillRoundRect(v->graphics, p.brush, ToRectF(r), size, size, size, size);
  return kQnil;
}

// Either argument order; the script's path stays as it was.
VALUE ViewDrawPath(VALUE self, VALUE a, VALUE b) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  // The first argument is tried as a path, then the second, and whichever is left over is taken as
  // the paint. When neither is a path the call returns nil without checking the paint.
  const GraphicsPath* path = PathRecordOf(a);
  VALUE paint = b;
  if (!path) {
    path = PathRecordOf(b);
    paint = a;
  }
  if (!path) return kQnil;
  CheckPaintArgument(paint);
  CViewPaint p(paint, v->scale);
  if (!p.pen && !p.brush) return kQnil;
  // Clone returns a new path that the caller must delete, hence the unique_ptr. Scaling the copy
  // instead of the graphics also leaves the pen's width alone, which has already been scaled.
  std::unique_ptr<GraphicsPath> scaled(path->Clone());
  if (!scaled) return kQnil;
  scaled->Scale(v->scale);
  if (p.pen) v->graphics->DrawPath(p.pen, scaled.get());
  else v->graphics->FillPath(p.brush, scaled.get());
  return kQnil;
}

// ---- point sequences ----

enum class ESequence { Curve, ClosedCurve, Beziers, Polygon, Lines };

// Paint, points, then up to three numbers; how many arguments there are chooses the
// form (tension; offset, segment count and tension; a fill mode).
VALUE DrawPointSequence(VALUE self, int argc, VALUE* argv, ESequence mode) {
  CRubyView* v = LiveView(self);
  // The array is checked first because everything below indexes argv[1] as a list of points. Too
  // few arguments, another type or an empty array draw nothing.
  if (!v || argc < 2 || RubyType(argv[1]) != RT_ARRAY || ArrayLength(argv[1]) == 0) return kQnil;
  // Only an open curve drawn with a pen has the offset form (offset, segments,
  // tension); every other form, the fills among them, takes its tension third.
  const bool offsetForm = argc >= 5 && mode == ESequence::Curve;
  const float tension = argc >= 3 ? RubyValueToFloat(argv[2]) : 0.5f;
  const float offsetTension = offsetForm ? RubyValueToFloat(argv[4]) : tension;
  // With paint, points, 1, 2, 0.7 the offset is 1, the segment count 2 and the tension 0.7.
  // Outside the offset form both integers stay 0 and are not used.
  const int offset = offsetForm ? RubyValueToInt(argv[2]) : 0;
  const int segments = offsetForm ? RubyValueToInt(argv[3]) : 0;
  bool winding = false;
  if (argc >= 4) {
    // Only the brush branch for curves reads this flag, so a segment count of 1 in the pen's
    // offset form, which also sets it, changes nothing there.
    CString word = RubyValueToString(argv[3]);
    word.MakeUpper();
    winding = word == "1" || word == "WINDING";
  }
  CheckPaintArgument(argv[0]);
  CViewPaint p(argv[0], v->scale);
  if (!p.pen && !p.brush) return kQnil;
  std::vector<PointF> points;
  const long n = ArrayLength(argv[1]);
  for (long i = 0; i < n; ++i) {
    CPointF point;
    // Entries that cannot be read as points are dropped, so later steps must use the size of the
    // vector, not the length of the Ruby array.
    if (RubyValueToPoint(point, Rb().rb_ary_entry(argv[1], i), v->scale)) points.push_back(PointF{point.x, point.y});
  }
  if (points.empty()) return kQnil;
  const PointF* pts = points.data();
  const int count = (int)points.size();
  Graphics* g = v->graphics;
  if (p.pen) {
    GraphicsPath figure;
    switch (mode) {
      case ESequence::Curve:
        // Four arguments are the fill form, tension and fill mode, which means nothing to a pen,
        // so nothing is drawn. Two leave the tension to GDI+, three supply it, and five or more
        // must pass CurveSegmentsFit against the number of points actually read.
        if (argc == 4) return kQnil;
        if (argc == 2) figure.AddCurve(pts, count);
        else if (argc == 3) figure.AddCurve(pts, count, tension);
        else if (CurveSegmentsFit(count, offset, segments)) figure.AddCurve(pts, count, offset, segments, offsetTension);
        else return kQnil;
        break;
      case ESequence::ClosedCurve:
        if (argc == 2) figure.AddClosedCurve(pts, count);
        else figure.AddClosedCurve(pts, count, tension);
        break;
      // GDI+ wants one start point and three more for each segment, so 4, 7 or 10 points work.
      // Another count makes the path report an error, and the status test below then skips the
      // drawing.
      case ESequence::Beziers: figure.AddBeziers(pts, count); break;
      case ESequence::Polygon: figure.AddPolygon(pts, count); break;
      case ESequence::Lines: figure.AddLines(pts, count); break;
    }
    if (figure.GetLastStatus() == Ok) g->DrawPath(p.pen, &figure);
    return kQnil;
  }
  switch (mode) {
    case ESequence::Curve:
    case ESequence::ClosedCurve: {
      // A brush needs an enclosed area, so open and closed curves are filled alike, both as closed
      // curves. The fill mode decides whether regions where the curve crosses itself are filled or
      // left as holes.
      GraphicsPath figure(argc >= 4 && winding ? FillModeWinding : FillModeAlternate);
      if (argc == 2) figure.AddClosedCurve(pts, count);
      else figure.AddClosedCurve(pts, count, tension);
      if (figure.GetLastStatus() == Ok) g->FillPath(p.brush, &figure);
      break;
    }
    case ESequence::Polygon: g->FillPolygon(p.brush, pts, count, FillModeAlternate); break;
    // These two have no filled form here: with a brush they draw nothing.
    case ESequence::Beziers:
    case ESequence::Lines: break;
  }
  return kQnil;
}

// Ruby calls a method of variable arity with argc, argv and self only, so the mode is fixed at
// compile time, giving each script method its own function.
template <ESequence Mode>
VALUE ViewPointSequence(int argc, VALUE* argv, VALUE self) {
  return DrawPointSequence(self, argc, argv, Mode);
}

// ---- bitmaps ----

// drawBitmap: bitmap, place, alpha, angle, centre; drawBitmapSection: bitmap, source
// (pixels), place, alpha, angle, centre. A point as place gives the bitmap's natural
// size, 8 pixels per grid unit at the view's scale.
VALUE DrawBitmapAt(VALUE self, int argc, VALUE* argv, bool section) {
  CRubyView* v = LiveView(self);
  if (!v || argc < 1) return kQnil;
  // Index of the place argument; the optional ones are counted from it. For a section, the place
  // is argv[2], alpha argv[3], angle argv[4] and centre argv[5].
  const int at = section ? 2 : 1;
  if (argc <= at) return kQnil;
  CRectF dest;
  CPointF corner;
  const bool placeIsRect = RubyValueToRect(dest, argv[at], v->scale);
  if (!placeIsRect && !RubyValueToPoint(corner, argv[at], v->scale)) return kQnil;
  CRectF source;
  // Read with a scale of 1 because the source is already in bitmap pixels. If it cannot be read,
  // the whole picture is used instead.
  const bool haveSource = section && RubyValueToRect(source, argv[1], 1.0f);
  const float alpha = argc > at + 1 ? RubyValueToFloat(argv[at + 1]) : 255.0f;
  const float angle = argc > at + 2 ? RubyValueToFloat(argv[at + 2]) : 0.0f;
  CPointF centre;
  const bool haveCentre = argc > at + 3 && RubyValueToPoint(centre, argv[at + 3], v->scale);

  // The shared pointer holds the picture for the length of the call.
  const std::shared_ptr<Gdiplus::Bitmap> image = BitmapImageOf(argv[0]);
  if (!image) return kQnil;
  const float pixelWidth = (float)image->GetWidth(), pixelHeight = (float)image->GetHeight();
  // A 64 pixel wide bitmap on a view of scale 16 becomes 64 * 0.125 * 16 = 128 pixels wide. At
  // scale 8 it is drawn pixel for pixel.
  if (!placeIsRect)
    dest = CRectF{corner.x, corner.y, pixelWidth * 0.125f * v->scale, pixelHeight * 0.125f * v->scale};
  if (!haveSource) source = CRectF{0, 0, pixelWidth, pixelHeight};
  Graphics* g = v->graphics;

  // The turn is appended, about the destination's centre as the device sees it.
  std::unique_ptr<Matrix> saved;
  if (angle != 0) {
    // The transform is saved only when a turn is made, and a non-null pointer is the signal at the
    // end to put it back.
    saved = std::make_unique<Matrix>();
    g->GetTransform(saved.get());
    PointF pivot = haveCentre ? PointF{centre.x, centre.y} : PointF{dest.x + dest.w / 2, dest.y + dest.h / 2};
    // Appended operations act after the existing transform, on device coordinates, so the pivot
    // must be converted to them before the first translation changes the transform.
    g->TransformPoints(CoordinateSpaceDevice, CoordinateSpaceWorld, &pivot, 1);
    // Moves the pivot to the origin, turns, and moves it back. A pivot at (100, 50) goes to (0,
    // 0), is unaffected by the rotation and returns to (100, 50), so the order of the three calls
    // matters.
    g->TranslateTransform(-pivot.X, -pivot.Y, MatrixOrderAppend);
    g->RotateTransform(angle, MatrixOrderAppend);
    g->TranslateTransform(pivot.X, pivot.Y, MatrixOrderAppend);
  }
  // Alpha runs from 0 to 255 as a float. Values that would round to 255 take the direct route
  // without a colour matrix.
  if (alpha > 254.5f) {
    if (section) g->DrawImage(image.get(), ToRectF(dest), source.x, source.y, source.w, source.h, UnitPixel);
    else g->DrawImage(image.get(), ToRectF(dest));
  } else {
    CColorMatrix fade = CColorMatrix::Identity();
    // Row 3, column 3 of the 5 by 5 matrix, index 18, multiplies the picture's own alpha. An alpha
    // of 128 gives a factor of about 0.5, and transparent pixels stay transparent.
    fade.m[3 * 5 + 3] = alpha / 255.0f;
    const ColorMatrix matrix = fade.ToGdiplus();
    ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix);
    // The overload taking attributes also requires a source rectangle, which is why the source
    // defaults to the whole picture even for drawBitmap.
    g->DrawImage(image.get(), ToRectF(dest), source.x, source.y, source.w, source.h, UnitPixel, &attributes);
  }
  if (saved) g->SetTransform(saved.get());
  return kQnil;
}

VALUE ViewDrawBitmap(int argc, VALUE* argv, VALUE self) { return DrawBitmapAt(self, argc, argv, false); }
VALUE ViewDrawBitmapSection(int argc, VALUE* argv, VALUE self) { return DrawBitmapAt(self, argc, argv, true); }

// What a hit test or a widening reads of a view given to it.
bool ReadView(VALUE value, ViewArgument& out) {
  // Returns false for a value that is not a view. A view whose draw call has ended still gives its
  // scale, with null graphics.
  const CRubyView* v = ViewRecordOf(value);
  if (!v) return false;
  out.scale = v->scale;
  out.graphics = v->graphics ? v->graphics->Native() : nullptr;
  return true;
}

}  // namespace

// Gives null for a view whose draw call has ended or whose bitmap cannot be drawn into. Drawing
// methods test for that and return nil, so a script that keeps a view too long gets no error.
CRubyView* LiveView(VALUE self) {
  CRubyView* v = AnyView(self);
  return v && v->graphics ? v : nullptr;
}

VALUE NewBitmapView(VALUE bitmap, const std::shared_ptr<Gdiplus::Bitmap>& image) {
  if (!image) return kQnil;
  auto* v = new CRubyView;
  v->bitmap = bitmap;
  // The view shares ownership of the pixels, in addition to marking the Ruby bitmap object.
  v->image = image;
  v->scale = kDefaultGridStep;
  v->width = (float)image->GetWidth() * 0.125f;
  v->height = (float)image->GetHeight() * 0.125f;
  auto graphics = std::make_unique<Graphics>(image.get());
  // A picture the library cannot draw into (an indexed one) gives a view that draws
  // nothing.
  if (graphics->Native() && graphics->GetLastStatus() == Ok) {
    graphics->SetSmoothingMode(SmoothingModeHighQuality);
    graphics->SetTextRenderingHint(TextRenderingHintAntiAlias);
    // The clip and transform are copied while the graphics is fresh, before a script can change
    // them, so the view has a base state to refer to.
    v->ownClip = std::make_unique<Region>();
    graphics->GetClip(v->ownClip.get());
    v->ownTransform = std::make_unique<Matrix>();
    graphics->GetTransform(v->ownTransform.get());
    v->ownGraphics = std::move(graphics);
    // The raw pointers refer to objects the view itself owns. In a draw call view the same three
    // fields point at objects belonging to the caller, so they must not be deleted through these
    // fields.
    v->graphics = v->ownGraphics.get();
    v->baseClip = v->ownClip.get();
    v->baseTransform = v->ownTransform.get();
  }
  return WrapView(v);
}

void RegisterView() {
  // Must happen before the first view is created, since WrapView discards the record and returns
  // nil while the class is unset.
  g_viewClass = DefineClass("View", RUBY_CLASS_VIEW);
  VALUE view = g_viewClass;
  Method(view, "gridStep", &ViewGridStep, 0);
  Method(view, "defaultGridStep", &ViewDefaultGridStep, 0);
  Method(view, "width", &ViewWidth, 0);
  Method(view, "height", &ViewHeight, 0);
  Method(view, "size", &ViewSize, 0);
  Method(view, "rect", &ViewRect, 0);
  Method(view, "area", &ViewRect, 0);
  Method(view, "widthPixels", &ViewWidthPixels, 0);
  Method(view, "heightPixels", &ViewHeightPixels, 0);
  Method(view, "sizePixels", &ViewSizePixels, 0);
  Method(view, "fill", &ViewFill, 1);
  // DrawRectangle and its companions are overloaded; the template's parameter types pick the
  // versions taking a RectF.
  constexpr auto rectangle = &ViewRectShape<&Graphics::DrawRectangle, &Graphics::FillRectangle>;
  constexpr auto ellipse = &ViewRectShape<&Graphics::DrawEllipse, &Graphics::FillEllipse>;
  Method(view, "drawRectangle", rectangle, 2);
  Method(view, "drawRect", rectangle, 2);
  Method(view, "drawEllipse", ellipse, 2);
  Method(view, "drawCircle", ellipse, 2);
  Method(view, "drawLine", &ViewDrawLine, 3);
  Method(view, "drawArc", &ViewDrawArc, 4);
  Method(view, "drawPie", &ViewDrawPie, 4);
  Method(view, "drawRoundRect", &ViewDrawRoundRect, 3);
  // An arity of -1 tells Ruby to pass the arguments as a count and an array, which the variable
  // forms rely on.
  Method(view, "drawCurve", &ViewPointSequence<ESequence::Curve>, -1);
  Method(view, "drawClosedCurve", &ViewPointSequence<ESequence::ClosedCurve>, -1);
  Method(view, "drawBeziers", &ViewPointSequence<ESequence::Beziers>, -1);
  Method(view, "drawPolygon", &ViewPointSequence<ESequence::Polygon>, -1);
  Method(view, "drawLines", &ViewPointSequence<ESequence::Lines>, -1);
  Method(view, "drawPath", &ViewDrawPath, 2);
  Method(view, "drawBitmap", &ViewDrawBitmap, -1);
  Method(view, "drawBitmapSection", &ViewDrawBitmapSection, -1);
  DefineViewTextAndState(view);
  SetViewReader(&ReadView);
}

}  // namespace graphics

CRubyView* ViewRecordOf(VALUE value) {
  const VALUE klass = graphics::g_viewClass;
  // Returns null for a foreign value, where AnyView raises. The class must match exactly, so an
  // instance of a subclass is not recognised.
  if (!klass || RubyType(value) != RT_DATA || Rb().rb_obj_class(value) != klass) return nullptr;
  return static_cast<CRubyView*>(RubyDataPointer(value));
}

VALUE NewDrawCallView(Gdiplus::Graphics* graphics, float scale, const Gdiplus::PointF& origin, float width,
                      float height, const Gdiplus::Region* baseClip, const Gdiplus::Matrix* baseTransform) {
  // The graphics, clip and transform are borrowed, so the caller must keep them alive until it
  // calls EndDrawCallView.
  auto* v = new CRubyView;
  v->graphics = graphics;
  v->scale = scale;
  v->origin = origin;
  v->width = width;
  v->height = height;
  v->baseClip = baseClip;
  v->baseTransform = baseTransform;
  return graphics::WrapView(v);
}

void EndDrawCallView(VALUE view) {
  // The script may still hold the view, so the record is kept and only its borrowed pointers are
  // cleared. Nil, as returned when no class is registered, is ignored, and a second call does
  // nothing more.
  if (CRubyView* v = ViewRecordOf(view)) {
    v->graphics = nullptr;
    v->baseClip = nullptr;
    v->baseTransform = nullptr;
  }
}

}  // namespace qm::ruby
