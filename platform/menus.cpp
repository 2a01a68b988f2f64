// Popup menus: the item model and the modal tracking through windows of our own.
#include "platform/menus.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CX11Window.h"
#include "platform/detail/CWidgetFont.h"
#include "platform/keyboard.h"
#include "platform/modal_loop.h"
#include "platform/window_messages.h"

struct HMENU__ {
  struct Item {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    HMENU sub = nullptr;
  };
  std::vector<Item> items;
};

namespace {

constexpr int kRowHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kBorder = 2;
constexpr int kCheckSpace = 22;
constexpr int kArrowSpace = 22;
constexpr int kAccelGap = 20;
constexpr float kFontHeight = 15;
constexpr Gdiplus::ARGB kMenuBack = 0xFFF0F0F0, kMenuFrame = 0xFF979797, kMenuText = 0xFF000000,
                        kGrayText = 0xFF6D6D6D, kHighlightBack = 0xFF3399FF, kHighlightText = 0xFFFFFFFF;
constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_HOME = 0x24, VK_END = 0x23,
              VK_PRIOR = 0x21, VK_NEXT = 0x22;
// A menu taller than the screen scrolls: a band with an arrow at each end scrolls
// while the pointer rests on it, the wheel by three rows a notch.
constexpr int kScrollBand = 16;
constexpr UINT_PTR kScrollTimer = 1;
constexpr UINT kScrollMs = 50;
constexpr int kWheelRows = 3;
constexpr Gdiplus::ARGB kArrowInk = 0xFF000000, kArrowOff = 0xFFB0B0B0;

std::atomic<int> g_menuWindowsShown{0};

}  // namespace

namespace qm::detail {
// The tracked menu's innermost level as tests on other threads read it.
std::mutex g_viewMutex;
qm::TrackedMenuView g_view;
bool g_viewTracked = false;

void PublishTrackedMenu(qm::TrackedMenuView view) {
  std::lock_guard<std::mutex> lock(g_viewMutex);
  g_view = std::move(view);
  g_viewTracked = true;
}
void EndTrackedMenu() {
  std::lock_guard<std::mutex> lock(g_viewMutex);
  g_view = {};
  g_viewTracked = false;
}
}  // namespace qm::detail

namespace {

HMENU__::Item* FindItem(HMENU menu, UINT item, UINT flags) {
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (auto& entry : menu->items) {
    if (!(entry.flags & (MF_POPUP | MF_SEPARATOR)) && entry.id == item) return &entry;
    if (entry.flags & MF_POPUP)
      if (HMENU__::Item* inner = FindItem(entry.sub, item, flags)) return inner;
  }
  return nullptr;
}

// The label without its mnemonic marks, and the mnemonic (upper case; 0 for none).
std::string LabelOf(const std::string& text, int* mnemonic) {
  std::string out;
  if (mnemonic) *mnemonic = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && mnemonic && !*mnemonic) *mnemonic = std::toupper((unsigned char)text[i]);
    }
    out += text[i];
  }
  return out;
}

bool IsSelectable(const HMENU__::Item& item) { return !(item.flags & MF_SEPARATOR); }
bool IsChoosable(const HMENU__::Item& item) {
  return !(item.flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED));
}

class CMenuTracker;

// One open level of a tracked menu: an override-redirect window at a screen rectangle.
class CMenuWnd : public CX11Window {
 public:
  CMenuWnd(CMenuTracker* tracker, HMENU menu) : m_tracker(tracker), m_menu(menu), m_font("Arial", kFontHeight, 0) {
    Layout();
  }
  ~CMenuWnd() override { Destroy(); }

