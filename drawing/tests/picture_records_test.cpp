// Image and path records in the archive, and what corrupt records do: refused with
// the archive's end-of-file before anything large is allocated, never a crash.
#include "drawing/PictureRecords.h"

#include <gtest/gtest.h>

#include <random>

#include "drawing/CPaintTool.h"
#include "drawing/tests/DrawFixture.h"
#include "platform/tests/ArchiveTestKit.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

class PictureRecords : public DrawFixture {};

TEST_F(PictureRecords, CountZeroIsNoBitmap) {
  const std::vector<BYTE> bytes = Stored([](CArchive& ar) { ar << 0 << 77; });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  EXPECT_EQ(ReadBitmap(ar), nullptr);
  // The 77 stands for whatever follows the record: position 4 shows that a count of zero takes its
  // own four bytes and leaves the rest for the next read.
  EXPECT_EQ(file.GetPosition(), 4u);
}

TEST_F(PictureRecords, EmptyPathKeepsItsFillMode) {
  GraphicsPath path(FillModeWinding);
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { WriteGraphicsPath(ar, &path); });
  // Two 4-byte integers: the fill mode, then a point count of 0 with no point data behind it.
  EXPECT_EQ(bytes.size(), 8u);
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<GraphicsPath> back(ReadGraphicsPath(ar));
  EXPECT_EQ(back->GetPointCount(), 0);
  EXPECT_EQ(back->GetFillMode(), FillModeWinding);
}

TEST_F(PictureRecords, PathRoundTrip) {
  GraphicsPath path(FillModeAlternate);
  path.AddLine(1, 2, 30, 4);
  path.AddArc(0, 0, 20, 20, 0, 90);
  path.CloseFigure();
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { WriteGraphicsPath(ar, &path); });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<GraphicsPath> back(ReadGraphicsPath(ar));
  // Writing the reread path again and comparing bytes covers the fill mode, the points and their
  // types at once, without naming any of them.
  EXPECT_EQ(Stored([&](CArchive& out) { WriteGraphicsPath(out, back.get()); }), bytes);
}

