/*
 * Turns a text control's area into pixel geometry and a font size, draws the resulting plan, and
 * opens a native edit box over the same area. The window lookup comes before the box: it yields
 * the window and window area that OpenEditBox takes, or neither. Drawing and lookup end quietly
 * when a link on the way is null, so a control without a view simply shows or opens nothing.
 */
#include "components/gui/controls/ControlText.h"

#include "base/RunMode.h"
#include "drawing/DrawText.h"
#include "engine/CInst.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "window/CEditStyled.h"

namespace qm::gui {

Gdiplus::RectF ControlTextRect(const CRectF& area, const CPointF& origin, float s) {
  // An area of {2, 3, 10, 2} at scale 8 with origin 0, 0 gives {16, 25, 80, 15}: the top moves
  // down one pixel and the height shrinks by one, so the bottom edge stays put.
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
  // Half-open edges keep two areas that touch from both claiming the point between them; an area
  // of no width or height holds no point.
  return p.x >= a.x && p.y >= a.y && p.x < a.x + a.w && p.y < a.y + a.h;
}

bool IsMouseHeld(CSynth* engine) {
  // The engine must not be null here, unlike in RedrawWholeWindow.
  const CWindowState& state = engine->GetWindowState();
  return state.m_mouseCaptureHolder || !state.m_mouseCaptureComponents.empty();
}

CX11Window* ControlWindowFor(CInst* inst, int stamp, const CRectF& area, CSchematicControlArea** windowArea) {
  return ControlWindowForView(inst->GetInput(0), stamp, area, windowArea);
}

CX11Window* ControlWindowForView(CConnectorIn* view, int stamp, const CRectF& area,
                                 CSchematicControlArea** windowArea) {
  *windowArea = nullptr;
  CSchematicControlArea* found = view ? view->R2L_GetWndArea(stamp, &area, 1.0f) : nullptr;
  ISchematicControlParent* parent = found ? found->GetParentWindow() : nullptr;
  CX11Window* window = parent ? parent->GetControlWindow() : nullptr;
  // The area is handed out together with a window or not at all.
  if (window) *windowArea = found;
  return window;
}

bool OpenEditBox(CEditAutoClose& box, CX11Window* window, CSchematicControlArea& area, CSynth* engine,
                 const CEditBoxLook& look, const CString& text) {
  constexpr float kDefaultZoom = 8;
  // A password wins over multi-line: with both set, the box is a single line that scrolls
  // sideways.
  DWORD style = look.multiLine && !look.password ? (WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL)
                                                 : (WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL);
  if (look.password) style |= ES_PASSWORD;
  const CRectF r = area.GetRect();
  // The casts cut to whole pixels. A window area of {10, 20, 100, 16} gives left 11, top 21, right
  // 109 and bottom 35, so a box of 98 by 14 with a one-pixel rim around it.
  const int left = (int)(r.x + 1.5f), top = (int)(r.y + 1.5f);
  const int right = (int)(r.x + r.w - 0.5f), bottom = (int)(r.y + r.h - 0.5f);
  if (!box.Create(style, Gdiplus::Rect{left, top, right - left, bottom - top}, window, 4)) return false;
  if (look.font) {
    const CInstCustom* shown = engine ? engine->GetCurrentModule() : nullptr;
    const float zoom = shown ? shown->m_zoom : kDefaultZoom;
    // A font of size 1 at zoom 8 and area scale 1 comes out as (1 + 0.25) * 8 = 10.
    box.SetFontFace(look.font->GetFace().str(), look.font->GetStyle(),
                    (look.font->GetSize() + 0.25f) * zoom * area.GetScale());
  } else {
    box.SetFontFace("Arial", 0, 0);
  }
  box.SetTextColor(look.textColour);
  box.SetBackColor(look.backColour);
  box.SetWindowText(text.str());
  box.TakeFocus();
  box.SetSel(0, -1);
  return true;
}

void RedrawWholeWindow(CSynth* engine) {
  if (!engine) return;
  const int mode = GetRunMode();
  if (mode == RUNMODE_VST2 || mode == RUNMODE_VST3) {
    engine->InvalidateInst(nullptr, nullptr, 1);
  } else if (IEngineWindowHost* host = GetEngineWindowHost()) {
    if (CSchematicWnd* window = engine->GetWindowState().m_schematicWnd) host->RedrawAll(window, 1);
  }
}

}  // namespace qm::gui
