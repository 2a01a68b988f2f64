// A pen whose line is filled with diagonal stripes of two colours: the outline of
// components and modules in error or superseded; and the error badge's tab.
#pragma once
#include <memory>

#include "catalogue/GraphicsObj.h"
#include "platform/gdiplus.h"

class CStripedPen {
 public:
  // scale sizes the stripes (zoom / 8 keeps them at their design size); width is in
  // world units.
  CStripedPen(Gdiplus::ARGB background, Gdiplus::ARGB stripes, float scale, float width);
  Gdiplus::Pen* Get() const { return m_pen.get(); }
  Gdiplus::Status GetLastStatus() const { return m_status; }

 private:
  std::unique_ptr<Gdiplus::Pen> m_pen;
  Gdiplus::Status m_status = Gdiplus::Ok;
};


// Strokes the rounded rectangle (grid units times zoom gives pixels; corner size
// zoom) with the striped pen of two theme entries, the stroke inset into the
// rectangle: the outline of items in error or superseded.
void StrokeStripedOutline(GpGraphics* g, const CRectF& grid, float zoom, int stripeEntry, int backgroundEntry);

// The error badge's tab over an item's lower-left corner: `width` by 2 grid units, its
// left and bottom edges at (left, bottom), the bottom-left corner rounded with radius
// 0.5 and the top-right one with radius 1.5; filled with theme entry 101 and outlined
// with 102 at a pen of 0.2 units. Grid units times zoom give pixels.
void FillErrorBadgeTab(GpGraphics* g, float left, float bottom, float width, float zoom);
