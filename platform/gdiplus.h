// Wrapper classes over the flat drawing interface, in the shape the drawing code
// uses: each object keeps the status of its last failing call and never throws.
// They also absorb what the library lacks: whole-bitmap locks, anchor caps, path
// widening, DPI-scaled drawing at a point and a family check that refuses to
// substitute a missing face.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus_flat.h"

namespace Gdiplus {

// Last-status keeping shared by every wrapper.
class GdiplusBase {
 public:
  Status GetLastStatus() const { Status s = m_lastStatus; m_lastStatus = Ok; return s; }

 protected:
  Status SetStatus(Status s) const { if (s != Ok) m_lastStatus = s; return s; }
  mutable Status m_lastStatus = Ok;
};

class Graphics;
class Brush;

class Region : public GdiplusBase {
 public:
  Region() { SetStatus(FlatCall(&FlatApi::GdipCreateRegion, &m_native)); }
  ~Region() { if (m_native) FlatCall(&FlatApi::GdipDeleteRegion, m_native); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  GpRegion* Native() const { return m_native; }
  // Measured against the graphics' world space.
  bool IsEmpty(GpGraphics* graphics) const { BOOL r = FALSE; SetStatus(FlatCall(&FlatApi::GdipIsEmptyRegion, m_native, graphics, &r)); return r != FALSE; }
  bool IsInfinite(GpGraphics* graphics) const { BOOL r = FALSE; SetStatus(FlatCall(&FlatApi::GdipIsInfiniteRegion, m_native, graphics, &r)); return r != FALSE; }
  Status GetBounds(GpGraphics* graphics, RectF* bounds) const { return SetStatus(FlatCall(&FlatApi::GdipGetRegionBounds, m_native, graphics, bounds)); }

 private:
  GpRegion* m_native = nullptr;
};

class Image : public GdiplusBase {
 public:
  // Decodes an encoded image file held in memory; the status tells a failure.
  Image(const BYTE* bytes, size_t size);
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Takes ownership of a native image.
  explicit Image(GpImage* native, Status status = Ok) : m_native(native) { SetStatus(status); }
  GpImage* Native() const { return m_native; }
  UINT GetWidth() const;
  UINT GetHeight() const;
  REAL GetHorizontalResolution() const;
  REAL GetVerticalResolution() const;
  PixelFormat GetPixelFormat() const;
  // A copy of the same kind; null when the copy fails.
  virtual Image* Clone() const;
  // Encodes into bytes with the encoder's class identifier.
  Status Save(std::vector<BYTE>& out, const GUID* encoder) const;
  // Turns and mirrors the picture in place (the library's rotate/flip types 0 to 7).
  Status RotateFlip(int type) { return SetStatus(FlatCall(&FlatApi::GdipImageRotateFlip, m_native, type)); }
  // A property whose value is one 16-bit number (the EXIF orientation); false when
  // the picture has none.
  bool GetPropertyShort(PROPID id, WORD* value) const;

 protected:
  Image() = default;
  GpImage* m_native = nullptr;
};

class Bitmap : public Image {
 public:
  Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
  Bitmap(const BYTE* bytes, size_t size) : Image(bytes, size) {}
  explicit Bitmap(GpBitmap* native, Status status = Ok) : Image(native, status) {}
  ~Bitmap() override;
  Bitmap* Clone() const override;
  // A copy in another pixel format, drawn into a new bitmap.
  Bitmap* Clone(PixelFormat format) const;
  Status GetPixel(int x, int y, ARGB* colour) const;
  Status SetPixel(int x, int y, ARGB colour);
  Status SetResolution(REAL dpiX, REAL dpiY);
  // A lock of part of a 32-bit ARGB bitmap goes through a whole-bitmap lock so that
  // the rest of the picture is never touched.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
  Status UnlockBits(BitmapData* data);

 private:
  // A partial lock keeps the whole-bitmap lock and a copy of the rectangle's rows.
  struct PartialLock {
    BitmapData whole;
    Rect rect;
    UINT flags = 0;
    std::vector<BYTE> rows;
  };
  std::unique_ptr<PartialLock> m_partial;
};

class Brush : public GdiplusBase {
 public:
  virtual ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  GpBrush* Native() const { return m_native; }
  BrushType GetType() const;
  virtual Brush* Clone() const;
  // Wraps a native brush of any type in its class; takes ownership.
  static Brush* FromNative(GpBrush* native);

