// View: text drawn and measured, clipping that never reaches beyond what the view was
// given, world transforms that return what they replace, and the rendering modes;
// and the Transform class that carries a world transform between them.
#include <memory>
#include <string_view>
#include <vector>

#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "drawing/DrawText.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/graphics/RubyView.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby::graphics {
namespace {

using namespace Gdiplus;

constexpr DWORD kOpaqueBlack = 0xFF000000u;
// The font of text drawn without one: Arial, 1.25 grid units.
constexpr float kDefaultFontSize = 1.25f;
// Tab stops of text drawn without a format: four font sizes apart.
constexpr float kTabStopFontSizes = 4.0f;

VALUE g_transformClass = 0;

bool IsTextArgument(VALUE v) { return RubyType(v) == RT_STRING || RubyType(v) == RT_SYMBOL; }

// The layout of text: the whole view for nil, a rectangle, or a point (a layout of no
// size: no wrapping, no clipping). False for any other place.
bool ReadTextPlace(const CRubyView* v, VALUE place, RectF& layout, bool* isRect = nullptr) {
  CRectF r;
  CPointF p;
  if (isRect) *isRect = false;
  if (place == kQnil) {
    layout = RectF{0, 0, v->width * v->scale, v->height * v->scale};
  } else if (RubyValueToRect(r, place, v->scale)) {
    layout = RectF{r.x, r.y, r.w, r.h};
    if (isRect) *isRect = true;
  } else if (RubyValueToPoint(p, place, v->scale)) {
    layout = RectF{p.x, p.y, 0, 0};
  } else {
    return false;
  }
  return true;
}

// The font at the view's scale: a copy of a Font's description, else Arial.
std::unique_ptr<CFontDesc> ScaledFont(VALUE font, float scale) {
  if (const CFontDesc* desc = FontRecordOf(font)) return std::unique_ptr<CFontDesc>(desc->CloneWithSize(desc->GetSize() * scale));
  return std::make_unique<CFontDesc>(CString("Arial"), kDefaultFontSize * scale, 0);
}

// Embedded faces come from the running component's engine.
const CFontStore* ScriptFontStore() {
  CInst* component = GetScriptComponent(kQnil);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  return engine ? &engine->GetFontStore() : nullptr;
}

std::u16string Widen(const CString& text) {
  return qm::Cp1252ToUtf16(std::string_view(text.GetString(), (size_t)text.GetLength()));
}

// text first: text, font, format, place, paint; paint first: paint, text, font,
// format, place. A text followed by another text is a colour name and its text: no
// text is a font, so a second text can only be the text to draw.
VALUE ViewDrawString(int argc, VALUE* argv, VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v || argc == 0) return kQnil;
  auto arg = [&](int i) { return i < argc ? argv[i] : kQnil; };
  const bool textFirst = IsTextArgument(argv[0]) && !(argc > 1 && IsTextArgument(argv[1]));
  const VALUE text = textFirst ? argv[0] : arg(1);
  const VALUE font = textFirst ? arg(1) : arg(2);
  const VALUE format = textFirst ? arg(2) : arg(3);
  const VALUE place = textFirst ? arg(3) : arg(4);
  const VALUE paint = textFirst ? arg(4) : argv[0];
  RectF layout;
  if (!ReadTextPlace(v, place, layout)) return kQnil;
  CheckPaintArgument(paint);
  const CString string = RubyValueToString(text);
  if (string.IsEmpty()) return kQnil;

  std::unique_ptr<CFontDesc> desc = ScaledFont(font, v->scale);
  const Gdiplus::Font* gdiFont = desc->GetFont(ScriptFontStore());
  if (!gdiFont) return kQnil;
  std::unique_ptr<StringFormat> layoutFormat;
  if (GpStringFormat* native = StringFormatRecordOf(format)) {
    layoutFormat.reset(StringFormat::CloneNative(native));
    REAL first = 0;
    std::vector<REAL> stops = StringFormat::GetTabStops(native, &first);
    for (REAL& stop : stops) stop *= v->scale;
    if (!stops.empty()) layoutFormat->SetTabStops(first, (int)stops.size(), stops.data());
  } else {
    layoutFormat = std::make_unique<StringFormat>();
    SetTabStopsFromFont(layoutFormat.get(), gdiFont, kTabStopFontSizes);
  }
  CPaintTool tool;
  tool.SetFromRuby(paint);
  if (tool.GetKind() == CPaintTool::None) tool.SetSolidBrush(kOpaqueBlack);
  const Gdiplus::Brush* brush = tool.GetScaledBrush(PointF{}, v->scale);
  if (!brush) return kQnil;
  const std::u16string wide = Widen(string);
  v->graphics->DrawString(wide.c_str(), (int)wide.size(), gdiFont, layout, layoutFormat.get(), brush);
  return kQnil;
}

