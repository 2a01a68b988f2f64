/*
 * Moves a tip through waiting, showing and hidden, driven by the owner's mouse messages and the
 * window's own timers. ShowFor stores the text and the hot rectangle before Activate, because Arm
 * tests the pointer against that rectangle. Arm notes the resting point and starts the delay; when
 * it runs out, OnTimer measures the lines, tells the owner, places the window beside that point
 * and starts the display timer. One timer runs at a time, so m_timer is also the state that Arm
 * and IsShowing read.
 */
#include "window/CToolTip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

namespace {

enum : int {
  kTitleFont = 34, kTextFont = 35,  // GUI fonts
  kBackgroundEntry = 628, kBorderEntry = 629, kTextEntry = 630, kTitleEntry = 631  // user-interface theme
};
constexpr float kFontPixels = 11;
constexpr float kLineGap = 6;
constexpr float kTop = 5, kLeft = 7;
// 14 is the 7 pixels of kLeft on both sides, and 10 the 5 of kTop above and below.
constexpr int kPadX = 14, kPadY = 10;

// The right and bottom edges lie outside: with X 10 and Width 5, x from 10 to 14 is in and 15 is
// not.
bool Contains(const Gdiplus::Rect& r, int x, int y) {
  return x >= r.X && y >= r.Y && x < r.X + r.Width && y < r.Y + r.Height;
}

}  // namespace

CToolTip::~CToolTip() { Destroy(); }

void CToolTip::CreateForOwner() {
  if (m_owner) Create(m_owner);
}

bool CToolTip::Create(CX11Window* owner) {
  if (!owner) return false;
  m_owner = owner;
  if (IsCreated()) return true;
  // The size of 1 by 1 is a placeholder; OnTimer gives the window its measured size before showing
  // it.
  if (!CreateEx(EX11WindowKind::Popup, 0, 0, 0, 1, 1)) return false;
  SetOwnerWindow(owner->GetWindowId());
  return true;
}

void CToolTip::ShowFor(const CString& text, const Gdiplus::Rect& hot) {
  if (!m_owner) return;
  if (!IsCreated()) {
    Create(m_owner);
    Show(false);
  }
  SetText(text);
  m_hot = hot;
  Activate();
}

void CToolTip::SetText(const CString& text) {
  m_lines.clear();
  const std::string& all = text.GetString();
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    // The empty piece in "a\n\nb" is dropped, which leaves two lines, so "a" counts as a title.
    if (end > start) m_lines.emplace_back(all.substr(start, end - start).c_str());
    start = end + 1;
  }
  if (m_active) Invalidate();
}

void CToolTip::Activate() {
  // While the tip is active, a further ShowFor changes the text and the rectangle only; the next
  // mouse move does the arming.
  if (m_active) return;
  m_active = true;
  Arm();
}

void CToolTip::Stop() {
  StopTimer();
  Show(false);
  m_active = false;
}

void CToolTip::Hide() {
  if (m_active) Stop();
}

void CToolTip::StartTimer(UINT_PTR id, UINT ms) {
  // Setting a timer whose id is already running replaces it, which restarts the delay; one with
  // another id has to be killed, or both would fire.
  if (m_timer && m_timer != id) KillTimer(GetSafeHwnd(), m_timer);
  m_timer = id;
  if (GetSafeHwnd()) SetTimer(GetSafeHwnd(), id, ms, nullptr);
}

void CToolTip::StopTimer() {
  if (m_timer && GetSafeHwnd()) KillTimer(GetSafeHwnd(), m_timer);
  m_timer = kNoTimer;
}

void CToolTip::RelayEvent(UINT message, WPARAM, LPARAM) {
  if (!IsCreated() && m_owner) {
    Create(m_owner);
    Show(false);
  }
  switch (message) {
    case WM_MOUSEMOVE:
      Arm();
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
      if (m_active) Stop();
      break;
    default:
      break;
  }
}

void CToolTip::Arm() {
  POINT pointer{0, 0};
  if (!m_owner || !::GetCursorPos(&pointer)) return;
  const Gdiplus::Point screen{(int)pointer.x, (int)pointer.y};
  // While the tip shows, m_arming must stay put, as the check at the end compares the pointer with
  // it; a move reported at the same spot leaves the tip up.
  if (m_active && m_hot.Width > 0 && m_hot.Height > 0 && m_timer != kShowingTimer) {
    const Gdiplus::Point client = m_owner->ScreenToClient(screen);
    if (Contains(m_hot, client.X, client.Y)) {
      m_arming = screen;
      StartTimer(kShowTimer, kShowDelayMs);
    }
  }
  if ((screen.X != m_arming.X || screen.Y != m_arming.Y) && m_timer == kShowingTimer && m_active) Stop();
}

