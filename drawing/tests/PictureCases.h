// Stored pictures at and past the picture cap, made byte by byte: GIFs whose only
// frame is larger than their logical screen and BMPs with a colour count, each
// with whether the decoder is to be given it. Shared by the bitmap pool's tests and
// the plug-in's, which load the same table from a schematic's pool.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/types.h"

namespace qm::test {

// The LZW codes of `count` pixels of colour 0 at the smallest code size (2), packed
// as the decoder reads them: runs of growing length, each the code being defined
// next, and a clear code before the table fills. The bit width follows the
// decoder's own counting.
inline std::vector<BYTE> GifZeroPixels(long long count) {
  std::vector<BYTE> packed;
  uint32_t bitBuffer = 0;
  int bitCount = 0;
  int width = 3, next = 6, limit = 8;
  auto emit = [&](int code) {
    bitBuffer |= (uint32_t)code << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      packed.push_back((BYTE)bitBuffer);
      bitBuffer >>= 8;
      bitCount -= 8;
    }
    if (next < 4097 && ++next > limit && width < 12) {
      limit <<= 1;
      ++width;
    }
  };
  auto clear = [&]() {
    emit(4);
    width = 3, next = 6, limit = 8;
  };
  while (count > 0) {
    clear();
    emit(0);
    --count;
    for (long long run = 2; run <= 3000 && count > 0; ++run) {
      const long long take = run <= count ? run : count;
      emit(take == 1 ? 0 : (int)(take + 4));
      count -= take;
    }
  }
  emit(5);
  if (bitCount > 0) packed.push_back((BYTE)bitBuffer);
  std::vector<BYTE> blocks;
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = packed.size() - at < 255 ? packed.size() - at : 255;
    blocks.push_back((BYTE)n);
    blocks.insert(blocks.end(), packed.begin() + (ptrdiff_t)at, packed.begin() + (ptrdiff_t)(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// A GIF with a two-colour table and one frame at the screen's corner; the frame's
// pixels are all there when `withPixels`, else the data stops after its first code.
inline std::vector<BYTE> GifWithFrame(int screenW, int screenH, int frameW, int frameH, bool withPixels) {
  std::vector<BYTE> b = {'G', 'I', 'F', '8', '9', 'a'};
  AppendLe16(b, (uint16_t)screenW);
  AppendLe16(b, (uint16_t)screenH);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0});
  AppendLe16(b, (uint16_t)frameW);
  AppendLe16(b, (uint16_t)frameH);
  b.insert(b.end(), {0, 2});
  const std::vector<BYTE> data = withPixels ? GifZeroPixels((long long)frameW * frameH) : std::vector<BYTE>{1, 0x04, 0};
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0x3B);
  return b;
}

// A BMP of one pixel at the given depth whose colour count is `colours`; the
// palette it declares follows in full when `withPalette` (up to 256 entries).
inline std::vector<BYTE> BmpWithColours(int bits, uint32_t colours, bool withPalette) {
  const uint32_t entries = withPalette ? (colours ? colours : (bits <= 8 ? 1u << bits : 0u)) : 0u;
  std::vector<BYTE> b = {'B', 'M'};
  AppendLe32(b, 0);  // the file size: not read
  AppendLe32(b, 0);
  AppendLe32(b, 14 + 40 + entries * 4);
  AppendLe32(b, 40);
  AppendLe32(b, 1);  // width
  AppendLe32(b, 1);  // height
  AppendLe16(b, 1);
  AppendLe16(b, (uint16_t)bits);
  AppendLe32(b, 0);  // uncompressed
  AppendLe32(b, 0);
  AppendLe32(b, 2835);
  AppendLe32(b, 2835);
  AppendLe32(b, colours);
  AppendLe32(b, 0);
  for (uint32_t i = 0; i < entries; ++i) AppendLe32(b, 0x00FF8040u);
  AppendLe32(b, 0x00FF8040u);  // the one row: one pixel, padded to four bytes
  StoreLe32(b.data() + 2, (uint32_t)b.size());
  return b;
}

// A TIFF directory's entries of one value each (tag, field type, value), after their count.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t value;
};
template <size_t N>
void AppendTiffEntries(std::vector<BYTE>& b, const TiffEntry (&entries)[N]) {
  AppendLe16(b, (uint16_t)N);
  for (const TiffEntry& e : entries) {
    AppendLe16(b, e.tag);
    AppendLe16(b, e.type);
    AppendLe32(b, 1);
    AppendLe32(b, e.value);
  }
}