 protected:
  Brush() = default;
  explicit Brush(GpBrush* native) : m_native(native) {}
  GpBrush* m_native = nullptr;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(ARGB colour) { SetStatus(FlatCall(&FlatApi::GdipCreateSolidFill, colour, &m_native)); }
  explicit SolidBrush(GpBrush* native) : Brush(native) {}
  Status GetColor(ARGB* colour) const { return SetStatus(FlatCall(&FlatApi::GdipGetSolidFillColor, m_native, colour)); }
  Status SetColor(ARGB colour) { return SetStatus(FlatCall(&FlatApi::GdipSetSolidFillColor, m_native, colour)); }
  SolidBrush* Clone() const override;
};

class LinearGradientBrush : public Brush {
 public:
  LinearGradientBrush(const RectF& rect, ARGB c1, ARGB c2, REAL angle, BOOL scalable = FALSE) {
    SetStatus(FlatCall(&FlatApi::GdipCreateLineBrushFromRectWithAngle, &rect, c1, c2, angle, scalable, WrapModeTile,
                       &m_native));
  }
  explicit LinearGradientBrush(GpBrush* native) : Brush(native) {}
  Status GetLinearColors(ARGB* colours) const { return SetStatus(FlatCall(&FlatApi::GdipGetLineColors, m_native, colours)); }
  Status GetRectangle(RectF* rect) const { return SetStatus(FlatCall(&FlatApi::GdipGetLineRect, m_native, rect)); }
  WrapMode GetWrapMode() const { WrapMode w = WrapModeTile; SetStatus(FlatCall(&FlatApi::GdipGetLineWrapMode, m_native, &w)); return w; }
  Status SetWrapMode(WrapMode w) { return SetStatus(FlatCall(&FlatApi::GdipSetLineWrapMode, m_native, w)); }
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipScaleLineTransform, m_native, sx, sy, o)); }
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipTranslateLineTransform, m_native, dx, dy, o)); }
  Status RotateTransform(REAL angle, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipRotateLineTransform, m_native, angle, o)); }
  Status ResetTransform() { return SetStatus(FlatCall(&FlatApi::GdipResetLineTransform, m_native)); }
  Status SetBlend(const REAL* factors, const REAL* positions, int count) { return SetStatus(FlatCall(&FlatApi::GdipSetLineBlend, m_native, factors, positions, count)); }
  int GetBlendCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetLineBlendCount, m_native, &n)); return n; }
  Status SetInterpolationColors(const ARGB* colours, const REAL* positions, int count) { return SetStatus(FlatCall(&FlatApi::GdipSetLinePresetBlend, m_native, colours, positions, count)); }
  Status SetBlendTriangularShape(REAL focus, REAL scale) { return SetStatus(FlatCall(&FlatApi::GdipSetLineLinearBlend, m_native, focus, scale)); }
  Status SetBlendBellShape(REAL focus, REAL scale) { return SetStatus(FlatCall(&FlatApi::GdipSetLineSigmaBlend, m_native, focus, scale)); }
  LinearGradientBrush* Clone() const override;
};

class GraphicsPath;

class PathGradientBrush : public Brush {
 public:
  PathGradientBrush(const PointF* points, int count, WrapMode wrap) {
    SetStatus(FlatCall(&FlatApi::GdipCreatePathGradient, points, count, wrap, &m_native));
  }
  explicit PathGradientBrush(const GraphicsPath* path);
  explicit PathGradientBrush(GpBrush* native) : Brush(native) {}
  int GetPointCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetPathGradientPointCount, m_native, &n)); return n; }
  int GetSurroundColorCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetPathGradientSurroundColorCount, m_native, &n)); return n; }
  Status GetSurroundColors(ARGB* colours, int* count) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathGradientSurroundColorsWithCount, m_native, colours, count)); }
  Status SetSurroundColors(const ARGB* colours, int* count) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientSurroundColorsWithCount, m_native, colours, count)); }
  Status GetCenterColor(ARGB* c) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathGradientCenterColor, m_native, c)); }
  Status SetCenterColor(ARGB c) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientCenterColor, m_native, c)); }
  Status GetFocusScales(REAL* sx, REAL* sy) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathGradientFocusScales, m_native, sx, sy)); }
  Status SetFocusScales(REAL sx, REAL sy) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientFocusScales, m_native, sx, sy)); }
  Status GetCenterPoint(PointF* p) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathGradientCenterPoint, m_native, p)); }
  Status SetCenterPoint(const PointF& p) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientCenterPoint, m_native, &p)); }
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipScalePathGradientTransform, m_native, sx, sy, o)); }
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipTranslatePathGradientTransform, m_native, dx, dy, o)); }
  Status RotateTransform(REAL angle, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipRotatePathGradientTransform, m_native, angle, o)); }
  Status ResetTransform() { return SetStatus(FlatCall(&FlatApi::GdipResetPathGradientTransform, m_native)); }
  WrapMode GetWrapMode() const { WrapMode w = WrapModeTile; SetStatus(FlatCall(&FlatApi::GdipGetPathGradientWrapMode, m_native, &w)); return w; }
  Status SetWrapMode(WrapMode w) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientWrapMode, m_native, w)); }
  Status SetBlend(const REAL* factors, const REAL* positions, int count) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientBlend, m_native, factors, positions, count)); }
  int GetBlendCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetPathGradientBlendCount, m_native, &n)); return n; }
  Status SetInterpolationColors(const ARGB* colours, const REAL* positions, int count) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientPresetBlend, m_native, colours, positions, count)); }
  Status SetBlendTriangularShape(REAL focus, REAL scale) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientLinearBlend, m_native, focus, scale)); }
  Status SetBlendBellShape(REAL focus, REAL scale) { return SetStatus(FlatCall(&FlatApi::GdipSetPathGradientSigmaBlend, m_native, focus, scale)); }
  PathGradientBrush* Clone() const override;
};

