/*
 * Runs a top-level window as the root of a chain of view components and carries traffic both ways
 * between them. Input triggers lead to ApplySettings, which creates the window if needed and
 * pushes size, frame, title and visibility into it. Window messages come back through WindowProc:
 * mouse events pass SendMouse to the capturing link or to output 0, keys go to the engine, and
 * painting asks output 0 to draw. m_visible follows the window's own show and hide messages, and
 * most of the traffic is dropped while it is false. Pixels belong to the window side, grid squares
 * to the components.
 */
#include "components/gui/windows/CInstViewWindow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "drawing/DrawGuards.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/CWindowState.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "platform/window_messages.h"

namespace {

constexpr int kArrowCursor = 32512;
constexpr int kOutsidePoint = -999;  // where hover components see the pointer leave
constexpr DWORD kViewWindowDrawFlag = 5;

// Converts both ways: by kScale from grid squares to pixels, by 1 / kScale back.
CRectF Scaled(const CRectF& r, float by) { return {r.x * by, r.y * by, r.w * by, r.h * by}; }

}  // namespace

CInstViewWindow::CInstViewWindow(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

// The window goes first, while the component's other members still exist, because its WM_DESTROY
// handler calls back into OnShown and output 1.
CInstViewWindow::~CInstViewWindow() {
  if (m_dialog) m_dialog->Destroy();
  m_dialog.reset();
  m_paintBitmap.reset();
}

CInst* CInstViewWindow::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstViewWindow(typeId, parent, position);
}

void CInstViewWindow::Initialise() {
  CInst::Initialise();
  EnsureWindow();
}

// The object is made once, but a failed window creation is tried again at the next call. The
// result is non-null even after such a failure, so callers must test IsCreated before using the
// window.
CInstViewWindow::CViewWindow* CInstViewWindow::EnsureWindow() {
  if (!m_dialog) {
    m_dialog = std::make_unique<CViewWindow>(this);
    m_controlArea.SetParentWindow(m_dialog.get());
  }
  if (!m_dialog->IsCreated()) {
    // Hidden at 100 by 100 until the settings size it.
    if (!m_dialog->CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 100, 100)) return m_dialog.get();
    m_dialog->EnableCloseMessage();
  }
  return m_dialog.get();
}

void CInstViewWindow::ApplySettings(int) {
  // Negative sizes become 0. Each input is read under a fresh stamp, so the stamp passed in plays
  // no part.
  const int width = std::max(GetInput(1)->R2L_GetInt(NextStamp()), 0);
  const int height = std::max(GetInput(2)->R2L_GetInt(NextStamp()), 0);
  const int style = GetInput(3)->R2L_GetInt(NextStamp());
  const CString title = GetInput(4)->R2L_GetString(NextStamp());
  if (CConnectorOut* out = GetOutput(0)) out->L2R_ViewAreaChanged(NextStamp());

  CViewWindow* window = EnsureWindow();
  if (window && window->IsCreated()) {
    CX11Window::CFrameStyle frame;
    // Style 1 gives sizing alone, 2 and above add the boxes and the task-bar entry. A negative
    // style also counts as sizing without boxes.
    frame.sizable = style != 0;
    frame.minMaxBoxes = frame.taskBarEntry = style >= 2;
    window->SetFrameStyle(frame);
    window->SetTitle(title.GetString());
    // Recorded before the resize, so that a view area request made during WM_SIZE already compares
    // against the new size.
    window->SetAskedSize(width, height);
    window->SetSize(width, height);
  }
  // Visibility comes last, so a window being shown is centred at its new size. An unchanged state
  // is skipped, since ShowWindow(true) would centre the window again and take the focus.
  const bool show = GetInput(0)->R2L_GetBoolean(NextStamp());
  if (window && window->IsCreated() && show != window->IsVisible()) window->ShowWindow(show);
}

// The flag is stored before output 1 fires, so a component that reads the output in response gets
// the new state.
void CInstViewWindow::OnShown(bool shown) {
  const bool was = m_visible;
  m_visible = shown;
  if (was != shown)
    if (CConnectorOut* out = GetOutput(1)) out->L2R_TriggerId(NextStamp());
}

