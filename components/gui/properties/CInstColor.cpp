/*
 * Holds one ARGB colour and keeps the swatch, the alpha slider, the property panel and output 0 in
 * step with it. Dialog choices and finished drags pass through RecordChange and take effect in
 * SetData, which stores the colour before it triggers panel and output. A trigger on input 0 does
 * the same without an undo record, and PropertyChanged leaves the panel out because the colour
 * came from there. During a drag m_colour is a preview: it is drawn and can be pulled, but nothing
 * is sent.
 */
#include "components/gui/properties/CInstColor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "catalogue/TypeTexts.h"
#include "components/gui/properties/ColorChoice.h"
#include "components/gui/properties/PropertyControl.h"
#include "drawing/DrawShapes.h"
#include "drawing/RectMath.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

using qm::gui::ArgbToColorRef;
using qm::gui::ColorRefToArgb;

namespace {

constexpr int kNameId = 20918, kDescriptionId = 20919;
constexpr int kSwatchTipId = 20508, kSliderTipId = 20509;
constexpr int kSliderLineTheme = 276, kSliderMarkTheme = 277;
constexpr int kCheckerHatch = 50;
constexpr ARGB kCheckerFore = 0xFFC8C8C8, kCheckerBack = 0xFFFFFFFF;
constexpr int kControlModule = 4001;
// Alpha units per schematic unit of a slider drag.
constexpr float kAlphaPerUnit = 40;

// Left and top edges inside, right and bottom outside.
bool InRegion(float x, float y, float left, float top, float right, float bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}
bool InSwatch(float x, float y) { return InRegion(x, y, 1.375f, 2, 3.625f, 4); }
// Wider than the drawn line, which runs from 0.75 to 4.25: the mark reaches 0.375 past either end,
// and this area still catches it there.
bool InSlider(float x, float y) { return InRegion(x, y, 0.375f, 4.5f, 4.625f, 5.75f); }

// Alpha must be 0 to 255, since higher bits are shifted out. Example: 0xFF102030 with alpha 128
// gives 0x80102030.
ARGB WithAlpha(ARGB colour, int alpha) { return ((ARGB)alpha << 24) | (colour & 0xFFFFFF); }

}  // namespace

CInst* CInstColor::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstColor(typeId, parent, position);
}

CInstColor::CInstColor(int typeId, CInstCustom* parent, const float* position)
    : CInstProperty((uint16_t)typeId, parent, position) {}

CString CInstColor::GetName() { return LoadTypeText(kNameId); }
CString CInstColor::GetDescription() { return LoadTypeText(kDescriptionId); }

// ---- drawing and the pointer ----

void CInstColor::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF swatch =
      ScaleRect(Gdiplus::RectF{position.x + 1.375f, position.y + 2, 2.25f, 2}, zoom, true);
  // One pixel smaller on each side than the colour fill, so that the checkerboard does not show
  // around the edge of an opaque swatch.
  const Gdiplus::RectF inner{swatch.X + 1, swatch.Y + 1, swatch.Width - 2, swatch.Height - 2};
  Gdiplus::HatchBrush checker(kCheckerHatch, kCheckerFore, kCheckerBack);
  FillRoundRect(&graphics, &checker, inner, zoom, zoom, zoom, zoom);
  // Drawn over the checkerboard so that a translucent colour lets it show through.
  Gdiplus::SolidBrush fill(m_colour);
  FillRoundRect(&graphics, &fill, swatch, zoom, zoom, zoom, zoom);

  const Gdiplus::RectF slider =
      ScaleRect(Gdiplus::RectF{position.x + 0.75f, position.y + 4.75f, 3.5f, 0.75f}, zoom, true);
  Gdiplus::Pen line(GetSchematicStyle(kSliderLineTheme).colour, zoom * 0.125f);
  graphics.DrawLine(&line, slider.X, slider.Y, slider.X + slider.Width, slider.Y);
  // The mark's tip runs from the left end at alpha 0 to the right end at 255; alpha 51 puts it a
  // fifth of the way along.
  const float apexX = slider.X + slider.Width * (float)(m_colour >> 24) / 255.0f;
  const float apexY = slider.Y + zoom * 0.125f;
  const Gdiplus::PointF mark[3] = {{apexX, apexY},
                                   {apexX - zoom * 0.375f, apexY + zoom * 0.75f},
                                   {apexX + zoom * 0.375f, apexY + zoom * 0.75f}};
  Gdiplus::SolidBrush markBrush(GetSchematicStyle(kSliderMarkTheme).colour);
  graphics.FillPolygon(&markBrush, mark, 3);
}

CGraphicsObj* CInstColor::HitTest(const CPointF& point) {
  if (InSwatch(point.x, point.y)) {
    m_mouseInfo.cursor = -1;
    m_mouseInfo.text = LoadTypeText(kSwatchTipId);
    return &m_mouseInfo;
  }
  if (InSlider(point.x, point.y)) {
    m_mouseInfo.cursor = -1;
    m_mouseInfo.text = LoadTypeText(kSliderTipId);
    return &m_mouseInfo;
  }
  return nullptr;
}

void CInstColor::RedrawWindow() {
  if (m_engine) m_engine->InvalidateInst(nullptr, nullptr, 0);
}