  // Places the window with its corner at the point, kept on the screen; `flipX` is
  // the left edge to open towards when there is no room on the right.
  bool Open(int x, int y, int flipX) {
    const Gdiplus::Rect screen = CX11Window::GetScreenRect();
    const int screenW = screen.Width, screenH = screen.Height;
    if (x + m_width > screenW) x = std::max(0, flipX - m_width);
    // Taller than the screen: the screen's height, scrolled between two bands.
    m_scrolls = screenH > 0 && m_height > screenH;
    if (m_scrolls) m_height = screenH;
    if (y + m_height > screenH) y = std::max(0, screenH - m_height);
    m_x = x;
    m_y = y;
    if (!CreateEx(EX11WindowKind::Popup, 0, x, y, m_width, m_height)) return false;
    Show(true);
    Invalidate();
    UpdateWindow();
    return true;
  }
  HMENU Menu() const { return m_menu; }
  int Highlight() const { return m_highlight; }
  // The highlight moves to the item, scrolled into view when `show` is set.
  void SetHighlight(int index, bool show = false) {
    const bool scrolled = show && index >= 0 && ScrollTo(index);
    if (index == m_highlight && !scrolled) return;
    m_highlight = index;
    Invalidate();
    UpdateWindow();
    Publish();
  }
  bool Contains(int sx, int sy) const {
    return sx >= m_x && sx < m_x + m_width && sy >= m_y && sy < m_y + m_height;
  }
  // The item under a screen point; -1 for none (a scroll band is no item).
  int ItemAt(int sx, int sy) const {
    if (BandAt(sy) != 0) return -1;
    for (size_t i = 0; i < m_rects.size(); ++i) {
      const Gdiplus::Rect r = ItemRect((int)i);
      if (sx >= r.X && sx < r.X + r.Width && sy >= r.Y && sy < r.Y + r.Height) return (int)i;
    }
    return -1;
  }
  // The screen rectangle of an item where it stands now (scrolled).
  Gdiplus::Rect ItemRect(int index) const {
    const Gdiplus::Rect& r = m_rects[(size_t)index];
    return {m_x + r.X, m_y + r.Y + Shift(), r.Width, r.Height};
  }
  // The part of the item that shows on the screen; empty when it is scrolled away.
  Gdiplus::Rect ShownRect(int index) const {
    const Gdiplus::Rect r = ItemRect(index);
    const int top = std::max(r.Y, m_y + ViewTop()), bottom = std::min(r.Y + r.Height, m_y + ViewBottom());
    return bottom > top ? Gdiplus::Rect{r.X, top, r.Width, bottom - top} : Gdiplus::Rect{};
  }
  int Left() const { return m_x; }
  int Top() const { return m_y; }
  // -1 on the upper scroll band, 1 on the lower, 0 elsewhere (a screen row).
  int BandAt(int sy) const {
    if (!m_scrolls) return 0;
    if (sy >= m_y && sy < m_y + ViewTop()) return -1;
    if (sy >= m_y + ViewBottom() && sy < m_y + m_height) return 1;
    return 0;
  }
  // Scrolls by rows (negative up); whether the view moved.
  bool ScrollBy(int rows) { return ScrollToOffset(m_scroll + rows * kRowHeight); }
  // The pointer rests on a band (or left it: 0): the view scrolls that way on a timer.
  void SetBandScroll(int direction) {
    if (direction == m_bandScroll) return;
    m_bandScroll = direction;
    if (!GetSafeHwnd()) return;
    if (direction)
      SetTimer(GetSafeHwnd(), kScrollTimer, kScrollMs, nullptr);
    else
      KillTimer(GetSafeHwnd(), kScrollTimer);
  }
  // What tests read from another thread: the innermost level's highlight and where
  // each item shows.
  void Publish();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void Paint();
  void PaintBand(Gdiplus::Graphics* g, int direction);
  // The rows' view in client pixels: between the bands when the menu scrolls.
  int ViewTop() const { return m_scrolls ? kBorder + kScrollBand : 0; }
  int ViewBottom() const { return m_scrolls ? m_height - kBorder - kScrollBand : m_height; }
  // How far the items stand from their laid-out place.
  int Shift() const { return m_scrolls ? kScrollBand - m_scroll : 0; }
  int MaxScroll() const {
    return m_scrolls ? std::max(0, m_contentHeight - 2 * kBorder - (ViewBottom() - ViewTop())) : 0;
  }
  bool ScrollToOffset(int offset) {
    offset = std::clamp(offset, 0, MaxScroll());
    if (offset == m_scroll) return false;
    m_scroll = offset;
    Invalidate();
    UpdateWindow();
    Publish();
    return true;
  }
  // Scrolls the least that brings the whole item into view; whether the view moved.
  bool ScrollTo(int index) {
    if (!m_scrolls) return false;
    const Gdiplus::Rect& r = m_rects[(size_t)index];
    const int viewHeight = ViewBottom() - ViewTop();
    const int top = r.Y - kBorder;  // the item's offset from the first row
    int offset = m_scroll;
    if (top < offset) offset = top;
    if (top + r.Height > offset + viewHeight) offset = top + r.Height - viewHeight;
    return ScrollToOffset(offset);
  }

