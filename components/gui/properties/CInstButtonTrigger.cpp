/*
 * Turns a press into a trigger on output 0, from two sources: a left press in the schematic starts
 * a new stamp, while a press in the panel's control passes on the stamp it arrived with. Drawing
 * and hit testing both start from ButtonRect, so the visible body and the clickable area stay
 * together. No value is kept between presses.
 */
#include "components/gui/properties/CInstButtonTrigger.h"

#include <new>

#include "catalogue/TypeTexts.h"
#include "components/gui/properties/PropertyControl.h"
#include "drawing/DrawShapes.h"
#include "drawing/RectMath.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/gdiplus.h"

namespace {

constexpr int kNameId = 20958, kDescriptionId = 20957;
constexpr int kControlModule = 4002;
// A plain body of ours until the button primitive of the graphics elements exists.
constexpr ARGB kFaceColour = 0xFFE0E0E0, kEdgeColour = 0xFF606060;

}  // namespace

CInst* CInstButtonTrigger::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstButtonTrigger((uint16_t)typeId, parent, position);
}

CString CInstButtonTrigger::GetName() { return LoadTypeText(kNameId); }
CString CInstButtonTrigger::GetDescription() { return LoadTypeText(kDescriptionId); }

void CInstButtonTrigger::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  if (!g) return;
  // Sizes follow the zoom: at zoom 16 the corner arguments are 4 and the edge is 2 wide.
  Gdiplus::Graphics graphics(g);
  const CRectF button = ButtonRect();
  const Gdiplus::RectF rect =
      ScaleRect(Gdiplus::RectF{position.x + button.x, position.y + button.y, button.w, button.h}, zoom, true);
  Gdiplus::SolidBrush face(kFaceColour);
  FillRoundRect(&graphics, &face, rect, zoom * 0.25f, zoom * 0.25f, zoom * 0.25f, zoom * 0.25f);
  Gdiplus::Pen edge(kEdgeColour, zoom * 0.125f);
  DrawRoundRect(&graphics, &edge, rect, zoom * 0.25f, zoom * 0.25f, zoom * 0.25f, zoom * 0.25f);
}

CGraphicsObj* CInstButtonTrigger::HitTest(const CPointF& point) {
  const CRectF button = ButtonRect();
  // Right and bottom edges are outside: (1, 2) hits, (3, 4) misses.
  if (!(point.x >= button.x && point.y >= button.y && point.x < button.x + button.w && point.y < button.y + button.h))
    return nullptr;
  m_mouseInfo.cursor = -1;
  return &m_mouseInfo;
}

void CInstButtonTrigger::OnMouse(CGuiMouseEvent& event) {
  // Acts on the press, not the release, and does not look at the position itself.
  if (event.kind != CGuiMouseEvent::LeftDown) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

void CInstButtonTrigger::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstButtonTrigger::CreatePropertyControl() {
  qm::gui::AttachControlModule(m_layout.get(), m_engine, kControlModule);
}