class HatchBrush : public Brush {
 public:
  HatchBrush(int style, ARGB fore, ARGB back) { SetStatus(FlatCall(&FlatApi::GdipCreateHatchBrush, style, fore, back, &m_native)); }
  explicit HatchBrush(GpBrush* native) : Brush(native) {}
  int GetHatchStyle() const { int s = 0; SetStatus(FlatCall(&FlatApi::GdipGetHatchStyle, m_native, &s)); return s; }
  Status GetForegroundColor(ARGB* c) const { return SetStatus(FlatCall(&FlatApi::GdipGetHatchForegroundColor, m_native, c)); }
  Status GetBackgroundColor(ARGB* c) const { return SetStatus(FlatCall(&FlatApi::GdipGetHatchBackgroundColor, m_native, c)); }
  HatchBrush* Clone() const override;
};

class TextureBrush : public Brush {
 public:
  TextureBrush(const Image* image, WrapMode wrap) {
    SetStatus(FlatCall(&FlatApi::GdipCreateTexture, image ? image->Native() : nullptr, wrap, &m_native));
  }
  explicit TextureBrush(GpBrush* native) : Brush(native) {}
  // A new image object the caller deletes.
  Image* GetImage() const;
  WrapMode GetWrapMode() const { WrapMode w = WrapModeTile; SetStatus(FlatCall(&FlatApi::GdipGetTextureWrapMode, m_native, &w)); return w; }
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipScaleTextureTransform, m_native, sx, sy, o)); }
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipTranslateTextureTransform, m_native, dx, dy, o)); }
  Status RotateTransform(REAL angle, MatrixOrder o) { return SetStatus(FlatCall(&FlatApi::GdipRotateTextureTransform, m_native, angle, o)); }
  Status ResetTransform() { return SetStatus(FlatCall(&FlatApi::GdipResetTextureTransform, m_native)); }
  Status SetWrapMode(WrapMode w) { return SetStatus(FlatCall(&FlatApi::GdipSetTextureWrapMode, m_native, w)); }
  TextureBrush* Clone() const override;
};

// A custom line cap: a fill or a stroke path in units of the pen's width (y along
// the line, outwards), a base inset and a width scale. The library keeps the cap on a
// pen but never draws it, so the cap keeps its own copies of the paths, and the
// graphics draws the caps itself as it does the anchor caps.
class CustomLineCap : public GdiplusBase {
 public:
  CustomLineCap(const GraphicsPath* fill, const GraphicsPath* stroke, LineCap baseCap = LineCapFlat, REAL inset = 0);
  ~CustomLineCap();
  CustomLineCap(const CustomLineCap&) = delete;
  CustomLineCap& operator=(const CustomLineCap&) = delete;
  GpCustomLineCap* Native() const { return m_native; }
  // Null when this cap holds no library cap (made without a path).
  CustomLineCap* Clone() const;
  Status SetStrokeCaps(LineCap start, LineCap end);
  Status SetStrokeJoin(LineJoin join);
  Status SetWidthScale(REAL scale);
  REAL GetWidthScale() const { return m_widthScale; }
  REAL GetBaseInset() const { return m_inset; }
  const GraphicsPath* GetFillPath() const { return m_fill.get(); }
  const GraphicsPath* GetStrokePath() const { return m_stroke.get(); }
  LineCap GetStrokeStartCap() const { return m_strokeStart; }
  LineCap GetStrokeEndCap() const { return m_strokeEnd; }
  LineJoin GetStrokeJoin() const { return m_join; }

 private:
  CustomLineCap() = default;
  GpCustomLineCap* m_native = nullptr;
  std::unique_ptr<GraphicsPath> m_fill, m_stroke;
  REAL m_inset = 0, m_widthScale = 1;
  LineCap m_strokeStart = LineCapFlat, m_strokeEnd = LineCapFlat;
  LineJoin m_join = LineJoinMiter;
};

