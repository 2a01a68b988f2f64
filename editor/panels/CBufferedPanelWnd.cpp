/*
 * A paint message and a direct redraw take the same route: the buffer is sized to the client area,
 * the derived window renders into it, and the finished picture is copied out.
 */
#include "editor/panels/CBufferedPanelWnd.h"

Gdiplus::Graphics* CBufferedPanelWnd::RenderBuffer() {
  const Gdiplus::Rect client = GetClientRect();
  m_buffer.SetSize(client.Width, client.Height);
  Gdiplus::Graphics* surface = m_buffer.CreateSurface();
  if (surface) Render(surface);
  return surface;
}

void CBufferedPanelWnd::RedrawNow() {
  // Rendering comes before the device context is taken; a null surface leaves the screen
  // untouched.
  if (!IsCreated() || !RenderBuffer()) return;
  CClientDC dc(this);
  m_buffer.Present(dc.GetGraphics(), nullptr);
}

LRESULT CBufferedPanelWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      CPaintDC dc(this);
      if (dc.GetGraphics() && RenderBuffer()) m_buffer.Present(dc.GetGraphics(), nullptr);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}