// Leaves m_colour alone: the record carries the new colour, and its ownership passes to the
// window.
void CInstColor::RecordChange(ARGB colour) {
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (window) window->RecordDataChange(this, std::make_unique<CColorEditStateData>(colour));
}

void CInstColor::OnMouse(CGuiMouseEvent& event) {
  const float x = event.x - m_x, y = event.y - m_y;
  if (!m_dragging) {
    if (event.kind != CGuiMouseEvent::LeftDown) return;
    if (InSwatch(x, y)) {
      qm::gui::ColorRef chosen = 0;
      // The dialog has no parent here: it opens over whatever window is active.
      if (!qm::gui::RunColorDialog(ArgbToColorRef(m_colour), nullptr, chosen)) return;
      // The dialog's colour has no alpha, so the current one is carried over.
      RecordChange(ColorRefToArgb(chosen, m_colour >> 24));
      RedrawWindow();
    } else if (InSlider(x, y)) {
      // The capture lets the drag go on beyond the slider, which it needs: at 40 per unit, going
      // from 0 to 255 takes 6.375 units.
      if (m_engine) m_engine->CaptureMouse();
      m_dragStartX = x;
      m_dragStartY = y;
      m_dragStartColour = m_colour;
      m_dragging = true;
    }
    return;
  }
  switch (event.kind) {
    case CGuiMouseEvent::CapturedMove: {
      // Measured from the start of the drag, not from the last move, so rounding does not add up.
      // From alpha 128, a move of 1.5 units adds 60 and gives 188; 4 units would give 288 and
      // stops at 255. The clamp is done in double, before the cast, so a huge distance cannot
      // overflow the int, and a NaN counts as no movement.
      const double moved = std::trunc(kAlphaPerUnit * ((double)x - m_dragStartX));
      const double alpha = std::clamp((double)(m_dragStartColour >> 24) + (std::isnan(moved) ? 0.0 : moved), 0.0, 255.0);
      m_colour = WithAlpha(m_dragStartColour, (int)alpha);
      RedrawWindow();
      return;
    }
    case CGuiMouseEvent::CaptureEnd: {
      m_dragging = false;
      if (CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr)
        window->ReleaseCapture();
      const ARGB dragged = m_colour;
      // The colour from before the drag is put back first, so that the component is in its old
      // state when the change is recorded and the whole drag counts as one step. Without a window
      // the slider therefore returns to where it started.
      m_colour = m_dragStartColour;
      RecordChange(dragged);
      RedrawWindow();
      return;
    }
    default:
      return;
  }
}

// ---- values ----

void CInstColor::SendNew() {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

void CInstColor::TriggerPanel(int stamp) {
  // Does nothing while the property is not shown in the panel or has no layout yet.
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(stamp, 1);
}

// A fresh copy, so later changes of the colour do not alter a state already handed out.
CStateData* CInstColor::GetData() { return new CColorEditStateData(m_colour); }

void CInstColor::SetData(CStateData* data) {
  // Null or a state of another type is ignored, and nothing is triggered.
  const auto* state = dynamic_cast<const CColorEditStateData*>(data);
  if (!state) return;
  // Stored before the triggers, because panel and output may pull the colour while they are being
  // triggered.
  m_colour = state->colour;
  TriggerPanel(NextStamp());
  SendNew();
}

void CInstColor::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  CConnectorIn* input = GetInput(0);
  const ARGB* linked = input ? input->R2L_GetColor(stamp) : nullptr;
  // Without a colour from the input the value becomes opaque black; the previous colour is not
  // kept.
  m_colour = linked ? *linked : 0xFF000000;
  TriggerPanel(NextStamp());
  SendNew();
  if (m_engine) m_engine->InvalidateInst(this, nullptr, 0);
}

void CInstColor::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  // A panel that gives no colour leaves the old one in place, but the output is still triggered,
  // with the stamp received.
  if (CInstCustom* panel = m_layout->GetModule())
    if (const ARGB* chosen = panel->R2L_GetColor(stamp, 0)) m_colour = *chosen;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
  if (m_engine) m_engine->InvalidateInst(this, nullptr, 0);
}

void CInstColor::CreatePropertyControl() {
  qm::gui::AttachControlModule(m_layout.get(), m_engine, kControlModule);
}

// Points at the member itself, so a caller that keeps the pointer sees later changes, including
// those of a drag in progress.
ARGB* CInstColor::R2L_GetColor(int, int) { return &m_colour; }

// ---- the record ----

void CInstColor::LoadData(CArchive& ar, int version) {
  CInstProperty::LoadData(ar, version);
  BYTE a = 0, r = 0, g = 0, b = 0;
  // Alpha comes first, then red, green and blue, in the order SaveData writes them: 0x80FF0010 is
  // stored as 80 FF 00 10. The base class's data precedes them in both methods. Loading triggers
  // nothing here.
  ar >> a >> r >> g >> b;
  m_colour = ((ARGB)a << 24) | ((ARGB)r << 16) | ((ARGB)g << 8) | b;
}

void CInstColor::SaveData(CArchive& ar) {
  CInstProperty::SaveData(ar);
  ar << (BYTE)(m_colour >> 24) << (BYTE)(m_colour >> 16) << (BYTE)(m_colour >> 8) << (BYTE)m_colour;
}