  CMenuTracker* m_tracker;
  HMENU m_menu;
  qm::detail::CWidgetFont m_font;
  std::vector<Gdiplus::Rect> m_rects;  // client rectangles of the items, unscrolled
  int m_width = 0, m_height = 0;
  int m_contentHeight = 0;  // the height every row needs
  int m_x = 0, m_y = 0;
  int m_highlight = -1;
  bool m_scrolls = false;
  int m_scroll = 0;      // pixels of rows scrolled above the view
  int m_bandScroll = 0;  // the band the pointer rests on
};

// The modal state of one TrackPopupMenu: the open levels, innermost last.
class CMenuTracker {
 public:
  CMenuTracker(HMENU root, UINT flags) : m_root(root), m_flags(flags) {}
  int Run(int x, int y);
  void OnPointer(UINT message, int sx, int sy);
  void OnKey(int key);
  // Wheel notches (positive away from the user) over a screen point: the level
  // under it scrolls, else the innermost.
  void OnWheel(int sx, int sy, int notches);
  HMENU Root() const { return m_root; }
  const CMenuWnd* Innermost() const { return m_levels.empty() ? nullptr : m_levels.back().get(); }

 private:
  void OpenSub(size_t level, int item, bool selectFirst);
  void CloseFrom(size_t level);
  void Finish(int command) {
    if (m_done) return;  // the first outcome holds (releasing the grab reports too)
    m_done = true;
    m_result = command;
  }
  void MoveHighlight(int step);
  // The first selectable item from `from` on in the direction; -1 for none.
  static int Selectable(HMENU menu, int from, int step);

  HMENU m_root;
  UINT m_flags;
  std::vector<std::unique_ptr<CMenuWnd>> m_levels;
  bool m_done = false;
  int m_result = 0;
};

thread_local CMenuTracker* t_tracker = nullptr;

