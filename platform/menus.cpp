// Popup menus: the item model and the modal tracking through windows of our own.
#include "platform/menus.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/CX11Window.h"
#include "platform/detail/CWidgetFont.h"
#include "platform/keyboard.h"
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
constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;

std::atomic<int> g_menuWindowsShown{0};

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
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    if (x + m_width > screenW) x = std::max(0, flipX - m_width);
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
  void SetHighlight(int index) {
    if (index == m_highlight) return;
    m_highlight = index;
    Invalidate();
    UpdateWindow();
  }
  bool Contains(int sx, int sy) const {
    return sx >= m_x && sx < m_x + m_width && sy >= m_y && sy < m_y + m_height;
  }
  // The item under a screen point; -1 for none.
  int ItemAt(int sx, int sy) const {
    for (size_t i = 0; i < m_rects.size(); ++i) {
      const Gdiplus::Rect& r = m_rects[i];
      if (sx >= m_x + r.X && sx < m_x + r.X + r.Width && sy >= m_y + r.Y && sy < m_y + r.Y + r.Height) return (int)i;
    }
    return -1;
  }
  // The screen rectangle of an item.
  Gdiplus::Rect ItemRect(int index) const {
    const Gdiplus::Rect& r = m_rects[(size_t)index];
    return {m_x + r.X, m_y + r.Y, r.Width, r.Height};
  }
  int Left() const { return m_x; }
  int Top() const { return m_y; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void Paint();

  CMenuTracker* m_tracker;
  HMENU m_menu;
  qm::detail::CWidgetFont m_font;
  std::vector<Gdiplus::Rect> m_rects;  // client rectangles of the items
  int m_width = 0, m_height = 0;
  int m_x = 0, m_y = 0;
  int m_highlight = -1;
};

// The modal state of one TrackPopupMenu: the open levels, innermost last.
class CMenuTracker {
 public:
  CMenuTracker(HMENU root, UINT flags) : m_root(root), m_flags(flags) {}
  int Run(int x, int y);
  void OnPointer(UINT message, int sx, int sy);
  void OnKey(int key);
  HMENU Root() const { return m_root; }

 private:
  void OpenSub(size_t level, int item, bool selectFirst);
  void CloseFrom(size_t level);
  void Finish(int command) {
    if (m_done) return;  // the first outcome holds (releasing the grab reports too)
    m_done = true;
    m_result = command;
  }
  void MoveHighlight(int step);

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
  m_height = bottom + kBorder;
}

void CMenuWnd::Paint() {
  CPaintDC dc(this);
  Gdiplus::Graphics* g = dc.GetGraphics();
  if (!g) return;
  Gdiplus::SolidBrush back(kMenuBack);
  g->FillRectangle(&back, Gdiplus::RectF{0, 0, (float)m_width, (float)m_height});
  Gdiplus::Pen frame(kMenuFrame, 1);
  g->DrawRectangle(&frame, Gdiplus::RectF{0.5f, 0.5f, (float)m_width - 1, (float)m_height - 1});
  for (size_t i = 0; i < m_menu->items.size(); ++i) {
    const auto& item = m_menu->items[i];
    const Gdiplus::Rect& r = m_rects[i];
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
  const int fd = first->GetConnectionFd();
  // The keys go to the menu while it is up.
  first->GrabKeyboard(true);
  // Counted once the menu holds the pointer and the keys: what the user does from
  // now on reaches it.
  ++g_menuWindowsShown;
  qm::CUiLoop loop;
  while (!m_done) {
    first->DispatchEvents();
    if (m_done) break;
    loop.Pump();
    if (m_done) break;
    pollfd wait{fd, POLLIN, 0};
    poll(&wait, 1, 10);
  }
  first->GrabKeyboard(false);
  first->ReleaseCapture();
  CloseFrom(0);
  return m_result;
}

void CMenuTracker::CloseFrom(size_t level) {
  // The item that opened a closed level stays highlighted in its parent.
  while (m_levels.size() > level) m_levels.pop_back();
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
    ++g_menuWindowsShown;
  }
  if (selectFirst) {
    CMenuWnd* opened = m_levels.back().get();
    const auto& items = opened->Menu()->items;
    for (size_t i = 0; i < items.size(); ++i)
      if (IsSelectable(items[i])) {
        opened->SetHighlight((int)i);
        break;
      }
  }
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
      wnd->SetHighlight(at);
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
    wnd->SetHighlight((int)i);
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
HMENU GetTrackedMenu() { return t_tracker ? t_tracker->Root() : nullptr; }
}  // namespace qm
