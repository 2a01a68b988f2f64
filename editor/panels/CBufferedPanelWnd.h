// What the editor's panel windows share: a child window painted whole from a back
// buffer that a derived window renders into, at every paint and at once on request.
#pragma once
#include "drawing/DrawGuards.h"
#include "platform/CX11Window.h"

class CBufferedPanelWnd : public CX11Window {
 public:
  // Renders into the back buffer and puts it on the screen now.
  void RedrawNow();
  const CBackBuffer& GetBackBuffer() const { return m_buffer; }

 protected:
  // The whole client area, into the buffer's graphics.
  virtual void Render(Gdiplus::Graphics* graphics) = 0;
  // Paints (WM_PAINT, WM_ERASEBKGND); the rest goes to the window layer.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The buffer at the client's size, rendered; null without a picture.
  Gdiplus::Graphics* RenderBuffer();
  CBackBuffer m_buffer;
};
