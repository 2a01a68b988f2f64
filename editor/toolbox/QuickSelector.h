// The quick selector's behaviour without its window: which row is highlighted, how the
// shortcut again, the arrows and the wheel step through the rows, the two-second count
// that takes the highlighted row, and the scroll that keeps it in view. Also what a
// pressed shortcut does: place its one entry, or open the selector over several.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/toolbox/ToolboxShortcuts.h"

class CGOToolboxItem;
class CToolbox;

class CQuickSelectorModel {
 public:
  static constexpr int kTimeoutTicks = 50;  // of the 40 ms timer: two seconds
  static constexpr unsigned kTickMs = 40;
  static constexpr float kRowWidth = 150;
  static constexpr float kWindowWidth = 152;
  static constexpr float kMaxListHeight = 300;

  // Rows as laid out one below the other (top and height each); the first is highlighted.
  CQuickSelectorModel(std::vector<CRectF> rows, const CToolboxShortcut& shortcut);

  // The window at a screen point: the rows up to 300 pixels high plus the frame.
  CRectF GetWindowRect(float x, float y) const;
  float GetClientHeight() const;

  int GetHighlighted() const { return m_highlighted; }
  float GetScroll() const { return m_scroll; }
  int GetCountdown() const { return m_countdown; }
  // Highlights the row (restarting the count) and scrolls it into view; false when it
  // was highlighted already or is not a row.
  bool Select(int row);
  // The next (or previous) row, wrapping at the ends when asked; false when nothing moved.
  bool Step(bool forward, bool wrap);

  enum class EKey { kUnhandled, kHandled, kAccept };
  // A key press (virtual-key code and modifier state); auto-repeats are ignored.
  EKey OnKey(int key, bool shift, bool ctrl, bool alt, bool repeat);
  void OnWheel(int delta) { Step(delta < 0, false); }
  // One timer tick; true when the count ran out and the highlighted row is taken.
  bool OnTick();
  // The width of the count's strip in a client area `clientWidth` wide.
  float GetProgressWidth(float clientWidth) const;
  // The row at a client point (scroll applied); -1 for none.
  int RowAt(float x, float y) const;

 private:
  std::vector<CRectF> m_rows;
  CToolboxShortcut m_shortcut;
  int m_highlighted = -1;
  float m_scroll = 0;
  int m_countdown = 0;
};

// What the schematic window does with the quick selector.
class IQuickSelectorHost {
 public:
  virtual ~IQuickSelectorHost() = default;
  // Places the entry of the key at the pointer.
  virtual void PlaceQuickSelectorItem(const CToolboxItemKey& key) = 0;
  // Opens the selector at the pointer over the entries, for the shortcut.
  virtual void OpenQuickSelector(const std::vector<CGOToolboxItem*>& items, const CToolboxShortcut& shortcut) = 0;
};

// A shortcut pressed in the schematic window: its one entry is placed at once, several
// open the selector; false when the toolbox has no entry for it.
bool HandleToolboxShortcut(const CToolbox& toolbox, const CToolboxShortcut& shortcut, IQuickSelectorHost& host);
