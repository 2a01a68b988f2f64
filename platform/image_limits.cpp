#include "platform/detail/image_limits.h"

#include <cstring>
#include <iterator>

#include "platform/byte_order.h"

namespace qm::detail {
namespace {

bool JpegWithinLimits(const BYTE* b, size_t n) {
  size_t i = 2;
  while (i + 4 <= n) {
    if (b[i] != 0xFF) return true;  // not a marker where one belongs: the decoder decides
    const BYTE m = b[i + 1];
    if (m == 0xFF) { ++i; continue; }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
    if (m == 0xD9 || m == 0xDA) return true;
    const unsigned len = LoadBe16(b + i + 2);
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof && i + 9 <= n) return ImageSizeWithinLimits(LoadBe16(b + i + 7), LoadBe16(b + i + 5));
    if (len < 2) return true;
    i += 2 + len;
  }
  return true;
}

// Every directory of a TIFF is a page the library decodes, so the sum of their areas
// is what it allocates; the chain is followed until it ends or leaves the file. The
// library's reader also holds a strip or tile of raw samples, sized from the width and
// the samples per pixel whatever the file holds, so a page's raw samples are bounded
// too: at most what the cap's pixels take at 16 bits in four samples.
bool TiffWithinLimits(const BYTE* b, size_t n) {
  const bool le = b[0] == 'I';
  auto u16 = [&](size_t at) { return le ? LoadLe16(b + at) : LoadBe16(b + at); };
  auto u32 = [&](size_t at) { return le ? LoadLe32(b + at) : LoadBe32(b + at); };
  long long total = 0;
  size_t ifd = u32(4);
  for (int pages = 1; ifd >= 8 && ifd + 2 <= n; ++pages) {
    if (pages > kMaxPictureFrames) return false;
    const unsigned count = u16(ifd);
    long long width = 0, height = 0, samples = 1, bits = 1;
    // The reader keeps the first of two entries of one tag and these checks would read
    // the last: a directory naming a size or a strip twice is refused.
    static const unsigned kSizeTags[] = {256, 257, 258, 273, 277, 278, 279, 324, 325};
    unsigned seen = 0;
    for (unsigned e = 0; e < count; ++e) {
      const size_t at = ifd + 2 + (size_t)e * 12;
      if (at + 12 > n) break;
      const unsigned tag = u16(at), type = u16(at + 2);
      for (unsigned t = 0; t < std::size(kSizeTags); ++t) {
        if (tag != kSizeTags[t]) continue;
        if (seen & (1u << t)) return false;
        seen |= 1u << t;
      }
      const long long value = type == 3 ? (long long)u16(at + 8) : (long long)u32(at + 8);
      if (tag == 256) width = value;
      if (tag == 257) height = value;
      if (tag == 277) samples = value;
      // One size per sample: with more than fit the entry they stand elsewhere, and the
      // largest the decoder takes is assumed.
      if (tag == 258) bits = u32(at + 4) == 1 ? value : 16;
    }
    if (!ImageSizeWithinLimits(width, height)) return false;
    if (samples < 1) samples = 1;
    if (samples > 65535) samples = 65535;  // keeps the product below in range
    if (bits < 1 || bits > 32) bits = 32;
    if (width * height * samples * bits > kMaxImagePixels * 4 * 16) return false;
    total += width * height;
    if (total > kMaxImagePixels) return false;
    const size_t next = ifd + 2 + (size_t)count * 12;
    if (next + 4 > n) break;
    ifd = u32(next);  // a chain that loops is refused by the page count
  }
  return true;
}

bool IsTiff(const BYTE* b, size_t n) {
  return n >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42) || (b[0] == 'M' && b[1] == 'M' && b[3] == 42));
}

// One directory entry of a TIFF whose values are unsigned numbers (BYTE, SHORT or
// LONG): where they are and how many. Values of four bytes or fewer stand in the entry
// itself, longer ones at the offset it holds.
struct CTiffValues {
  size_t at = 0;
  uint32_t count = 0;
  unsigned size = 0;  // bytes per value; 0 when the entry holds no numbers we read
};

