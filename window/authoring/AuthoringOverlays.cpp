// What the authoring view draws over the content layer while a gesture runs.
#include <cmath>

#include "drawing/DrawShapes.h"
#include "editor/core/EditorGeometry.h"
#include "engine/gui/SchematicStyle.h"
#include "window/authoring/CAuthoringView.h"

namespace {

// Theme entries (their numbers in the schematic theme table).
enum : int {
  kColorSelectionSharp = 6,
  kColorSelectionUnsharp = 7,
  kFloatLinkWidth = 777,
  kColorLinkAutoCreateFlash = 778,
  kColorLinkDragging = 779,
};
constexpr float kBandPenWidth = 1.3f;

void SetDashes(Gdiplus::Pen& pen, const std::vector<float>& dashes, float width) {
  // The pen counts its pattern in pen widths.
  switch (dashes.size()) {
    case 2: SetPenDashPattern(&pen, {dashes[0] / width, dashes[1] / width}); break;
    case 4:
      SetPenDashPattern(&pen, {dashes[0] / width, dashes[1] / width, dashes[2] / width, dashes[3] / width});
      break;
    default: break;
  }
}

}  // namespace

CBandPen CAuthoringView::GetBandPen(float bandWidth, float zoom) {
  if (bandWidth >= 0) return {kColorSelectionSharp, kBandPenWidth, {0.5f * zoom, 0.25f * zoom}};
  return {kColorSelectionUnsharp, kBandPenWidth, {zoom / 3, zoom / 6, zoom / 3, 0.5f * zoom}};
}

void CAuthoringView::DrawOverlays(Gdiplus::Graphics* g) const {
  if (!g) return;
  const float z = Zoom();
  if (m_state == kStateRubberBand && !(m_band == CRectF{})) {
    const CBandPen look = GetBandPen(m_band.w, z);
    Gdiplus::Pen pen(GetSchematicStyle(look.styleEntry).colour, look.width);
    SetDashes(pen, look.dashes, look.width);
    CRectF r = m_editor.RectToView(m_band);
    if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
    if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
    g->DrawRectangle(&pen, ToGdi(r));
  } else if (m_state == kStateDraggingLink) {
    Gdiplus::Pen pen(GetSchematicStyle(kColorLinkDragging).colour,
                     std::max(1.0f, GetSchematicStyle(kFloatLinkWidth).size * z));
    pen.SetDashStyle(Gdiplus::DashStyleDash);
    g->DrawLine(&pen, m_linkStart.x, m_linkStart.y, m_linkEnd.x, m_linkEnd.y);
  }
}

void CAuthoringView::DrawAutoLinkPlan(Gdiplus::Graphics* g, const std::vector<CLinkSpec>& links, int countdown) const {
  if (!g) return;
  const float z = Zoom();
  const float width = std::max(1.0f, GetSchematicStyle(kFloatLinkWidth).size * z);
  for (const CLinkSpec& link : links) {
    const int output = link.source.InputCount() + link.outputIndex;
    const CPointF a = m_editor.PointToView(link.source.GetPinPosition(output, z));
    const CPointF b = m_editor.PointToView(link.target.GetPinPosition(link.inputIndex, z));
    const bool flash = IsAutoLinkFlash(countdown);
    Gdiplus::Pen pen(flash ? GetSchematicStyle(kColorLinkAutoCreateFlash).colour : link.GetColor(0), width);
    if (flash) pen.SetDashStyle(Gdiplus::DashStyleDash);
    g->DrawLine(&pen, a.x, a.y, b.x, b.y);
  }
}