// Input 0 applies the settings even when hidden. Changes at inputs 1 to 4 wait while the window is
// hidden; nothing is lost, as ApplySettings reads every input afresh.
void CInstViewWindow::L2R_TriggerId(int stamp, int in) {
  if (in == 0) {
    ApplySettings(stamp);
  } else if (in >= 1 && in <= 4) {
    if (m_dialog && m_dialog->IsCreated() && m_dialog->IsVisible()) ApplySettings(stamp);
  }
}

// While a link is held here, SendMouse gives it the mouse events in place of output 0. A
// button-up, a popup menu or a detach clears it.
void CInstViewWindow::R2L_AttachView(int, CLink* link, int) { m_captureLink = link; }

void CInstViewWindow::R2L_DetachView(int, int) { m_captureLink = nullptr; }

bool CInstViewWindow::R2L_GetBoolean(int, int out) { return out == 1 && m_visible; }

// The result points at a member that the next call overwrites. A client area of 400 by 240 pixels
// gives 50 by 30 squares; without a window object the area is empty.
CRectF* CInstViewWindow::R2L_GetViewArea(int, int) {
  const Gdiplus::Rect client = m_dialog ? m_dialog->GetViewClientRect() : Gdiplus::Rect{};
  m_viewArea = Scaled(CRectF{(float)client.X, (float)client.Y, (float)client.Width, (float)client.Height}, 1 / kScale);
  return &m_viewArea;
}

// One control area serves all requests, so a new call replaces the rectangle and scale set by the
// one before.
CSchematicControlArea* CInstViewWindow::R2L_GetWndArea(int, const CRectF* area, float scale, int) {
  if (!area) return nullptr;
  m_controlArea.SetRect(Scaled(*area, kScale));
  m_controlArea.SetScale(scale);
  return &m_controlArea;
}

void CInstViewWindow::R2L_Redraw(int, int) {
  if (m_visible && m_engine && m_dialog) m_dialog->Invalidate();
}

void CInstViewWindow::R2L_RedrawArea(int, const CRectF* area, int) {
  if (!area || !m_visible || !m_engine || !m_dialog) return;
  // Position and size are rounded separately. A width of 0.05 squares is 0.4 pixels, rounds to 0
  // and causes no repaint.
  const int x = (int)std::lround(area->x * kScale), y = (int)std::lround(area->y * kScale);
  const int w = (int)std::lround(area->w * kScale), h = (int)std::lround(area->h * kScale);
  if (w <= 0 || h <= 0) return;
  const Gdiplus::Rect rect{x, y, w, h};
  m_dialog->Invalidate(&rect);
}

void CInstViewWindow::SendMouse(int kind, int x, int y, float notches) {
  if (!m_engine || !m_visible) return;
  // Components get grid coordinates: pixel 100 becomes 12.5.
  CGuiMouseEvent event(kind, (float)x / kScale, (float)y / kScale, kScale);
  if (kind == CGuiMouseEvent::WheelUp || kind == CGuiMouseEvent::WheelDown) event.wheelDelta = notches;
  const int stamp = NextStamp();
  // Window-area requests from the controls below now answer for this window.
  m_engine->GetWindowState().m_mouseTargetGui = this;
  if (m_captureLink)
    m_captureLink->L2R_Mouse(stamp, event);
  else if (CConnectorOut* out = GetOutput(0))
    out->L2R_Mouse(stamp, event);
}

// ---- the window ----

CInstViewWindow::CViewWindow::~CViewWindow() { Destroy(); }

// With a width of 0 asked for, a client of 1 by 50 is reported as 0 by 50. The asked sizes start
// at -1, so nothing is corrected before the first settings.
Gdiplus::Rect CInstViewWindow::CViewWindow::GetViewClientRect() const {
  Gdiplus::Rect client = GetClientRect();
  // The window system makes no window of width or height 0: such a size was asked
  // for when the window is 1 pixel wide.
  if (m_askedWidth == 0 && client.Width == 1) client.Width = 0;
  if (m_askedHeight == 0 && client.Height == 1) client.Height = 0;
  return client;
}

