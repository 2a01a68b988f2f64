// CustomLineCap, Pen and the brushes: how scripts stroke and fill. Geometry is in grid
// units; a view scales pens and brushes only when it draws with them.
#include <cstring>
#include <memory>
#include <vector>

#include "base/TextHelpers.h"
#include "drawing/CPaintTool.h"
#include "drawing/GraphicsKeywords.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby::graphics {
namespace {

using namespace Gdiplus;

// Gives scripts pens, custom line caps and the brush classes as owned GDI+ objects. Brushes are
// stored as the base class, and BrushOf narrows them again, so a method meant for another kind of
// brush does nothing. Setters convert their arguments first, then change the record if there is
// one. Transforms and blends are templates shared by the brush classes that support them. Paint
// values that go into a paint tool pass CheckPaintArgument beforehand, because a raise must not
// happen while C++ objects wait for their destructors. WrapPenAs and WrapBrushAs accept native
// objects from other code and take ownership even when they refuse.
constexpr DWORD kOpaqueBlack = 0xFF000000u;

// Set by RegisterPensAndBrushes. CapDup creates its result with it, and the custom cap setters of
// Pen use it to recognise a cap object.
VALUE g_customLineCapClass = 0;

// Every brush class holds its brush through the base class, so that the paint tool
// reads any of them the same way.
void FreeBrush(void* record) { delete static_cast<Gdiplus::Brush*>(record); }
void FreePen(void* record) { delete static_cast<Gdiplus::Pen*>(record); }
// The record can be null, as CapNew shows; deleting null does nothing.
void FreeCap(void* record) { delete static_cast<CustomLineCap*>(record); }

// The parameter type matters: a derived brush is converted to the base pointer before it becomes a
// void pointer, which is the type that FreeBrush and BrushOf cast back to.
VALUE WrapBrush(VALUE klass, Gdiplus::Brush* brush) { return Rb().rb_data_object_wrap(klass, brush, nullptr, &FreeBrush); }
VALUE WrapPen(VALUE klass, Gdiplus::Pen* pen) { return Rb().rb_data_object_wrap(klass, pen, nullptr, &FreePen); }

// Null when the object has no record or holds a different kind of brush, which is why the methods
// test the result before using it.
template <class T>
T* BrushOf(VALUE self) { return dynamic_cast<T*>(Record<Gdiplus::Brush>(self)); }

CString Text(VALUE v) { return RubyValueToString(v); }
// Upper and Lower fold the case, so that keyword comparisons accept any spelling of it.
CString Upper(VALUE v) {
  CString t = RubyValueToString(v);
  t.MakeUpper();
  return t;
}
CString Lower(VALUE v) {
  CString t = RubyValueToString(v);
  t.MakeLower();
  return t;
}

// "%d:%d:%d:%d" of a colour.
CString ColourText(DWORD v) {
  // Alpha comes first: 0x80FF0000, half-transparent red, reads "128:255:0:0".
  return FormatString("%d:%d:%d:%d", (int)(v >> 24 & 0xFF), (int)(v >> 16 & 0xFF), (int)(v >> 8 & 0xFF), (int)(v & 0xFF));
}

// Four ":"-separated channels, each cut to 8 bits; the text keeps what follows.
DWORD CutColour(CString& rest) {
  DWORD argb = 0;
  // Each pass shifts the earlier channels up by one byte, so the first one read ends as alpha.
  // From "255:0:0:255:2" it makes 0xFF0000FF and leaves "2", which PenLoad then reads as the
  // width.
  for (int i = 0; i < 4; ++i) argb = argb << 8 | ((DWORD)ReadLong(CutToken(rest, ":")) & 0xFFu);
  return argb;
}

// A colour Array's conversion raises on its first bad element: run it once on every
// element before anything is kept.
void CheckColours(VALUE array, bool pairs) {
  const long n = ArrayLength(array);
  for (long i = 0; i < n; ++i) {
    VALUE element = Rb().rb_ary_entry(array, i);
    if (pairs) {
      // Skips the same malformed pairs that SetInterpolationColors skips, so a colour that would
      // not be used cannot raise.
      if (RubyType(element) != RT_ARRAY || ArrayLength(element) < 2) continue;
      element = Rb().rb_ary_entry(element, 0);
    }
    // The result is dropped; what counts is whether the conversion raises.
    RubyValueToColor(element);
  }
}

// ---- transforms and blends shared by the gradient and texture brushes ----

template <class B>
VALUE RotateTransform(VALUE self, VALUE angle) {
  const float a = RubyValueToFloat(angle);
  // Prepending puts the new step ahead of those already set: a rotation after a translation turns
  // about the moved origin. The scale and translate methods follow the same order.
  if (B* b = BrushOf<B>(self)) b->RotateTransform(a, MatrixOrderPrepend);
  return kQnil;
}
template <class B>
VALUE ScaleTransform(VALUE self, VALUE sx, VALUE sy) {
  const float x = RubyValueToFloat(sx), y = RubyValueToFloat(sy);
  if (B* b = BrushOf<B>(self)) b->ScaleTransform(x, y, MatrixOrderPrepend);
  return kQnil;
}
template <class B>
VALUE TranslateTransform(VALUE self, VALUE dx, VALUE dy) {
  const float x = RubyValueToFloat(dx), y = RubyValueToFloat(dy);
  if (B* b = BrushOf<B>(self)) b->TranslateTransform(x, y, MatrixOrderPrepend);
  return kQnil;
}
template <class B>
VALUE ResetTransform(VALUE self) {
  if (B* b = BrushOf<B>(self)) b->ResetTransform();
  return kQnil;
}
template <class B>
void DefineTransforms(VALUE klass) {
  // B is the type that BrushOf will look for, so it has to fit the brushes that the class's new
  // creates.
  Method(klass, "rotateTransform", &RotateTransform<B>, 1);
  Method(klass, "scaleTransform", &ScaleTransform<B>, 2);
  Method(klass, "translateTransform", &TranslateTransform<B>, 2);
  Method(klass, "resetTransform", &ResetTransform<B>, 0);
}

// [factor, position] pairs; the counts handed on are those of the valid pairs.
template <class B>
VALUE SetBlend(VALUE self, VALUE array) {
  if (RubyType(array) != RT_ARRAY) return kQnil;
  const long n = ArrayLength(array);
  std::vector<REAL> factors, positions;
  for (long i = 0; i < n; ++i) {
    // A pair is read as a point, with x as the factor and y as the position. A bad element is left
    // out of both lists, so their lengths stay equal: four elements with one bad give a count of
    // 3.
    CPointF pair;
    if (!RubyValueToPoint(pair, Rb().rb_ary_entry(array, i), 1.0f)) continue;
    factors.push_back(pair.x);
    positions.push_back(pair.y);
  }
  // GDI+ expects the positions to start at 0 and end at 1. An empty list is not passed on, and the
  // blend stays as it was.
  if (B* b = BrushOf<B>(self); b && !factors.empty()) b->SetBlend(factors.data(), positions.data(), (int)factors.size());
  return kQnil;
}

// [colour, position] pairs.
template <class B>
VALUE SetInterpolationColors(VALUE self, VALUE array) {
  if (RubyType(array) != RT_ARRAY) return kQnil;
  // Must come before the vectors are filled: a raise from the second pass would jump past their
  // destructors and leak their memory.
  CheckColours(array, true);
  const long n = ArrayLength(array);
  std::vector<ARGB> colours;
  std::vector<REAL> positions;
  for (long i = 0; i < n; ++i) {
    VALUE element = Rb().rb_ary_entry(array, i);
    // The same test as in CheckColours; the two must agree, or an element could be converted here
    // without having been checked.
    if (RubyType(element) != RT_ARRAY || ArrayLength(element) < 2) continue;
    colours.push_back(RubyValueToColor(Rb().rb_ary_entry(element, 0)));
    positions.push_back(RubyValueToFloat(Rb().rb_ary_entry(element, 1)));
  }
  if (B* b = BrushOf<B>(self); b && !colours.empty())
    b->SetInterpolationColors(colours.data(), positions.data(), (int)colours.size());
  return kQnil;
}

template <class B>
VALUE SetBlendTriangularShape(VALUE self, VALUE focus, VALUE scale) {
  // Focus is the place between 0 and 1 where the second colour is strongest, and scale is how
  // strong it gets there; 0.5 puts the peak in the middle.
  const float f = RubyValueToFloat(focus), s = RubyValueToFloat(scale);
  if (B* b = BrushOf<B>(self)) b->SetBlendTriangularShape(f, s);
  return kQnil;
}
template <class B>
VALUE SetBlendBellShape(VALUE self, VALUE focus, VALUE scale) {
  const float f = RubyValueToFloat(focus), s = RubyValueToFloat(scale);
  if (B* b = BrushOf<B>(self)) b->SetBlendBellShape(f, s);
  return kQnil;
}
template <class B>
void DefineBlends(VALUE klass) {
  // SetBlend and SetInterpolationColors are two ways to describe the same gradient: factors
  // between the existing end colours, or a list of colours of its own.
  Method(klass, "setBlend", &SetBlend<B>, 1);
  Method(klass, "setInterpolationColors", &SetInterpolationColors<B>, 1);
  Method(klass, "setBlendTriangularShape", &SetBlendTriangularShape<B>, 2);
  Method(klass, "setBlendBellShape", &SetBlendBellShape<B>, 2);
}

// A clone in an object of the class that defines dup, never of a subclass.
template <ERubyClass Slot>
VALUE DupBrush(VALUE self) {
  // A missing record or a failed clone gives nil instead of an object that holds no brush.
  const Gdiplus::Brush* brush = Record<Gdiplus::Brush>(self);
  Gdiplus::Brush* copy = brush ? brush->Clone() : nullptr;
  if (!copy) return kQnil;
  return WrapBrush(ClassHandle(Slot), copy);
}

// ---- CustomLineCap ----

LineCap StrokeCap(VALUE v) {
  // Accepts the number as text or the word in any case; unknown text means a flat cap.
  const CString t = Upper(v);
  if (t == "1" || t == "SQUARE") return LineCapSquare;
  if (t == "2" || t == "ROUND") return LineCapRound;
  if (t == "3" || t == "TRIANGLE") return LineCapTriangle;
  return LineCapFlat;
}

VALUE CapNew(VALUE klass, VALUE fill, VALUE stroke, VALUE inset) {
  // Converted before the cap is created, so that a failing conversion has no native cap to lose.
  const float baseInset = RubyValueToFloat(inset);
  const GraphicsPath* fillPath = PathRecordOf(fill);
  // GDI+ builds a cap from a fill or a stroke path, so the stroke is looked at only when the first
  // argument is not a path.
  const GraphicsPath* strokePath = fillPath ? nullptr : PathRecordOf(stroke);
  auto* cap = new CustomLineCap(fillPath, strokePath, LineCapFlat, baseInset);
  // Without a path the library makes no cap: the object holds none, and its methods
  // do nothing.
  if (!cap->Native()) {
    delete cap;
    cap = nullptr;
  }
  return Rb().rb_data_object_wrap(klass, cap, nullptr, &FreeCap);
}

// Unlike the dup of pens and brushes, an object without a cap is copied as another object without
// a cap, not as nil.
VALUE CapDup(VALUE self) {
  const CustomLineCap* cap = Record<CustomLineCap>(self);
  return Rb().rb_data_object_wrap(g_customLineCapClass, cap ? cap->Clone() : nullptr, nullptr, &FreeCap);
}

VALUE CapSetWidthScale(VALUE self, VALUE scale) {
  // The factor sizes the cap relative to the width of the pen that uses it.
  const float s = RubyValueToFloat(scale);
  if (auto* cap = Record<CustomLineCap>(self)) cap->SetWidthScale(s);
  return kQnil;
}

VALUE CapSetStrokeCaps(VALUE self, VALUE start, VALUE end) {
  // Both ends are read before the record is touched, and they are set in one call.
  const LineCap a = StrokeCap(start), b = StrokeCap(end);
  if (auto* cap = Record<CustomLineCap>(self)) cap->SetStrokeCaps(a, b);
  return kQnil;
}

VALUE CapSetStrokeJoin(VALUE self, VALUE join) {
  const CString t = Upper(join);
  // Number text and word are alternatives for the same join; anything unknown falls through to a
  // plain miter.
  const LineJoin j = t == "1" || t == "BEVEL"          ? LineJoinBevel
                     : t == "2" || t == "ROUND"        ? LineJoinRound
                     : t == "3" || t == "MITERCLIPPED" ? LineJoinMiterClipped
                                                       : LineJoinMiter;
  if (auto* cap = Record<CustomLineCap>(self)) cap->SetStrokeJoin(j);
  return kQnil;
}

// ---- Pen ----

Gdiplus::Pen* PenOf(VALUE self) { return Record<Gdiplus::Pen>(self); }

VALUE PenNew(int argc, VALUE* argv, VALUE klass) {
  // Missing arguments mean opaque black and a width of 1. The width is in world units, so it grows
  // with the transform of the graphics it is drawn on.
  const DWORD colour = argc > 0 ? RubyValueToColor(argv[0]) : kOpaqueBlack;
  const float width = argc > 1 ? RubyValueToFloat(argv[1]) : 1.0f;
  return WrapPen(klass, new Gdiplus::Pen(colour, width, UnitWorld));
}

VALUE PenDup(VALUE self) {
  const Gdiplus::Pen* pen = PenOf(self);
  // The clone carries over caps, dashes and joins, which the text form of PenDump does not.
  Gdiplus::Pen* copy = pen ? pen->Clone() : nullptr;
  return copy ? WrapPen(ClassHandle(RUBY_CLASS_PEN), copy) : kQnil;
}

VALUE PenDump(VALUE self, VALUE) {
  const Gdiplus::Pen* pen = PenOf(self);
  ARGB colour = kOpaqueBlack;
  // A colour can be read only from a solid pen, so the type is tested first. A pen that strokes
  // with a gradient, texture or hatch is dumped as opaque black with its own width.
  if (pen && (pen->GetPenType() != PenTypeSolidColor || pen->GetColor(&colour) != Ok)) colour = kOpaqueBlack;
  return StringToRubyValue(ColourText(colour) + ":" + FormatFloat6(pen ? pen->GetWidth() : 1.0f));
}

VALUE PenLoad(VALUE klass, VALUE text) {
  CString rest = RubyValueToString(text);
  // CutColour consumes the four channels and leaves the width, so it has to run before ReadFloat.
  const DWORD colour = CutColour(rest);
  const float width = ReadFloat(rest);
  return WrapPen(klass, new Gdiplus::Pen(colour, width, UnitWorld));
}

// An object without a pen reports 0, whereas PenDump writes 1 for it.
VALUE PenGetWidth(VALUE self) {
  const Gdiplus::Pen* pen = PenOf(self);
  return Float(pen ? pen->GetWidth() : 0.0);
}

VALUE PenSetWidth(VALUE self, VALUE width) {
  // Uses the strict conversion, unlike new: a value that is not a number raises here, before the
  // pen is touched.
  const float w = (float)StrictDouble(width);
  if (auto* pen = PenOf(self)) pen->SetWidth(w);
  return kQnil;
}

VALUE PenSetColor(VALUE self, VALUE colour) {
  const DWORD c = RubyValueToColor(colour);
  if (auto* pen = PenOf(self)) pen->SetColor(c);
  return kQnil;
}

VALUE PenSetBrush(VALUE self, VALUE paint) {
  // Runs before the tool is created, so that a raise has no destructor to skip.
  CheckPaintArgument(paint);
  CPaintTool tool;
  tool.SetFromRuby(paint);
  auto* pen = PenOf(self);
  // The tool ends with this call; a GDI+ pen keeps its own copy of the brush. If the paint yields
  // no brush, the pen stays unchanged.
  if (pen && tool.GetBrush()) pen->SetBrush(tool.GetBrush());
  return kQnil;
}

// A keyword setter: the word's value by its parser, handed to the pen as its kind.
template <class E, int (*Parse)(const CString&), Status (Gdiplus::Pen::*Set)(E)>
VALUE PenKeyword(VALUE self, VALUE word) {
  // The parser and the setter are fixed at compile time, so one body serves several Ruby methods.
  // For example, setStartCap and setEndCap share ParseLineCap and differ in the setter alone.
  const int value = Parse(Text(word));
  if (auto* pen = PenOf(self)) (pen->*Set)((E)value);
  return kQnil;
}

VALUE PenSetMiterLimit(VALUE self, VALUE v) {
  // The limit is the ratio of miter length to pen width beyond which a pointed corner is cut.
  const float limit = RubyValueToFloat(v);
  if (auto* pen = PenOf(self)) pen->SetMiterLimit(limit);
  return kQnil;
}
VALUE PenSetCustomStartCap(VALUE self, VALUE v) {
  // Another kind of value, or a cap object that holds no cap, leaves the pen's present cap in
  // place.
  const CustomLineCap* cap = static_cast<const CustomLineCap*>(RecordOfKind(v, g_customLineCapClass));
  if (auto* pen = PenOf(self); pen && cap) pen->SetCustomStartCap(cap);
  return kQnil;
}
VALUE PenSetCustomEndCap(VALUE self, VALUE v) {
  const CustomLineCap* cap = static_cast<const CustomLineCap*>(RecordOfKind(v, g_customLineCapClass));
  if (auto* pen = PenOf(self); pen && cap) pen->SetCustomEndCap(cap);
  return kQnil;
}
VALUE PenScaleTransform(VALUE self, VALUE sx, VALUE sy) {
  // This scales the pen's own matrix, so strokes can be wider in one direction than in the other;
  // the number that getWidth returns is not changed by it.
  const float x = RubyValueToFloat(sx), y = RubyValueToFloat(sy);
  if (auto* pen = PenOf(self)) pen->ScaleTransform(x, y, MatrixOrderPrepend);
  return kQnil;
}
VALUE PenResetTransform(VALUE self) {
  if (auto* pen = PenOf(self)) pen->ResetTransform();
  return kQnil;
}

// ---- Brush ----

VALUE AllocBrush(VALUE klass) { return WrapBrush(klass, new SolidBrush(kOpaqueBlack)); }

VALUE BrushInitialize(int argc, VALUE* argv, VALUE self) {
  // The allocated brush is recoloured, not replaced. Without an argument the colour is set to
  // opaque black, even if initialize is called again on a brush of another colour.
  const DWORD colour = argc > 0 ? RubyValueToColor(argv[0]) : kOpaqueBlack;
  if (auto* brush = BrushOf<SolidBrush>(self)) brush->SetColor(colour);
  return self;
}

VALUE BrushSetColor(VALUE self, VALUE colour) {
  const DWORD c = RubyValueToColor(colour);
  if (auto* brush = BrushOf<SolidBrush>(self)) brush->SetColor(c);
  return kQnil;
}

DWORD BrushColour(VALUE object) {
  ARGB c = kOpaqueBlack;
  // The answer is opaque black as well when the brush is not a solid one or its colour cannot be
  // read.
  if (const auto* brush = BrushOf<SolidBrush>(object); brush && brush->GetColor(&c) != Ok) c = kOpaqueBlack;
  return c;
}

VALUE BrushInitializeCopy(VALUE self, VALUE other) {
  // The kind is checked first, because BrushColour casts the record of whatever object it is
  // given.
  if (!RecordOfKind(other, ClassHandle(RUBY_CLASS_BRUSH))) return self;
  const DWORD c = BrushColour(other);
  // The colour is written into the brush that self already owns, so the two objects share nothing.
  if (auto* brush = BrushOf<SolidBrush>(self)) brush->SetColor(c);
  return self;
}

VALUE BrushDump(VALUE self, VALUE) { return StringToRubyValue(ColourText(BrushColour(self))); }

VALUE BrushLoad(VALUE klass, VALUE text) {
  CString rest = RubyValueToString(text);
  const DWORD colour = CutColour(rest);
  // As with Color, allocate supplies a solid brush of the receiver's class and initialize is
  // skipped; the loaded colour replaces the allocated black.
  VALUE object = Call(klass, "allocate");
  if (auto* brush = BrushOf<SolidBrush>(object)) brush->SetColor(colour);
  return object;
}

// ---- HatchBrush ----

VALUE HatchNew(int argc, VALUE* argv, VALUE klass) {
  // The arguments are style, foreground and background. With fewer than two, the style and both
  // colours are 0; the background is read when there are exactly three and is otherwise fully
  // transparent.
  const DWORD fore = argc >= 2 ? RubyValueToColor(argv[1]) : 0;
  const DWORD back = argc == 3 ? RubyValueToColor(argv[2]) : 0;
  const int style = argc >= 2 ? ParseHatchStyle(Text(argv[0])) : 0;
  return WrapBrush(klass, new HatchBrush(style, fore, back));
}

// ---- LinearGradientBrush ----

VALUE LinearNew(VALUE klass, VALUE rect, VALUE c1, VALUE c2, VALUE angle, VALUE scalable) {
  CRectF r;
  // An unusable rectangle makes new return nil in place of a brush.
  if (!RubyValueToRect(r, rect, 1.0f)) return kQnil;
  const DWORD from = RubyValueToColor(c1), to = RubyValueToColor(c2);
  const float degrees = RubyValueToFloat(angle);
  // When true, the angle is adjusted to the proportions of the rectangle; when false, it is used
  // as given.
  const BOOL scale = RubyValueToBool(scalable) ? TRUE : FALSE;
  return WrapBrush(klass, new CPtLinearGradientBrush(RectF{r.x, r.y, r.w, r.h}, from, to, degrees, scale));
}

VALUE LinearSetWrapMode(VALUE self, VALUE v) {
  const CString t = Lower(v);
  // The flip words and "1" lead to the same mode, and other text means plain tiling. Clamping is
  // not offered, since GDI+ does not accept it for linear gradients.
  const bool flip = t == "flipx" || t == "flip" || t == "flipxy" || t == "1";
  if (auto* b = BrushOf<LinearGradientBrush>(self)) b->SetWrapMode(flip ? WrapModeTileFlipX : WrapModeTile);
  return kQnil;
}

// ---- PathGradientBrush ----

VALUE PathGradientNew(VALUE klass, VALUE source) {
  // A path object is tried first, then an Array of points; other values give nil.
  if (const GraphicsPath* path = PathRecordOf(source)) return WrapBrush(klass, new CPtPathGradientBrush(path));
  if (RubyType(source) != RT_ARRAY) return kQnil;
  std::vector<PointF> points;
  const long n = ArrayLength(source);
  for (long i = 0; i < n; ++i) {
    CPointF p;
    // Unusable points are dropped, so the outline consists of those that remain, in their order.
    if (RubyValueToPoint(p, Rb().rb_ary_entry(source, i), 1.0f)) points.push_back({p.x, p.y});
  }
  if (points.empty()) return kQnil;
  auto* brush = new CPtPathGradientBrush(points.data(), (int)points.size(), WrapModeClamp);
  return WrapBrush(klass, brush);
}

VALUE PathGradientSetSurroundColors(VALUE self, VALUE array) {
  auto* b = BrushOf<PathGradientBrush>(self);
  if (!b || RubyType(array) != RT_ARRAY) return kQnil;
  // Run before the vector exists, since a raise would jump past its destructor.
  CheckColours(array, false);
  const long n = ArrayLength(array);
  // More colours than the brush has points: nothing is set.
  if (n <= 0 || n > b->GetPointCount()) return kQnil;
  std::vector<ARGB> colours((size_t)n);
  for (long i = 0; i < n; ++i) colours[(size_t)i] = RubyValueToColor(Rb().rb_ary_entry(array, i));
  // GDI+ takes the count by pointer and writes back how many colours it used, so it needs a
  // variable of its own.
  int count = (int)n;
  b->SetSurroundColors(colours.data(), &count);
  return kQnil;
}

VALUE PathGradientSetCenterColor(VALUE self, VALUE colour) {
  const DWORD c = RubyValueToColor(colour);
  if (auto* b = BrushOf<PathGradientBrush>(self)) b->SetCenterColor(c);
  return kQnil;
}

VALUE PathGradientSetCenterPoint(VALUE self, VALUE x, VALUE y) {
  // The point is in the same units as the outline given to new; it moves the centre colour away
  // from the default middle.
  const PointF p{RubyValueToFloat(x), RubyValueToFloat(y)};
  if (auto* b = BrushOf<PathGradientBrush>(self)) b->SetCenterPoint(p);
  return kQnil;
}

VALUE PathGradientSetFocusScales(VALUE self, VALUE sx, VALUE sy) {
  // The factors size an inner copy of the outline that is filled with the centre colour: 0.5 and
  // 0.5 keep it over half the width and height.
  const float x = RubyValueToFloat(sx), y = RubyValueToFloat(sy);
  if (auto* b = BrushOf<PathGradientBrush>(self)) b->SetFocusScales(x, y);
  return kQnil;
}

int PathGradientWrap(const CString& t) {
  if (t == "flipx" || t == "1") return WrapModeTileFlipX;
  if (t == "flipy" || t == "2") return WrapModeTileFlipY;
  if (t == "flipxy" || t == "3") return WrapModeTileFlipXY;
  // Empty text means clamp, while an unknown word falls through to tiling. The digits equal the
  // GDI+ wrap mode numbers.
  if (t == "clamp" || t == "4" || t == "notile" || t.IsEmpty()) return WrapModeClamp;
  return WrapModeTile;
}

VALUE PathGradientSetWrapMode(VALUE self, VALUE v) {
  const int wrap = PathGradientWrap(Lower(v));
  if (auto* b = BrushOf<PathGradientBrush>(self)) b->SetWrapMode((WrapMode)wrap);
  return kQnil;
}

// ---- TextureBrush ----

// A tiled texture of a Bitmap's image (the brush keeps its own copy); nil for
// anything else, and for a bitmap the library cannot take.
VALUE TextureNew(VALUE klass, VALUE bitmap) {
  // Holding the shared pointer keeps the image alive while the brush is made from it.
  const std::shared_ptr<Gdiplus::Bitmap> image = BitmapImageOf(bitmap);
  if (!image) return kQnil;
  auto* brush = new TextureBrush(image.get(), WrapModeTile);
  // Without this test a script would get an object whose brush has no native part. The C++ wrapper
  // is deleted here because no Ruby object owns it yet.
  if (!brush->Native()) {
    delete brush;
    return kQnil;
  }
  return WrapBrush(klass, brush);
}

VALUE TextureSetWrapMode(VALUE self, VALUE v) {
  // Texture brushes use the common wrap mode parser, whereas linear and path gradients have word
  // rules of their own.
  const int wrap = ParseWrapMode(Text(v));
  if (auto* b = BrushOf<TextureBrush>(self)) b->SetWrapMode((WrapMode)wrap);
  return kQnil;
}

// CheckPaintArgument and PaintClassByName both search this table. Entry i belongs to slot i of the
// next one, so the two need the same order and length.
const char* const kPaintClasses[] = {"Pen", "Brush", "LinearGradientBrush", "PathGradientBrush", "HatchBrush",
                                     "TextureBrush"};
constexpr ERubyClass kPaintSlots[] = {RUBY_CLASS_PEN, RUBY_CLASS_BRUSH, RUBY_CLASS_LINEARGRADIENTBRUSH,
                                      RUBY_CLASS_PATHGRADIENTBRUSH, RUBY_CLASS_HATCHBRUSH, RUBY_CLASS_TEXTUREBRUSH};

// The name must match exactly, including its case. A null name gives 0, which the callers treat as
// a refusal.
VALUE PaintClassByName(const char* name) {
  for (size_t i = 0; i < std::size(kPaintClasses); ++i)
    if (name && std::strcmp(name, kPaintClasses[i]) == 0) return ClassHandle(kPaintSlots[i]);
  return 0;
}

}  // namespace