class Pen : public GdiplusBase {
 public:
  Pen(ARGB colour, REAL width = 1.0f, Unit unit = UnitWorld) { SetStatus(FlatCall(&FlatApi::GdipCreatePen1, colour, width, unit, &m_native)); }
  // The pen keeps its own copy of the brush: the library may only point at it.
  Pen(const Brush* brush, REAL width, Unit unit = UnitWorld);
  explicit Pen(GpPen* native) : m_native(native) {}
  ~Pen();
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  GpPen* Native() const { return m_native; }
  Pen* Clone() const;
  REAL GetWidth() const { REAL w = 0; SetStatus(FlatCall(&FlatApi::GdipGetPenWidth, m_native, &w)); return w; }
  Status SetWidth(REAL w) { return SetStatus(FlatCall(&FlatApi::GdipSetPenWidth, m_native, w)); }
  Status GetColor(ARGB* c) const { return SetStatus(FlatCall(&FlatApi::GdipGetPenColor, m_native, c)); }
  // A brush-filled pen becomes a plain colour pen.
  Status SetColor(ARGB c);
  DashCap GetDashCap() const { DashCap c = DashCapFlat; SetStatus(FlatCall(&FlatApi::GdipGetPenDashCap197819, m_native, &c)); return c; }
  Status SetDashCap(DashCap c) { return SetStatus(FlatCall(&FlatApi::GdipSetPenDashCap197819, m_native, c)); }
  LineJoin GetLineJoin() const { LineJoin j = LineJoinMiter; SetStatus(FlatCall(&FlatApi::GdipGetPenLineJoin, m_native, &j)); return j; }
  Status SetLineJoin(LineJoin j) { return SetStatus(FlatCall(&FlatApi::GdipSetPenLineJoin, m_native, j)); }
  REAL GetMiterLimit() const { REAL l = 0; SetStatus(FlatCall(&FlatApi::GdipGetPenMiterLimit, m_native, &l)); return l; }
  Status SetMiterLimit(REAL l) { return SetStatus(FlatCall(&FlatApi::GdipSetPenMiterLimit, m_native, l)); }
  PenAlignment GetAlignment() const { PenAlignment a = PenAlignmentCenter; SetStatus(FlatCall(&FlatApi::GdipGetPenMode, m_native, &a)); return a; }
  Status SetAlignment(PenAlignment a) { return SetStatus(FlatCall(&FlatApi::GdipSetPenMode, m_native, a)); }
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder o = MatrixOrderPrepend) { return SetStatus(FlatCall(&FlatApi::GdipScalePenTransform, m_native, sx, sy, o)); }
  Status ResetTransform() { return SetStatus(FlatCall(&FlatApi::GdipResetPenTransform, m_native)); }
  // The pen keeps its own copy of the cap; a cap without a library cap changes nothing.
  Status SetCustomStartCap(const CustomLineCap* cap);
  Status SetCustomEndCap(const CustomLineCap* cap);
  // Our copy of the custom cap at that end, null without one.
  const CustomLineCap* GetCustomStartCap() const { return m_customStart.get(); }
  const CustomLineCap* GetCustomEndCap() const { return m_customEnd.get(); }
  DashStyle GetDashStyle() const { DashStyle d = DashStyleSolid; SetStatus(FlatCall(&FlatApi::GdipGetPenDashStyle, m_native, &d)); return d; }
  Status SetDashStyle(DashStyle d) { return SetStatus(FlatCall(&FlatApi::GdipSetPenDashStyle, m_native, d)); }
  // Dash and gap lengths in pen widths, alternating; the dash style becomes custom.
  Status SetDashPattern(const REAL* dash, int count) { return SetStatus(FlatCall(&FlatApi::GdipSetPenDashArray, m_native, dash, count)); }
  int GetDashPatternCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetPenDashCount, m_native, &n)); return n; }
  Status GetDashPattern(REAL* dash, int count) const { return SetStatus(FlatCall(&FlatApi::GdipGetPenDashArray, m_native, dash, count)); }
  PenType GetPenType() const { PenType t = PenTypeUnknown; SetStatus(FlatCall(&FlatApi::GdipGetPenFillType, m_native, &t)); return t; }
  // A new brush object of the pen's fill that the caller deletes.
  Brush* GetBrush() const;
  // Keeps a copy of the brush for as long as the pen uses it.
  Status SetBrush(const Brush* b);
  LineCap GetStartCap() const { LineCap c = LineCapFlat; SetStatus(FlatCall(&FlatApi::GdipGetPenStartCap, m_native, &c)); return c; }
  LineCap GetEndCap() const { LineCap c = LineCapFlat; SetStatus(FlatCall(&FlatApi::GdipGetPenEndCap, m_native, &c)); return c; }
  // A plain cap replaces a custom one.
  Status SetStartCap(LineCap c) { m_customStart.reset(); return SetStatus(FlatCall(&FlatApi::GdipSetPenStartCap, m_native, c)); }
  Status SetEndCap(LineCap c) { m_customEnd.reset(); return SetStatus(FlatCall(&FlatApi::GdipSetPenEndCap, m_native, c)); }

 private:
  GpPen* m_native = nullptr;
  Brush* m_fill = nullptr;  // owned copy of a brush fill
  std::unique_ptr<CustomLineCap> m_customStart, m_customEnd;
};

