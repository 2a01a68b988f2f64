// The drawing wrappers over the run-time-loaded library: what they add on top of it
// (whole-bitmap locks, anchor caps, widening, the family check, in-memory codecs,
// the size cap), drawn off-screen.
#include "platform/gdiplus.h"

#include "platform/byte_order.h"
#include "platform/detail/image_limits.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace Gdiplus;

namespace {

class GdiplusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&s_token, &input, nullptr), Ok);
  }
  static void TearDownTestSuite() { GdiplusShutdown(s_token); }
  static ULONG_PTR s_token;
};
ULONG_PTR GdiplusTest::s_token = 0;

TEST(GdiplusLoader, MissingLibraryDisablesDrawingWithOneLine) {
  qm::LogRecorder log;
  EXPECT_EQ(detail::ResolveFlatApi("libqm-no-such-drawing.so.0"), nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Count("Drawing disabled: libqm-no-such-drawing.so.0 could not be loaded"), 1);
}

ARGB PixelAt(Bitmap& b, int x, int y) {
  ARGB c = 0;
  b.GetPixel(x, y, &c);
  return c;
}

TEST_F(GdiplusTest, PartialLockOfArgbBitmapLeavesTheRestAlone) {
  Bitmap bitmap(8, 8, PixelFormat32bppARGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bitmap.SetPixel(x, y, 0xFF000000u | (ARGB)(y * 8 + x));
  Rect rect{2, 3, 4, 2};
  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(&rect, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(data.Width, 4u);
  EXPECT_EQ(data.Height, 2u);
  const auto* row0 = static_cast<const uint32_t*>(data.Scan0);
  EXPECT_EQ(row0[0], 0xFF000000u | (3 * 8 + 2));
  const auto* row1 = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(data.Scan0) + data.Stride);
  EXPECT_EQ(row1[3], 0xFF000000u | (4 * 8 + 5));
  static_cast<uint32_t*>(data.Scan0)[1] = 0xFF123456u;
  ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
  EXPECT_EQ(PixelAt(bitmap, 0, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(bitmap, 3, 3), 0xFF123456u);
  EXPECT_EQ(PixelAt(bitmap, 7, 7), 0xFF000000u | 63u);
}

int CountPaintedBeyond(Bitmap& b, int xFrom, int xTo, int yMin, int yMax) {
  int painted = 0;
  for (int x = xFrom; x <= xTo; ++x)
    for (int y = 0; y < (int)b.GetHeight(); ++y)
      if ((y < yMin || y > yMax) && (PixelAt(b, x, y) >> 24) > 0x40) ++painted;
  return painted;
}

TEST_F(GdiplusTest, AnchorCapsAreDrawnBeyondTheLine) {
  struct Row { const char* name; LineCap cap; bool beyond; };
  const Row rows[] = {{"flat", LineCapFlat, false}, {"arrow anchor", LineCapArrowAnchor, true},
                      {"round anchor", LineCapRoundAnchor, true}, {"square anchor", LineCapSquareAnchor, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bitmap bitmap(40, 30, PixelFormat32bppARGB);
    Graphics g(&bitmap);
    g.Clear(0);
    Pen pen(0xFF0000FFu, 4.0f);
    pen.SetEndCap(row.cap);
    g.DrawLine(&pen, 5, 15, 30, 15);
    // The line covers rows 13..16; a cap reaches beyond them near its end.
    EXPECT_EQ(CountPaintedBeyond(bitmap, 24, 32, 12, 17) > 0, row.beyond);
    // The same through a path, and never at a closed figure.
    g.Clear(0);
    GraphicsPath open;
    open.AddLine(5, 15, 30, 15);
    g.DrawPath(&pen, &open);
    EXPECT_EQ(CountPaintedBeyond(bitmap, 24, 32, 12, 17) > 0, row.beyond);
    EXPECT_EQ(CountPaintedBeyond(bitmap, 0, 3, 12, 17), 0);  // the start keeps its flat cap
  }
}

TEST_F(GdiplusTest, WidenedLineHoldsPointsWithinHalfTheWidth) {
  GraphicsPath path;
  path.AddLine(0, 0, 100, 0);
  Pen pen(0xFF000000u, 10.0f);
  ASSERT_EQ(path.Widen(&pen), Ok);
  EXPECT_TRUE(path.IsVisible(50, 4));
  EXPECT_TRUE(path.IsVisible(50, -4));
  EXPECT_FALSE(path.IsVisible(50, 6));
  EXPECT_FALSE(path.IsVisible(50, -6));
  // A closed figure is widened along its closing edge too, and stays hollow.
  GraphicsPath square;
  const PointF corners[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  square.AddPolygon(corners, 4);
  ASSERT_EQ(square.Widen(&pen), Ok);
  EXPECT_TRUE(square.IsVisible(3, 50));
  EXPECT_TRUE(square.IsVisible(50, 97));
  EXPECT_FALSE(square.IsVisible(50, 50));
}

TEST_F(GdiplusTest, PointsTransformThroughTheWorldMatrix) {
  Bitmap bitmap(4, 4);
  Graphics g(&bitmap);
  g.TranslateTransform(10, 20);
  g.ScaleTransform(2, 3);
  PointF p[2] = {{1, 1}, {0, 0}};
  ASSERT_EQ(g.TransformPoints(CoordinateSpaceDevice, CoordinateSpaceWorld, p, 2), Ok);
  EXPECT_FLOAT_EQ(p[0].X, 12);
  EXPECT_FLOAT_EQ(p[0].Y, 23);
  EXPECT_FLOAT_EQ(p[1].X, 10);
  ASSERT_EQ(g.TransformPoints(CoordinateSpaceWorld, CoordinateSpaceDevice, p, 2), Ok);
  EXPECT_FLOAT_EQ(p[0].X, 1);
  EXPECT_FLOAT_EQ(p[0].Y, 1);
  EXPECT_FLOAT_EQ(p[1].Y, 0);
}

TEST_F(GdiplusTest, CloneInAnotherFormatKeepsThePicture) {
  Bitmap bitmap(3, 2, PixelFormat32bppARGB);
  bitmap.SetPixel(2, 1, 0xFF204060u);
  std::unique_ptr<Bitmap> copy(bitmap.Clone(PixelFormat32bppPARGB));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPixelFormat(), PixelFormat32bppPARGB);
  EXPECT_EQ(PixelAt(*copy, 2, 1), 0xFF204060u);
  EXPECT_EQ(PixelAt(*copy, 0, 0), 0u);
}

std::u16string W(const char* s) { return std::u16string(s, s + std::strlen(s)); }

TEST_F(GdiplusTest, FamiliesExistOnlyWhenInstalled) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New", "DejaVu Sans"}) {
    SCOPED_TRACE(face);
    FontFamily family(W(face).c_str());
    EXPECT_TRUE(family.IsAvailable());
    EXPECT_EQ(family.GetLastStatus(), Ok);
  }
  FontFamily missing(W("NoSuchFace").c_str());
  EXPECT_FALSE(missing.IsAvailable());
  EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);
  Font font(&missing, 10, 0, UnitPixel);
  EXPECT_EQ(font.Native(), nullptr);
}

