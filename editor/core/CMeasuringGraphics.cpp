#include "editor/core/CMeasuringGraphics.h"

namespace {
// Text measures the same on any bitmap; the smallest one will do.
constexpr int kBitmapSide = 10;
}  // namespace

CMeasuringGraphics::CMeasuringGraphics()
    : m_bitmap(std::make_unique<Gdiplus::Bitmap>(kBitmapSide, kBitmapSide, Gdiplus::PixelFormat32bppPARGB)) {
  if (!m_bitmap->Native()) return;
  m_graphics = std::make_unique<Gdiplus::Graphics>(m_bitmap.get());
  if (!m_graphics->Native()) {
    m_graphics.reset();
    return;
  }
  // The schematic draws its labels smooth, with ClearType text.
  m_graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  m_graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
}

CMeasuringGraphics::~CMeasuringGraphics() {
  m_graphics.reset();  // before its bitmap
}
