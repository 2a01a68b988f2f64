// Modules: how the box shows its face (the current GUI's panel, and in the authoring
// mode the error outline and pins), and the editor's toggles between the plain box,
// the front panel and the properties panel, with the box growing or shrinking in
// steps in the window.
#include <algorithm>
#include "engine/root/WindowTimers.h"
#include <cmath>
#include <optional>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "engine/gui/CStripedPen.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/EngineHooks.h"
#include "engine/detail/ViewRects.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/modules/ModulePinLabels.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {
CInstModuleGui* AsModuleGui(CInst* gui) { return dynamic_cast<CInstModuleGui*>(gui); }

struct CPixelRect {
  int left, top, right, bottom;
};

CPixelRect Rounded(const CRectF& r) {
  const long left = std::lround(r.x), top = std::lround(r.y);
  return {(int)left, (int)top, (int)std::lround(r.x + r.w), (int)std::lround(r.y + r.h)};
}

// The selection's bounds in the window; empty without a window.
CRectF Selection(CSynth* engine, bool withLinks) {
  IEngineWindowHost* host = GetEngineWindowHost();
  CSchematicWnd* wnd = engine ? engine->GetWindowState().m_schematicWnd : nullptr;
  return host && wnd ? host->ViewToClient(wnd, withLinks) : CRectF{};
}

// Two arcs and a dot, like waves leaving a point; r in grid units.
void DrawWirelessIcon(GpGraphics* g, const CRectF& r, float z, bool active) {
  Gdiplus::Graphics graphics(g);
  const Gdiplus::ARGB colour =
      GetSchematicStyle(active ? STYLE_MODULE_WIRELESS_ICON_ACTIVE : STYLE_MODULE_WIRELESS_ICON).colour;
  Gdiplus::Pen pen(colour, 0.2f * z);
  const Gdiplus::RectF b{(r.x + 0.5f) * z, (r.y + 0.25f) * z, (r.w - 1) * z, (r.h - 0.5f) * z};
  Gdiplus::GraphicsPath outer, inner;
  outer.AddArc(b.X, b.Y, b.Width, b.Height, 280, 160);
  inner.AddArc(b.X + 0.1f * b.Width, b.Y + 0.2f * b.Height, 0.5f * b.Width, 0.6f * b.Height, 275, 170);
  graphics.DrawPath(&pen, &outer);
  graphics.DrawPath(&pen, &inner);
  Gdiplus::SolidBrush dot(colour);
  const float d = 0.18f * b.Height;
  graphics.FillEllipse(&dot, Gdiplus::RectF{b.X + 0.36f * b.Width - d, b.Y + 0.41f * b.Height, d, d});
}

// A circle with a P (the panel can be opened), a pin (it stays open) or a cross
// (it closes); look is the first of the look's three theme entries.
void DrawPropertySymbol(GpGraphics* g, const CRectF& r, float z, int look) {
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF c{r.x * z, r.y * z, r.w * z, r.h * z};
  Gdiplus::SolidBrush background(GetSchematicStyle(look).colour);
  Gdiplus::Pen border(GetSchematicStyle(look + 1).colour, 0.18f * z);
  Gdiplus::Pen icon(GetSchematicStyle(look + 2).colour, 0.18f * z);
  graphics.FillEllipse(&background, c);
  const float l = c.X + 0.3f * c.Width, t = c.Y + 0.25f * c.Height, w = 0.4f * c.Width, h = 0.5f * c.Height;
  if (look == STYLE_MODULE_PROPERTY_SYMBOL) {
    Gdiplus::GraphicsPath p;
    p.AddLine(l, t + h, l, t);
    p.AddArc(l - 0.25f * w, t, w, 0.5f * h, -90, 180);
    p.AddLine(l + 0.25f * w, t + 0.5f * h, l, t + 0.5f * h);
    graphics.DrawPath(&icon, &p);
  } else if (look == STYLE_MODULE_PROPERTY_SYMBOL_PIN) {
    Gdiplus::GraphicsPath p;
    p.AddLine(l + 0.5f * w, t + 0.5f * h, l + 0.5f * w, t + h);
    graphics.DrawPath(&icon, &p);
    Gdiplus::SolidBrush bars(GetSchematicStyle(look + 2).colour);
    graphics.FillRectangle(&bars, Gdiplus::RectF{l + 0.2f * w, t, 0.6f * w, 0.15f * h});
    graphics.FillRectangle(&bars, Gdiplus::RectF{l + 0.3f * w, t + 0.15f * h, 0.4f * w, 0.2f * h});
    graphics.FillRectangle(&bars, Gdiplus::RectF{l, t + 0.35f * h, w, 0.15f * h});
  } else {
    Gdiplus::GraphicsPath a, b;
    a.AddLine(l, t, l + w, t + h);
    b.AddLine(l + w, t, l, t + h);
    graphics.DrawPath(&icon, &a);
    graphics.DrawPath(&icon, &b);
  }
  Gdiplus::GraphicsPath outline;
  outline.AddArc(c.X, c.Y, c.Width, c.Height, 0, 360);
  graphics.DrawPath(&border, &outline);
}