TEST_F(GdiplusTest, PrivateFacesAreFoundInTheirCollection) {
  PrivateFontCollection collection;
  ASSERT_EQ(collection.AddFontFile(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), Ok);
  EXPECT_TRUE(collection.HasFamily(u"dejavu sans mono"));
  FontFamily family(u"DejaVu Sans Mono", &collection);
  EXPECT_TRUE(family.IsAvailable());
  EXPECT_FALSE(collection.HasFamily(u"NoSuchFace"));
  EXPECT_NE(collection.AddFontFile(u"/no/such/file.ttf"), Ok);
}

bool PngEncoder(GUID& clsid) {
  std::vector<ImageCodecInfo> encoders;
  std::vector<BYTE> storage;
  if (GetImageEncoders(encoders, storage) != Ok) return false;
  for (const ImageCodecInfo& e : encoders)
    if (std::u16string(e.MimeType) == u"image/png") { clsid = e.Clsid; return true; }
  return false;
}

TEST_F(GdiplusTest, PngRoundTripInMemory) {
  GUID png{};
  ASSERT_TRUE(PngEncoder(png));
  Bitmap bitmap(5, 3, PixelFormat32bppARGB);
  bitmap.SetPixel(1, 2, 0xFF10C020u);
  std::vector<BYTE> bytes;
  ASSERT_EQ(bitmap.Save(bytes, &png), Ok);
  ASSERT_GT(bytes.size(), 8u);
  Bitmap back(bytes.data(), bytes.size());
  ASSERT_EQ(back.GetLastStatus(), Ok);
  EXPECT_EQ(back.GetWidth(), 5u);
  EXPECT_EQ(back.GetHeight(), 3u);
  EXPECT_EQ(PixelAt(back, 1, 2), 0xFF10C020u);
}

