/*
 * Paints and runs the base panel windows. Callers widen the dirty rectangles and ask for a redraw;
 * Render then draws the background buffer, copies the changed part into the foreground buffer,
 * draws the foreground over it and presents the result inside the margins. RedrawNow presents only
 * what changed, a paint message presents everything. The buffers take their size from the inner
 * rectangle when the window is created or resized. A popup disables its owner while open, and its
 * closing ends the object too.
 */
#include "window/CGraphicsControlWnd.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"

namespace {

constexpr float kOutside = -999.0f;  // where hover handlers see the pointer leave
// Indices into the arrays of GetMargins and GetMarginColors; an override has to fill its array in
// this order.
enum : int { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

bool IsEmpty(const Gdiplus::Rect& r) { return r.Width <= 0 || r.Height <= 0; }

// An empty rectangle does not count in a union.
Gdiplus::Rect Unite(const Gdiplus::Rect& a, const Gdiplus::Rect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  // The result is the bounding box, gaps included: {0,0,10,10} with {20,5,10,10} gives right 30
  // and bottom 15, so {0,0,30,15}.
  const int left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  const int right = std::max(a.X + a.Width, b.X + b.Width), bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  return {left, top, right - left, bottom - top};
}

void Fill(Gdiplus::Graphics* graphics, Gdiplus::ARGB colour, const Gdiplus::Rect& rect) {
  if (!graphics) return;
  Gdiplus::SolidBrush brush(colour);
  graphics->FillRectangle(&brush, Gdiplus::RectF{(float)rect.X, (float)rect.Y, (float)rect.Width, (float)rect.Height});
}

}  // namespace

// ---- padded window ----

CPaddedWnd::~CPaddedWnd() { Destroy(); }

bool CPaddedWnd::CreateChild(CX11Window* parent, bool visible, int controlId) {
  if (!parent || !CreateEx(EX11WindowKind::Child, parent->GetWindowId(), 0, 0, 1, 1)) return false;
  m_ownerWnd = parent;
  m_controlId = controlId;
  if (visible) Show(true);
  return true;
}

bool CPaddedWnd::ShowPopup(CX11Window* owner, const Gdiplus::Rect& screen) {
  const Gdiplus::Rect whole = CX11Window::GetScreenRect();
  // Moved back onto the screen at the right and bottom; a rectangle off the left or
  // top edge stays where it was asked for.
  const int left = std::min(screen.X, whole.Width - screen.Width);
  // On a screen 1080 high, a popup 200 high asked for at 1000 opens at min(1000, 880) = 880.
  const int top = std::min(screen.Y, whole.Height - screen.Height);
  if (!CreateEx(EX11WindowKind::Popup, 0, left, top, screen.Width, screen.Height)) return false;
  if (owner) SetOwnerWindow(owner->GetWindowId());
  Show(true);
  RaiseWindow();
  m_ownerWnd = owner;
  if (owner) owner->EnableWindow(false);
  // Set only once the window is open: until then WindowProc ignores closing keys and a lost focus,
  // so nothing on the way here deletes the object. After a failed CreateEx the flag is still false
  // and the caller keeps the object.
  m_popup = true;
  SetFocus();
  return true;
}

std::array<Gdiplus::ARGB, 4> CPaddedWnd::GetMarginColors() {
  return {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
}

std::array<int, 4> CPaddedWnd::GetMargins() { return {0, 0, 0, 0}; }

void CPaddedWnd::DrawLeftMargin(Gdiplus::Graphics* g, const Gdiplus::Rect& r) { Fill(g, GetMarginColors()[kLeft], r); }
void CPaddedWnd::DrawRightMargin(Gdiplus::Graphics* g, const Gdiplus::Rect& r) { Fill(g, GetMarginColors()[kRight], r); }
void CPaddedWnd::DrawTopMargin(Gdiplus::Graphics* g, const Gdiplus::Rect& r) { Fill(g, GetMarginColors()[kTop], r); }
void CPaddedWnd::DrawBottomMargin(Gdiplus::Graphics* g, const Gdiplus::Rect& r) {
  Fill(g, GetMarginColors()[kBottom], r);
}

Gdiplus::Rect CPaddedWnd::GetInnerRect() {
  const Gdiplus::Rect all = GetClientRect();
  const std::array<int, 4> m = GetMargins();
  // A client area of 200 by 100 with margins of 1 gives {1, 1, 198, 98}. The lower bound of 0
  // keeps a window smaller than its margins from yielding a negative size.
  return {m[kLeft], m[kTop], std::max(all.Width - m[kLeft] - m[kRight], 0),
          std::max(all.Height - m[kTop] - m[kBottom], 0)};
}

void CPaddedWnd::PaintMargins() {
  const std::array<int, 4> m = GetMargins();
  if (m[kLeft] <= 0 && m[kRight] <= 0 && m[kTop] <= 0 && m[kBottom] <= 0) return;
  const Gdiplus::Rect all = GetClientRect();
  const int w = all.Width, h = all.Height;
  CClientDC dc(this);
  Gdiplus::Graphics* g = dc.GetGraphics();
  if (!g) return;
  // Left and right take the full height with the corners, top and bottom only the stretch between
  // them, so no corner is drawn twice.
  if (m[kLeft] > 0) DrawLeftMargin(g, {0, 0, m[kLeft], h});
  if (m[kRight] > 0) DrawRightMargin(g, {w - m[kRight], 0, m[kRight], h});
  if (m[kTop] > 0) DrawTopMargin(g, {m[kLeft], 0, w - m[kLeft] - m[kRight], m[kTop]});
  if (m[kBottom] > 0) DrawBottomMargin(g, {m[kLeft], h - m[kBottom], w - m[kLeft] - m[kRight], m[kBottom]});
}

void CPaddedWnd::ClosePopup() {
  Destroy();
  // Callers must return at once without touching a member, as WindowProc does.
  delete this;
}

LRESULT CPaddedWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (m_popup && (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        ClosePopup();
        return 0;
      }
      break;
    case WM_KILLFOCUS:
      if (m_popup) {
        ClosePopup();
        return 0;
      }
      break;
    case WM_DESTROY:
      // Undoes what ShowPopup did to the owner. A child also has an owner, its parent, but never
      // disabled it, hence the test of m_popup.
      if (m_popup && m_ownerWnd) {
        m_ownerWnd->EnableWindow(true);
        m_ownerWnd->SetFocus();
      }
      return 0;
    default:
      break;
  }
  return CX11Window::WindowProc(message, wParam, lParam);
}

// ---- graphics control window ----

CGraphicsControlWnd::CGraphicsControlWnd() = default;

// Destroyed here and not left to the base destructor: by then the tip and the drop target are gone
// and WM_DESTROY could no longer reach this class's WindowProc.
CGraphicsControlWnd::~CGraphicsControlWnd() { Destroy(); }

void CGraphicsControlWnd::DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect&) {
  if (graphics) graphics->Clear(0xFFFFFFFFu);
}

