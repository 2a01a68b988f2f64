// Off-screen drawing for the tests: the library started once, small ARGB bitmaps
// with a graphics on them, pixel reads.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/archive.h"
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

// Stored records to break, each with the kind of record it holds.
using RecordSeeds = std::vector<std::pair<int, std::vector<BYTE>>>;

// Loads 100000 randomly edited copies of the seeds in turn (one to four edits each: bit
// flip, byte, cut, appended byte; never empty) through load(kind, archive). A copy must
// either load or be refused with the archive exception; both must happen.
template <class Load>
void ExpectEditedRecordsLoadOrRefuse(const RecordSeeds& seeds, uint32_t randomSeed, Load load) {
  QuietStderr quiet;
  std::mt19937 random(randomSeed);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 100000; ++i) {
    const auto& seed = seeds[(size_t)i % seeds.size()];
    std::vector<BYTE> bytes = seed.second;
    const int edits = 1 + (int)(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0: bytes[random() % bytes.size()] ^= (BYTE)(1u << (random() % 8)); break;
        case 1: bytes[random() % bytes.size()] = (BYTE)random(); break;
        case 2: if (bytes.size() > 1) bytes.resize(random() % bytes.size()); break;
        default: bytes.push_back((BYTE)random()); break;
      }
      if (bytes.empty()) bytes.push_back(0);
    }
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    try {
      load(seed.first, ar);
      ++loaded;
    } catch (const CArchiveException&) {
      ++refused;
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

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
