// The tool tip: an override-redirect window of our own that shows one or more lines
// of text below the pointer after it has rested for a second over a hot rectangle of
// its owner's client area, for at most a minute. With two or more lines the first is
// a title. The owner passes every message it pre-translates to RelayEvent: moves arm
// the tip (each move inside the rectangle restarts the delay), a press or the wheel
// hides it. Just before it shows, the owner gets WM_NOTIFY 99003.
#pragma once
#include <vector>

#include "platform/CString.h"
#include "platform/CX11Window.h"

// The record of the notification the owner gets before the tip shows.
struct CToolTipNotify {
  HWND from = nullptr;
  UINT_PTR id = 0;
  UINT code = 0;
};

class CToolTip : public CX11Window {
 public:
  enum : UINT_PTR { kNoTimer = 0, kShowTimer = 1, kShowingTimer = 2 };
  enum : UINT { kShowDelayMs = 1000, kShowingMs = 60000, kNotifyShowing = 99003 };
  // Pixels between the arming point and the tip's corner.
  enum : int { kOffsetX = 8, kOffsetY = 24 };

  explicit CToolTip(CX11Window* owner) : m_owner(owner) {}
  ~CToolTip() override;

  // Makes the window for the owner when there is one.
  void CreateForOwner();
  // A hidden popup of no size; false without an owner or a display.
  bool Create(CX11Window* owner);
  // Arms the tip with the text over the hot rectangle (owner's client pixels).
  void ShowFor(const CString& text, const Gdiplus::Rect& hot);
  // The lines become the non-empty pieces between line breaks.
  void SetText(const CString& text);
  void Activate();
  void Hide();
  // Every message the owner pre-translates.
  void RelayEvent(UINT message, WPARAM wParam, LPARAM lParam);

  // The window's size for the lines, as (0, 0, width, height): the widest line and
  // the lines' heights with 6 pixels between them, plus 14 across and 10 down.
  Gdiplus::Rect Measure();

  bool IsActive() const { return m_active; }
  bool IsShowing() const { return m_timer == kShowingTimer; }
  UINT_PTR GetRunningTimer() const { return m_timer; }
  const std::vector<CString>& GetLines() const { return m_lines; }
  const Gdiplus::Rect& GetHotRect() const { return m_hot; }
  const Gdiplus::Point& GetArmingPoint() const { return m_arming; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Arm();
  void OnTimer(UINT_PTR id);
  void Paint();
  void StartTimer(UINT_PTR id, UINT ms);
  void StopTimer();
  // Kills the running timer, hides the window and clears the active flag.
  void Stop();

  CX11Window* m_owner;
  bool m_active = false;
  UINT_PTR m_timer = kNoTimer;
  Gdiplus::Rect m_hot;
  Gdiplus::Point m_arming;
  std::vector<CString> m_lines;
};
