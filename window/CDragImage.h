// The picture that follows the pointer while modules are dragged towards the toolbox:
// a small override-redirect window of its own showing the bitmap laid over the mask
// grey (200, 200, 200), which is cut out of the window's shape so that what lies
// below shows through. Positions are client pixels of the window dragged over.
#pragma once
#include <memory>
#include <vector>

#include "platform/CX11Window.h"

class CDragImage {
 public:
  static constexpr Gdiplus::ARGB kMaskColour = 0xFFC8C8C8u;

  CDragImage();
  ~CDragImage();
  CDragImage(const CDragImage&) = delete;
  CDragImage& operator=(const CDragImage&) = delete;

  // Takes the bitmap (not owned; it must outlive the drag) in place of any earlier one.
  bool CreateFromBitmap(Gdiplus::Bitmap* bitmap);
  // Shows the image with its hotspot at the point of the window.
  bool BeginDrag(CX11Window* window, const Gdiplus::Point& hotspot, const Gdiplus::Point& point);
  void DragMove(const Gdiplus::Point& point);
  void EndDrag();
  // Drops the image; a new CreateFromBitmap may follow.
  void Destroy();

  bool IsDragging() const { return m_dragging; }
  // The window that shows the image while dragging; null otherwise.
  CX11Window* GetImageWindow() const;
  // The shape's bits (XBM order: rows of bytes, lowest bit leftmost): set where the
  // image is not the mask grey.
  const std::vector<unsigned char>& GetMaskBits() const { return m_mask; }

 private:
  class CImageWindow;
  Gdiplus::Bitmap* m_source = nullptr;
  int m_width = 0, m_height = 0;
  std::unique_ptr<Gdiplus::Bitmap> m_picture;  // the bitmap over the mask grey
  std::vector<unsigned char> m_mask;
  CX11Window* m_window = nullptr;
  Gdiplus::Point m_hotspot;
  bool m_dragging = false;
  std::unique_ptr<CImageWindow> m_image;
};
