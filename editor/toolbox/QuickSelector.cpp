// The quick selector's stepping, count and scroll, and the shortcut's dispatch.
#include "editor/toolbox/QuickSelector.h"

#include <algorithm>

#include "editor/toolbox/CToolbox.h"

namespace {
// Holds the highlighted row, the scroll and the tick count as plain state for a window to feed and
// draw. Arrow keys, the wheel and the repeated shortcut go through Step, which hands its row to
// Select; Select restarts the count and adjusts the scroll. HandleToolboxShortcut decides
// beforehand whether a selector is needed.
enum : int { kKeyTab = 0x09, kKeyReturn = 0x0D, kKeySpace = 0x20, kKeyUp = 0x26, kKeyDown = 0x28 };
// The frame drawn around the rows: one pixel on each side.
constexpr float kFrame = 2;
}  // namespace

// m_highlighted is set from the member m_rows, which is declared earlier and so already filled.
// Without rows it is -1, and Step does nothing.
CQuickSelectorModel::CQuickSelectorModel(std::vector<CRectF> rows, const CToolboxShortcut& shortcut)
    : m_rows(std::move(rows)), m_shortcut(shortcut), m_highlighted(m_rows.empty() ? -1 : 0) {}

float CQuickSelectorModel::GetClientHeight() const {
  const float bottom = m_rows.empty() ? 0 : m_rows.back().y + m_rows.back().h;
  return std::min(bottom, kMaxListHeight);
}

CRectF CQuickSelectorModel::GetWindowRect(float x, float y) const {
  return CRectF{x, y, kWindowWidth, GetClientHeight() + kFrame};
}

bool CQuickSelectorModel::Select(int row) {
  // Choosing the highlighted row again does not restart the count, so with a single row the
  // shortcut cannot prolong it.
  if (row < 0 || row >= (int)m_rows.size() || row == m_highlighted) return false;
  m_highlighted = row;
  m_countdown = 0;
  const CRectF& r = m_rows[(size_t)row];
  // Scrolls just far enough: with a height of 300, a row at 320 that is 40 high gives 320 - 260 =
  // 60. The min makes a row taller than the view start at its top.
  const float height = GetClientHeight();
  if (r.y < m_scroll)
    m_scroll = r.y;
  else if (r.y + r.h > m_scroll + height)
    m_scroll = r.y + std::min(r.h - height, 0.0f);
  return true;
}

bool CQuickSelectorModel::Step(bool forward, bool wrap) {
  if (m_highlighted < 0) return false;
  const int last = (int)m_rows.size() - 1;
  int next = m_highlighted + (forward ? 1 : -1);
  if (next > last) next = wrap ? 0 : last;
  if (next < 0) next = wrap ? last : 0;
  return Select(next);
}

CQuickSelectorModel::EKey CQuickSelectorModel::OnKey(int key, bool shift, bool ctrl, bool alt, bool repeat) {
  // Stops a held key from racing through the rows; repeats of unrelated keys count as handled too.
  if (repeat) return EKey::kHandled;
  // Tested before the fixed keys, so a shortcut on Tab or Space steps instead of accepting.
  if (key == m_shortcut.key && shift == m_shortcut.shift && ctrl == m_shortcut.ctrl && alt == m_shortcut.alt) {
    Step(true, true);
    return EKey::kHandled;
  }
  switch (key) {
    case kKeyTab:
    case kKeyReturn:
    case kKeySpace: return EKey::kAccept;
    case kKeyUp: Step(false, true); return EKey::kHandled;
    case kKeyDown: Step(true, true); return EKey::kHandled;
    default: return EKey::kUnhandled;
  }
}

bool CQuickSelectorModel::OnTick() {
  ++m_countdown;
  return m_countdown >= kTimeoutTicks;
}

float CQuickSelectorModel::GetProgressWidth(float clientWidth) const {
  // The cast comes first to avoid integer division: 25 of 50 ticks in a width of 152 give 76.
  return (float)m_countdown / kTimeoutTicks * clientWidth;
}

int CQuickSelectorModel::RowAt(float x, float y) const {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const CRectF& r = m_rows[i];
    const float top = r.y - m_scroll;
    if (x >= r.x && x < r.x + r.w && y >= top && y < top + r.h) return (int)i;
  }
  return -1;
}

bool HandleToolboxShortcut(const CToolbox& toolbox, const CToolboxShortcut& shortcut, IQuickSelectorHost& host) {
  std::vector<CGOToolboxItem*> items;
  // Keys without an entry in the toolbox drop out before the count, so two bound keys with one
  // entry found place it directly.
  for (const CToolboxItemKey& key : GetKeysForShortcut(shortcut))
    if (CGOToolboxItem* item = toolbox.FindItem(key)) items.push_back(item);
  if (items.empty()) return false;
  if (items.size() == 1)
    host.PlaceQuickSelectorItem(items.front()->GetKey());
  else
    host.OpenQuickSelector(items, shortcut);
  return true;
}