// Two arrows chasing each other round a circle of diameter z at (x, y) in pixels.
void DrawSyncIcon(GpGraphics* g, float x, float y, float z) {
  Gdiplus::Graphics graphics(g);
  const Gdiplus::ARGB colour = GetSchematicStyle(STYLE_MODULE_SYNC_ICON).colour;
  Gdiplus::Pen arc(colour, 0.18f * z);
  Gdiplus::GraphicsPath first, second;
  first.AddArc(x, y, z, z, -20, 110);
  second.AddArc(x, y, z, z, 160, 110);
  graphics.DrawPath(&arc, &first);
  graphics.DrawPath(&arc, &second);
  // The arcs end at the bottom (heading left) and at the top (heading right).
  Gdiplus::Pen head(colour, 0.32f * z);
  head.SetEndCap(Gdiplus::LineCapArrowAnchor);
  const float cx = x + z / 2, step = 0.05f * z;
  Gdiplus::GraphicsPath bottom, top;
  bottom.AddLine(cx + step, y + z, cx, y + z);
  top.AddLine(cx - step, y, cx, y);
  graphics.DrawPath(&head, &bottom);
  graphics.DrawPath(&head, &top);
}
// A module this narrow shows "!" only on its error badge.
constexpr float kWideBadgeFrom = 15, kNarrowBadgeWidth = 2.25f, kWideBadgeWidth = 13;

float ErrorBadgeWidth(const CRectF& box) { return box.w < kWideBadgeFrom ? kNarrowBadgeWidth : kWideBadgeWidth; }

// The badge in the box's lower-left corner (box in grid units), cut to the box: a
// small round corner at the bottom left, a large one at the top right.
void DrawErrorBadge(GpGraphics* g, const CRectF& box, float z) {
  Gdiplus::Graphics graphics(g);
  Gdiplus::Region saved;
  graphics.GetClip(&saved);
  graphics.SetClip(Gdiplus::RectF{box.x * z, box.y * z, box.w * z, box.h * z}, Gdiplus::CombineModeIntersect);
  const bool wide = box.w >= kWideBadgeFrom;
  const float x0 = box.x * z, top = (box.y + box.h - 2) * z;
  FillErrorBadgeTab(g, box.x, box.y + box.h, ErrorBadgeWidth(box), z);
  DrawTextAtFace(&graphics, Gdiplus::PointF{x0 + 0.75f * z, top + 0.375f * z}, wide ? "! Error Inside Module" : "!",
                 "Arial", std::max(1.1f * z, 1.0f), 0, GetSchematicStyle(STYLE_ERROR_BADGE_TEXT).colour, 0, 0);
  graphics.SetClip(&saved);
}
}  // namespace