void CMenuWnd::Layout() {
  // Columns: an item with a break flag starts a new one.
  std::vector<int> columnOf(m_menu->items.size(), 0);
  std::vector<int> columnWidth(1, 0);
  int column = 0;
  for (size_t i = 0; i < m_menu->items.size(); ++i) {
    const auto& item = m_menu->items[i];
    if (i > 0 && (item.flags & (MF_MENUBREAK | MF_MENUBARBREAK))) {
      ++column;
      columnWidth.push_back(0);
    }
    columnOf[i] = column;
    const std::string label = LabelOf(item.text, nullptr);
    const size_t tab = label.find('\t');
    int width = (int)m_font.Width(label.substr(0, tab));
    if (tab != std::string::npos) width += kAccelGap + (int)m_font.Width(label.substr(tab + 1));
    columnWidth[(size_t)column] = std::max(columnWidth[(size_t)column], kCheckSpace + width + kArrowSpace);
  }
  m_rects.assign(m_menu->items.size(), Gdiplus::Rect{});
  int left = kBorder, y = kBorder, bottom = kBorder;
  for (size_t i = 0; i < m_menu->items.size(); ++i) {
    if (i > 0 && columnOf[i] != columnOf[i - 1]) {
      left += columnWidth[(size_t)columnOf[i - 1]];
      y = kBorder;
    }
    const int h = (m_menu->items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kRowHeight;
    m_rects[i] = {left, y, columnWidth[(size_t)columnOf[i]], h};
    y += h;
    bottom = std::max(bottom, y);
  }
  int right = left + (m_menu->items.empty() ? 40 : columnWidth.back());
  m_width = right + kBorder;
  m_height = m_contentHeight = bottom + kBorder;
}

void CMenuWnd::Paint() {
  CPaintDC dc(this);
  Gdiplus::Graphics* g = dc.GetGraphics();
  if (!g) return;
  Gdiplus::SolidBrush back(kMenuBack);
  g->FillRectangle(&back, Gdiplus::RectF{0, 0, (float)m_width, (float)m_height});
  Gdiplus::Pen frame(kMenuFrame, 1);
  g->DrawRectangle(&frame, Gdiplus::RectF{0.5f, 0.5f, (float)m_width - 1, (float)m_height - 1});
  if (m_scrolls)
    g->SetClip(Gdiplus::RectF{0, (float)ViewTop(), (float)m_width, (float)(ViewBottom() - ViewTop())});
  for (size_t i = 0; i < m_menu->items.size(); ++i) {
    const auto& item = m_menu->items[i];
    Gdiplus::Rect r = m_rects[i];
    r.Y += Shift();
    if (r.Y + r.Height <= ViewTop() || r.Y >= ViewBottom()) continue;
    if (i > 0 && (item.flags & MF_MENUBARBREAK))
      g->DrawLine(&frame, (float)r.X - 0.5f, (float)kBorder, (float)r.X - 0.5f, (float)m_height - kBorder);
    if (item.flags & MF_SEPARATOR) {
      const float mid = (float)r.Y + (float)r.Height / 2;
      g->DrawLine(&frame, (float)r.X + 2, mid, (float)(r.X + r.Width - 2), mid);
      continue;
    }
    const bool lit = (int)i == m_highlight;
    const bool gray = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    if (lit) {
      Gdiplus::SolidBrush hb(kHighlightBack);
      g->FillRectangle(&hb, Gdiplus::RectF{(float)r.X, (float)r.Y, (float)r.Width, (float)r.Height});
    }
    const Gdiplus::ARGB ink = gray ? kGrayText : lit ? kHighlightText : kMenuText;
    const std::string label = LabelOf(item.text, nullptr);
    const size_t tab = label.find('\t');
    const float textY = (float)r.Y + ((float)r.Height - kFontHeight) / 2;
    m_font.Draw(g, label.substr(0, tab), (float)(r.X + kCheckSpace), textY, ink);
    if (tab != std::string::npos) {
      const std::string accel = label.substr(tab + 1);
      m_font.Draw(g, accel, (float)(r.X + r.Width - kArrowSpace) - m_font.Width(accel), textY, ink);
    }
    Gdiplus::Pen pen(ink, 1.5f);
    if (item.flags & MF_CHECKED) {
      const float cx = (float)r.X + 8, cy = (float)r.Y + (float)r.Height / 2;
      g->DrawLine(&pen, cx - 3, cy, cx, cy + 3);
      g->DrawLine(&pen, cx, cy + 3, cx + 6, cy - 4);
    }
    if (item.flags & MF_POPUP) {
      Gdiplus::SolidBrush arrow(ink);
      const float ax = (float)(r.X + r.Width) - 12, ay = (float)r.Y + (float)r.Height / 2;
      const Gdiplus::PointF tri[3] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
      g->FillPolygon(&arrow, tri, 3);
    }
  }
  if (!m_scrolls) return;
  g->SetClip(Gdiplus::RectF{0, 0, (float)m_width, (float)m_height});
  PaintBand(g, -1);
  PaintBand(g, 1);
}

void CMenuWnd::PaintBand(Gdiplus::Graphics* g, int direction) {
  const float top = direction < 0 ? (float)kBorder : (float)ViewBottom();
  Gdiplus::SolidBrush back(kMenuBack);
  g->FillRectangle(&back, Gdiplus::RectF{(float)kBorder, top, (float)(m_width - 2 * kBorder), (float)kScrollBand});
  // The arrow is grey at the end the view cannot pass.
  const bool open = direction < 0 ? m_scroll > 0 : m_scroll < MaxScroll();
  Gdiplus::SolidBrush ink(open ? kArrowInk : kArrowOff);
  const float cx = (float)m_width / 2, cy = top + (float)kScrollBand / 2, half = 5;
  const Gdiplus::PointF tri[3] = {{cx - half, cy - (float)direction * half / 2},
                                  {cx + half, cy - (float)direction * half / 2},
                                  {cx, cy + (float)direction * half / 2}};
  g->FillPolygon(&ink, tri, 3);
}

void CMenuWnd::Publish() {
  if (m_tracker->Innermost() != this) return;
  qm::TrackedMenuView view;
  view.highlight = m_highlight;
  view.shown.reserve(m_rects.size());
  for (size_t i = 0; i < m_rects.size(); ++i) view.shown.push_back(ShownRect((int)i));
  qm::detail::PublishTrackedMenu(std::move(view));
}

LRESULT CMenuWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
      // The root level holds the pointer: every point arrives relative to it.
      m_tracker->OnPointer(message, m_x + PointParamX(lParam), m_y + PointParamY(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Another window or program took the pointer: the menu goes.
      if (lParam != (LPARAM)GetSafeHwnd()) m_tracker->OnPointer(WM_CAPTURECHANGED, 0, 0);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      m_tracker->OnKey((int)wParam);
      return 0;
    case WM_MOUSEWHEEL:
      // Screen points; the root level hears every turn.
      m_tracker->OnWheel(PointParamX(lParam), PointParamY(lParam), (int)(short)((wParam >> 16) & 0xFFFF) / WHEEL_DELTA);
      return 0;
    case WM_TIMER:
      if (wParam == kScrollTimer && m_bandScroll && !ScrollBy(m_bandScroll)) SetBandScroll(0);
      return 0;
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}

int CMenuTracker::Run(int x, int y) {
  auto root = std::make_unique<CMenuWnd>(this, m_root);
  if (!root->Open(x, y, x)) return 0;
  m_levels.push_back(std::move(root));
  CMenuWnd* first = m_levels.front().get();
  first->SetCapture();
  // The keys go to the menu while it is up.
  first->GrabKeyboard(true);
  // Counted once the menu holds the pointer and the keys: what the user does from
  // now on reaches it.
  first->Publish();
  ++g_menuWindowsShown;
  qm::CModalLoop(first).RunUntil([&] { return m_done; });
  first->GrabKeyboard(false);
  first->ReleaseCapture();
  CloseFrom(0);
  qm::detail::EndTrackedMenu();
  return m_result;
}

void CMenuTracker::CloseFrom(size_t level) {
  // The item that opened a closed level stays highlighted in its parent.
  const bool closed = m_levels.size() > level;
  while (m_levels.size() > level) m_levels.pop_back();
  if (closed && !m_levels.empty()) m_levels.back()->Publish();
}

void CMenuTracker::OpenSub(size_t level, int item, bool selectFirst) {
  CMenuWnd* parent = m_levels[level].get();
  const auto& entry = parent->Menu()->items[(size_t)item];
  if (!(entry.flags & MF_POPUP) || !entry.sub) return;
  if (m_levels.size() > level + 1 && m_levels[level + 1]->Menu() == entry.sub) {
    CloseFrom(level + 2);
  } else {
    CloseFrom(level + 1);
    const Gdiplus::Rect r = parent->ItemRect(item);
    auto sub = std::make_unique<CMenuWnd>(this, entry.sub);
    if (!sub->Open(r.X + r.Width, r.Y - kBorder, parent->Left())) return;
    m_levels.push_back(std::move(sub));
    m_levels.back()->Publish();
    ++g_menuWindowsShown;
  }
  if (selectFirst) {
    CMenuWnd* opened = m_levels.back().get();
    const int first = Selectable(opened->Menu(), 0, 1);
    if (first >= 0) opened->SetHighlight(first, true);
  }
}

int CMenuTracker::Selectable(HMENU menu, int from, int step) {
  const int count = (int)menu->items.size();
  for (int at = from; at >= 0 && at < count; at += step)
    if (IsSelectable(menu->items[(size_t)at])) return at;
  return -1;
}

void CMenuTracker::OnWheel(int sx, int sy, int notches) {
  if (m_levels.empty() || !notches) return;
  CMenuWnd* wnd = m_levels.back().get();
  for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it)
    if ((*it)->Contains(sx, sy)) {
      wnd = it->get();
      break;
    }
  wnd->ScrollBy(-notches * kWheelRows);
}

void CMenuTracker::OnPointer(UINT message, int sx, int sy) {
  if (message == WM_CAPTURECHANGED) return Finish(0);
  // The innermost level under the point.
  int level = -1;
  for (int i = (int)m_levels.size() - 1; i >= 0; --i)
    if (m_levels[(size_t)i]->Contains(sx, sy)) {
      level = i;
      break;
    }
  const bool press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
                     message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN;
  const bool release = message == WM_LBUTTONUP || (message == WM_RBUTTONUP && (m_flags & TPM_RIGHTBUTTON));
  if (level < 0) {
    // A press anywhere else dismisses the menu; a release there (the one of the
    // press that opened the menu, say) does nothing.
    if (press) Finish(0);
    return;
  }
  CMenuWnd* wnd = m_levels[(size_t)level].get();
  // The scroll bands: resting there scrolls, a press scrolls a row at once.
  const int band = wnd->BandAt(sy);
  for (auto& open : m_levels) open->SetBandScroll(open.get() == wnd && message == WM_MOUSEMOVE ? band : 0);
  if (band) {
    if (press) wnd->ScrollBy(band);
    return;
  }
  const int item = wnd->ItemAt(sx, sy);
  const HMENU__::Item* entry = item >= 0 ? &wnd->Menu()->items[(size_t)item] : nullptr;
  if (message == WM_MOUSEMOVE || press) {
    if (!entry || !IsSelectable(*entry)) {
      if (message == WM_MOUSEMOVE && (size_t)level + 1 == m_levels.size()) wnd->SetHighlight(-1);
      return;
    }
    wnd->SetHighlight(item);
    if (entry->flags & MF_POPUP)
      OpenSub((size_t)level, item, false);
    else
      CloseFrom((size_t)level + 1);
    return;
  }
  if (release && entry && IsChoosable(*entry)) Finish((int)entry->id);
}

void CMenuTracker::MoveHighlight(int step) {
  CMenuWnd* wnd = m_levels.back().get();
  const auto& items = wnd->Menu()->items;
  const int count = (int)items.size();
  if (count == 0) return;
  int at = wnd->Highlight();
  for (int tries = 0; tries < count; ++tries) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (IsSelectable(items[(size_t)at])) {
      wnd->SetHighlight(at, true);
      return;
    }
  }
}

