// Screenshots against pictures stored with the tests: a window's pixels read back from
// the X server, compared with a stored PNG channel by channel within a tolerance,
// leaving out rectangles that hold text glyphs (fonts differ between machines). With
// the environment variable QM_WRITE_WINDOW_IMAGES set the shot is stored first.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qm::test {

// The window's area (x, y, width, height) as the server shows it, opaque.
inline std::unique_ptr<Gdiplus::Bitmap> ShootWindow(Display* display, Window window, int x, int y, int width,
                                                    int height) {
  XSync(display, False);
  XImage* image = XGetImage(display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return nullptr;
  auto shot = std::make_unique<Gdiplus::Bitmap>(width, height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      shot->SetPixel(column, row, 0xFF000000u | (uint32_t)(XGetPixel(image, column, row) & 0xFFFFFF));
  XDestroyImage(image);
  return shot;
}

// Compares the shot with the stored picture outside the text rectangles (each grown by
// a pixel); adds a failure for the first few pixels off by more than the tolerance.
inline void ExpectStoredPicture(Gdiplus::Bitmap& shot, const std::string& path, const std::vector<CRectF>& text,
                                int tolerance = 48) {
  const int width = (int)shot.GetWidth(), height = (int)shot.GetHeight();
  if (std::getenv("QM_WRITE_WINDOW_IMAGES")) {
    GUID png{};
    ASSERT_GE(GetEncoderClsid("image/png", &png), 0);
    std::vector<BYTE> bytes;
    ASSERT_EQ(shot.Save(bytes, &png), Gdiplus::Ok);
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(stored.empty()) << path;
  Gdiplus::Bitmap expected(stored.data(), stored.size());
  ASSERT_EQ(expected.GetLastStatus(), Gdiplus::Ok);
  ASSERT_EQ((int)expected.GetWidth(), width);
  ASSERT_EQ((int)expected.GetHeight(), height);
  auto isText = [&](int x, int y) {
    for (const CRectF& r : text)
      if (x >= r.x - 1 && x <= r.x + r.w + 1 && y >= r.y - 1 && y <= r.y + r.h + 1) return true;
    return false;
  };
  int off = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (isText(x, y)) continue;
      Gdiplus::ARGB want = 0, got = 0;
      expected.GetPixel(x, y, &want);
      shot.GetPixel(x, y, &got);
      for (int shift : {0, 8, 16})
        if (std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > tolerance) {
          if (++off <= 5) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << got << " not " << want;
          break;
        }
    }
  EXPECT_EQ(off, 0) << path;
}

}  // namespace qm::test
