/*
 * Turns a bitmap into a copy flattened over the mask grey and a one-bit shape, then shows the copy
 * in a popup window cut to that shape. CreateFromBitmap has to succeed before BeginDrag, which
 * makes the window that DragMove then moves. The window only borrows the flattened copy, so
 * Destroy ends the drag before freeing it; EndDrag alone keeps copy and shape for another
 * BeginDrag.
 */
#include "window/CDragImage.h"

#include "platform/timers.h"

class CDragImage::CImageWindow : public CX11Window {
 public:
  explicit CImageWindow(Gdiplus::Bitmap* picture) : m_picture(picture) {}
  // Destroyed here, while this class's WindowProc still applies; in the base destructor the
  // override is already gone.
  ~CImageWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT) return CX11Window::WindowProc(message, wParam, lParam);
    CPaintDC dc(this);
    if (Gdiplus::Graphics* g = dc.GetGraphics()) {
      g->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
      g->DrawImage(m_picture, 0.0f, 0.0f);
    }
    return 0;
  }

 private:
  Gdiplus::Bitmap* m_picture;
};

CDragImage::CDragImage() = default;

CDragImage::~CDragImage() { Destroy(); }

bool CDragImage::CreateFromBitmap(Gdiplus::Bitmap* bitmap) {
  Destroy();
  if (!bitmap || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return false;
  m_source = bitmap;
  m_width = (int)bitmap->GetWidth();
  m_height = (int)bitmap->GetHeight();
  auto picture = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppPARGB);
  if (picture->GetLastStatus() != Gdiplus::Ok) return false;
  {
    // The inner scope ends the Graphics before GetPixel reads the picture below.
    Gdiplus::Graphics g(picture.get());
    g.Clear(kMaskColour);
    g.DrawImage(bitmap, 0.0f, 0.0f);
  }
  const int rowBytes = (m_width + 7) / 8;
  m_mask.assign((size_t)rowBytes * (size_t)m_height, 0);
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x) {
      Gdiplus::ARGB pixel = 0;
      picture->GetPixel(x, y, &pixel);
      // Alpha is ignored, so a source pixel of exactly the mask grey becomes a hole too. At width
      // 10 a row takes (10 + 7) / 8 = 2 bytes, and x = 10 sets bit 2 of byte 1.
      if ((pixel & 0xFFFFFFu) != (kMaskColour & 0xFFFFFFu))
        m_mask[(size_t)y * (size_t)rowBytes + (size_t)(x / 8)] |= (unsigned char)(1u << (x % 8));
    }
  m_picture = std::move(picture);
  return true;
}

bool CDragImage::BeginDrag(CX11Window* window, const Gdiplus::Point& hotspot, const Gdiplus::Point& point) {
  if (!window || !m_picture) return false;
  m_window = window;
  m_hotspot = hotspot;
  m_image = std::make_unique<CImageWindow>(m_picture.get());
  // The window's corner lies up and left of the pointer by the hotspot: point (50, 40) with
  // hotspot (8, 6) gives client (42, 34), then screen pixels.
  const Gdiplus::Point at = window->ClientToScreen({point.X - hotspot.X, point.Y - hotspot.Y});
  if (!m_image->CreateEx(EX11WindowKind::Popup, 0, at.X, at.Y, m_width, m_height)) {
    m_image.reset();
    m_window = nullptr;
    return false;
  }
  // Shaped before it is shown, so the grey surround does not flash up.
  m_image->SetShape(m_mask.data(), m_width, m_height);
  m_image->Show(true);
  m_image->RaiseWindow();
  m_image->Invalidate();
  m_image->UpdateWindow();
  m_dragging = true;
  return true;
}

void CDragImage::DragMove(const Gdiplus::Point& point) {
  if (!m_window || !m_image) return;
  const Gdiplus::Point at = m_window->ClientToScreen({point.X - m_hotspot.X, point.Y - m_hotspot.Y});
  m_image->MoveWindow(at.X, at.Y, m_width, m_height);
}

void CDragImage::EndDrag() {
  if (m_window) m_image.reset();
  m_window = nullptr;
  m_dragging = false;
}

void CDragImage::Destroy() {
  EndDrag();
  m_picture.reset();
  m_mask.clear();
  m_source = nullptr;
  m_width = m_height = 0;
}

CX11Window* CDragImage::GetImageWindow() const { return m_image.get(); }
