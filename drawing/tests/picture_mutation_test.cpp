// Damaged pictures of every format the decoder recognises, made from small valid ones by
// a fixed sequence of edits: each is refused (an entry without bitmaps, an image with an
// error status) or gives a picture whose size and pixels can be read. Stored records and
// picture files take the same pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drawing/CBitmapPool.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/tests/DrawFixture.h"
#include "drawing/tests/PictureCases.h"
#include "platform/byte_order.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

// A valid picture and the byte offsets of its size and length fields, where an edit
// that sets a large value reaches the decoder's allocations and walks.
struct CSeedPicture {
  std::string name;
  std::vector<BYTE> bytes;
  bool bigEndian = false;
  std::vector<size_t> fields;  // each the first byte of a 4-byte field (2-byte ones are read from it too)
};

std::vector<BYTE> Encode(const Image& image, const char* mime) {
  GUID clsid{};
  std::vector<BYTE> bytes;
  if (GetEncoderClsid(mime, &clsid) >= 0) image.Save(bytes, &clsid);
  return bytes;
}

// 12 x 6, four colour bands, and a half-transparent corner for the formats with alpha.
std::unique_ptr<Bitmap> Bands() {
  auto b = std::make_unique<Bitmap>(12, 6, PixelFormat32bppARGB);
  const ARGB colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) b->SetPixel(x, y, x < 2 && y < 2 ? 0x80FF8000u : colours[x / 3]);
  return b;
}

// A 4 x 4 icon of one 32-bit image: the directory, then the bitmap with its doubled
// height, its colour rows bottom up and its mask.
std::vector<BYTE> Icon() {
  std::vector<BYTE> b = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0};
  const uint32_t dib = 40 + 4 * 4 * 4 + 4 * 4;
  AppendLe32(b, dib);
  AppendLe32(b, 22);
  AppendLe32(b, 40);
  AppendLe32(b, 4);
  AppendLe32(b, 8);
  AppendLe16(b, 1);
  AppendLe16(b, 32);
  for (int i = 0; i < 6; ++i) AppendLe32(b, 0);
  for (int i = 0; i < 16; ++i) AppendLe32(b, i < 8 ? 0xFF2040C0u : 0xFFC04020u);
  for (int i = 0; i < 16; ++i) b.push_back(0);
  return b;
}

// The JPEG with an EXIF block that turns it a quarter (orientation 6), read only by the
// picture-file path.
std::vector<BYTE> TurnedJpeg(const std::vector<BYTE>& jpeg) {
  const BYTE app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                       0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), std::begin(app1), std::end(app1));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<size_t> PngFields(const std::vector<BYTE>& b) {
  std::vector<size_t> at;
  for (size_t i = 8; i + 12 <= b.size(); i += 12 + LoadBe32(&b[i])) {
    at.push_back(i);
    if (std::memcmp(&b[i + 4], "IHDR", 4) == 0) at.insert(at.end(), {i + 8, i + 12});
  }
  return at;
}

std::vector<size_t> JpegFields(const std::vector<BYTE>& b) {
  std::vector<size_t> at;
  for (size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA; i += 2 + LoadBe16(&b[i + 2])) {
    at.push_back(i + 2);
    if (b[i + 1] == 0xC0 || b[i + 1] == 0xC2) at.insert(at.end(), {i + 5, i + 7});
  }
  return at;
}

// A TIFF's first directory: its entry count, every entry's count and value.
std::vector<size_t> TiffFields(const std::vector<BYTE>& b) {
  const bool le = b[0] == 'I';
  const size_t ifd = le ? LoadLe32(&b[4]) : LoadBe32(&b[4]);
  std::vector<size_t> at = {4, ifd};
  if (ifd + 2 > b.size()) return at;
  const unsigned count = le ? LoadLe16(&b[ifd]) : LoadBe16(&b[ifd]);
  for (unsigned e = 0; e < count && ifd + 14 + 12 * e <= b.size(); ++e)
    at.insert(at.end(), {ifd + 6 + 12 * e, ifd + 10 + 12 * e});
  return at;
}

// Where a GIF's first image descriptor starts: after the header, the global colour table
// and any extensions.
size_t FirstGifFrame(const std::vector<BYTE>& b) {
  size_t i = 13 + ((b[10] & 0x80) ? 3u * (2u << (b[10] & 7)) : 0u);
  while (i + 2 < b.size() && b[i] == 0x21) {
    i += 2;
    while (i < b.size() && b[i] != 0) i += 1u + b[i];
    ++i;
  }
  return i;
}

std::vector<CSeedPicture> Seeds() {
  const auto bands = Bands();
  const std::vector<BYTE> png = Encode(*bands, "image/png"), jpeg = Encode(*bands, "image/jpeg");
  const std::vector<BYTE> tiff = Encode(*bands, "image/tiff"), gif = Encode(*bands, "image/gif");
  const std::vector<BYTE> handTiff = TiffPicture({.width = 5, .height = 3}), handGif = GifWithFrame(6, 4, 6, 4, true);
  return {
      {"png", png, true, PngFields(png)},
      {"bmp", Encode(*bands, "image/bmp"), false, {2, 10, 14, 18, 22, 28, 30, 34, 46, 50}},
      {"gif", gif, false, {6, 8, FirstGifFrame(gif) + 5, FirstGifFrame(gif) + 7}},
      {"gif made here", handGif, false, {6, 8, FirstGifFrame(handGif) + 5, FirstGifFrame(handGif) + 7}},
      {"jpeg", jpeg, true, JpegFields(jpeg)},
      {"jpeg turned by exif", TurnedJpeg(jpeg), true, JpegFields(TurnedJpeg(jpeg))},
      {"tiff", tiff, tiff[0] == 'M', TiffFields(tiff)},
      {"tiff made here", handTiff, false, TiffFields(handTiff)},
      {"ico", Icon(), false, {6, 14, 18, 22, 26, 30, 34, 46}},
  };
}