class GraphicsPath : public GdiplusBase {
 public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) { SetStatus(FlatCall(&FlatApi::GdipCreatePath, mode, &m_native)); }
  GraphicsPath(const PointF* points, const BYTE* types, int count, FillMode mode = FillModeAlternate) {
    SetStatus(FlatCall(&FlatApi::GdipCreatePath2, points, types, count, mode, &m_native));
  }
  explicit GraphicsPath(GpPath* native) : m_native(native) {}
  ~GraphicsPath() { if (m_native) FlatCall(&FlatApi::GdipDeletePath, m_native); }
  GraphicsPath(const GraphicsPath&) = delete;
  GraphicsPath& operator=(const GraphicsPath&) = delete;
  GpPath* Native() const { return m_native; }
  GraphicsPath* Clone() const;
  FillMode GetFillMode() const { FillMode m = FillModeAlternate; SetStatus(FlatCall(&FlatApi::GdipGetPathFillMode, m_native, &m)); return m; }
  Status SetFillMode(FillMode m) { return SetStatus(FlatCall(&FlatApi::GdipSetPathFillMode, m_native, m)); }
  int GetPointCount() const { int n = 0; SetStatus(FlatCall(&FlatApi::GdipGetPointCount, m_native, &n)); return n; }
  Status GetPathPoints(PointF* p, int n) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathPoints, m_native, p, n)); }
  Status GetPathTypes(BYTE* t, int n) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathTypes, m_native, t, n)); }
  Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) { return SetStatus(FlatCall(&FlatApi::GdipAddPathArc, m_native, x, y, w, h, start, sweep)); }
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2) { return SetStatus(FlatCall(&FlatApi::GdipAddPathLine, m_native, x1, y1, x2, y2)); }
  Status AddLines(const PointF* p, int n) { return SetStatus(FlatCall(&FlatApi::GdipAddPathLine2, m_native, p, n)); }
  Status AddPolygon(const PointF* p, int n) { return SetStatus(FlatCall(&FlatApi::GdipAddPathPolygon, m_native, p, n)); }
  Status AddRectangle(const RectF& r) { return SetStatus(FlatCall(&FlatApi::GdipAddPathRectangle, m_native, r.X, r.Y, r.Width, r.Height)); }
  Status AddEllipse(const RectF& r) { return SetStatus(FlatCall(&FlatApi::GdipAddPathEllipse, m_native, r.X, r.Y, r.Width, r.Height)); }
  Status AddPie(const RectF& r, REAL start, REAL sweep) { return SetStatus(FlatCall(&FlatApi::GdipAddPathPie, m_native, r.X, r.Y, r.Width, r.Height, start, sweep)); }
  Status AddBeziers(const PointF* p, int n) { return SetStatus(FlatCall(&FlatApi::GdipAddPathBeziers, m_native, p, n)); }
  Status AddCurve(const PointF* p, int n) { return SetStatus(FlatCall(&FlatApi::GdipAddPathCurve, m_native, p, n)); }
  Status AddCurve(const PointF* p, int n, REAL tension) { return SetStatus(FlatCall(&FlatApi::GdipAddPathCurve2, m_native, p, n, tension)); }
  Status AddCurve(const PointF* p, int n, int offset, int segments, REAL tension) { return SetStatus(FlatCall(&FlatApi::GdipAddPathCurve3, m_native, p, n, offset, segments, tension)); }
  Status AddClosedCurve(const PointF* p, int n) { return SetStatus(FlatCall(&FlatApi::GdipAddPathClosedCurve, m_native, p, n)); }
  Status AddClosedCurve(const PointF* p, int n, REAL tension) { return SetStatus(FlatCall(&FlatApi::GdipAddPathClosedCurve2, m_native, p, n, tension)); }
  Status AddPath(const GraphicsPath* other, bool connect) { return SetStatus(FlatCall(&FlatApi::GdipAddPathPath, m_native, other ? other->Native() : nullptr, (BOOL)connect)); }
  // Bounds without pen and matrix.
  Status GetBounds(RectF* bounds) const { return SetStatus(FlatCall(&FlatApi::GdipGetPathWorldBounds, m_native, bounds, (const GpMatrix*)nullptr, (const GpPen*)nullptr)); }
  // Multiplies every point by the factor in both axes.
  Status Scale(REAL factor);
  Status StartFigure() { return SetStatus(FlatCall(&FlatApi::GdipStartPathFigure, m_native)); }
  Status CloseFigure() { return SetStatus(FlatCall(&FlatApi::GdipClosePathFigure, m_native)); }
  Status Flatten(REAL flatness = 0.25f) { return SetStatus(FlatCall(&FlatApi::GdipFlattenPath, m_native, (GpMatrix*)nullptr, flatness)); }
  bool IsVisible(REAL x, REAL y, GpGraphics* graphics = nullptr) const {
    BOOL r = FALSE;
    SetStatus(FlatCall(&FlatApi::GdipIsVisiblePathPoint, m_native, x, y, graphics, &r));
    return r != FALSE;
  }
  bool IsOutlineVisible(REAL x, REAL y, const Pen* pen, GpGraphics* graphics = nullptr) const;
  // Replaces the path by the outline a pen of the given width would cover: every
  // flattened segment becomes a band of half the width either side, filled winding.
  Status Widen(const Pen* pen);

 private:
  GpPath* m_native = nullptr;
};