void CGraphicsControlWnd::AddBackgroundDirty(const Gdiplus::Rect& rect) { m_backDirty = Unite(m_backDirty, rect); }
void CGraphicsControlWnd::AddForegroundDirty(const Gdiplus::Rect& rect) { m_foreDirty = Unite(m_foreDirty, rect); }

bool CGraphicsControlWnd::Render(Gdiplus::Graphics* target, bool partial) {
  Gdiplus::Rect r = m_backDirty;
  if (!m_back.m_graphics) {
    // A new surface has no picture yet, so all of it counts as dirty. On failure the dirty
    // rectangle is still uncleared and waits for the next attempt.
    if (!m_back.CreateSurface()) return false;
    r = {0, 0, m_back.m_width, m_back.m_height};
  }
  // Cleared before drawing, so a rectangle added from within DrawBackground is kept for the next
  // render.
  m_backDirty = {};
  if (!IsEmpty(r)) DrawBackground(m_back.m_graphics, r);
  if (m_layered) {
    // The foreground layer holds a copy of the background, so wherever the background was redrawn
    // the foreground must be composed again.
    if (!IsEmpty(r)) m_foreDirty = Unite(m_foreDirty, r);
    Gdiplus::Rect f = m_foreDirty;
    if (!m_fore.m_graphics) {
      if (!m_fore.CreateSurface()) return false;
      f = {0, 0, m_fore.m_width, m_fore.m_height};
    }
    m_foreDirty = {};
    if (!IsEmpty(f)) {
      // Background first, then the foreground over it; the other way round the copy would cover
      // what was drawn.
      m_back.Present(m_fore.m_graphics, &f);
      DrawForeground(m_fore.m_graphics, f);
    }
    // Without a target the layers are updated and the dirty rectangles used up, so a later partial
    // render does not present this area; a whole one does.
    if (!target) return true;
    if (!partial)
      m_fore.Present(target, nullptr);
    else if (!IsEmpty(f))
      m_fore.Present(target, &f);
    return true;
  }
  // Unlayered, the background buffer alone is shown: DrawForeground is not called and m_foreDirty
  // stays as it is.
  if (!target) return true;
  if (!partial)
    m_back.Present(target, nullptr);
  else if (!IsEmpty(r))
    m_back.Present(target, &r);
  return true;
}