void CInstViewWindow::CViewWindow::ShowWindow(bool show) {
  if (show) {
    // Runs at every show, so a position the user dragged the window to does not survive hiding.
    CenterOnWorkArea();
    Show(true);
    SetFocus();
  } else {
    Show(false);
  }
}

int CInstViewWindow::CViewWindow::ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) {
  // The menu may take the button-up that would normally end the capture, so link and capture are
  // dropped before it opens.
  m_owner->m_captureLink = nullptr;
  ReleaseCapture();
  const Gdiplus::Point screen = ClientToScreen(client);
  return TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.X, screen.Y, this);
}

void CInstViewWindow::CViewWindow::OnMouseLeave() {
  m_tracking = false;
  const Gdiplus::Point at = GetCursorPos();
  // The components first see the last real position, then a point far outside, which ends their
  // hover.
  m_owner->SendMouse(CGuiMouseEvent::Move, at.X, at.Y);
  m_owner->SendMouse(CGuiMouseEvent::Move, kOutsidePoint, kOutsidePoint);
}

void CInstViewWindow::CViewWindow::EndCapture() {
  ReleaseCapture();
  // A release outside the window ends the hover the grab kept alive.
  const Gdiplus::Point at = GetCursorPos();
  const Gdiplus::Rect client = GetClientRect();
  // The right and bottom edges are exclusive: in a client 100 wide, x 99 is inside and 100 is
  // outside.
  const bool inside = at.X >= 0 && at.Y >= 0 && at.X < client.Width && at.Y < client.Height;
  if (m_tracking && !inside) OnMouseLeave();
}

void CInstViewWindow::CViewWindow::OnMouseMove(int x, int y) {
  CInstViewWindow& owner = *m_owner;
  if (!owner.m_captureLink) {
    owner.SendMouse(CGuiMouseEvent::Move, x, y);
    // SendMouse makes this test itself; the cursor query below needs its own. During a capture the
    // cursor is left as it was.
    if (owner.m_engine && owner.m_visible) {
      CMousePositionInfo* info = nullptr;
      if (CConnectorOut* out = owner.GetOutput(0))
        info = out->L2R_GetMousePositionInfo(owner.NextStamp(), CPointF{(float)x / kScale, (float)y / kScale});
      SetCursor(info ? CursorResourceFromCode(info->m_cursor) : kArrowCursor);
    }
  } else {
    owner.SendMouse(CGuiMouseEvent::CapturedMove, x, y);
  }
  // Leave tracking is requested once per stay; OnMouseLeave clears the flag so that the next entry
  // requests it again.
  if (!m_tracking) {
    TrackMouseLeave();
    m_tracking = true;
  }
}

