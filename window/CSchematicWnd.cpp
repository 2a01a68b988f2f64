#include "window/CSchematicWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "engine/root/RootServiceFaces.h"
#include "platform/msgbox.h"
#include "editor/items/CSchematicItemRef.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"
#include "window/detail/WindowLock.h"

namespace {

int Round(float v) { return (int)std::lround(v); }

Gdiplus::Rect Intersect(const Gdiplus::Rect& a, const Gdiplus::Rect& b) {
  const int left = std::max(a.X, b.X), top = std::max(a.Y, b.Y);
  const int right = std::min(a.X + a.Width, b.X + b.Width), bottom = std::min(a.Y + a.Height, b.Y + b.Height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

CRectF ToRectF(const Gdiplus::Rect& r) { return {(float)r.X, (float)r.Y, (float)r.Width, (float)r.Height}; }

// What the engine asks of the schematic window.
class CSchematicWindowHost final : public IEngineWindowHost {
 public:
  bool IsWindowVisible(CSchematicWnd* window) override { return window && window->IsVisible(); }
  void RedrawAll(CSchematicWnd* window, int full) override { window->RedrawAll(full); }
  int GetDragState(CSchematicWnd* window) override { return window->GetAuthoringView().GetState(); }
  bool IsHoverRedraw(CSchematicWnd* window) override { return window->IsRedrawHeld(); }
  void RedrawItem(CSchematicWnd* window, CInst* item) override { window->RedrawItem(item); }
  void RedrawItemRect(CSchematicWnd* window, CInst* item, int left, int top, int right, int bottom) override {
    window->RedrawItemRect(item, left, top, right, bottom);
  }
  void RedrawRect(CSchematicWnd* window, int left, int top, int right, int bottom) override {
    window->RedrawRect(Gdiplus::Rect{left, top, right - left, bottom - top}, 0, false);
  }
  CRectF GetClientArea(CSchematicWnd* window) override { return ToRectF(window->GetClientRect()); }
  ISchematicControlParent* GetControlParent(CSchematicWnd* window) override { return window; }
};

// What the engine asks of the window's input: the keyboard focus and the pointer
// capture go to the window itself; pending notifications are dispatched from the
// calling thread's queue.
class CSchematicWindowInput final : public IWindowInputHost {
 public:
  void SetFocus(CSchematicWnd* window) override {
    if (window) window->SetFocus();
  }
  void SetCapture(CSchematicWnd* window) override {
    if (window) window->SetCapture();
  }
  void DispatchPendingNotifications() override {
    MSG message;
    while (PeekMessage(&message, nullptr, WM_NOTIFY, WM_NOTIFY, PM_REMOVE)) DispatchMessage(&message);
  }
};

}  // namespace

void InstallSchematicWindow() {
  static CSchematicWindowHost host;
  static CSchematicWindowInput input;
  SetEngineWindowHost(&host);
  SetWindowInputHost(&input);
  InstallThemeTables();
  SetItemCaptionFont(&GetGuiFont);
}

// In the authoring mode the keys start out as the editor's commands.
CSchematicWnd::CSchematicWnd() : m_editor(this), m_editMode(IsAuthoringMode()) {}

CRectF CSchematicWnd::GetEditorClientRect() { return ToRectF(GetClientRect()); }

Gdiplus::Graphics* CSchematicWnd::GetMeasuringGraphics() {
  if (!m_measuring) m_measuring = std::make_unique<CMeasuringGraphics>();
  return m_measuring->Get();
}

void CSchematicWnd::RedrawViewRect(const CRectF& rect) {
  RedrawRect(Gdiplus::Rect{Round(rect.x), Round(rect.y), Round(rect.w), Round(rect.h)}, 0, true);
}

CSchematicWnd::~CSchematicWnd() {
  if (CToolbox* toolbox = m_toolboxHost.GetToolbox()) toolbox->AttachSchematicWnd(nullptr);
  ForgetCurrentWindow();
  // In the plug-in modes the shell stopped the 10 ms timer before the engine went.
  if (IsAuthoringMode()) {
    StopTimer();
    UnbindEngine();
  }
  Destroy();
}

bool CSchematicWnd::IsAuthoringMode() { return GetRunMode() == RUNMODE_AUTHORING; }

void CSchematicWnd::BindEngine(CSynth* engine) {
  if (m_ownHistory && engine != GetEngine()) UnbindEngine();
  m_editor.SetEngine(engine);
  m_editor.RebuildNavigator();
  if (!engine) return;
  engine->GetWindowState().m_schematicWnd = this;
  if (!IsAuthoringMode()) {
    engine->FindBackgroundColor();
    return;
  }
  // Edits made in the authoring window are undoable: the real edit actions are made
  // and every group goes to the history of this engine's schematic.
  if (!GetSchematicActionMaker()) {
    SetSchematicActionMaker(&GetEditActionMaker());
    m_installedMaker = true;
  }
  if (!m_history) {
    m_ownHistory = std::make_unique<CActionHistory>(engine);
    m_history = m_ownHistory.get();
  }
}

void CSchematicWnd::PlacePanelAtCorner(CInstCustom* module) {
  CSynth* engine = GetEngine();
  CInstCustom* root = engine ? engine->GetRootModule() : nullptr;
  auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetFrontPanelGui()) : nullptr;
  if (!root || !gui) return;
  const float zoom = root->m_zoom > 0 ? root->m_zoom : m_editor.GetViewScale();
  const CRectF area = gui->GetInnerArea();
  root->m_scrollX = ((float)module->m_x + area.x) * zoom;
  root->m_scrollY = ((float)module->m_y + area.y) * zoom;
}

void CSchematicWnd::UnbindEngine() {
  // The history's actions hold items of this engine: they go while it is still there.
  if (m_ownHistory) {
    if (m_history == m_ownHistory.get()) m_history = nullptr;
    m_ownHistory.reset();
  }
  if (m_installedMaker) {
    if (GetSchematicActionMaker() == &GetEditActionMaker()) SetSchematicActionMaker(nullptr);
    m_installedMaker = false;
  }
  if (CSynth* engine = GetEngine())
    if (engine->GetWindowState().m_schematicWnd == this) engine->GetWindowState().m_schematicWnd = nullptr;
  m_editor.SetEngine(nullptr);
}

void CSchematicWnd::StartTimer() {
  if (m_tickTimer || !GetSafeHwnd()) return;
  m_tickTimer = SetTimer(GetSafeHwnd(), kTickTimer, kTickMs, nullptr);
}

void CSchematicWnd::StopTimer() {
  if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), m_tickTimer);
  m_tickTimer = 0;
}