// A TIFF's first directory as the decoder walks it, before it is given the bytes. The
// decoder counts the pages by walking the chain of directories, and where it cannot
// read the first directory's link to the next it counts none, yet hands back a picture
// (without pages, which fails at first use). So the first directory must lie whole in
// the file with its link, name the picture's width and length, use sample sizes the
// decoder reads, and place its strips or tiles inside the file.
bool TiffFirstDirectorySound(const BYTE* b, size_t n) {
  const bool le = b[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t { return le ? LoadLe16(b + at) : LoadBe16(b + at); };
  auto u32 = [&](size_t at) -> uint32_t { return le ? LoadLe32(b + at) : LoadBe32(b + at); };
  const uint64_t ifd = u32(4);
  if (ifd < 8 || ifd + 2 > n) return false;
  const uint32_t entries = u16((size_t)ifd);
  if (entries == 0 || ifd + 2 + 12ull * entries + 4 > n) return false;
  CTiffValues tags[8];  // width, length, bits, samples, strip offsets and counts, tile offsets and counts
  static const uint32_t kTags[8] = {256, 257, 258, 277, 273, 279, 324, 325};
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t at = (size_t)ifd + 2 + (size_t)e * 12;
    const uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
    for (int t = 0; t < 8; ++t) {
      if (tag != kTags[t]) continue;
      const unsigned size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
      if (size == 0 || count == 0) return false;
      const uint64_t bytes = (uint64_t)count * size;
      const uint64_t where = bytes <= 4 ? at + 8 : u32(at + 8);
      if (where + bytes > n) return false;
      tags[t] = CTiffValues{(size_t)where, count, size};
    }
  }
  auto value = [&](const CTiffValues& v, uint32_t i) -> uint32_t {
    const size_t at = v.at + (size_t)i * v.size;
    return v.size == 1 ? b[at] : v.size == 2 ? u16(at) : u32(at);
  };
  if (!tags[0].size || !tags[1].size || value(tags[0], 0) == 0 || value(tags[1], 0) == 0) return false;
  if (tags[3].size && value(tags[3], 0) == 0) return false;
  // Sample sizes the decoder converts; the bits per sample default to 1.
  for (uint32_t i = 0; tags[2].size && i < tags[2].count; ++i) {
    const uint32_t bits = value(tags[2], i);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
  }
  // Strips, else tiles: as many byte counts as offsets, each piece inside the file.
  const bool strips = tags[4].size != 0;
  const CTiffValues& offsets = strips ? tags[4] : tags[6];
  const CTiffValues& counts = strips ? tags[5] : tags[7];
  if (!offsets.size || !counts.size || offsets.count != counts.count) return false;
  for (uint32_t i = 0; i < offsets.count; ++i)
    if ((uint64_t)value(offsets, i) + value(counts, i) > n) return false;
  return true;
}

// The image descriptor at or after i in a GIF (extensions skipped: a label, then
// sub-blocks up to an empty one); n when the blocks end or something else follows.
size_t NextGifImage(const BYTE* b, size_t n, size_t i) {
  while (i < n && b[i] == 0x21) {
    i += 2;
    while (i < n && b[i] != 0) i += 1u + b[i];
    ++i;
  }
  return i + 10 <= n && b[i] == 0x2C ? i : n;
}

// The first block after a GIF's header and global colour table.
size_t FirstGifBlock(const BYTE* b) { return 13 + ((b[10] & 0x80) ? 3u * (2u << (b[10] & 7)) : 0u); }

// The decoder keeps every frame of a GIF: its raster at the frame's size and a
// copy at the logical screen's size. Both are bounded frame by frame, and the sum
// over the frames by the pixel cap. The walk stops where the file stops making
// sense; the decoder refuses what follows.
bool GifWithinLimits(const BYTE* b, size_t n) {
  const long long screenW = LoadLe16(b + 6), screenH = LoadLe16(b + 8);
  if (!ImageSizeWithinLimits(screenW, screenH)) return false;
  const long long screen = screenW * screenH;
  long long total = 0;
  int frames = 0;
  for (size_t i = NextGifImage(b, n, FirstGifBlock(b)); i < n;) {
    const long long w = LoadLe16(b + i + 5), h = LoadLe16(b + i + 7);
    if (!ImageSizeWithinLimits(w, h) || ++frames > kMaxPictureFrames) return false;
    total += w * h > screen ? w * h : screen;
    if (total > kMaxImagePixels) return false;
    const BYTE packed = b[i + 9];
    i += 10;
    if (packed & 0x80) i += 3u * (2u << (packed & 7));
    ++i;  // the LZW code size
    while (i < n && b[i] != 0) i += 1u + b[i];
    i = NextGifImage(b, n, i + 1);
  }
  return true;
}

