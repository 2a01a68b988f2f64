/*
 * Each trigger builds a new GDI+ brush: the base class empties the paint tool, lets the
 * component's Build pull its inputs and put a brush in, then passes the trigger on. The two
 * gradients share a rectangle helper that can settle the brush by itself. A changed input has no
 * effect until a trigger arrives.
 */
#include "components/gui/brushes/Brushes.h"

#include <new>

#include "components/gui/ViewInputs.h"
#include "drawing/CBitmapPool.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/pins/CConnectorOut.h"

using namespace Gdiplus;
using namespace qm::gui;

QM_GUI_FACTORY(CInstBrushSolid)
QM_GUI_FACTORY(CInstBrushHatch)
QM_GUI_FACTORY(CInstBrushLinearGradient)
QM_GUI_FACTORY(CInstBrushRadialGradient)
QM_GUI_FACTORY(CInstBrushTexture)

namespace {
constexpr DWORD kOpaqueBlack = 0xFF000000u;
// The hatch's background when none is linked: nothing shows behind the hatch.
constexpr DWORD kTransparentWhite = 0x00FFFFFFu;

}  // namespace

bool CInstBrushBase::GradientRect(int in, int stamp, DWORD colour, RectF& rect) {
  const CRectF* area = AreaIn(this, in, stamp);
  if (!area || area->w == 0 || area->h == 0) {
    m_tool.SetBrush(new SolidBrush(colour), CPaintTool::Brush);
    return false;
  }
  // Area x 2 and w 4 give x 1.875 and width 4.25: the right edge moves from 6 to 6.125, so the
  // area's own edges lie inside the gradient.
  rect = RectF{area->x - 0.125f, area->y - 0.125f, area->w + 0.25f, area->h + 0.25f};
  return true;
}

void CInstBrushBase::L2R_TriggerId(int stamp, int) {
  // Cleared first because Build may set nothing, as the texture does without a bitmap, and the old
  // brush would stay. Output 0 fires even then.
  m_tool.Clear();
  Build(stamp);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstBrushSolid::Build(int stamp) { m_tool.SetBrush(new SolidBrush(ColourOr(this, 0, stamp, kOpaqueBlack)), CPaintTool::Brush); }

void CInstBrushHatch::Build(int stamp) {
  const DWORD fore = ColourOr(this, 0, stamp, kOpaqueBlack), back = ColourOr(this, 1, stamp, kTransparentWhite);
  m_tool.SetBrush(new HatchBrush(ParseHatchStyle(StringIn(this, 2, stamp)), fore, back), CPaintTool::Hatch);
}

void CInstBrushLinearGradient::Build(int stamp) {
  const DWORD start = ColourOr(this, 0, stamp, kOpaqueBlack);
  RectF rect;
  // On false the solid brush is already in the tool, so nothing is left to build.
  if (!GradientRect(2, stamp, start, rect)) return;
  const DWORD end = ColourOr(this, 1, stamp, kOpaqueBlack);
  auto* brush = new CPtLinearGradientBrush(rect, start, end, FloatOr(this, 3, stamp, 0.0f));
  brush->SetWrapMode((WrapMode)ParseWrapMode(StringIn(this, 4, stamp)));
  m_tool.SetBrush(brush, CPaintTool::LinearGradient);
}

void CInstBrushRadialGradient::Build(int stamp) {
  const DWORD centre = ColourOr(this, 0, stamp, kOpaqueBlack);
  RectF rect;
  if (!GradientRect(2, stamp, centre, rect)) return;
  const DWORD surround = ColourOr(this, 1, stamp, kOpaqueBlack);
  CString shape = StringIn(this, 3, stamp);
  shape.MakeLower();
  GraphicsPath path(FillModeAlternate);
  // Any text containing "rect", such as "Rectangle", selects the rectangle; all else, an empty
  // text included, gives the ellipse.
  if (shape.Find("rect") >= 0)
    path.AddRectangle(rect);
  else
    path.AddEllipse(rect);
  path.CloseFigure();
  auto* brush = new CPtPathGradientBrush(&path);
  if (brush->GetPointCount() > 0) {
    int count = 1;
    brush->SetSurroundColors(&surround, &count);
  }
  brush->SetCenterColor(centre);
  brush->SetFocusScales(FloatOr(this, 6, stamp, 0.0f), FloatOr(this, 7, stamp, 0.0f));
  // One linked coordinate is enough to move the centre, the other then counting as 0; with neither
  // linked the brush keeps its default centre.
  if (IsLinked(this, 4) || IsLinked(this, 5))
    brush->SetCenterPoint(PointF{FloatOr(this, 4, stamp, 0.0f), FloatOr(this, 5, stamp, 0.0f)});
  m_tool.SetBrush(brush, CPaintTool::PathGradient);
}

void CInstBrushTexture::Build(int stamp) {
  CConnectorIn* in = GetInput(0);
  CPoolBitmap* entry = in ? in->R2L_GetBitmap(stamp) : nullptr;
  Bitmap* bitmap = entry ? entry->GetDrawing() : nullptr;
  // Without a bitmap the paint tool stays empty.
  if (!bitmap) return;
  m_tool.SetBrush(new TextureBrush(bitmap, (WrapMode)ParseWrapMode(StringIn(this, 1, stamp))), CPaintTool::Texture);
}