void CheckPaintArgument(VALUE value) {
  // Nil is accepted without a colour conversion.
  if (value == kQnil) return;
  const char* name = Rb().rb_obj_classname(value);
  for (const char* paint : kPaintClasses) {
    if (std::strcmp(name, paint) != 0) continue;
    // The class name alone does not prove that there is a native record behind the object. One
    // that is not a wrapped data object is refused with a TypeError before its record is read.
    if (RubyType(value) != RT_DATA)
      Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type %s (expected a wrapped %s)", name, name);
    return;
  }
  // What is not a known paint object has to be a colour; the conversion is run for its raise, and
  // the value is dropped.
  RubyValueToColor(value);
}

// Takes over the pen in every case: it ends up in a Ruby object, or it is deleted and nil
// returned. The caller must not use or free it after a refusal.
VALUE WrapPenAs(const char* className, Gdiplus::Pen* pen) {
  const VALUE klass = PaintClassByName(className);
  // The order matters: a null name has already produced a zero class, so strcmp is not reached
  // with it.
  if (!klass || !pen || std::strcmp(className, "Pen") != 0) {
    delete pen;
    return kQnil;
  }
  return WrapPen(klass, pen);
}

// The counterpart for brushes accepts the paint classes other than Pen and also deletes what it
// refuses. The name should fit the brush's real type, since BrushOf finds nothing otherwise and
// the setters then have no effect.
VALUE WrapBrushAs(const char* className, Gdiplus::Brush* brush) {
  const VALUE klass = PaintClassByName(className);
  if (!klass || !brush || std::strcmp(className, "Pen") == 0) {
    delete brush;
    return kQnil;
  }
  return WrapBrush(klass, brush);
}