VALUE RectArray(const RectF& r, float scale) {
  VALUE array = Rb().rb_ary_new();
  for (float value : {r.X, r.Y, r.Width, r.Height}) Rb().rb_ary_push(array, Float(value / scale));
  return array;
}

void HashSet(VALUE hash, const char* key, VALUE value) { Rb().rb_hash_aset(hash, StringToRubyValue(CString(key)), value); }

// A Font and a StringFormat are required; the format's tab stops stay as they are.
VALUE ViewMeasureString(VALUE self, VALUE text, VALUE font, VALUE format, VALUE place) {
  CRubyView* v = LiveView(self);
  GpStringFormat* native = StringFormatRecordOf(format);
  if (!v || !FontRecordOf(font) || !native) return kQnil;
  RectF layout;
  bool inRect = false;
  if (place == kQnil || !ReadTextPlace(v, place, layout, &inRect)) return kQnil;
  const CString string = RubyValueToString(text);
  std::unique_ptr<CFontDesc> desc = ScaledFont(font, v->scale);
  const Gdiplus::Font* gdiFont = desc->GetFont(ScriptFontStore());
  std::unique_ptr<StringFormat> measureFormat(StringFormat::CloneNative(native));
  const std::u16string wide = Widen(string);
  RectF bounds;
  int fitted = 0, lines = 0;
  if (inRect) v->graphics->MeasureString(wide.c_str(), (int)wide.size(), gdiFont, layout, measureFormat.get(), &bounds, &fitted, &lines);
  else v->graphics->MeasureString(wide.c_str(), (int)wide.size(), gdiFont, layout, measureFormat.get(), &bounds);
  VALUE hash = Rb().rb_hash_new();
  HashSet(hash, "width", Float(bounds.Width / v->scale));
  HashSet(hash, "height", Float(bounds.Height / v->scale));
  HashSet(hash, "bounds", RectArray(bounds, v->scale));
  HashSet(hash, "chars", Int(fitted));
  HashSet(hash, "lines", Int(lines));
  return hash;
}

// ---- clipping ----

// Runs a clip change in the base transform's space, where the base clip was taken,
// so that it keeps its place whatever the script did to the transform since.
template <class Fn>
void InBaseSpace(CRubyView* v, Fn fn) {
  Graphics* g = v->graphics;
  Matrix current;
  g->GetTransform(&current);
  if (v->baseTransform) g->SetTransform(v->baseTransform);
  fn(g);
  g->SetTransform(&current);
}

void ClipToBase(CRubyView* v, CombineMode mode) {
  if (!v->baseClip) return;
  InBaseSpace(v, [&](Graphics* g) { g->SetClip(v->baseClip, mode); });
}

CombineMode ParseCombineMode(VALUE value) {
  CString t = RubyValueToString(value);
  t.MakeUpper();
  if (t == "1" || t == "INTERSECT") return CombineModeIntersect;
  if (t == "2" || t == "UNION") return CombineModeUnion;
  if (t == "3" || t == "XOR") return CombineModeXor;
  if (t == "4" || t == "EXCLUDE") return CombineModeExclude;
  if (t == "5" || t == "COMPLEMENT") return CombineModeComplement;
  return CombineModeReplace;
}

// A path, a polyline of points, a rectangle, or nil to go back to the base clip; the
// result is always intersected with the base clip.
VALUE ViewCombineClip(VALUE self, VALUE area, VALUE modeValue) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const CombineMode mode = ParseCombineMode(modeValue);
  Graphics* g = v->graphics;
  CRectF r;
  if (const GraphicsPath* path = PathRecordOf(area)) {
    std::unique_ptr<GraphicsPath> scaled(path->Clone());
    if (!scaled) return kQnil;
    scaled->Scale(v->scale);
    g->SetClip(scaled.get(), mode);
  } else if (CPointF* points = nullptr; size_t n = RubyArrayToPoints(points, area, v->scale)) {
    std::vector<PointF> polyline(n);
    for (size_t i = 0; i < n; ++i) polyline[i] = PointF{points[i].x, points[i].y};
    delete[] points;
    // Closed, as a filled figure is: the library clips to nothing by an open one.
    GraphicsPath path(FillModeAlternate);
    path.AddLines(polyline.data(), (int)n);
    path.CloseFigure();
    g->SetClip(&path, mode);
  } else if (RubyValueToRect(r, area, v->scale)) {
    g->SetClip(RectF{r.x, r.y, r.w, r.h}, mode);
  } else {
    if (area == kQnil && mode == CombineModeReplace) ClipToBase(v, CombineModeReplace);
    return kQnil;
  }
  ClipToBase(v, CombineModeIntersect);
  return kQnil;
}

VALUE ViewSetClip(VALUE self, VALUE area) { return ViewCombineClip(self, area, kQnil); }