LRESULT CInstViewWindow::CViewWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  CInstViewWindow& owner = *m_owner;
  const int x = PointParamX(lParam), y = PointParamY(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      // Captured before the event goes out: a component may open a popup menu in response, and
      // ShowPopupMenu must find the capture already set to release it.
      SetCapture();
      owner.SendMouse(CGuiMouseEvent::LeftDown, x, y);
      return 0;
    case WM_LBUTTONDBLCLK:
      SetCapture();
      // The double-click message stands in for the second button-down, so the press is sent as
      // well.
      owner.SendMouse(CGuiMouseEvent::LeftDown, x, y);
      owner.SendMouse(CGuiMouseEvent::LeftDoubleClick, x, y);
      return 0;
    case WM_LBUTTONUP:
      // The link picks both the event kind and the receiver, so it is cleared only after sending.
      // EndCapture follows, so its hover-ending moves go to output 0.
      owner.SendMouse(owner.m_captureLink ? CGuiMouseEvent::CaptureEnd : CGuiMouseEvent::LeftUp, x, y);
      owner.m_captureLink = nullptr;
      EndCapture();
      return 0;
    case WM_RBUTTONDOWN:
      SetCapture();
      owner.SendMouse(CGuiMouseEvent::RightDown, x, y);
      return 0;
    case WM_RBUTTONDBLCLK:
      SetCapture();
      owner.SendMouse(CGuiMouseEvent::RightDown, x, y);
      owner.SendMouse(CGuiMouseEvent::RightDoubleClick, x, y);
      return 0;
    case WM_RBUTTONUP:
      owner.SendMouse(CGuiMouseEvent::RightUp, x, y);
      owner.m_captureLink = nullptr;
      EndCapture();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(x, y);
      return 0;
    case WM_MOUSELEAVE:
      if (HasCapture()) {
        // The window system reports leaving during a pointer grab; the held pointer
        // still belongs here, and the leave counts once the button is released.
        TrackMouseLeave();
        return 0;
      }
      OnMouseLeave();
      return 0;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages.
      const Gdiplus::Point at = ScreenToClient({x, y});
      // The high word is signed: 0xFF88 is -120, which gives -1 notch.
      const float notches = (float)(short)((wParam >> 16) & 0xFFFF) / (float)WHEEL_DELTA;
      // The kind tells whether a link holds the mouse; the direction is in the sign of notches.
      owner.SendMouse(owner.m_captureLink ? CGuiMouseEvent::WheelDown : CGuiMouseEvent::WheelUp, at.X, at.Y, notches);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if ((int)wParam == VK_ESCAPE) ShowWindow(false);
      if (owner.m_visible && owner.m_engine)
        owner.m_engine->KeyDown((int)wParam, (int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (owner.m_visible && owner.m_engine)
        owner.m_engine->KeyUp((int)wParam, (int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // The close box hides: the window lives as long as its component.
      ShowWindow(false);
      return 0;
    case WM_SHOWWINDOW:
      owner.OnShown(wParam != 0);
      return 0;
    case WM_SIZE:
      if (owner.m_visible && owner.m_engine) Invalidate();
      // Sent even while hidden, unlike the repaint, so the components can follow the size before
      // the window appears.
      if (CConnectorOut* out = owner.GetOutput(0)) out->L2R_ViewAreaChanged(owner.NextStamp());
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_DESTROY:
      // Covers a window destroyed while still marked as shown, so output 1 reports the change.
      if (owner.m_visible) owner.OnShown(false);
      return 0;
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}

void CInstViewWindow::CViewWindow::OnPaint() {
  CInstViewWindow& owner = *m_owner;
  CPaintDC dc(this);
  const Gdiplus::Rect paint = dc.GetPaintRect();
  const Gdiplus::Rect client = GetClientRect();
  // The old bitmap is freed before a new one is allocated, so two full-size bitmaps never exist
  // together here.
  owner.m_paintBitmap.reset();
  if (!dc.GetGraphics() || paint.Width <= 0 || paint.Height <= 0) return;
  auto bitmap =
      std::make_unique<Gdiplus::Bitmap>(client.Width + 1, client.Height + 1, Gdiplus::PixelFormat32bppPARGB);
  if (bitmap->GetLastStatus() != Gdiplus::Ok) return;
  const Gdiplus::RectF update{(float)paint.X, (float)paint.Y, (float)paint.Width, (float)paint.Height};
  {
    // Drawing goes to an off-screen bitmap, so half-drawn content never shows. The block ends this
    // graphics object before the bitmap is used as a source.
    Gdiplus::Graphics graphics(bitmap.get());
    Gdiplus::SolidBrush white(0xFFFFFFFFu);
    graphics.FillRectangle(&white, update);
    CRenderHintGuard hints;
    hints.SetSmooth(&graphics, false);
    CClipGuard clip;
    clip.ClipToRect(&graphics, update, Gdiplus::CombineModeReplace);
    if (CConnectorOut* out = owner.GetOutput(0)) {
      // This area stays in pixels, while kScale tells the components how to scale their grid
      // coordinates.
      const CRectF area{update.X, update.Y, update.Width, update.Height};
      out->L2R_Draw(owner.NextStamp(), graphics.Native(), CPointF{0, 0}, kScale, &area, kViewWindowDrawFlag);
    }
    clip.Restore();
    hints.Restore();
  }
  Gdiplus::Graphics* target = dc.GetGraphics();
  // Copies the pixels without blending, replacing what the window showed. Only the update
  // rectangle is transferred, as the rest of the bitmap was not drawn.
  target->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  target->DrawImage(bitmap.get(), update, update.X, update.Y, update.Width, update.Height, Gdiplus::UnitPixel);
  owner.m_paintBitmap = std::move(bitmap);
}