void CGraphicsControlWnd::RedrawNow() {
  // While hidden, the dirty rectangles are left to grow until a render can use them.
  if (!IsVisible()) return;
  CClientDC dc(this);
  RenderInside(dc.GetGraphics(), true);
}

void CGraphicsControlWnd::RenderInside(Gdiplus::Graphics* target, bool partial) {
  if (!target) {
    Render(nullptr, partial);
    return;
  }
  const Gdiplus::Rect inner = GetInnerRect();
  target->TranslateTransform((float)inner.X, (float)inner.Y);
  Render(target, partial);
  // This clears the whole transform, so a target must not arrive with one its caller still needs.
  target->ResetTransform();
}

void CGraphicsControlWnd::RebuildAndRedraw() {
  m_back.Release();
  m_fore.Release();
  RedrawNow();
}

void CGraphicsControlWnd::UpdateLayout(bool force) {
  bool changed = RecalcLayout();
  // The second pass runs only if the first changed something; its own answer is not needed, as the
  // redraw is already due.
  if (changed && NeedsSecondLayout()) RecalcLayout();
  if (force || changed) RebuildAndRedraw();
}

Gdiplus::PointF CGraphicsControlWnd::ClientPoint(int x, int y) {
  const Gdiplus::Rect inner = GetInnerRect();
  // With margins of 1, window point (11, 21) becomes (10, 20); a point on the left or top margin
  // comes out negative.
  return {(float)(x - inner.X), (float)(y - inner.Y)};
}

bool CGraphicsControlWnd::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  m_toolTip.RelayEvent(message, wParam, lParam);
  return CPaddedWnd::PreTranslateMessage(message, wParam, lParam);
}

LRESULT CGraphicsControlWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      RegisterDropTarget(&m_dropTarget);
      m_toolTip.Create(this);
      // A window made at its final size (a popup) hears of no size change: its buffers
      // take the size now, else it would show nothing.
      const Gdiplus::Rect inner = GetInnerRect();
      if (inner.Width > 0 && inner.Height > 0) {
        m_back.SetSize(inner.Width, inner.Height);
        m_fore.SetSize(inner.Width, inner.Height);
      }
      return 0;
    }
    case WM_DESTROY:
      // Tip and drop target are let go before the base class hands the focus back to a popup's
      // owner.
      m_toolTip.Destroy();
      RevokeDropTarget();
      return CPaddedWnd::WindowProc(message, wParam, lParam);
    case WM_SIZE: {
      const Gdiplus::Rect inner = GetInnerRect();
      m_back.SetSize(inner.Width, inner.Height);
      m_fore.SetSize(inner.Width, inner.Height);
      // Runs after the buffers have the new size. Unlike UpdateLayout, nothing is drawn here.
      RecalcLayout();
      return 0;
    }
    case WM_SHOWWINDOW:
      if (wParam) UpdateLayout(false);
      return 0;
    case WM_PAINT: {
      CPaintDC dc(this);
      // Presented whole, since the uncovered part of a window need not lie in a dirty rectangle.
      if (dc.GetGraphics()) RenderInside(dc.GetGraphics(), false);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const Gdiplus::PointF p = ClientPoint(PointParamX(lParam), PointParamY(lParam));
      // During a capture the hover handler is not called and no leave message is asked for.
      if (IsCapturing()) {
        OnCapturedMove(p, (UINT)wParam);
      } else {
        TrackMouseLeave();
        OnHoverMove(p, (UINT)wParam);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      OnHoverMove(Gdiplus::PointF{kOutside, kOutside}, 0);
      return 0;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other pointer messages.
      const Gdiplus::Point client = ScreenToClient({PointParamX(lParam), PointParamY(lParam)});
      // The turn is the signed high word: 0xFF88 is 65416 unsigned, and the cast to short makes it
      // -120.
      OnWheel(ClientPoint(client.X, client.Y), (int)(short)((wParam >> 16) & 0xFFFF), (UINT)(wParam & 0xFFFF));
      // One callback for a burst of turns.
      FlushPendingWheel();
      return 1;
    }
    default:
      return CPaddedWnd::WindowProc(message, wParam, lParam);
  }
}