void CInstCustom::DrawContents(GpGraphics* g, const CPointF& offset, float zoom, const CRectF* clip, int flags,
                               const std::vector<CInst*>& draw, const std::vector<CInst*>& leaveOut) {
  if (!g) return;
  const CEngineWindowLock lock(m_engine);
  Gdiplus::Graphics graphics(g);
  graphics.TranslateTransform(-offset.x, -offset.y);
  // The children measure the clip against their schematic pixels.
  const CRectF moved = clip ? CRectF{clip->x + offset.x, clip->y + offset.y, clip->w, clip->h} : CRectF{};
  m_contents->DrawContents(g, zoom, clip ? &moved : nullptr, flags, draw, leaveOut);
  graphics.TranslateTransform(offset.x, offset.y);
}

void CInstCustom::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  const bool authoring = GetRunMode() == RUNMODE_AUTHORING && g;
  const CRectF box{position.x - 1, position.y, std::trunc(GetBoxWidth()), std::trunc(GetBoxHeight())};
  if (authoring) DrawModuleBody(g, position, box, zoom);
  if (CInstModuleGui* gui = AsModuleGui(m_currentGui)) {
    const CRectF a = gui->GetInnerArea();
    const CRectF s{a.x * zoom, a.y * zoom, a.w * zoom, a.h * zoom};
    CRectF guiClip;
    if (clip) {
      // Into the module's pixel frame, then relative to the panel; an empty or
      // negative result is passed on as it is.
      const CRectF moved{clip->x - position.x * zoom, clip->y - position.y * zoom, clip->w, clip->h};
      const float left = std::max(moved.x, s.x), top = std::max(moved.y, s.y);
      guiClip = {left - s.x, top - s.y, std::min(moved.x + moved.w, s.x + s.w) - left,
                 std::min(moved.y + moved.h, s.y + s.h) - top};
    }
    gui->DrawPanel(CPointF{position.x + a.x, position.y + a.y}, g, zoom, clip ? &guiClip : nullptr, flags);
  }
  // The plug-ins show nothing of a module but its face.
  if (!authoring) return;
  CInstModuleGui* current = AsModuleGui(m_currentGui);
  if (!current || !current->IsPropertiesGui()) {
    // The icon tells that the module sends out of itself, and whether anything hears it.
    bool found = false, active = false;
    for (CInst* child : m_contents->m_children) {
      auto* out = dynamic_cast<CInstWirelessOut*>(child);
      if (!out || !IsWirelessExtOutput(child)) continue;
      found = true;
      auto matched = out->GetMatchedInputs();
      if (matched && !matched->empty()) {
        active = true;
        break;
      }
    }
    if (found)
      DrawWirelessIcon(g, CRectF{position.x + box.w - 3, HasPropertiesGui() ? position.y : position.y + box.h - 2, 2, 2},
                       zoom, active);
  }
  for (CInst* registered : m_guiList) {
    CInstModuleGui* properties = AsModuleGui(registered);
    if (!properties || !properties->IsPropertiesGui()) continue;
    int look = STYLE_MODULE_PROPERTY_SYMBOL;
    if (current && current->IsPropertiesGui())
      look = m_pinPropertySymbol || !GetAppSettings().m_autoCloseProperties ? STYLE_MODULE_PROPERTY_SYMBOL_PIN
                                                                            : STYLE_MODULE_PROPERTY_SYMBOL_CLOSE;
    DrawPropertySymbol(g, CRectF{position.x + box.w - 1.4f - 1.3f, position.y + box.h - 1.4f - 0.3f, 1.4f, 1.4f}, zoom,
                       look);
    break;
  }
  if (HasError()) {
    DrawErrorBadge(g, box, zoom);
    StrokeStripedOutline(g, box, zoom, STYLE_ERROR_OUTLINE_1, STYLE_ERROR_OUTLINE_2);
  } else if (m_purgeable) {
    StrokeStripedOutline(g, box, zoom, STYLE_PURGEABLE_OUTLINE_1, STYLE_PURGEABLE_OUTLINE_2);
  }
  if (s_drawConnectors.load()) DrawConnectors(g, position, zoom, false, clip, flags);
}

