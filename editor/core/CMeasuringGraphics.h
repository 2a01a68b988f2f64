// A graphics on a small off-screen bitmap that measures text as the schematic draws it
// (smooth, with the same text hints), for owners of an editor that measure without a
// window of their own at hand.
#pragma once
#include <memory>

#include "platform/gdiplus.h"

class CMeasuringGraphics {
 public:
  CMeasuringGraphics();
  ~CMeasuringGraphics();
  CMeasuringGraphics(const CMeasuringGraphics&) = delete;
  CMeasuringGraphics& operator=(const CMeasuringGraphics&) = delete;
  // Null when the drawing library is missing.
  Gdiplus::Graphics* Get() const { return m_graphics.get(); }

 private:
  std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
  std::unique_ptr<Gdiplus::Graphics> m_graphics;
};
