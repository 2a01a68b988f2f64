// The view window (type 1189): a top-level window of its own that is the root of a
// view chain. What hangs off its View output draws into the window at 8 pixels per
// grid square, origin at the client area's top-left corner, and gets the window's
// pointer, wheel and keys as a front panel gets the schematic window's. Input 0
// shows or hides it (centred when shown), inputs 1 and 2 give the client size in
// pixels, input 3 the frame (0 fixed, 1 sizing, 2 and more sizing with minimise and
// maximise boxes and a task-bar entry), input 4 the title; output 1 says whether it
// is shown. Escape and the close box hide it; the user never destroys it.
#pragma once
#include <memory>

#include "engine/CInst.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "platform/CX11Window.h"

namespace Gdiplus {
class Bitmap;
}

class CInstViewWindow : public CInst {
 public:
  static constexpr const char* kClassName = "CInstViewWindow";
  static constexpr float kScale = 8;  // pixels per grid square below the window

  // The window, which also hosts the native controls and popup menus of the
  // components below it.
  class CViewWindow : public CX11Window, public ISchematicControlParent {
   public:
    explicit CViewWindow(CInstViewWindow* owner) : m_owner(owner) {}
    ~CViewWindow() override;
    CX11Window* GetControlWindow() override { return this; }
    // Forgets the capture link, ends the pointer capture and tracks the menu there.
    int ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) override;
    // Shows (centred, with the focus) or hides.
    void ShowWindow(bool show);
    // Messages as the window system delivers them; tests send them directly.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }
    // The client size asked for last: a 0 the window system cannot make stays 0 here.
    void SetAskedSize(int width, int height) {
      m_askedWidth = width;
      m_askedHeight = height;
    }
    Gdiplus::Rect GetViewClientRect() const;

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

   private:
    void OnPaint();
    void OnMouseMove(int x, int y);
    void OnMouseLeave();
    // The pointer capture ends at a button-up.
    void EndCapture();

    CInstViewWindow* m_owner;
    bool m_tracking = false;
    int m_askedWidth = -1, m_askedHeight = -1;
  };

  CInstViewWindow(int typeId, CInstCustom* parent, const float* position);
  ~CInstViewWindow() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  bool IsInputLinked(int) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  void R2L_AttachView(int stamp, CLink* link, int out) override;
  void R2L_DetachView(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  void R2L_Redraw(int stamp, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;

  // The dialog, made when missing, and its window, created when missing; null when
  // there is no display.
  CViewWindow* EnsureWindow();
  // Reads the inputs and applies size, frame, title and visibility.
  void ApplySettings(int stamp);
  // A mouse event of the kind at the client point (pixels) down the chain.
  void SendMouse(int kind, int x, int y, float notches = 0);

  CViewWindow* GetWindow() const { return m_dialog.get(); }
  bool IsShown() const { return m_visible; }
  CLink* GetCaptureLink() const { return m_captureLink; }

 private:
  friend class CViewWindow;
  // WM_SHOWWINDOW: the flag follows; output 1 fires when it changed.
  void OnShown(bool shown);

  bool m_visible = false;
  CRectF m_viewArea;
  std::unique_ptr<CViewWindow> m_dialog;
  CSchematicControlArea m_controlArea{this};
  std::unique_ptr<Gdiplus::Bitmap> m_paintBitmap;
  CLink* m_captureLink = nullptr;
};