// A GIF whose logical screen is taller than its only frame: the library would read
// past the frame's pixels, so the picture is shown as the frame.
TEST_F(GdiplusTest, GifScreenLargerThanItsFrameShowsTheFrame) {
  GUID gif{};
  std::vector<ImageCodecInfo> encoders;
  std::vector<BYTE> storage;
  ASSERT_EQ(GetImageEncoders(encoders, storage), Ok);
  for (const ImageCodecInfo& e : encoders)
    if (std::u16string(e.MimeType) == u"image/gif") gif = e.Clsid;
  Bitmap bitmap(9, 7, PixelFormat32bppARGB);
  Graphics(&bitmap).Clear(0xFF3366CCu);
  std::vector<BYTE> bytes;
  ASSERT_EQ(bitmap.Save(bytes, &gif), Ok);
  ASSERT_GT(bytes.size(), 10u);
  bytes[8] = 15;  // the logical screen's height
  Bitmap back(bytes.data(), bytes.size());
  ASSERT_EQ(back.GetLastStatus(), Ok);
  EXPECT_EQ(back.GetWidth(), 9u);
  EXPECT_EQ(back.GetHeight(), 7u);
  Bitmap target(9, 7);
  EXPECT_EQ(Graphics(&target).DrawImage(&back, 0.0f, 0.0f), Ok);
}