LRESULT CSchematicWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_SIZE:
      OnSize((int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_NOTIFY:
      // Posted by the in-place editors: wParam the code, lParam the record.
      return OnNotify((UINT)wParam, reinterpret_cast<CEditNotification*>(lParam));
    default:
      if (HandleInput(message, wParam, lParam)) return 0;
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}

void CSchematicWnd::OnCreate() {
  const Gdiplus::Rect client = GetClientRect();
  OnSize(client.Width, client.Height);
  StartPollTimer();
  StartTimer();
  m_idleTimer = SetTimer(GetSafeHwnd(), kIdleTimer, kIdleMs, nullptr);
  RegisterDropTarget(&m_dropTarget);
}

void CSchematicWnd::OnDestroy() {
  // The handle's timers go with it.
  m_tickTimer = 0;
  m_idleTimer = 0;
  m_pollTimer = 0;
  RevokeDropTarget();
  m_toolTip.Destroy();
  // The last position goes with the window that saw it: an editor opened in its
  // place, under a pointer that has not moved (a second instance of the library, the
  // editor closed and opened again), takes its first move, and its hover and wheel.
  ForgetLastPointer();
}

void CSchematicWnd::OnTimer(UINT_PTR id) {
  CSynth* engine = GetEngine();
  if (!engine) return;
  if (id == kTickTimer) {
    engine->DispatchGuiEvents();  // ends by drawing the recorded redraws
  } else if (id == kIdleTimer) {
    engine->RunIdleTasks();  // no link or pin is ever hovered outside the authoring mode
    AdvanceConnectorHover();
  } else if (id == kPollTimer) {
    OnPollTimer();
  }
}

void CSchematicWnd::OnPaint() {
  // The engine's locks come before the window's own, which the paint context takes:
  // a redraw under the engine lock takes them in that order too.
  CWindowLock lock(GetEngine());
  if (m_stale) {
    RebuildBackBuffer();
    m_stale = false;
  }
  // Only the invalid rectangle reaches the screen: a small meter's redraw costs its
  // own pixels, not the whole window's.
  CPaintDC dc(this);
  Gdiplus::Graphics* target = dc.GetGraphics();
  if (!target) return;
  const Gdiplus::Rect part = dc.GetPaintRect();
  while (!m_composite.Present(target, &part)) Render(m_composite.m_graphics, nullptr, 0);
  if (IsAuthoringMode()) DrawHoveredReadout(target);
}

void CSchematicWnd::OnSize(int cx, int cy) {
  m_content.SetSize(cx, cy);
  m_composite.SetSize(cx, cy);
}

void CSchematicWnd::Render(Gdiplus::Graphics* target, const Gdiplus::Rect* update, int drawFlag) {
  if (!target) return;
  StartTimer();
  CSynth* engine = GetEngine();
  CWindowLock lock(engine);
  const Gdiplus::Rect client = GetClientRect();
  // Panning with a picture of the whole module shifts the picture, nothing else.
  if (IsAuthoringMode() && m_authoring.DrawPanImage(target, ToRectF(client))) return;
  const Gdiplus::Rect layer = update ? *update : client;
  while (!m_content.Present(target, &layer)) {
    if (!m_content.m_graphics) break;  // an empty window has nothing to draw
    m_editor.DrawItemsInRect(m_content.m_graphics, ToRectF(client), drawFlag);
  }
  m_editor.DrawSelectionMarks(target, ToRectF(client), false, false, m_authoring.GetState() != kStateMovingItems, drawFlag);
  if (IsAuthoringMode()) {
    const CSchematicAuthoringHost::CAutoLinkPlan& plan = m_authoringHost.GetAutoLinkPlan();
    m_authoring.DrawOverlays(target);
    if (m_authoring.ShowsConnectorRing()) {
      if (m_commands.hoverPin >= 0) {
        if (IsConnectorPulsing()) m_authoring.DrawConnectorRing(target, GetConnectorHitRect(), m_commands.hoverTime);
      } else {
        const bool split =
            plan.active && plan.splits && plan.split.FindLink() == m_authoring.GetHoveredLink().GetLink();
        m_authoring.DrawLinkHover(target, {IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL)}, split);
        if (m_authoring.GetHoveredLink().IsNull()) DrawNameHighlight(target);
      }
    }
    if (plan.active) m_authoring.DrawAutoLinkPlan(target, plan.links, plan.countdown);
  }
}