// The decoder sizes a BMP's palette from its colour count (2^bits when the count is
// 0 and the depth is at most 8), allocating before it reads a single entry.
bool BmpWithinLimits(const BYTE* b, size_t n) {
  const uint32_t headerSize = LoadLe32(b + 14);
  // The old core header holds 16-bit sizes; every later field is read four bytes
  // further on than in the longer headers, exactly as the decoder reads them.
  const bool core = headerSize == 12;
  const long long width = core ? LoadLe16(b + 18) : (long long)(int32_t)LoadLe32(b + 18);
  const long long height = core ? LoadLe16(b + 20) : (long long)(int32_t)LoadLe32(b + 22);
  if (!ImageSizeWithinLimits(width, height)) return false;
  const size_t fields = core ? 22 : 26;  // planes and bit count, then compression .. colour count
  if (n < fields + 24) return true;
  const unsigned bits = LoadLe16(b + fields + 2);
  const uint32_t colours = LoadLe32(b + fields + 20);
  const uint32_t most = bits <= 8 ? 1u << bits : 256u;
  return colours <= most;
}

// A metafile declares the area it covers in its header; it is drawn at that size.
bool MetafileWithinLimits(const BYTE* b, size_t n) {
  if (LoadLe32(b) == 0x9AC6CDD7u) {  // placeable WMF: bounds in units of 1/inch
    if (n < 16) return true;
    const long long w = (int16_t)LoadLe16(b + 10) - (long long)(int16_t)LoadLe16(b + 6);
    const long long h = (int16_t)LoadLe16(b + 12) - (long long)(int16_t)LoadLe16(b + 8);
    const long long inch = LoadLe16(b + 14) ? LoadLe16(b + 14) : 1;
    return ImageSizeWithinLimits(w * 96 / inch, h * 96 / inch);
  }
  if (n < 24) return true;  // EMF: the bounds in device pixels, inclusive
  const long long left = (int32_t)LoadLe32(b + 8), top = (int32_t)LoadLe32(b + 12);
  const long long right = (int32_t)LoadLe32(b + 16), bottom = (int32_t)LoadLe32(b + 20);
  return ImageSizeWithinLimits(right - left + 1, bottom - top + 1);
}

}  // namespace

bool FitGifScreenToFirstFrame(BYTE* b, size_t n) {
  if (!b || n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return false;
  const size_t i = NextGifImage(b, n, FirstGifBlock(b));
  if (i >= n) return false;
  BYTE* frame = b + i + 1;
  const unsigned w = LoadLe16(frame + 4), h = LoadLe16(frame + 6);
  if (LoadLe16(frame) == 0 && LoadLe16(frame + 2) == 0 && w == LoadLe16(b + 6) && h == LoadLe16(b + 8)) return false;
  StoreLe16(b + 6, w);
  StoreLe16(b + 8, h);
  StoreLe16(frame, 0);
  StoreLe16(frame + 2, 0);
  return true;
}

bool ImageSizeWithinLimits(long long width, long long height) {
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

bool ImageStructureSound(const BYTE* b, size_t n) {
  if (b && IsTiff(b, n)) return TiffFirstDirectorySound(b, n);
  return true;
}

bool ImageHeaderWithinLimits(const BYTE* b, size_t n) {
  if (!b) return true;
  if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0)
    return ImageSizeWithinLimits((long long)LoadBe32(b + 16), (long long)LoadBe32(b + 20));
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) return JpegWithinLimits(b, n);
  if (n >= 13 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return GifWithinLimits(b, n);
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') return BmpWithinLimits(b, n);
  if (IsTiff(b, n)) return TiffWithinLimits(b, n);
  if (n >= 4 && (LoadLe32(b) == 0x9AC6CDD7u || (LoadLe32(b) == 1 && n >= 44 && LoadLe32(b + 40) == 0x464D4520u)))
    return MetafileWithinLimits(b, n);
  return true;
}

}  // namespace qm::detail