void RegisterPensAndBrushes() {
  // This class has no slot in the handle table, so its handle is kept in the file's own variable.
  g_customLineCapClass = DefineClass("CustomLineCap");
  ClassMethod(g_customLineCapClass, "new", &CapNew, 3);
  Method(g_customLineCapClass, "dup", &CapDup, 0);
  Method(g_customLineCapClass, "setWidthScale", &CapSetWidthScale, 1);
  Method(g_customLineCapClass, "setStrokeCaps", &CapSetStrokeCaps, 2);
  Method(g_customLineCapClass, "setStrokeJoin", &CapSetStrokeJoin, 1);

  VALUE pen = DefineClass("Pen", RUBY_CLASS_PEN);
  ClassMethod(pen, "new", &PenNew, -1);
  Method(pen, "dup", &PenDup, 0);
  Method(pen, "_dump", &PenDump, 1);
  ClassMethod(pen, "_load", &PenLoad, 1);
  Method(pen, "getWidth", &PenGetWidth, 0);
  Method(pen, "setWidth", &PenSetWidth, 1);
  Method(pen, "setColor", &PenSetColor, 1);
  Method(pen, "setBrush", &PenSetBrush, 1);
  // The keyword setters are instances of one template; a new one needs the enum, a parser and the
  // pen's setter, and no new function.
  Method(pen, "setDashStyle", &PenKeyword<DashStyle, ParseDashStyle, &Gdiplus::Pen::SetDashStyle>, 1);
  Method(pen, "setDashCap", &PenKeyword<DashCap, ParseDashCap, &Gdiplus::Pen::SetDashCap>, 1);
  Method(pen, "setStartCap", &PenKeyword<LineCap, ParseLineCap, &Gdiplus::Pen::SetStartCap>, 1);
  Method(pen, "setEndCap", &PenKeyword<LineCap, ParseLineCap, &Gdiplus::Pen::SetEndCap>, 1);
  Method(pen, "setCustomStartCap", &PenSetCustomStartCap, 1);
  Method(pen, "setCustomEndCap", &PenSetCustomEndCap, 1);
  Method(pen, "setLineJoin", &PenKeyword<LineJoin, ParseLineJoin, &Gdiplus::Pen::SetLineJoin>, 1);
  Method(pen, "setMiterLimit", &PenSetMiterLimit, 1);
  Method(pen, "setAlignment", &PenKeyword<PenAlignment, ParsePenAlignment, &Gdiplus::Pen::SetAlignment>, 1);
  Method(pen, "scaleTransform", &PenScaleTransform, 2);
  Method(pen, "resetTransform", &PenResetTransform, 0);

  VALUE brush = DefineClass("Brush", RUBY_CLASS_BRUSH);
  // Brush alone among the paint classes uses an allocator, so Ruby's own new, dup and clone work
  // through initialize and initialize_copy. The others define new and dup directly.
  Rb().rb_define_alloc_func(brush, &AllocBrush);
  Method(brush, "initialize", &BrushInitialize, -1);
  Method(brush, "initialize_copy", &BrushInitializeCopy, 1);
  Method(brush, "setColor", &BrushSetColor, 1);
  Method(brush, "_dump", &BrushDump, 1);
  ClassMethod(brush, "_load", &BrushLoad, 1);

  VALUE linear = DefineClass("LinearGradientBrush", RUBY_CLASS_LINEARGRADIENTBRUSH);
  ClassMethod(linear, "new", &LinearNew, 5);
  Method(linear, "dup", &DupBrush<RUBY_CLASS_LINEARGRADIENTBRUSH>, 0);
  // The blend methods go to the two gradient classes, as GDI+ has no blends for solid, hatch or
  // texture brushes.
  DefineBlends<LinearGradientBrush>(linear);
  Method(linear, "setWrapMode", &LinearSetWrapMode, 1);
  DefineTransforms<LinearGradientBrush>(linear);

  VALUE radial = DefineClass("PathGradientBrush", RUBY_CLASS_PATHGRADIENTBRUSH);
  ClassMethod(radial, "new", &PathGradientNew, 1);
  Method(radial, "dup", &DupBrush<RUBY_CLASS_PATHGRADIENTBRUSH>, 0);
  DefineBlends<PathGradientBrush>(radial);
  Method(radial, "setSurroundColors", &PathGradientSetSurroundColors, 1);
  Method(radial, "setCenterColor", &PathGradientSetCenterColor, 1);
  Method(radial, "setCenterPoint", &PathGradientSetCenterPoint, 2);
  Method(radial, "setFocusScales", &PathGradientSetFocusScales, 2);
  Method(radial, "setWrapMode", &PathGradientSetWrapMode, 1);
  DefineTransforms<PathGradientBrush>(radial);

  VALUE texture = DefineClass("TextureBrush", RUBY_CLASS_TEXTUREBRUSH);
  ClassMethod(texture, "new", &TextureNew, 1);
  Method(texture, "dup", &DupBrush<RUBY_CLASS_TEXTUREBRUSH>, 0);
  Method(texture, "setWrapMode", &TextureSetWrapMode, 1);
  // A texture can be turned, scaled and moved like a gradient.
  DefineTransforms<TextureBrush>(texture);

  VALUE hatch = DefineClass("HatchBrush", RUBY_CLASS_HATCHBRUSH);
  ClassMethod(hatch, "new", &HatchNew, -1);
  // A hatch brush gets neither transforms nor a wrap mode, because GDI+ offers none for it.
  Method(hatch, "dup", &DupBrush<RUBY_CLASS_HATCHBRUSH>, 0);
}

}  // namespace qm::ruby::graphics