class PrivateFontCollection;

class FontFamily : public GdiplusBase {
 public:
  // Looks the name up in the given private collection, then the installed faces; a face
  // that is not there leaves the family empty with FontFamilyNotFound, where the
  // library itself would quietly substitute another.
  explicit FontFamily(const WCHAR* name, const PrivateFontCollection* collection = nullptr);
  ~FontFamily() { if (m_native) FlatCall(&FlatApi::GdipDeleteFontFamily, m_native); }
  FontFamily(const FontFamily&) = delete;
  FontFamily& operator=(const FontFamily&) = delete;
  GpFontFamily* Native() const { return m_native; }
  bool IsAvailable() const { return m_native != nullptr; }

 private:
  GpFontFamily* m_native = nullptr;
};

// Faces added from files, beside the installed ones.
class PrivateFontCollection : public GdiplusBase {
 public:
  PrivateFontCollection() { SetStatus(FlatCall(&FlatApi::GdipNewPrivateFontCollection, &m_native)); }
  ~PrivateFontCollection() { if (m_native) FlatCall(&FlatApi::GdipDeletePrivateFontCollection, &m_native); }
  PrivateFontCollection(const PrivateFontCollection&) = delete;
  PrivateFontCollection& operator=(const PrivateFontCollection&) = delete;
  GpFontCollection* Native() const { return m_native; }
  Status AddFontFile(const WCHAR* fileName);
  bool HasFamily(const std::u16string& name) const;
  // The families of the added files, in the library's order.
  const std::vector<std::u16string>& GetFamilyNames() const { return m_names; }

 private:
  GpFontCollection* m_native = nullptr;
  std::vector<std::u16string> m_names;  // the families of the added files
};

class Font : public GdiplusBase {
 public:
  Font(const FontFamily* family, REAL emSize, int style = 0, Unit unit = UnitPoint);
  ~Font() { if (m_native) FlatCall(&FlatApi::GdipDeleteFont, m_native); }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  GpFont* Native() const { return m_native; }
  REAL GetSize() const { REAL s = 0; SetStatus(FlatCall(&FlatApi::GdipGetFontSize, m_native, &s)); return s; }

 private:
  GpFont* m_native = nullptr;
};

class StringFormat : public GdiplusBase {
 public:
  explicit StringFormat(int flags = 0, WORD language = 0) { SetStatus(FlatCall(&FlatApi::GdipCreateStringFormat, flags, language, &m_native)); }
  ~StringFormat() { if (m_native) FlatCall(&FlatApi::GdipDeleteStringFormat, m_native); }
  StringFormat(const StringFormat&) = delete;
  StringFormat& operator=(const StringFormat&) = delete;
  GpStringFormat* Native() const { return m_native; }
  Status SetAlignment(StringAlignment a) { return SetStatus(FlatCall(&FlatApi::GdipSetStringFormatAlign, m_native, a)); }
  Status SetLineAlignment(StringAlignment a) { return SetStatus(FlatCall(&FlatApi::GdipSetStringFormatLineAlign, m_native, a)); }
  Status SetFormatFlags(int f) { return SetStatus(FlatCall(&FlatApi::GdipSetStringFormatFlags, m_native, f)); }
  Status SetTabStops(REAL first, int n, const REAL* stops) { return SetStatus(FlatCall(&FlatApi::GdipSetStringFormatTabStops, m_native, first, n, stops)); }
  Status SetTrimming(int trimming) { return SetStatus(FlatCall(&FlatApi::GdipSetStringFormatTrimming, m_native, trimming)); }
  // Getters of a native format of anyone's; 0 (and a failing status) without the library.
  static int GetTrimming(GpStringFormat* native) { int t = 0; FlatCall(&FlatApi::GdipGetStringFormatTrimming, native, &t); return t; }
  static int GetFormatFlags(GpStringFormat* native) { int f = 0; FlatCall(&FlatApi::GdipGetStringFormatFlags, native, &f); return f; }
  static StringAlignment GetAlignment(GpStringFormat* native) { StringAlignment a = StringAlignmentNear; FlatCall(&FlatApi::GdipGetStringFormatAlign, native, &a); return a; }
  static StringAlignment GetLineAlignment(GpStringFormat* native) { StringAlignment a = StringAlignmentNear; FlatCall(&FlatApi::GdipGetStringFormatLineAlign, native, &a); return a; }
  // The first tab offset and the stops of a native format; none when it has none.
  static std::vector<REAL> GetTabStops(GpStringFormat* native, REAL* firstOffset) {
    int n = 0;
    *firstOffset = 0;
    if (FlatCall(&FlatApi::GdipGetStringFormatTabStopCount, native, &n) != Ok || n <= 0) return {};
    std::vector<REAL> stops((size_t)n);
    if (FlatCall(&FlatApi::GdipGetStringFormatTabStops, native, n, firstOffset, stops.data()) != Ok) return {};
    return stops;
  }
  // A full copy of a native format (every property); the status tells a failure.
  static StringFormat* CloneNative(GpStringFormat* native) {
    auto* copy = new StringFormat(nullptr);
    copy->SetStatus(FlatCall(&FlatApi::GdipCloneStringFormat, native, &copy->m_native));
    return copy;
  }