void CSchematicWnd::RebuildBackBuffer() {
  if (m_composite.m_width <= 0 || m_composite.m_height <= 0) return;
  m_content.Release();
  m_composite.Release();
  Render(m_composite.CreateSurface(), nullptr, 0);
}

void CSchematicWnd::RedrawAll(int drawFlag) {
  CSynth* engine = GetEngine();
  if (!engine) return;
  CWindowLock lock(engine);
  CClientDC dc(this);
  if (m_authoring.HasPanImage()) {
    // The picture is shifted into the composite; the content layer keeps its picture.
    const Gdiplus::Rect client = GetClientRect();
    if (client.Width <= 0 || client.Height <= 0) return;
    if (!m_composite.m_graphics && !m_composite.CreateSurface()) return;
    Render(m_composite.m_graphics, &client, 0);
    m_composite.Present(dc.GetGraphics(), &client);
    return;
  }
  m_content.Release();
  m_composite.Release();
  if (m_composite.m_width <= 0 || m_composite.m_height <= 0) return;
  while (!m_composite.Present(dc.GetGraphics(), nullptr)) Render(m_composite.m_graphics, nullptr, drawFlag);
}

void CSchematicWnd::RedrawRect(Gdiplus::Rect rect, int drawFlag, bool redrawContent) {
  if (rect.Width == 0 || rect.Height == 0) return;
  if (rect.Width < 0) rect = {rect.X + rect.Width, rect.Y, -rect.Width, rect.Height};
  if (rect.Height < 0) rect = {rect.X, rect.Y + rect.Height, rect.Width, -rect.Height};
  CWindowLock lock(GetEngine());
  CClientDC dc(this, &rect);
  if (!m_composite.m_graphics) return;
  if (redrawContent && m_content.m_graphics) {
    CClipGuard clip;
    clip.ClipToRect(m_content.m_graphics, Gdiplus::RectF{(float)rect.X, (float)rect.Y, (float)rect.Width,
                                                         (float)rect.Height}, Gdiplus::CombineModeReplace);
    m_editor.DrawItemsInRect(m_content.m_graphics, ToRectF(rect), drawFlag);
  }
  Render(m_composite.m_graphics, &rect, drawFlag);
  m_composite.Present(dc.GetGraphics(), &rect);
}

