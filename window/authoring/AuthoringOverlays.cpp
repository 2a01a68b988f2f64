// What the authoring view draws over the content layer while a gesture runs, and the
// panning that shifts a picture of the whole module instead of rendering it again.
#include <algorithm>
#include <cmath>

#include "base/RunMode.h"
#include "drawing/ColourMath.h"
#include "drawing/DrawShapes.h"
#include "editor/core/EditorGeometry.h"
#include "engine/gui/SchematicStyle.h"
#include "window/authoring/CAuthoringView.h"

namespace {

// Theme entries (their numbers in the schematic theme table).
enum : int {
  kColorNonGridBackground = 5,
  kColorSelectionSharp = 6,
  kColorSelectionUnsharp = 7,
  kFloatLinkWidth = 777,
  kColorLinkAutoCreateFlash = 778,
  kColorLinkDragging = 779,
  kColorConnectorHighlight1 = 974,
  kColorConnectorHighlight2 = 975,
  kFloatConnectorHighlightSpace = 976,
  kFloatConnectorHighlightWidth = 977,
};
// A pin this small has no ring.
constexpr float kLeastPinSize = 1.1920929e-7f;
constexpr float kBandPenWidth = 1.3f;
// Above this zoom the picture of the whole canvas grows too big to keep: panning
// renders the view at each move instead.
constexpr float kPanImageMaxZoom = 4;

// GDI+ constructors report failure through a status, not an exception, so both status and width
// are checked. A null result lets BeginPanning carry on without a picture.
std::unique_ptr<Gdiplus::Bitmap> MakePanBitmap(int side) {
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppPARGB);
  if (bitmap->GetLastStatus() != Gdiplus::Ok || (int)bitmap->GetWidth() != side) return nullptr;
  return bitmap;
}

// A band pen 1.3 wide with dashes of 6.5 and 3.25 pixels gets the pattern 5, 2.5. A list of
// another length than two or four leaves the pen solid.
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

// A width of zero counts as rightwards, the same test RubberBandDrag uses to choose its selection
// rule, so the outline shows which rule applies. The dashes grow with the zoom while the pen stays
// 1.3 pixels wide: at zoom 12 the sharp band has dashes 6, 3 and the unsharp one 4, 2, 4, 6.
CBandPen CAuthoringView::GetBandPen(float bandWidth, float zoom) {
  if (bandWidth >= 0) return {kColorSelectionSharp, kBandPenWidth, {0.5f * zoom, 0.25f * zoom}};
  return {kColorSelectionUnsharp, kBandPenWidth, {zoom / 3, zoom / 6, zoom / 3, 0.5f * zoom}};
}

void CAuthoringView::DrawOverlays(Gdiplus::Graphics* g) const {
  if (!g) return;
  const float z = Zoom();
  // The band is all zero from the press until the first move, and nothing is outlined then.
  if (m_state == kStateRubberBand && !(m_band == CRectF{})) {
    const CBandPen look = GetBandPen(m_band.w, z);
    Gdiplus::Pen pen(GetSchematicStyle(look.styleEntry).colour, look.width);
    SetDashes(pen, look.dashes, look.width);
    // The band keeps its sign from the drag direction, but GDI+ draws no rectangle of negative
    // size. An x of 50 with width -20 becomes x 30 with width 20.
    CRectF r = m_editor.RectToView(m_band);
    if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
    if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
    g->DrawRectangle(&pen, ToGdi(r));
  } else if (m_state == kStateDraggingLink) {
    if (m_preview) {
      // The component the release would place, at half opacity.
      Gdiplus::ColorMatrix half{};
      // An identity matrix leaves the colours as they are; only the alpha entry is then halved.
      for (int k = 0; k < 5; ++k) half.m[k][k] = 1;
      half.m[3][3] = 0.5f;
      Gdiplus::ImageAttributes attributes;
      attributes.SetColorMatrix(&half);
      const CRectF at = GetPlacementImageRect();
      g->DrawImage(m_preview.get(), ToGdi(at), 0, 0, at.w, at.h, Gdiplus::UnitPixel, &attributes);
    }
    // The link thins as the view zooms out but stays at least one pixel wide, so it remains
    // visible.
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
    // Pins are numbered flat, inputs before outputs: with three inputs, output 1 is pin 4.
    const int output = link.source.InputCount() + link.outputIndex;
    const CPointF a = m_editor.PointToView(link.source.GetPinPosition(output, z));
    const CPointF b = m_editor.PointToView(link.target.GetPinPosition(link.inputIndex, z));
    const bool flash = IsAutoLinkFlash(countdown);
    Gdiplus::Pen pen(flash ? GetSchematicStyle(kColorLinkAutoCreateFlash).colour : link.GetColor(0), width);
    if (flash) pen.SetDashStyle(Gdiplus::DashStyleDash);
    g->DrawLine(&pen, a.x, a.y, b.x, b.y);
  }
}

// ---- panning ----

int CAuthoringView::PanImageSide(float zoom) {
  // The margin beyond the canvas is 6 pixels at zoom 1 and 12 at zoom 4.
  return (int)(CSchematicEditor::kSchematicSize * zoom + 2 * zoom + 4);
}