 private:
  explicit StringFormat(std::nullptr_t) {}
  GpStringFormat* m_native = nullptr;
};

// An affine matrix; a graphics' world transform is saved and set back through one.
class Matrix : public GdiplusBase {
 public:
  Matrix() { SetStatus(FlatCall(&FlatApi::GdipCreateMatrix, &m_native)); }
  ~Matrix() { if (m_native) FlatCall(&FlatApi::GdipDeleteMatrix, m_native); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  GpMatrix* Native() const { return m_native; }
  // m11, m12, m21, m22, dx, dy.
  Status GetElements(REAL* elements) const { return SetStatus(FlatCall(&FlatApi::GdipGetMatrixElements, (const GpMatrix*)m_native, elements)); }

 private:
  GpMatrix* m_native = nullptr;
};

class ImageAttributes : public GdiplusBase {
 public:
  ImageAttributes() { SetStatus(FlatCall(&FlatApi::GdipCreateImageAttributes, &m_native)); }
  ~ImageAttributes() { if (m_native) FlatCall(&FlatApi::GdipDisposeImageAttributes, m_native); }
  ImageAttributes(const ImageAttributes&) = delete;
  ImageAttributes& operator=(const ImageAttributes&) = delete;
  GpImageAttributes* Native() const { return m_native; }
  Status SetColorMatrix(const ColorMatrix* m) {
    return SetStatus(FlatCall(&FlatApi::GdipSetImageAttributesColorMatrix, m_native, ColorAdjustTypeDefault, TRUE, m,
                              (const ColorMatrix*)nullptr, ColorMatrixFlagsDefault));
  }

 private:
  GpImageAttributes* m_native = nullptr;
};

class Graphics : public GdiplusBase {
 public:
  // A graphics that draws into the image; the image must outlive it.
  explicit Graphics(Image* image);
  // Borrows a native graphics without owning it.
  explicit Graphics(GpGraphics* native) : m_native(native), m_owned(false) {}
  ~Graphics() { if (m_native && m_owned) FlatCall(&FlatApi::GdipDeleteGraphics, m_native); }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  GpGraphics* Native() const { return m_native; }