TEST_F(PictureRecords, UnknownMimeTypeWritesCountZero) {
  Bitmap bitmap(3, 3);
  // An image that cannot be encoded and a null image leave the same four zero bytes, which
  // ReadBitmap answers with a null pointer.
  EXPECT_EQ(Stored([&](CArchive& ar) { WriteImage(ar, &bitmap, "image/xyz"); }), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(Stored([&](CArchive& ar) { WriteImage(ar, nullptr, "image/png"); }), (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(PictureRecords, PngRoundTripKeepsSizeAndPixels) {
  Bitmap bitmap(7, 5, PixelFormat32bppARGB);
  // Red grows with x up to 180 and blue with y up to 200, so no two pixels are equal and swapped
  // axes or channels would show: pixel (2, 3) is 0xFF3C0096.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) bitmap.SetPixel(x, y, 0xFF000000u | (ARGB)(x * 30) << 16 | (ARGB)(y * 50));
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { WriteImage(ar, &bitmap, "image/png"); });
  // The count takes 4 bytes and a PNG signature 8, so a longer record holds picture data and not
  // only a header.
  ASSERT_GT(bytes.size(), 12u);
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<Bitmap> back(ReadBitmap(ar));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetWidth(), 7u);
  ASSERT_EQ(back->GetHeight(), 5u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(At(*back, x, y), At(bitmap, x, y));
}

TEST_F(PictureRecords, EveryStoredFormatRoundTripsItsSize) {
  Bitmap bitmap(6, 4, PixelFormat32bppARGB);
  Graphics(&bitmap).Clear(0xFF3366CCu);
  // Only the size is compared, because JPEG is lossy and GIF reduces the colours to a palette.
  for (const char* mime : {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"}) {
    SCOPED_TRACE(mime);
    const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { WriteImage(ar, &bitmap, mime); });
    // A format without an encoder would leave just the 4-byte zero count.
    ASSERT_GT(bytes.size(), 4u);
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<Image> back(ReadImage(ar));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetWidth(), 6u);
    EXPECT_EQ(back->GetHeight(), 4u);
    // The reader must stop exactly at the end of the picture's bytes, or the next record in an
    // archive would be read from the wrong place.
    EXPECT_EQ(ar.Remaining(), 0u);
  }
}

// issue 17: stored counts were read unchecked; a corrupt one now ends the load before
// anything is allocated for it.
TEST_F(PictureRecords, CorruptCountsAreRefused) {
  struct Row { const char* name; std::vector<BYTE> bytes; int record; };  // 0 image, 1 path, 2 paint tool
  // Writes each integer as four bytes, lowest first: 1000 becomes E8 03 00 00.
  auto le = [](std::initializer_list<int> ints) {
    std::vector<BYTE> out;
    for (int v : ints)
      for (int i = 0; i < 4; ++i) out.push_back((BYTE)((unsigned)v >> (8 * i)));
    return out;
  };
  std::vector<BYTE> pathGradient = le({4, 0});
  pathGradient.insert(pathGradient.begin() + 4, 0);  // kind 4, no path, then a count
  // Kind 4, a zero byte for no path, one point at (0, 0), then 0x7FFFFFF0 surround colours. The
  // point count is honest, so the load gets as far as the colour count and has to refuse that one.
  std::vector<BYTE> colours = le({4});
  colours.push_back(0);
  for (int v : le({1, 0, 0, 0x7FFFFFF0})) colours.push_back(v);
  const Row rows[] = {
      {"negative image count", le({-5}), 0},
      {"image count past the end", le({1000, 1, 2}), 0},
      {"huge image count", le({0x7FFFFFFF}), 0},
      {"negative path count", le({0, -1}), 1},  // below 1: an empty path, not an error
      {"path count past the end", le({0, 100000000}), 1},
      {"path-gradient points past the end", le({4, 0}), 2},
      {"surround colours past the end", colours, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<BYTE> bytes = row.bytes;
    // A list of whole integers cannot put a single byte between two of them, so the record is put
    // together here: kind 4, a zero byte for no path, and a count of 0x10000000 points with none
    // behind it, nine bytes in all.
    if (std::string(row.name) == "path-gradient points past the end") {
      bytes = le({4});
      bytes.push_back(0);
      for (BYTE b : le({0x10000000})) bytes.push_back(b);
    }
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    // The image and path readers hand over an object that the caller must delete; a null result is
    // harmless there.
    auto read = [&] {
      if (row.record == 0) delete ReadBitmap(ar);
      if (row.record == 1) delete ReadGraphicsPath(ar);
      if (row.record == 2) CPaintTool().Load(ar, 175);
    };
    if (std::string(row.name) == "negative path count") {
      EXPECT_NO_THROW(read());
      continue;
    }
    // Catching by hand lets the cause be checked as well as the type. An exception of another type
    // is not caught here and fails the test.
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
}

TEST_F(PictureRecords, HugeDeclaredPictureIsRefused) {
  // A signature and a header chunk, 33 bytes in all, that declare 100000 x 100000 pixels
  // (0x000186A0 each way) of 8-bit RGBA, which would need 40,000,000,000 bytes once decoded.
  const BYTE png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                      0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) {
    ar << (int)sizeof png;
    ar.Write(png, sizeof png);
  });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<Bitmap> bitmap(ReadBitmap(ar));
  // The record itself is sound, so the result is an object and not null: the failure shows in its
  // missing native bitmap and its status. Callers must check more than the pointer.
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Native(), nullptr);
  EXPECT_NE(bitmap->GetLastStatus(), Ok);
}

// Mutated records of every kind: each either loads or raises the archive's exception.
TEST_F(PictureRecords, MutatedRecordsLoadOrFailCleanly) {
  RecordSeeds seeds;  // record kind, bytes
  Bitmap image(3, 2, PixelFormat32bppARGB);
  image.SetPixel(1, 1, 0xFF336699u);
  for (const char* mime : {"image/png", "image/gif", "image/bmp", "image/jpeg", "image/tiff"})
    seeds.push_back({0, Stored([&](CArchive& ar) { WriteImage(ar, &image, mime); })});
  GraphicsPath path;
  path.AddLine(0, 0, 5, 5);
  path.AddLine(5, 5, 0, 9);
  path.CloseFigure();
  seeds.push_back({1, Stored([&](CArchive& ar) { WriteGraphicsPath(ar, &path); })});
  for (const char* text : {"red,2,dash", "blue"}) {
    std::unique_ptr<CPaintTool> tool(ParsePaintTool(text));
    seeds.push_back({2, Stored([&](CArchive& ar) { tool->Save(ar); })});
  }
  const PointF points[] = {{0, 0}, {9, 0}, {9, 9}};
  // The two path-gradient tools are built from points and from a path, so the edits reach both
  // forms of that record.
  CPaintTool radial;
  radial.SetBrush(new CPtPathGradientBrush(points, 3, WrapModeClamp), CPaintTool::PathGradient);
  seeds.push_back({2, Stored([&](CArchive& ar) { radial.Save(ar); })});
  CPaintTool outline;
  outline.SetBrush(new CPtPathGradientBrush(&path), CPaintTool::PathGradient);
  seeds.push_back({2, Stored([&](CArchive& ar) { outline.Save(ar); })});
  CPaintTool texture;
  texture.SetBrush(new TextureBrush(&image, WrapModeTile), CPaintTool::Texture);
  seeds.push_back({2, Stored([&](CArchive& ar) { texture.Save(ar); })});
  CPaintTool linear;
  linear.SetBrush(new CPtLinearGradientBrush(RectF{0, 0, 5, 5}, 0xFF000000u, 0xFFFFFFFFu, 45), CPaintTool::LinearGradient);
  seeds.push_back({2, Stored([&](CArchive& ar) { linear.Save(ar); })});

  // Runs for the edited records with their kind. Loading alone is not enough: what was loaded is
  // also used, so that a bad value accepted by a reader shows up when the object is drawn or
  // copied.
  ExpectEditedRecordsLoadOrRefuse(seeds, 20261217, [&](int kind, CArchive& ar) {
    if (kind == 0) {
      std::unique_ptr<Image> picture(ReadImage(ar));
      // An edit can turn the count into zero, and then there is no picture to draw.
      if (picture) {
        Bitmap target(4, 4);
        Graphics(&target).DrawImage(picture.get(), 0.0f, 0.0f);
      }
    }
    if (kind == 1) delete ReadGraphicsPath(ar);
    if (kind == 2) {
      CPaintTool tool;
      tool.Load(ar, 175);
      // Copying the tool and asking the copy for a scaled brush and pen goes through the loaded
      // fields again, whichever brush kind the damaged record ended up with.
      CPaintTool copy(tool);
      copy.GetScaledBrush(PointF{1, 1}, 2);
      copy.GetScaledPen(PointF{1, 1}, 2);
    }
  });
}

}  // namespace
}  // namespace qm::test