VALUE ViewResetClip(VALUE self) {
  if (CRubyView* v = LiveView(self)) ClipToBase(v, CombineModeReplace);
  return kQnil;
}

// An empty or unlimited clip, or one whose bounds cannot be read, answers the view's
// own area.
VALUE ViewGetClip(VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  Region clip;
  RectF bounds;
  Graphics* g = v->graphics;
  if (g->GetClip(&clip) != Ok || clip.IsEmpty(g->Native()) || clip.IsInfinite(g->Native()) ||
      clip.GetBounds(g->Native(), &bounds) != Ok)
    bounds = RectF{0, 0, v->width * v->scale, v->height * v->scale};
  return RectArray(bounds, v->scale);
}

// ---- transforms ----

void FreeTransform(void* record) { delete static_cast<Matrix*>(record); }

Matrix* TransformOf(VALUE value) {
  if (!g_transformClass || RubyType(value) != RT_DATA || Rb().rb_obj_is_kind_of(value, g_transformClass) != kQtrue)
    return nullptr;
  return static_cast<Matrix*>(RubyDataPointer(value));
}

VALUE TransformNew(VALUE klass) { return Rb().rb_data_object_wrap(klass, new Matrix, nullptr, &FreeTransform); }

// The world transform in force, as a new Transform.
VALUE CurrentTransform(CRubyView* v) {
  auto* m = new Matrix;
  v->graphics->GetTransform(m);
  return Rb().rb_data_object_wrap(g_transformClass, m, nullptr, &FreeTransform);
}

VALUE ViewGetTransform(VALUE self) {
  CRubyView* v = LiveView(self);
  return v ? CurrentTransform(v) : kQnil;
}

VALUE ViewSetTransform(VALUE self, VALUE transform) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const VALUE previous = CurrentTransform(v);
  if (const Matrix* m = TransformOf(transform)) v->graphics->SetTransform(m);
  return previous;
}

VALUE ViewResetTransform(VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const VALUE previous = CurrentTransform(v);
  if (v->baseTransform) v->graphics->SetTransform(v->baseTransform);
  else v->graphics->ResetTransform();
  return previous;
}

// An operation about a centre: the translation to the centre, the operation and the
// translation back, each prepended, so that it acts in the view's own coordinates.
template <class Op>
void AboutCentre(Graphics* g, const CPointF& centre, Op op) {
  g->TranslateTransform(centre.x, centre.y, MatrixOrderPrepend);
  op();
  g->TranslateTransform(-centre.x, -centre.y, MatrixOrderPrepend);
}

VALUE ViewRotateTransform(int argc, VALUE* argv, VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const VALUE previous = CurrentTransform(v);
  if (argc == 0) return previous;
  const float angle = RubyValueToFloat(argv[0]);
  Graphics* g = v->graphics;
  if (argc == 1) {
    g->RotateTransform(angle, MatrixOrderPrepend);
    return previous;
  }
  CPointF centre;
  if (argc == 2) {
    RubyValueToPoint(centre, argv[1], v->scale);
  } else {
    centre.x = RubyValueToFloat(argv[1]) * v->scale;
    centre.y = RubyValueToFloat(argv[2]) * v->scale;
  }
  AboutCentre(g, centre, [&] { g->RotateTransform(angle, MatrixOrderPrepend); });
  return previous;
}

VALUE ViewTranslateTransform(int argc, VALUE* argv, VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const VALUE previous = CurrentTransform(v);
  if (argc == 0) return previous;
  CPointF offset;
  if (!RubyValueToPoint(offset, argv[0], v->scale)) {
    offset.x = RubyValueToFloat(argv[0]) * v->scale;
    offset.y = argc > 1 ? RubyValueToFloat(argv[1]) * v->scale : offset.x;
  }
  v->graphics->TranslateTransform(offset.x, offset.y, MatrixOrderPrepend);
  return previous;
}

// Factors: [sx, sy] or one number for both; then a centre point, or sy followed by a
// centre point or by cx and cy (cy equals cx when missing).
VALUE ViewScaleTransform(int argc, VALUE* argv, VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const VALUE previous = CurrentTransform(v);
  if (argc == 0) return previous;
  CPointF factors;
  if (!RubyValueToPoint(factors, argv[0], 1.0f)) factors.x = factors.y = RubyValueToFloat(argv[0]);
  CPointF centre;
  bool haveCentre = false;
  if (argc > 1) {
    if (RubyValueToPoint(centre, argv[1], v->scale)) {
      haveCentre = true;
    } else {
      factors.y = RubyValueToFloat(argv[1]);
      if (argc > 2 && RubyValueToPoint(centre, argv[2], v->scale)) {
        haveCentre = true;
      } else if (argc > 2) {
        centre.x = RubyValueToFloat(argv[2]) * v->scale;
        centre.y = argc > 3 ? RubyValueToFloat(argv[3]) * v->scale : centre.x;
        haveCentre = true;
      }
    }
  }
  Graphics* g = v->graphics;
  if (haveCentre) AboutCentre(g, centre, [&] { g->ScaleTransform(factors.x, factors.y, MatrixOrderPrepend); });
  else g->ScaleTransform(factors.x, factors.y, MatrixOrderPrepend);
  return previous;
}