void CMenuTracker::OnKey(int key) {
  CMenuWnd* wnd = m_levels.back().get();
  const size_t level = m_levels.size() - 1;
  const int lit = wnd->Highlight();
  const auto& items = wnd->Menu()->items;
  switch (key) {
    case VK_ESCAPE:
      if (level == 0) return Finish(0);
      return CloseFrom(level);
    case VK_LEFT:
      if (level > 0) CloseFrom(level);
      return;
    case VK_UP:
      return MoveHighlight(-1);
    case VK_DOWN:
      return MoveHighlight(1);
    case VK_HOME:
    case VK_END: {
      const int to = key == VK_HOME ? Selectable(wnd->Menu(), 0, 1) : Selectable(wnd->Menu(), (int)items.size() - 1, -1);
      if (to >= 0) wnd->SetHighlight(to, true);
      return;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      // A screen's worth of rows, as far as the menu goes.
      const int rows = std::max(1, GetSystemMetrics(SM_CYSCREEN) / kRowHeight - 2);
      const int step = key == VK_PRIOR ? -1 : 1;
      const int target = std::clamp((lit < 0 ? 0 : lit) + step * rows, 0, std::max(0, (int)items.size() - 1));
      int to = Selectable(wnd->Menu(), target, step);
      if (to < 0) to = Selectable(wnd->Menu(), target, -step);
      if (to >= 0) wnd->SetHighlight(to, true);
      return;
    }
    case VK_RIGHT:
      if (lit >= 0 && (items[(size_t)lit].flags & MF_POPUP)) OpenSub(level, lit, true);
      return;
    case VK_RETURN:
    case VK_SPACE:
      if (lit < 0) return;
      if (items[(size_t)lit].flags & MF_POPUP) return OpenSub(level, lit, true);
      if (IsChoosable(items[(size_t)lit])) Finish((int)items[(size_t)lit].id);
      return;
    default:
      break;
  }
  // A mnemonic chooses (or opens) its item.
  for (size_t i = 0; i < items.size(); ++i) {
    int mnemonic = 0;
    LabelOf(items[i].text, &mnemonic);
    if (!mnemonic || mnemonic != key || !IsSelectable(items[i])) continue;
    wnd->SetHighlight((int)i, true);
    if (items[i].flags & MF_POPUP) return OpenSub(level, (int)i, true);
    if (IsChoosable(items[i])) Finish((int)items[i].id);
    return;
  }
}

}  // namespace