TEST_F(GdiplusTest, HugeDeclaredImagesAreRefusedBeforeDecoding) {
  // A PNG signature and header that declares 100000 x 100000 pixels.
  BYTE header[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
  Bitmap bitmap(header, sizeof header);
  EXPECT_EQ(bitmap.Native(), nullptr);
  EXPECT_EQ(bitmap.GetLastStatus(), OutOfMemory);
  Bitmap made(100000, 100000);
  EXPECT_EQ(made.Native(), nullptr);
}

using qm::AppendLe16;
using qm::AppendLe32;

// An icon of one 4 x 4 32-bit image whose directory entry names the size given (0 stands
// for 256), followed by the bitmap with its doubled height, its rows and its mask.
std::vector<BYTE> Icon(BYTE entryWidth, BYTE entryHeight) {
  std::vector<BYTE> b = {0, 0, 1, 0, 1, 0, entryWidth, entryHeight, 0, 0, 1, 0, 32, 0};
  AppendLe32(b, 40 + 4 * 4 * 4 + 4 * 4);
  AppendLe32(b, 22);
  for (uint32_t field : {40u, 4u, 8u}) AppendLe32(b, field);
  AppendLe16(b, 1);
  AppendLe16(b, 32);
  for (int i = 0; i < 6; ++i) AppendLe32(b, 0);
  for (int i = 0; i < 16; ++i) AppendLe32(b, 0xFF2040C0u);
  b.resize(b.size() + 16);
  return b;
}

// A 2 x 2 grey TIFF of one uncompressed strip; without `samplesEntry` its directory
// leaves out the samples per pixel.
std::vector<BYTE> GreyTiff(bool samplesEntry) {
  std::vector<BYTE> b = {'I', 'I', 42, 0, 12, 0, 0, 0, 0x10, 0x80, 0xC0, 0xF0};
  std::vector<std::pair<uint16_t, uint32_t>> entries = {{256, 2}, {257, 2}, {258, 8}, {259, 1}, {262, 1},
                                                        {273, 8}, {277, 1}, {278, 2}, {279, 4}};
  if (!samplesEntry) entries.erase(entries.begin() + 6);
  AppendLe16(b, (uint16_t)entries.size());
  for (const auto& [tag, value] : entries) {
    AppendLe16(b, tag);
    AppendLe16(b, tag == 273 || tag == 279 ? 4 : 3);
    AppendLe32(b, 1);
    AppendLe32(b, value);
  }
  AppendLe32(b, 0);
  return b;
}

// Pictures whose structure the checks before decoding accept, but which the decoder hands
// back with a size of nothing or with no pixel format, are dropped before their first use
// as the decoder drops what it cannot read; their sound neighbours decode.
TEST_F(GdiplusTest, DecodedPicturesThatDoNotProveThemselvesAreDropped) {
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
    bool kept;
  };
  const Row rows[] = {
      {"icon, 4 x 4", Icon(4, 4), true},
      {"icon whose entry says 4 x 256", Icon(4, 0), false},
      {"icon whose entry says 256 x 4", Icon(0, 4), false},
      {"tiff, grey", GreyTiff(true), true},
      {"tiff without its samples per pixel", GreyTiff(false), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(qm::detail::ImageHeaderWithinLimits(row.bytes.data(), row.bytes.size()));
    ASSERT_TRUE(qm::detail::ImageStructureSound(row.bytes.data(), row.bytes.size()));
    Bitmap bitmap(row.bytes.data(), row.bytes.size());
    if (!row.kept) {
      EXPECT_EQ(bitmap.Native(), nullptr);
      EXPECT_EQ(bitmap.GetLastStatus(), OutOfMemory);
      continue;
    }
    ASSERT_NE(bitmap.Native(), nullptr);
    EXPECT_GT(bitmap.GetWidth(), 0u);
    EXPECT_GT(bitmap.GetHeight(), 0u);
    EXPECT_NE(bitmap.GetPixelFormat(), 0);
    ARGB colour = 0;
    EXPECT_EQ(bitmap.GetPixel(1, 1, &colour), Ok);
  }
}

// What the decoder allocates beyond the first header: every GIF frame against the
// screen, every TIFF page, a BMP's colour count at its depth (read where the old
// core header puts it), a metafile's bounds. Only the headers are built here; the
// bitmap pool's tests decode the GIF and BMP cases.

std::vector<BYTE> Gif(int screen, std::vector<int> frames) {
  std::vector<BYTE> b = {'G', 'I', 'F', '8', '9', 'a'};
  AppendLe16(b, (uint16_t)screen);
  AppendLe16(b, (uint16_t)screen);
  b.insert(b.end(), {0, 0, 0});
  for (int side : frames) {
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});  // a control extension before each frame
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    AppendLe16(b, (uint16_t)side);
    AppendLe16(b, (uint16_t)side);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0, 2, 2, 0x04, 0x01, 0});  // local table, code size, data
  }
  b.push_back(0x3B);
  return b;
}