  SmoothingMode GetSmoothingMode() const { SmoothingMode m = SmoothingModeDefault; SetStatus(FlatCall(&FlatApi::GdipGetSmoothingMode, m_native, &m)); return m; }
  Status SetSmoothingMode(SmoothingMode m) { return SetStatus(FlatCall(&FlatApi::GdipSetSmoothingMode, m_native, m)); }
  TextRenderingHint GetTextRenderingHint() const { TextRenderingHint h = TextRenderingHintSystemDefault; SetStatus(FlatCall(&FlatApi::GdipGetTextRenderingHint, m_native, &h)); return h; }
  Status SetTextRenderingHint(TextRenderingHint h) { return SetStatus(FlatCall(&FlatApi::GdipSetTextRenderingHint, m_native, h)); }
  // The library's interpolation modes 0 to 7 (default, low, high, bilinear, bicubic,
  // nearest neighbour, high-quality bilinear, high-quality bicubic).
  int GetInterpolationMode() const { int m = 0; SetStatus(FlatCall(&FlatApi::GdipGetInterpolationMode, m_native, &m)); return m; }
  Status SetInterpolationMode(int m) { return SetStatus(FlatCall(&FlatApi::GdipSetInterpolationMode, m_native, m)); }
  CompositingMode GetCompositingMode() const { CompositingMode m = CompositingModeSourceOver; SetStatus(FlatCall(&FlatApi::GdipGetCompositingMode, m_native, &m)); return m; }
  Status SetCompositingMode(CompositingMode m) { return SetStatus(FlatCall(&FlatApi::GdipSetCompositingMode, m_native, m)); }
  Status GetClip(Region* r) const { return SetStatus(FlatCall(&FlatApi::GdipGetClip, m_native, r->Native())); }
  // Excluding from an unlimited clip first limits it to what is visible: the library
  // leaves an unlimited clip unchanged when a shape is excluded from it.
  Status SetClip(const Region* r, CombineMode m = CombineModeReplace);
  Status SetClip(const RectF& r, CombineMode m = CombineModeReplace) { return SetStatus(FlatCall(&FlatApi::GdipSetClipRect, m_native, r.X, r.Y, r.Width, r.Height, m)); }
  Status SetClip(const GraphicsPath* p, CombineMode m = CombineModeReplace);
  Status Clear(ARGB c) { return SetStatus(FlatCall(&FlatApi::GdipGraphicsClear, m_native, c)); }
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder o = MatrixOrderPrepend) { return SetStatus(FlatCall(&FlatApi::GdipTranslateWorldTransform, m_native, dx, dy, o)); }
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder o = MatrixOrderPrepend) { return SetStatus(FlatCall(&FlatApi::GdipScaleWorldTransform, m_native, sx, sy, o)); }
  Status ResetTransform() { return SetStatus(FlatCall(&FlatApi::GdipResetWorldTransform, m_native)); }
  // Degrees, clockwise on the screen.
  Status RotateTransform(REAL angle, MatrixOrder o = MatrixOrderPrepend) { return SetStatus(FlatCall(&FlatApi::GdipRotateWorldTransform, m_native, angle, o)); }
  Status GetTransform(Matrix* m) const { return SetStatus(FlatCall(&FlatApi::GdipGetWorldTransform, m_native, m ? m->Native() : nullptr)); }
  Status SetTransform(const Matrix* m) { return SetStatus(FlatCall(&FlatApi::GdipSetWorldTransform, m_native, m ? m->Native() : nullptr)); }
  // Between world and device coordinates through the world matrix (the page is in
  // pixels); page and device are the same space here.
  Status TransformPoints(CoordinateSpace dest, CoordinateSpace source, PointF* points, int count) const;
  REAL GetDpiX() const { REAL d = 96; SetStatus(FlatCall(&FlatApi::GdipGetDpiX, m_native, &d)); return d; }
  REAL GetDpiY() const { REAL d = 96; SetStatus(FlatCall(&FlatApi::GdipGetDpiY, m_native, &d)); return d; }
  Status FillRectangle(const Brush* b, REAL x, REAL y, REAL w, REAL h) { return SetStatus(FlatCall(&FlatApi::GdipFillRectangle, m_native, b ? b->Native() : nullptr, x, y, w, h)); }
  Status FillRectangle(const Brush* b, const RectF& r) { return FillRectangle(b, r.X, r.Y, r.Width, r.Height); }
  Status DrawRectangle(const Pen* p, const RectF& r) { return SetStatus(FlatCall(&FlatApi::GdipDrawRectangle, m_native, p ? p->Native() : nullptr, r.X, r.Y, r.Width, r.Height)); }
  Status DrawEllipse(const Pen* p, const RectF& r) { return SetStatus(FlatCall(&FlatApi::GdipDrawEllipse, m_native, p ? p->Native() : nullptr, r.X, r.Y, r.Width, r.Height)); }
  Status DrawPie(const Pen* p, const RectF& r, REAL start, REAL sweep) { return SetStatus(FlatCall(&FlatApi::GdipDrawPie, m_native, p ? p->Native() : nullptr, r.X, r.Y, r.Width, r.Height, start, sweep)); }
  Status FillPie(const Brush* b, const RectF& r, REAL start, REAL sweep) { return SetStatus(FlatCall(&FlatApi::GdipFillPie, m_native, b ? b->Native() : nullptr, r.X, r.Y, r.Width, r.Height, start, sweep)); }
  Status FillEllipse(const Brush* b, const RectF& r) { return SetStatus(FlatCall(&FlatApi::GdipFillEllipse, m_native, b ? b->Native() : nullptr, r.X, r.Y, r.Width, r.Height)); }
  Status FillPolygon(const Brush* b, const PointF* p, int n, FillMode m = FillModeAlternate) { return SetStatus(FlatCall(&FlatApi::GdipFillPolygon, m_native, b ? b->Native() : nullptr, p, n, m)); }
  // Anchor caps are drawn here at both ends of every open figure.
  Status DrawPath(const Pen* p, const GraphicsPath* path);
  Status FillPath(const Brush* b, const GraphicsPath* path) { return SetStatus(FlatCall(&FlatApi::GdipFillPath, m_native, b ? b->Native() : nullptr, path ? path->Native() : nullptr)); }
  // Anchor caps (16 to 20) are drawn here, sized from the pen's width.
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  // At a point, the image keeps its physical size: its pixels scale by the
  // graphics' resolution over the image's.
  Status DrawImage(const Image* image, REAL x, REAL y);
  Status DrawImage(const Image* image, const RectF& dest);
  Status DrawImage(const Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                   const ImageAttributes* attributes = nullptr);
  Status DrawString(const WCHAR* text, int length, const Font* font, const RectF& layout, const StringFormat* format,
                    const Brush* brush);
  // The counts of code points fitted and lines filled go where asked.
  Status MeasureString(const WCHAR* text, int length, const Font* font, const RectF& layout,
                       const StringFormat* format, RectF* bounds, int* fitted = nullptr, int* lines = nullptr) const;

 private:
  void LimitUnlimitedClip(CombineMode m);
  GpGraphics* m_native = nullptr;
  bool m_owned = true;
};

// Start-up and shut-down of the library itself (nothing when it is missing).
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
// The installed font families, in the library's order.
std::vector<std::u16string> GetInstalledFamilyNames();
// Installed image encoders, in the library's order.
Status GetImageEncoders(std::vector<ImageCodecInfo>& out, std::vector<BYTE>& storage);

}  // namespace Gdiplus