void CInstCustom::DrawModuleBody(GpGraphics* g, const CPointF& position, const CRectF& box, float zoom) {
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF body{box.x * zoom, box.y * zoom, box.w * zoom, box.h * zoom};
  auto fill = [&](int entry) {
    Gdiplus::SolidBrush brush(GetSchematicStyle(entry).colour);
    FillRoundRect(&graphics, &brush, body, zoom, zoom, zoom, zoom);
  };
  CInstModuleGui* gui = AsModuleGui(m_currentGui);
  if (!m_currentGui) {
    fill(STYLE_MODULE_NO_GUI_BACKGROUND);
    qm::engine::DrawPinLabels(g, *this, box, zoom);
  } else if (gui && gui->IsPropertiesGui()) {
    fill(STYLE_MODULE_PROPERTIES_BACKGROUND);
  } else if (gui && gui->IsFramed()) {
    // The frame around the panel only: the panel's own drawing may leave gaps.
    const CRectF a = gui->GetInnerArea();
    Gdiplus::Region saved;
    graphics.GetClip(&saved);
    graphics.SetClip(Gdiplus::RectF{(a.x + position.x) * zoom, (a.y + position.y) * zoom, a.w * zoom, a.h * zoom},
                     Gdiplus::CombineModeExclude);
    fill(STYLE_MODULE_GUI_BACKGROUND);
    graphics.SetClip(&saved);
  } else if (gui && gui->IsViewOutputUnlinked() && box.w >= 3) {
    // A frameless panel that nothing draws into would be invisible: its box is outlined.
    Gdiplus::Pen pen(GetSchematicStyle(STYLE_MODULE_EMPTY_GUI_NO_BORDER_OUTLINE).colour, zoom * 0.125f);
    (void)SetPenDashPattern(&pen, {4, 1});
    DrawRoundRect(&graphics, &pen, body, zoom, zoom, zoom, zoom);
  }
  // Modules sharing a synchronisation id are marked while more than one has it.
  // Beside the error badge when there is one, which would cover it.
  if (!m_hideSyncIcon && m_syncId > 0 && m_engine && m_engine->GetSyncCount(m_syncId) > 1) {
    const float x = box.x + (HasError() ? ErrorBadgeWidth(box) : 0);
    DrawSyncIcon(g, x * zoom + 0.5f * zoom, (box.y + box.h - 2) * zoom + 0.5f * zoom, zoom);
  }
}

void CInstCustom::RedrawSelectionChange(const CRectF& before, const CRectF& after, int margin) {
  IEngineWindowHost* host = GetEngineWindowHost();
  CSchematicWnd* wnd = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!host || !wnd) return;
  const CPixelRect a = Rounded(before), b = Rounded(after);
  host->RedrawRect(wnd, std::min(a.left, b.left) - margin, std::min(a.top, b.top) - margin,
                   std::max(a.right, b.right) + margin, std::max(a.bottom, b.bottom) + margin);
}

void CInstCustom::KeepInWindow(bool growing, bool horizontal, int step) {
  uint8_t& shifted = horizontal ? m_shiftX : m_shiftY;
  if (!growing) {
    // The panel goes away: the module moves back to where it was before it grew.
    if (shifted == 0) return;
    const int back = std::min<int>(step, shifted);
    SetPosition(horizontal ? CPointF{(float)back, 0} : CPointF{0, (float)back});
    shifted = (uint8_t)(shifted - back);
    return;
  }
  IEngineWindowHost* host = GetEngineWindowHost();
  CSchematicWnd* wnd = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!host || !wnd || !m_parent) return;
  const CPixelRect g = Rounded(host->ViewToClient(wnd, false));
  const CPixelRect client = Rounded(host->GetClientArea(wnd));
  const int over = horizontal ? g.right - client.right : g.bottom - client.bottom;
  const float zoom = m_parent->m_zoom;
  if (over <= 0 || !(zoom > 0)) return;
  const int shift = (int)(over / zoom) + 1;
  const int position = horizontal ? m_x : m_y;
  if (position - shift <= 0) return;
  SetPosition(horizontal ? CPointF{(float)-shift, 0} : CPointF{0, (float)-shift});
  shifted = (uint8_t)(shifted + shift);
}