// Square pages; with `samples` each names its samples per pixel (8 bits each), with
// `secondHeight` a second height entry after the first.
std::vector<BYTE> Tiff(std::vector<int> pages, uint32_t samples = 0, uint32_t secondHeight = 0) {
  std::vector<BYTE> b = {'I', 'I', 42, 0};
  AppendLe32(b, 8);
  for (size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::pair<uint16_t, uint32_t>> entries = {{256, (uint32_t)pages[i]}, {257, (uint32_t)pages[i]}};
    if (secondHeight) entries.push_back({257, secondHeight});
    if (samples) entries.insert(entries.end(), {{258, 8}, {277, samples}});
    AppendLe16(b, (uint16_t)entries.size());
    for (const auto& [tag, value] : entries) {
      AppendLe16(b, tag);
      AppendLe16(b, 4);
      AppendLe32(b, 1);
      AppendLe32(b, value);
    }
    AppendLe32(b, i + 1 < pages.size() ? (uint32_t)b.size() + 4 : 0);
  }
  return b;
}

std::vector<BYTE> Bmp(uint32_t headerSize, int bits, uint32_t colours) {
  std::vector<BYTE> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  AppendLe32(b, headerSize);
  if (headerSize == 12) {
    AppendLe16(b, 100);
    AppendLe16(b, 100);
  } else {
    AppendLe32(b, 100);
    AppendLe32(b, 100);
  }
  AppendLe16(b, 1);
  AppendLe16(b, (uint16_t)bits);
  for (uint32_t field : {0u, 0u, 0u, 0u, colours, 0u}) AppendLe32(b, field);
  return b;
}

std::vector<BYTE> Emf(int32_t right, int32_t bottom) {
  std::vector<BYTE> b;
  AppendLe32(b, 1);
  AppendLe32(b, 108);
  for (int32_t v : {0, 0, right, bottom}) AppendLe32(b, (uint32_t)v);
  b.resize(40);
  AppendLe32(b, 0x464D4520u);
  b.resize(108);
  return b;
}

TEST(ImageLimits, EverythingTheDecoderAllocatesIsChecked) {
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
    bool within;
  };
  const Row rows[] = {
      {"gif, one frame at the cap", Gif(8192, {8192}), true},
      {"gif, two frames that together pass the cap", Gif(6000, {6000, 6000}), false},
      {"gif, a later frame past the cap", Gif(100, {100, 9000}), false},
      {"gif, many small frames", Gif(10, std::vector<int>(100, 10)), true},
      {"gif, more frames than are kept", Gif(1, std::vector<int>(5000, 1)), false},
      {"tiff, two small pages", Tiff({10, 10}), true},
      {"tiff, a second page past the cap", Tiff({10, 9000}), false},
      {"tiff, 8192 x 8192 in four samples", Tiff({8192}, 4), true},
      {"tiff, 8192 x 8192 in 65535 samples", Tiff({8192}, 65535), false},
      {"tiff, 2 x 2 in 65535 samples", Tiff({2}, 65535), true},
      {"tiff, 100 x 100 in 0xFFFFFFFF samples", Tiff({100}, 0xFFFFFFFFu), false},
      {"tiff, 30000 x 30000 that names its height again as 8", Tiff({30000}, 0, 8), false},
      {"tiff, 8 x 8 that names its height again as 8", Tiff({8}, 0, 8), false},
      {"bmp core header, 100 x 100, 8-bit", Bmp(12, 8, 0), true},
      {"bmp core header, 1-bit, 3 colours", Bmp(12, 1, 3), false},
      {"bmp, 4-bit, 16 colours", Bmp(40, 4, 16), true},
      {"bmp, 4-bit, 17 colours", Bmp(40, 4, 17), false},
      {"bmp, 24-bit, 0xFFFFFFFF colours", Bmp(40, 24, 0xFFFFFFFFu), false},
      {"emf, 8000 x 8000", Emf(7999, 7999), true},
      {"emf, 40000 x 10", Emf(39999, 9), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qm::detail::ImageHeaderWithinLimits(row.bytes.data(), row.bytes.size()), row.within);
  }
}

}  // namespace