HMENU CreatePopupMenu() { return new HMENU__; }

BOOL DestroyMenu(HMENU menu) {
  if (!menu) return FALSE;
  for (auto& item : menu->items)
    if (item.flags & MF_POPUP) DestroyMenu(item.sub);
  delete menu;
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
  if (!menu) return FALSE;
  HMENU__::Item item;
  item.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP)
    item.sub = reinterpret_cast<HMENU>(id);
  else
    item.id = (UINT)id;
  if (text && !(flags & MF_SEPARATOR)) item.text = text;
  menu->items.push_back(std::move(item));
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
  if (!menu || !(flags & MF_BYPOSITION)) return FALSE;
  const size_t at = std::min((size_t)position, menu->items.size());
  if (!AppendMenu(menu, flags, id, text)) return FALSE;
  std::rotate(menu->items.begin() + (std::ptrdiff_t)at, menu->items.end() - 1, menu->items.end());
  return TRUE;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU__::Item* entry = FindItem(menu, item, flags);
  if (!entry) return -1;
  const int before = (int)(entry->flags & MF_CHECKED);
  entry->flags = (entry->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return before;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU__::Item* entry = FindItem(menu, item, flags);
  if (!entry) return -1;
  const int before = (int)(entry->flags & (MF_GRAYED | MF_DISABLED));
  entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return before;
}