// Large values a damaged length or size field holds.
constexpr uint32_t kLargeValues[] = {0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

// One to three edits: a flipped bit, a run of equal bytes, a cut, a length field set large.
std::vector<BYTE> Mutant(const CSeedPicture& seed, std::mt19937& random) {
  std::vector<BYTE> b = seed.bytes;
  const int edits = 1 + (int)(random() % 3);
  for (int e = 0; e < edits; ++e) {
    switch (random() % 4) {
      case 0: b[random() % b.size()] ^= (BYTE)(1u << (random() % 8)); break;
      case 1: {
        const size_t at = random() % b.size(), run = std::min<size_t>(1 + random() % 16, b.size() - at);
        const BYTE value = (BYTE)(random() % 3 == 0 ? 0 : random() % 2 ? 0xFF : random());
        std::fill(b.begin() + (ptrdiff_t)at, b.begin() + (ptrdiff_t)(at + run), value);
        break;
      }
      case 2: b.resize(1 + random() % b.size()); break;
      default: {
        const bool named = random() % 4 && !seed.fields.empty();
        const size_t at = named ? seed.fields[random() % seed.fields.size()] : random() % b.size();
        const uint32_t value = kLargeValues[random() % std::size(kLargeValues)];
        const bool wide = random() % 2;
        if (at + (wide ? 4 : 2) > b.size()) break;
        BYTE field[4];
        if (seed.bigEndian)
          StoreBe32(field, wide ? value : value << 16);
        else
          StoreLe32(field, value);
        std::memcpy(&b[at], field, wide ? 4 : 2);
        break;
      }
    }
  }
  return b;
}

// A decoded bitmap reads back its size and its corner pixels.
void ExpectReadable(const Bitmap& b, const char* what) {
  const int w = (int)b.GetWidth(), h = (int)b.GetHeight();
  ASSERT_GT(w, 0) << what;
  ASSERT_GT(h, 0) << what;
  ARGB colour = 0;
  EXPECT_EQ(b.GetPixel(0, 0, &colour), Ok) << what;
  EXPECT_EQ(b.GetPixel(w - 1, h - 1, &colour), Ok) << what;
}

// An entry holds both bitmaps at its recorded size, or none and no size.
void ExpectEntryReadableOrEmpty(const CPoolBitmap& entry, int& decoded) {
  if (!entry.GetDrawing()) {
    EXPECT_EQ(entry.GetStored(), nullptr);
    EXPECT_EQ(entry.m_pixelWidth, 0);
    return;
  }
  ++decoded;
  ASSERT_NE(entry.GetStored(), nullptr);
  EXPECT_EQ(entry.m_pixelWidth, (int)entry.GetDrawing()->GetWidth());
  EXPECT_EQ(entry.m_pixelHeight, (int)entry.GetDrawing()->GetHeight());
  ExpectReadable(*entry.GetDrawing(), "drawing");
  ExpectReadable(*entry.GetStored(), "stored");
}

class PictureMutants : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    m_folder = std::filesystem::temp_directory_path() / ("qm_mutants_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  CString WriteFile(const std::vector<BYTE>& bytes) {
    const std::filesystem::path path = m_folder / "picture";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return CString(path.string().c_str());
  }
  std::filesystem::path m_folder;
};

TEST_F(PictureMutants, EverySeedDecodesWhole) {
  for (const CSeedPicture& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    ASSERT_GT(seed.bytes.size(), 16u);
    std::unique_ptr<CPoolBitmap> entry(CPoolBitmap::FromStoredBytes(seed.bytes.data(), seed.bytes.size()));
    ASSERT_NE(entry->GetDrawing(), nullptr);
    int decoded = 0;
    ExpectEntryReadableOrEmpty(*entry, decoded);
    EXPECT_FALSE(seed.fields.empty());
  }
}

// Stored records (and the image class itself) take 400 mutants of each seed; every
// fourth one is also read as a picture file, which turns it by its orientation and
// re-encodes it.
TEST_F(PictureMutants, DamagedPicturesAreRefusedOrReadable) {
  QuietStderr quiet;
  std::mt19937 random(20240611u);
  for (const CSeedPicture& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    int decoded = 0, refused = 0, fromFiles = 0;
    for (int i = 0; i < 400; ++i) {
      const std::vector<BYTE> bytes = Mutant(seed, random);
      SCOPED_TRACE(i);
      {
        Bitmap image(bytes.data(), bytes.size());
        if (image.Native())
          ExpectReadable(image, "image");
        else
          EXPECT_NE(image.GetLastStatus(), Ok);
      }
      std::unique_ptr<CPoolBitmap> entry(CPoolBitmap::FromStoredBytes(bytes.data(), bytes.size()));
      ASSERT_NE(entry, nullptr);
      const int before = decoded;
      ExpectEntryReadableOrEmpty(*entry, decoded);
      refused += decoded == before;
      if (i % 4 == 0) {
        CPoolBitmap file(WriteFile(bytes));
        ExpectEntryReadableOrEmpty(file, fromFiles);
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(decoded, 0) << "edits that leave the picture readable";
    EXPECT_GT(refused, 0) << "edits that break it";
  }
}

}  // namespace
}  // namespace qm::test