// A second call while panning is refused, since it would save the panning state as the one to
// return to and EndPanning could then never leave it.
void CAuthoringView::BeginPanning(const CPointF& press) {
  if (GetRunMode() != RUNMODE_AUTHORING || m_state == kStatePanning || !m_editor.GetEngine()) return;
  const float z = Zoom();
  if (!m_panImage && z <= kPanImageMaxZoom) {
    // At zoom 4 the picture takes about 67 MB: when it cannot be made the view pans
    // without it, rendering at each move.
    const int side = PanImageSide(z);
    m_panImage = m_makePanImage ? m_makePanImage(side) : MakePanBitmap(side);
    if (m_panImage) {
      Gdiplus::Graphics g(m_panImage.get());
      if (g.GetLastStatus() != Gdiplus::Ok) {
        // A bitmap that cannot be drawn on is dropped, so DrawPanImage answers false instead of
        // showing an unfilled picture.
        m_panImage.reset();
      } else {
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
        // Drawn from the canvas origin, the picture's pixels are canvas pixels, which lets
        // DrawPanImage use the view origin directly as an offset into it.
        m_editor.DrawAtZeroOrigin(&g, {0, 0, (float)side, (float)side});
      }
    }
  }
  m_panPress = press;
  m_panOrigin = m_editor.GetViewOrigin();
  m_panSavedState = m_state;
  m_state = kStatePanning;
}

bool CAuthoringView::PanTo(const CPointF& current) {
  if (m_state != kStatePanning) return false;
  // The target is worked out from the press and the starting origin, not from the previous move,
  // so errors do not add up. With a press at 100, a starting origin of 40 and the pointer at 70,
  // the new origin is 70.
  if (!m_editor.ScrollTo(m_panPress.x - current.x + m_panOrigin.x, m_panPress.y - current.y + m_panOrigin.y, false))
    return false;
  RedrawAll();
  return true;
}

void CAuthoringView::EndPanning() {
  // The picture goes before the state is tested, so it is freed even when SetState has already
  // ended the panning.
  m_panImage.reset();
  if (m_state != kStatePanning) return;
  m_state = m_panSavedState;
  const CPointF origin = m_editor.GetViewOrigin();
  // Panning can leave a fractional origin; rounding puts the view back on whole pixels.
  m_editor.ScrollTo(std::round(origin.x), std::round(origin.y), false);
  RedrawAll();
}

bool CAuthoringView::DrawPanImage(Gdiplus::Graphics* g, const CRectF& client) const {
  if (!m_panImage || !g) return false;
  Gdiplus::SolidBrush outside(GetSchematicStyle(kColorNonGridBackground).colour);
  g->FillRectangle(&outside, ToGdi(client));
  const CPointF o = m_editor.GetViewOrigin();
  const float width = (float)m_panImage->GetWidth(), height = (float)m_panImage->GetHeight();
  // Only the overlap of view and picture is copied. With origin -30, a client 500 wide and a
  // picture 1000 wide, columns 0 to 470 are drawn starting at window x 30.
  const float left = std::max(0.0f, o.x), top = std::max(0.0f, o.y);
  const float right = std::min(width, o.x + client.w), bottom = std::min(height, o.y + client.h);
  // With no overlap the filled background is already the complete view, so the answer is still
  // true.
  if (right <= left || bottom <= top) return true;
  g->DrawImage(m_panImage.get(), Gdiplus::RectF{left - o.x, top - o.y, right - left, bottom - top}, left, top,
               right - left, bottom - top, Gdiplus::UnitPixel);
  return true;
}

// ---- the hovered connector's ring ----

bool CAuthoringView::ShowsConnectorRing() const {
  switch (m_state) {
    case kStateDraggingLink:
    case kStateBendingLink:
    case kStateRubberBand:
    case kStatePanelBandSelect:
    case kStateSyncPainter:
      return false;
    default:
      return true;
  }
}

Gdiplus::ARGB CAuthoringView::ConnectorRingColour(float hoverTime) {
  // The mix is a triangle wave: 1 at 0 seconds, 0 at 1, 0.5 at 1.5 and 1 again at 2.
  const float mix = std::fabs(1 - std::fmod(hoverTime, 2.0f));
  return LerpColor(GetSchematicStyle(kColorConnectorHighlight1).colour,
                   GetSchematicStyle(kColorConnectorHighlight2).colour, mix);
}

CRectF CAuthoringView::GetConnectorRingRect(const CRectF& pin) const {
  // Width and distance must be computed as in DrawConnectorRing, or a redraw of this area would
  // leave parts of the ring behind. With a scaled width of 2 and a space of 6, d is 7 and the pin
  // grows by 9: the ring's outer edge at 8 plus one pixel.
  if (pin.w <= kLeastPinSize || pin.h <= kLeastPinSize) return {};
  const float z = Zoom();
  const float width = z * GetSchematicStyle(kFloatConnectorHighlightWidth).size;
  const float d = z * GetSchematicStyle(kFloatConnectorHighlightSpace).size + width / 2;
  return Grown(pin, d + width / 2 + 1);
}

void CAuthoringView::DrawConnectorRing(Gdiplus::Graphics* g, const CRectF& pin, float hoverTime) const {
  if (!g || pin.w <= kLeastPinSize || pin.h <= kLeastPinSize) return;
  const float z = Zoom();
  const float width = z * GetSchematicStyle(kFloatConnectorHighlightWidth).size;
  const float d = z * GetSchematicStyle(kFloatConnectorHighlightSpace).size + width / 2;
  Gdiplus::Pen pen(ConnectorRingColour(hoverTime), width);
  // The pen is centred on the ellipse, so the half width inside d keeps the full space free
  // between the pin and the ring's inner edge.
  g->DrawEllipse(&pen, Gdiplus::RectF{pin.x - d, pin.y - d, pin.w + 2 * d, pin.h + 2 * d});
}