int GetMenuItemCount(HMENU menu) { return menu ? (int)menu->items.size() : -1; }

HMENU GetSubMenu(HMENU menu, int position) {
  if (!menu || position < 0 || (size_t)position >= menu->items.size()) return nullptr;
  const auto& item = menu->items[(size_t)position];
  return (item.flags & MF_POPUP) ? item.sub : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position) {
  if (!menu || position < 0 || (size_t)position >= menu->items.size()) return (UINT)-1;
  const auto& item = menu->items[(size_t)position];
  return (item.flags & MF_POPUP) ? (UINT)-1 : item.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  const HMENU__::Item* entry = FindItem(menu, item, flags);
  return entry ? entry->flags : (UINT)-1;
}

std::string GetMenuItemText(HMENU menu, int position) {
  if (!menu || position < 0 || (size_t)position >= menu->items.size()) return {};
  return menu->items[(size_t)position].text;
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, CX11Window* owner) {
  if (!menu || t_tracker) return 0;
  CMenuTracker tracker(menu, flags);
  t_tracker = &tracker;
  const int command = tracker.Run(x, y);
  t_tracker = nullptr;
  if (flags & TPM_RETURNCMD) return command;
  if (command && owner && owner->GetSafeHwnd()) PostMessage(owner->GetSafeHwnd(), WM_COMMAND, (WPARAM)command, 0);
  return command != 0;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return CX11Window::GetScreenRect().Width;
    case SM_CYSCREEN:
      return CX11Window::GetScreenRect().Height;
    case SM_CYMENUSIZE:
      return kRowHeight;
    default:
      return 0;
  }
}

namespace qm {
int MenuWindowsShown() { return g_menuWindowsShown.load(); }
bool GetTrackedMenuView(TrackedMenuView* view) {
  std::lock_guard<std::mutex> lock(detail::g_viewMutex);
  if (view) *view = detail::g_view;
  return detail::g_viewTracked;
}
HMENU GetTrackedMenu() { return t_tracker ? t_tracker->Root() : nullptr; }
}  // namespace qm
