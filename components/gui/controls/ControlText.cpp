#include "components/gui/controls/ControlText.h"

#include "drawing/DrawText.h"
#include "engine/CInst.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"

namespace qm::gui {

Gdiplus::RectF ControlTextRect(const CRectF& area, const CPointF& origin, float s) {
  return Gdiplus::RectF{s * area.x - origin.x, s * area.y - origin.y + s / 8, s * area.w, s * area.h - s / 8};
}

float ControlFontSize(const CRectF& area, float s) { return s * area.h - s / 2; }

std::unique_ptr<CFontDesc> ControlFont(const CFontDesc* given, float size) {
  if (given) return std::unique_ptr<CFontDesc>(given->CloneWithSize(size));
  return std::make_unique<CFontDesc>("Arial", size, 0);
}

void DrawControlText(GpGraphics* g, const CControlText& text, const CFontStore* store) {
  if (!g || !text.font) return;
  Gdiplus::Font* font = text.font->GetFont(store);
  if (!font) return;
  Gdiplus::StringFormat format(text.formatFlags);
  format.SetAlignment(Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(text.lineAlignment);
  SetTabStopsFromFont(&format, font, 4);
  Gdiplus::SolidBrush brush(text.colour);
  Gdiplus::Graphics graphics(g);
  graphics.DrawString(text.text.c_str(), (int)text.text.size(), font, text.rect, &format, &brush);
}

bool InControlArea(const CRectF& a, const CPointF& p) {
  return p.x >= a.x && p.y >= a.y && p.x < a.x + a.w && p.y < a.y + a.h;
}

bool IsMouseHeld(CSynth* engine) {
  const CWindowState& state = engine->GetWindowState();
  return state.m_mouseCaptureHolder || !state.m_mouseCaptureComponents.empty();
}

CX11Window* ControlWindowFor(CInst* inst, int stamp, const CRectF& area, CSchematicControlArea** windowArea) {
  *windowArea = nullptr;
  CConnectorIn* view = inst->GetInput(0);
  CSchematicControlArea* found = view ? view->R2L_GetWndArea(stamp, &area, 1.0f) : nullptr;
  ISchematicControlParent* parent = found ? found->GetParentWindow() : nullptr;
  CX11Window* window = parent ? parent->GetControlWindow() : nullptr;
  if (window) *windowArea = found;
  return window;
}

}  // namespace qm::gui
