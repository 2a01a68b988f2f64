// The view drawing primitives: rectangle (219), rounded rectangle (98), ellipse
// (221), arc (109), pie (386), line (62), dots (388), point lines (384), polygon
// (642), graph dots (387) and line graph (385). Each draws one shape of its area
// (input 1) with its paint tool (input 2) when a draw passes through, then hands the
// draw on, so that what is linked below draws on top.
#pragma once
#include <vector>

#include "components/gui/CInstViewBase.h"
#include "platform/gdiplus.h"

class CPaintTool;

// What one shape is drawn with: the area in pixels and the paint tool's pen, else
// its brush (a pen outlines, a brush fills).
struct CShapePaint {
  Gdiplus::Graphics& graphics;
  Gdiplus::RectF rect;
  Gdiplus::Pen* pen;
  Gdiplus::Brush* brush;
  float scale;
  int stamp;
  // Strokes the path with the pen, or with a pen 0.2 view units wide filled by the
  // brush: open figures have nothing to fill.
  void StrokeOpen(const Gdiplus::GraphicsPath& path) const;
  // Outlines with the pen or fills with the brush.
  void DrawOrFill(const Gdiplus::GraphicsPath& path) const;
  void DrawOrFillEllipse(const Gdiplus::RectF& r) const;
  // A circle of the radius about every point; nothing for radius 0.
  void DrawDots(const std::vector<Gdiplus::PointF>& centres, float radius) const;
};

// Adds a figure through the points: straight segments, or a cardinal spline of the
// default tension.
void AddThrough(Gdiplus::GraphicsPath& path, const std::vector<Gdiplus::PointF>& points, bool curve);

// The common frame of the family: area, paint tool and the pass-on.
class CInstViewShape : public CInstViewBase {
 public:
  using CInstViewBase::CInstViewBase;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;

 protected:
  // Members with a value array pull it here, before the paint tool; false draws nothing.
  virtual bool PullValues(int) { return true; }
  virtual void DrawShape(const CShapePaint& paint) = 0;

 private:
  void Paint(int stamp, GpGraphics* g, const CPointF& origin, float scale);
};

#define QM_VIEW_SHAPE(cls)                                                            \
  class cls : public CInstViewShape {                                                 \
   public:                                                                            \
    static constexpr const char* kClassName = #cls;                                   \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position);    \
    using CInstViewShape::CInstViewShape;                                             \
                                                                                      \
   protected:                                                                         \
    void DrawShape(const CShapePaint& paint) override;                                \
  };

QM_VIEW_SHAPE(CInstViewDrawRect)
QM_VIEW_SHAPE(CInstViewDrawRoundRect)
QM_VIEW_SHAPE(CInstViewDrawEllipse)
QM_VIEW_SHAPE(CInstViewDrawArc)
QM_VIEW_SHAPE(CInstViewDrawPie)
QM_VIEW_SHAPE(CInstViewDrawLine)
#undef QM_VIEW_SHAPE

// Members that draw a point array (input 3) mapped into the area: x from
// [x min, x max] (inputs 4, 5) across, y from [y top, y bottom] (inputs 6, 7) down.
class CInstViewPointShape : public CInstViewShape {
 public:
  using CInstViewShape::CInstViewShape;

 protected:
  bool PullValues(int stamp) override;
  // The points in pixels; false when a range is empty or not finite.
  bool MapPoints(const CShapePaint& paint, std::vector<Gdiplus::PointF>& out);
  std::vector<CPointF> m_points;
};

// Members that draw a float array (input 3) as a graph: one value per step across
// (ten octaves when input 6 asks for a logarithmic x), top and bottom values
// (inputs 4, 5) at the area's top and bottom edges.
class CInstViewGraphShape : public CInstViewShape {
 public:
  using CInstViewShape::CInstViewShape;

 protected:
  bool PullValues(int stamp) override;
  bool MapValues(const CShapePaint& paint, std::vector<Gdiplus::PointF>& out);
  std::vector<float> m_values;
};

#define QM_VIEW_VALUES_SHAPE(cls, base)                                               \
  class cls : public base {                                                           \
   public:                                                                            \
    static constexpr const char* kClassName = #cls;                                   \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position);    \
    using base::base;                                                                 \
                                                                                      \
   protected:                                                                         \
    void DrawShape(const CShapePaint& paint) override;                                \
  };

QM_VIEW_VALUES_SHAPE(CInstViewDrawDots, CInstViewPointShape)
QM_VIEW_VALUES_SHAPE(CInstViewDrawPointLines, CInstViewPointShape)
QM_VIEW_VALUES_SHAPE(CInstViewDrawPolygon, CInstViewPointShape)
QM_VIEW_VALUES_SHAPE(CInstViewDrawGraphDots, CInstViewGraphShape)
QM_VIEW_VALUES_SHAPE(CInstViewDrawLineGraph, CInstViewGraphShape)
#undef QM_VIEW_VALUES_SHAPE