// ---- rendering modes ----

CString Upper(VALUE value) {
  CString t = RubyValueToString(value);
  t.MakeUpper();
  return t;
}

VALUE ViewSetSmoothingMode(VALUE self, VALUE value) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const CString t = Upper(value);
  const bool off = t == "0" || t == "NONE" || t == "OFF";
  Graphics* g = v->graphics;
  const bool wasAntialias = g->GetSmoothingMode() == SmoothingModeAntiAlias;
  g->SetSmoothingMode(off ? SmoothingModeNone : SmoothingModeAntiAlias);
  g->SetTextRenderingHint(off ? TextRenderingHintSystemDefault : TextRenderingHintAntiAlias);
  return Int(wasAntialias ? 1 : 0);
}

struct CNamedMode {
  int mode;
  const char* names[3];
};

// Every text not listed is antialias (4).
constexpr CNamedMode kTextHints[] = {
    {0, {"0", "NONE", "OFF"}},  // "DEFAULT" too, below
    {1, {"1", "SINGLEBITPERPIXELGRIDFIT", "SBPPGRIDFIT"}},
    {2, {"2", "SINGLEBITPERPIXEL", "SBPP"}},
    {3, {"3", "ANTIALIASGRIDFIT", "AAGRIDFIT"}},
    {5, {"5", "CLEARTYPEGRIDFIT", "CLEARTYPE"}},
};

int ParseTextHint(const CString& t) {
  if (t == "DEFAULT") return 0;
  for (const CNamedMode& hint : kTextHints)
    for (const char* name : hint.names)
      if (t == name) return hint.mode;
  return 4;
}

VALUE ViewSetTextRenderingHint(VALUE self, VALUE value) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const int hint = ParseTextHint(Upper(value));
  const int previous = (int)v->graphics->GetTextRenderingHint();
  v->graphics->SetTextRenderingHint((TextRenderingHint)hint);
  return Int(previous);
}

// By mode: the name it is read from and given as.
constexpr const char* kInterpolationNames[] = {"default", "low", "high", "bilinear",
                                               "bicubic", "nearest", "hqbilinear", "hqbicubic"};

VALUE ViewSetInterpolationMode(VALUE self, VALUE value) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  CString t = RubyValueToString(value);
  t.MakeLower();
  int mode = 0;
  for (int i = 1; i < (int)std::size(kInterpolationNames); ++i)
    if (t == kInterpolationNames[i] || t == CString(std::to_string(i))) mode = i;
  v->graphics->SetInterpolationMode(mode);
  return kQnil;
}

VALUE ViewGetInterpolationMode(VALUE self) {
  CRubyView* v = LiveView(self);
  if (!v) return kQnil;
  const int mode = v->graphics->GetInterpolationMode();
  if (mode < 0 || mode >= (int)std::size(kInterpolationNames)) return kQnil;
  return StringToRubyValue(CString(kInterpolationNames[mode]));
}

}  // namespace

void DefineViewTextAndState(VALUE view) {
  Method(view, "drawString", &ViewDrawString, -1);
  Method(view, "drawText", &ViewDrawString, -1);
  Method(view, "measureString", &ViewMeasureString, 4);
  Method(view, "setClip", &ViewSetClip, 1);
  Method(view, "combineClip", &ViewCombineClip, 2);
  Method(view, "resetClip", &ViewResetClip, 0);
  Method(view, "getClip", &ViewGetClip, 0);
  Method(view, "getTransform", &ViewGetTransform, 0);
  Method(view, "setTransform", &ViewSetTransform, 1);
  Method(view, "resetTransform", &ViewResetTransform, 0);
  Method(view, "rotateTransform", &ViewRotateTransform, -1);
  Method(view, "translateTransform", &ViewTranslateTransform, -1);
  Method(view, "scaleTransform", &ViewScaleTransform, -1);
  Method(view, "setSmoothingMode", &ViewSetSmoothingMode, 1);
  Method(view, "setTextRenderingHint", &ViewSetTextRenderingHint, 1);
  Method(view, "setInterpolationMode", &ViewSetInterpolationMode, 1);
  Method(view, "getInterpolationMode", &ViewGetInterpolationMode, 0);
}

void RegisterTransform() {
  g_transformClass = DefineClass("Transform", RUBY_CLASS_TRANSFORM);
  ClassMethod(g_transformClass, "new", &TransformNew, 0);
}

}  // namespace qm::ruby::graphics