// A grey TIFF of one strip, little-endian, uncompressed, with its fields as given. With
// `cutLink` the file ends right after the directory's entries, without the link to the
// next directory: the decoder then counts no pages yet hands back a picture.
struct TiffSpec {
  int width = 2, height = 2, bits = 8;
  bool cutLink = false;
  uint32_t stripOffset = 0;  // 0: where the pixels are
  uint32_t stripBytes = 0;   // 0: the pixels' size
};

inline std::vector<BYTE> TiffPicture(const TiffSpec& s) {
  std::vector<BYTE> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t pixelBytes = (uint32_t)((s.width * s.bits + 7) / 8 * s.height);
  for (uint32_t i = 0; i < pixelBytes; ++i) b.push_back((BYTE)(i * 37));
  if (b.size() % 2) b.push_back(0);
  StoreLe32(b.data() + 4, (uint32_t)b.size());
  const TiffEntry entries[] = {
      {256, 3, (uint32_t)s.width}, {257, 3, (uint32_t)s.height}, {258, 3, (uint32_t)s.bits}, {259, 3, 1},
      {262, 3, 1}, {273, 4, s.stripOffset ? s.stripOffset : 8}, {277, 3, 1}, {278, 3, (uint32_t)s.height},
      {279, 4, s.stripBytes ? s.stripBytes : pixelBytes},
  };
  AppendTiffEntries(b, entries);
  if (!s.cutLink) AppendLe32(b, 0);
  return b;
}

// A damaged grey TIFF whose directory names 65535 samples per pixel for a picture of
// 12037 x 4099 in strips of three rows; its one strip holds 15 bytes.
inline std::vector<BYTE> TiffOfManySamples() {
  std::vector<BYTE> b = {'I', 'I', 42, 0, 24, 0, 0, 0};
  for (int i = 0; i < 15; ++i) b.push_back((BYTE)(i * 37));
  b.push_back(0);
  const TiffEntry entries[] = {
      {256, 3, 12037}, {257, 3, 4099}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
      {273, 4, 8}, {277, 3, 65535}, {278, 3, 3}, {279, 4, 15},
  };
  AppendTiffEntries(b, entries);
  AppendLe32(b, 0);
  return b;
}

struct PictureCase {
  std::string name;
  std::vector<BYTE> bytes;
  bool accepted;
};

// The pictures a schematic's pool or a component may hand the decoder: those at
// the cap decode, those past it are refused before any pixel memory is asked for.
inline std::vector<PictureCase> PictureCapCases() {
  return {
      {"gif frame 8192 x 8192 on a 1 x 1 screen", GifWithFrame(1, 1, 8192, 8192, true), true},
      {"gif frame 8193 x 8192", GifWithFrame(1, 1, 8193, 8192, false), false},
      {"gif frame 32767 x 32767", GifWithFrame(1, 1, 32767, 32767, false), false},
      {"gif frame 40000 x 30000", GifWithFrame(1, 1, 40000, 30000, false), false},
      {"bmp 32-bit, 0 colours", BmpWithColours(32, 0, true), true},
      {"bmp 32-bit, 256 colours", BmpWithColours(32, 256, true), true},
      {"bmp 32-bit, 0x12000000 colours", BmpWithColours(32, 0x12000000u, false), false},
      {"bmp 8-bit, 256 colours", BmpWithColours(8, 256, true), true},
      {"bmp 8-bit, 257 colours", BmpWithColours(8, 257, true), false},
      // 12037 x 4099 grey pixels in three-row strips of 65535 samples each: the reader's
      // strip buffer alone would take 2.3 GB.
      {"tiff of 65535 samples per pixel", TiffOfManySamples(), false},
  };
}

// TIFFs the decoder is given and those refused before it sees them: a directory
// without its link (the decoder would answer with a picture that fails at first use),
// strips outside the file and sample sizes it does not convert.
inline std::vector<PictureCase> TiffStructureCases() {
  return {
      {"tiff 2 x 2, 8-bit grey", TiffPicture({}), true},
      {"tiff 3 x 2, 16-bit grey", TiffPicture({.width = 3, .bits = 16}), true},
      {"tiff 5 x 3, 1-bit", TiffPicture({.width = 5, .height = 3, .bits = 1}), true},
      {"tiff without the link after its directory", TiffPicture({.cutLink = true}), false},
      {"tiff strip offset past the end", TiffPicture({.stripOffset = 100000}), false},
      {"tiff strip byte count past the end", TiffPicture({.stripBytes = 100000}), false},
      {"tiff 32-bit samples", TiffPicture({.bits = 32}), false},
      {"tiff width 0", TiffPicture({.width = 0}), false},
  };
}

// What a refused picture may ask of the heap: the copy of its bytes and the
// decoder's small fixed buffers, never its pixels.
inline constexpr size_t kRefusedPictureHeapBytes = 4u << 20;

}  // namespace qm::test
