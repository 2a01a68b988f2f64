// Off-screen drawing for the tests: the library started once, small ARGB bitmaps
// with a graphics on them, pixel reads.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"

namespace qm::test {

// The image decoder reports every broken picture on stderr; a mutation loop would
// fill the test log with them.
class QuietStderr {
 public:
  QuietStderr() : m_saved(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStderr() {
    if (m_saved >= 0) {
      dup2(m_saved, 2);
      close(m_saved);
    }
  }

 private:
  int m_saved;
};

class DrawFixture : public ::testing::Test {
 public:
  void SetUp() override {
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
  }
  // A cleared bitmap of the size and a graphics on it.
  void Canvas(int w, int h, Gdiplus::PixelFormat format = Gdiplus::PixelFormat32bppARGB, Gdiplus::ARGB clear = 0) {
    graphics.reset();
    bitmap = std::make_unique<Gdiplus::Bitmap>(w, h, format);
    graphics = std::make_unique<Gdiplus::Graphics>(bitmap.get());
    graphics->Clear(clear);
  }
  Gdiplus::ARGB At(int x, int y) const { return At(*bitmap, x, y); }
  static Gdiplus::ARGB At(const Gdiplus::Bitmap& b, int x, int y) {
    Gdiplus::ARGB c = 0;
    b.GetPixel(x, y, &c);
    return c;
  }
  bool Painted(int x, int y) const { return (At(x, y) >> 24) >= 0x80; }
  int PaintedCount() const {
    int n = 0;
    for (int y = 0; y < (int)bitmap->GetHeight(); ++y)
      for (int x = 0; x < (int)bitmap->GetWidth(); ++x) n += At(x, y) != 0;
    return n;
  }

  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

}  // namespace qm::test