Gdiplus::Rect CToolTip::Measure() {
  Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
  Gdiplus::Graphics graphics(&scratch);
  std::unique_ptr<Gdiplus::Font> title(GetGuiFont(kTitleFont, kFontPixels));
  std::unique_ptr<Gdiplus::Font> text(GetGuiFont(kTextFont, kFontPixels));
  const bool titled = m_lines.size() >= 2;
  float width = 0, height = 0;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const bool isTitle = titled && i == 0;
    // After a title 120 pixels wide the body wraps at 200, after one of 260 it wraps at 260; a
    // lone line gets 1000.
    const float layout = isTitle ? 1000.0f : std::max(titled ? 200.0f : 1000.0f, width);
    const Gdiplus::RectF box = MeasureText(&graphics, m_lines[i], isTitle ? title.get() : text.get(), layout);
    width = std::max(width, box.Width);
    height += box.Height + (i ? kLineGap : 0);
  }
  return {0, 0, (int)std::ceil(width) + kPadX, (int)std::ceil(height) + kPadY};
}

void CToolTip::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    // Timers repeat until they are killed, and the delay is meant to fire once.
    StopTimer();
    // Another window over the owner (a menu, an edit box, another program) keeps the
    // tip back; it stays armed for the next move.
    if (!m_active || !m_owner || !m_owner->IsUnderPointer()) return;
    const Gdiplus::Rect size = Measure();
    // On a screen 1920 wide, a tip of 200 armed at x 1800 goes to 1720 instead of 1808, which
    // keeps its right edge on the screen.
    const int x = std::min(CX11Window::GetScreenRect().Width - size.Width, m_arming.X + kOffsetX);
    const int y = m_arming.Y + kOffsetY;
    CToolTipNotify record{GetSafeHwnd(), 0, 0};
    // The call returns after the owner has handled the message, so the record can live on the
    // stack, and m_active has to be read again afterwards.
    if (m_owner->GetSafeHwnd()) SendMessage(m_owner->GetSafeHwnd(), WM_NOTIFY, kNotifyShowing, (LPARAM)&record);
    if (!m_active) return;  // the owner hid it meanwhile
    MoveWindow(x, y, size.Width, size.Height);
    RaiseWindow();
    Show(true);
    Invalidate();
    UpdateWindow();
    StartTimer(kShowingTimer, kShowingMs);
  } else if (id == kShowingTimer) {
    if (!m_active) return;
    Stop();
    // Until the owner asks again, the tip does not arm.
    m_hot = {};
  }
}

void CToolTip::Paint() {
  CPaintDC dc(this);
  Gdiplus::Graphics* graphics = dc.GetGraphics();
  if (!graphics || m_lines.empty()) return;
  const Gdiplus::Rect client = GetClientRect();
  CRenderHintGuard hints;
  hints.SetSmooth(graphics, true);
  Gdiplus::SolidBrush background(GetUiStyle(kBackgroundEntry).m_colour);
  graphics->FillRectangle(&background, Gdiplus::RectF{0, 0, (float)client.Width, (float)client.Height});
  Gdiplus::Pen border(GetUiStyle(kBorderEntry).m_colour, 1.0f);
  // A one-pixel outline covers its right and bottom coordinates too: for a width of 100 the last
  // column is 99, hence the minus 1.
  graphics->DrawRectangle(&border, Gdiplus::RectF{0, 0, (float)client.Width - 1, (float)client.Height - 1});
  std::unique_ptr<Gdiplus::Font> title(GetGuiFont(kTitleFont, kFontPixels));
  std::unique_ptr<Gdiplus::Font> text(GetGuiFont(kTextFont, kFontPixels));
  const bool titled = m_lines.size() >= 2;
  const float layoutWidth = (float)client.Width - kPadX;
  float y = kTop;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const bool isTitle = titled && i == 0;
    const Gdiplus::Font* font = isTitle ? title.get() : text.get();
    const DWORD colour = GetUiStyle(isTitle ? kTitleEntry : kTextEntry).m_colour;
    DrawTextInRect(graphics, Gdiplus::RectF{kLeft, y, layoutWidth, (float)client.Height - 2}, m_lines[i], font, colour,
                   0, 0, true);
    y += MeasureText(graphics, m_lines[i], font, layoutWidth).Height + kLineGap;
  }
  hints.Restore();
}

LRESULT CToolTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnTimer((UINT_PTR)wParam);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DESTROY:
      StopTimer();
      m_active = false;
      return 0;
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}
