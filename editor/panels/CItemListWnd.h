// The panel window that shows one of the editor's entry lists (the navigator or the
// bookmarks): it gives the list its client area, scrolls it sideways (at once, or
// smoothly on a window timer, halving the distance each step for at most 50 ms of the
// monotonic clock), keeps a scroll bar along its bottom and paints through a back
// buffer. The steps of a smooth scroll go through the window's message queue (each
// step posts the next), so the user-interface loop runs between them. A click on an entry shows its module; a click on an entry's bookmark button
// goes to that bookmark or, with the add look, sets the first free one.
#pragma once
#include <cstdint>

#include "catalogue/GraphicsObj.h"
#include "drawing/DrawGuards.h"
#include "editor/EditorHooks.h"
#include "editor/panels/CBufferedPanelWnd.h"

class CGOViewportItemList;
class CGOViewportItemBookmarkBtn;
class CGOViewportItem;

// The strip's scroll bar: a thumb size and position, both 0 ... 1.
class CGOItemListScrollBar : public CGraphicsObj {
 public:
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  float m_thumbSize = 1;
  float m_position = 0;
  uint32_t m_track = 0, m_handle = 0;
};

class CItemListWnd : public CBufferedPanelWnd, public IItemListPanel {
 public:
  // The message that makes the next step of a smooth scroll.
  enum : UINT { kSmoothStepMessage = WM_APP + 90 };
  // A smooth scroll takes the rest of its distance at once after this long.
  static constexpr uint64_t kSmoothLimitNs = 50'000'000;
  // Shorter shifts than this are made at once even when smooth scrolling is asked.
  static constexpr float kSmoothMinimum = 10;
  static constexpr float kScrollBarHeight = 10;

  CItemListWnd() = default;
  ~CItemListWnd() override;

  // ---- what the editor asks of its panels ----
  void RebuildList() override;
  void Repaint(bool onlyCurrent, bool dropThumbnails) override;
  void ScrollToCurrent(bool smooth) override;
  // A list shown before is let go first; the current entry comes into view at once.
  void AttachList(CGOViewportItemList* list) override;
  void SetRedrawEnabled(bool enabled) override { m_redrawEnabled = enabled; }
  bool IsRedrawEnabled() const override { return m_redrawEnabled; }

  // The list's scroll moves by the distance, kept within its range.
  void ScrollBy(float distance);
  // Starts a smooth scroll over the distance: the first step at once, each next one
  // when the loop dispatches the message the step before posted.
  void ScrollSmoothly(float distance);
  bool IsScrollingSmoothly() const { return m_smoothActive; }
  CGOViewportItemList* GetList() const { return m_list; }
  const CGOItemListScrollBar& GetScrollBar() const { return m_scrollBar; }
  int GetRememberedCount() const { return m_count; }

 protected:
  void Render(Gdiplus::Graphics* graphics) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void SmoothStep();
  void StopSmooth();
  // A mouse move at the pointer's position, so that the hover follows what moved.
  void SendSyntheticMouseMove();
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  // Hover marks on the entry and button under the point; whether any changed.
  bool UpdateHover(CGraphicsObj* hit);
  void ClickButton(CGOViewportItemBookmarkBtn* button);
  bool IsNavigator() const;

  CGOViewportItemList* m_list = nullptr;
  CGOItemListScrollBar m_scrollBar;
  int m_count = 0;
  bool m_rebuilding = false;
  bool m_redrawEnabled = true;
  // The smooth scroll under way: the distance left and when it started.
  bool m_smoothActive = false;
  float m_smoothLeft = 0;
  uint64_t m_smoothStart = 0;
  // Each smooth scroll's number: a step message of an earlier one is ignored.
  WPARAM m_smoothRun = 0;
  // What a press started on: the entry's module and whether it was the button (the
  // entries may be rebuilt before the release).
  const void* m_pressedModule = nullptr;
  bool m_pressedButton = false;
  bool m_leaveArmed = false;
};