void CInstCustom::AnimateFace(CInst* target, bool keepInWindow) {
  const int margin = (int)(m_parent->m_zoom * 0.5f);
  CInstModuleGui* gui = AsModuleGui(target);
  const CRectF inner = gui ? gui->GetInnerArea() : CRectF{};
  const int w0 = (int)GetBoxWidth(), h0 = (int)GetBoxHeight();
  CRectF r0 = Selection(m_engine, true);
  m_currentGui = target;
  const int w1 = gui ? (int)qm::engine::UsableGridSize(gui->m_outerWidth, 0) : m_width;
  const int h1 = gui ? (int)qm::engine::UsableGridSize(gui->m_outerHeight, 0) : m_height;
  const int step = std::max(1, std::max(w0 * h0, w1 * h1) / 400) * std::max(1, GetAppSettings().m_moduleAnimationSpeed);
  const bool growing = gui && gui->IsPropertiesGui();

  auto setSize = [&](int w, int h) {
    if (gui) {
      gui->m_outerHeight = (float)h;
      gui->m_outerWidth = (float)w;
      gui->SetInnerArea(inner, false);
    } else {
      m_height = h;
      m_width = w;
    }
  };
  auto showStep = [&](bool horizontal) {
    if (keepInWindow) KeepInWindow(growing, horizontal, step);
    RefreshLayout();
    const CRectF r1 = Selection(m_engine, true);
    RedrawSelectionChange(r0, r1, margin);
    r0 = r1;
  };
  for (int w = w0; w != w1;) {
    w = w < w1 ? std::min(w + step, w1) : std::max(w - step, w1);
    setSize(w, h0);
    showStep(true);
  }
  for (int h = h0; h != h1;) {
    h = h < h1 ? std::min(h + step, h1) : std::max(h - step, h1);
    setSize(w1, h);
    showStep(false);
  }
}

void CInstCustom::ShowFrontPanel() {
  if (!m_engine || !m_parent) return;
  CInst* target = nullptr;
  if (!m_currentGui) {
    target = GetFrontPanelGui();
  } else if (IsCurrentGuiProperties()) {
    m_minimised = false;
    DestroyPropertyEditors();
    RelinkPropertiesWireless();
    target = m_frontPanelGui ? nullptr : GetFrontPanelGui();
  }
  m_frontPanelGui = target;
  if (!GetAppSettings().m_animateModules)
    m_currentGui = target;
  else
    AnimateFace(target, false);
  RefreshLayout();
}

void CInstCustom::ShowProperties() {
  if (!m_engine || !m_parent) return;
  m_minimised = false;
  const bool leaving = IsCurrentGuiProperties();
  CInst* target = leaving ? m_frontPanelGui : GetPropertiesGui();
  if (target && IsPropertiesGui(target)) {
    CreatePropertyEditors();
    RelinkPropertiesWireless();
    RefreshGuiChildren();
  }
  if (leaving) {
    DestroyPropertyEditors();
    RelinkPropertiesWireless();
  }
  if (GetAppSettings().m_animateModules) {
    AnimateFace(target, true);
    return;
  }
  const CRectF before = Selection(m_engine, true);
  m_currentGui = target;
  if (CInstModuleGui* gui = AsModuleGui(target)) gui->ApplyEdgeAnchors();
  UpdatePinOrder();
  RedrawSelectionChange(before, Selection(m_engine, true), (int)(m_parent->m_zoom * 0.5f));
}
