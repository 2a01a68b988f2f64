// The base windows of the editor's own panels. CPaddedWnd has four coloured margins
// around its client area (the window system has no frame of ours: the margins are
// drawn inside the window and the client area is what lies between them) and can
// open as a modal popup that closes on Tab, Enter, Escape or when it loses the focus.
// CGraphicsControlWnd paints through a background and a foreground layer, each with
// a dirty rectangle, so that a redraw recomposes only what changed; it turns the
// pointer and the wheel into float callbacks, takes drops through its drop target and
// owns a tool tip.
#pragma once
#include <array>

#include "drawing/DrawGuards.h"
#include "platform/CX11Window.h"
#include "platform/dnd.h"
#include "window/CToolTip.h"

class CPaddedWnd : public CX11Window {
 public:
  CPaddedWnd() = default;
  ~CPaddedWnd() override;

  // A child of the parent, hidden unless `visible`; the parent becomes the owner.
  virtual bool CreateChild(CX11Window* parent, bool visible, int controlId);
  // Opens as a topmost popup over the screen rectangle (moved left and up to end at
  // the screen's edges, never off the left or top), disables the owner and takes the
  // focus. A popup deletes itself when it closes: make it with new.
  virtual bool ShowPopup(CX11Window* owner, const Gdiplus::Rect& screen);
  // Left, right, top, bottom.
  virtual std::array<Gdiplus::ARGB, 4> GetMarginColors();
  virtual std::array<int, 4> GetMargins();
  virtual void DrawLeftMargin(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect);
  virtual void DrawRightMargin(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect);
  virtual void DrawTopMargin(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect);
  virtual void DrawBottomMargin(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect);

  // The client area inside the margins, in window pixels.
  Gdiplus::Rect GetInnerRect();
  // Draws the margins that have a width into the window's picture.
  void PaintMargins();
  bool IsPopup() const { return m_popup; }
  CX11Window* GetOwnerWnd() const { return m_ownerWnd; }
  int GetControlId() const { return m_controlId; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Destroys the popup window and, last, the object.
  void ClosePopup();

  CX11Window* m_ownerWnd = nullptr;
  bool m_popup = false;
  int m_controlId = 0;
};

class CGraphicsControlWnd;
using CGraphicsControlWndDropTarget = CForwardingDropTarget<CGraphicsControlWnd>;

class CGraphicsControlWnd : public CPaddedWnd {
 public:
  CGraphicsControlWnd();
  ~CGraphicsControlWnd() override;

  virtual bool RecalcLayout() { return false; }
  virtual bool NeedsSecondLayout() { return false; }
  // Draw calls get the layer's graphics and the dirty rectangle (client pixels).
  virtual void DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dirty);
  virtual void DrawForeground(Gdiplus::Graphics*, const Gdiplus::Rect&) {}
  // Brings the layers up to date and presents them on the target: within the dirty
  // rectangles when partial (nothing when they are empty), whole otherwise.
  virtual bool Render(Gdiplus::Graphics* target, bool partial);
  virtual void RedrawNow();
  virtual void RebuildAndRedraw();
  virtual void UpdateLayout(bool force);
  virtual bool IsCapturing() { return false; }
  virtual void OnHoverMove(const Gdiplus::PointF&, UINT) {}
  virtual void OnCapturedMove(const Gdiplus::PointF&, UINT) {}
  virtual void OnWheel(const Gdiplus::PointF&, int, UINT) {}
  virtual DWORD OnDataDragEnter(CDragData&, DWORD, const Gdiplus::Point&) { return DROPEFFECT_NONE; }
  virtual DWORD OnDataDragOver(CDragData&, DWORD, const Gdiplus::Point&) { return DROPEFFECT_NONE; }
  virtual void OnDataDragLeave() {}
  virtual bool OnDataDrop(CDragData&, DWORD, const Gdiplus::Point&) { return false; }

  // The layers' dirty rectangles grow by the rectangle (client pixels).
  void AddBackgroundDirty(const Gdiplus::Rect& rect);
  void AddForegroundDirty(const Gdiplus::Rect& rect);
  void SetLayered(bool layered) { m_layered = layered; }
  CToolTip& GetToolTip() { return m_toolTip; }
  CGraphicsControlWndDropTarget& GetDropTarget() { return m_dropTarget; }
  const Gdiplus::Rect& GetBackgroundDirty() const { return m_backDirty; }
  const Gdiplus::Rect& GetForegroundDirty() const { return m_foreDirty; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Render onto a graphics of the whole window: the layers go inside the margins.
  void RenderInside(Gdiplus::Graphics* target, bool partial);
  // The client point of a window point (the margins taken off).
  Gdiplus::PointF ClientPoint(int x, int y);

  bool m_layered = true;
  CBackBuffer m_fore, m_back;
  Gdiplus::Rect m_foreDirty, m_backDirty;
  CToolTip m_toolTip{this};
  CGraphicsControlWndDropTarget m_dropTarget{this};
};
