// The brush components: solid (351), hatch (354), linear gradient (352), radial
// gradient (353) and texture (369). Each builds its brush from its inputs when a
// trigger arrives at any of them and offers it as a paint tool on output 0; the
// paint tool is stored with the schematic, so a loaded brush is there before any
// trigger.
#pragma once
#include "drawing/CPaintTool.h"
#include "engine/CInst.h"

class CInstBrushBase : public CInst {
 public:
  using CInst::CInst;
  void LoadData(CArchive& ar, int version) override { m_tool.Load(ar, version); }
  void SaveData(CArchive& ar) override { m_tool.Save(ar); }
  CPaintTool* R2L_GetPaintTool(int, int out) override { return out == 0 ? &m_tool : nullptr; }
  // Rebuilds the brush, then fires output 0 with the arriving stamp.
  void L2R_TriggerId(int stamp, int in) override;

  const CPaintTool& GetPaintTool() const { return m_tool; }
  CPaintTool& GetPaintTool() { return m_tool; }

 protected:
  // Builds the brush into the cleared paint tool.
  virtual void Build(int stamp) = 0;
  // A gradient's rectangle from the area at the input: the area grown by an eighth of
  // a view unit on every side. Without an area, or with one of no width or height,
  // the paint tool becomes a solid brush of the colour and the answer is false.
  bool GradientRect(int in, int stamp, DWORD colour, Gdiplus::RectF& rect);
  CPaintTool m_tool;
};

#define QM_BRUSH_COMPONENT(cls, name, description)                                 \
  class cls : public CInstBrushBase {                                              \
   public:                                                                         \
    static constexpr const char* kClassName = #cls;                                \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
    using CInstBrushBase::CInstBrushBase;                                          \
    CString GetName() override { return name; }                                    \
    CString GetDescription() override { return description; }                      \
                                                                                   \
   protected:                                                                      \
    void Build(int stamp) override;                                                \
  };

// Input 0 the colour.
QM_BRUSH_COMPONENT(CInstBrushSolid, "Solid Brush", "A brush of one colour")
// Inputs 0 the fore colour, 1 the back colour (unlinked: transparent), 2 the style.
QM_BRUSH_COMPONENT(CInstBrushHatch, "Hatch Brush", "A hatch pattern in two colours")
// Inputs 0 the start colour, 1 the end colour, 2 the area, 3 the angle, 4 the wrap mode.
QM_BRUSH_COMPONENT(CInstBrushLinearGradient, "Linear Gradient Brush", "A gradient along a line across an area")
// Inputs 0 the centre colour, 1 the surround colour, 2 the area, 3 the shape, 4 and
// 5 the centre point, 6 and 7 the focus scales.
QM_BRUSH_COMPONENT(CInstBrushRadialGradient, "Radial Gradient Brush", "A gradient from a centre out to a shape")
// Inputs 0 the bitmap, 1 the wrap mode.
QM_BRUSH_COMPONENT(CInstBrushTexture, "Texture Brush", "A brush that tiles a bitmap")
#undef QM_BRUSH_COMPONENT