void CSchematicWnd::RedrawItem(CInst* item) {
  if (!item || IsDragState(m_authoring.GetState()) || m_redrawHold) return;
  const float zoom = m_editor.GetViewScale();
  const CRectF r = item->GetRect(zoom);
  float x = (float)Round(r.x), y = (float)Round(r.y), w = (float)Round(r.w), h = (float)Round(r.h);
  if (item->CanAddInputs() >= 0 || item->CanAddOutputs() >= 0) h = zoom * 4.25f + h;
  const float g = zoom * 0.25f;
  x -= g;
  y -= g;
  h += 2 * g;
  w += 2 * g + zoom * 0.5f;
  const CRectF view = m_editor.RectToView(CRectF{x, y, w, h});
  DrawItemPicture(item, Gdiplus::Rect{Round(view.x), Round(view.y), Round(view.w), Round(view.h)}, nullptr);
}

void CSchematicWnd::RedrawItemRect(CInst* item, int left, int top, int right, int bottom) {
  if (!item || IsDragState(m_authoring.GetState()) || m_redrawHold) return;
  const float zoom = m_editor.GetViewScale();
  const int g = std::max((int)(zoom * 0.125f), 1);
  const Gdiplus::Rect grown{left - g, top - g, right - left + 2 * g, bottom - top + 2 * g};
  const CRectF r = m_editor.RectToView(item->GetRect(zoom));
  const Gdiplus::Rect itemRect{Round(r.x), Round(r.y), Round(r.w), Round(r.h)};
  const Gdiplus::Rect part = Intersect(grown, itemRect);
  if (part.Width <= 0 || part.Height <= 0) return;
  const CRectF clip = ToRectF(part);
  DrawItemPicture(item, part, &clip);
}

void CSchematicWnd::DrawItemPicture(CInst* item, const Gdiplus::Rect& rect, const CRectF* clip) {
  if (rect.Width <= 0 || rect.Height <= 0) return;
  Gdiplus::Bitmap picture(rect.Width, rect.Height, Gdiplus::PixelFormat32bppPARGB);
  if (picture.GetLastStatus() != Gdiplus::Ok) return;
  {
    Gdiplus::Graphics graphics(&picture);
    // The plug-ins show the panel on its background; an item that now draws less
    // must not leave its old pixels around it.
    if (!IsAuthoringMode())
      if (CSynth* engine = GetEngine()) graphics.Clear(engine->GetWindowState().m_backgroundColour);
    graphics.TranslateTransform((float)-rect.X, (float)-rect.Y);
    m_editor.DrawSingleItem(&graphics, item, clip, 0);
  }
  CClientDC dc(this, &rect);
  if (Gdiplus::Graphics* target = dc.GetGraphics())
    target->DrawImage(&picture, Gdiplus::RectF{(float)rect.X, (float)rect.Y, (float)rect.Width, (float)rect.Height},
                      0, 0, (float)rect.Width, (float)rect.Height, Gdiplus::UnitPixel);
  // The composite no longer matches the screen: the next paint rebuilds it.
  m_stale = true;
}

void CSchematicWnd::AttachToHost(qm::x11::Window parent) {
  if (!Attach(parent)) return;
  if (CSynth* engine = GetEngine()) engine->SetEditorOpen(true);
  // The thread's message boxes show over the open editor.
  qm::SetMessageBoxOwner(this, true);
  StopTimer();
  StartTimer();
  m_stale = true;
  RedrawAll(1);
}

void CSchematicWnd::DetachFromHost() {
  // A press in progress ends with the editor: the captured control hears of the end
  // and the engine's captures go, or bare moves would drag it after the next opening.
  if (HasCapture()) ReleaseCapture();  // WM_CAPTURECHANGED ends the captured item's press
  OnCaptureChanged(nullptr);           // also where the grab had ended without us
  if (CSynth* engine = GetEngine()) engine->ReleaseMouseCaptures();
  RebuildBackBuffer();
  m_stale = true;
  qm::SetMessageBoxOwner(this, false);
  Detach();
  if (CSynth* engine = GetEngine()) engine->SetEditorOpen(false);
}
