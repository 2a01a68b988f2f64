#include "platform/detail/image_limits.h"

#include <cstring>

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

bool TiffWithinLimits(const BYTE* b, size_t n) {
  const bool le = b[0] == 'I';
  auto u16 = [&](size_t at) { return le ? LoadLe16(b + at) : LoadBe16(b + at); };
  auto u32 = [&](size_t at) { return le ? LoadLe32(b + at) : LoadBe32(b + at); };
  const unsigned long ifd = u32(4);
  if (ifd + 2 > n) return true;
  const unsigned count = u16(ifd);
  long long width = 0, height = 0;
  for (unsigned e = 0; e < count; ++e) {
    const size_t at = ifd + 2 + (size_t)e * 12;
    if (at + 12 > n) break;
    const unsigned tag = u16(at), type = u16(at + 2);
    const long long value = type == 3 ? (long long)u16(at + 8) : (long long)u32(at + 8);
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return width == 0 || height == 0 || ImageSizeWithinLimits(width, height);
}

}  // namespace

bool FitGifScreenToFirstFrame(BYTE* b, size_t n) {
  if (!b || n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return false;
  size_t i = 13;
  if (b[10] & 0x80) i += 3u * (2u << (b[10] & 7));
  while (i < n) {
    if (b[i] == 0x21) {  // extension: label, then sub-blocks up to an empty one
      i += 2;
      while (i < n && b[i] != 0) i += 1u + b[i];
      ++i;
      continue;
    }
    if (b[i] != 0x2C || i + 10 > n) return false;
    BYTE* frame = b + i + 1;
    const unsigned w = LoadLe16(frame + 4), h = LoadLe16(frame + 6);
    if (LoadLe16(frame) == 0 && LoadLe16(frame + 2) == 0 && w == LoadLe16(b + 6) && h == LoadLe16(b + 8)) return false;
    StoreLe16(b + 6, w);
    StoreLe16(b + 8, h);
    StoreLe16(frame, 0);
    StoreLe16(frame + 2, 0);
    return true;
  }
  return false;
}

bool ImageSizeWithinLimits(long long width, long long height) {
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

bool ImageHeaderWithinLimits(const BYTE* b, size_t n) {
  if (!b) return true;
  if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0)
    return ImageSizeWithinLimits((long long)LoadBe32(b + 16), (long long)LoadBe32(b + 20));
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) return JpegWithinLimits(b, n);
  if (n >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
    return ImageSizeWithinLimits(LoadLe16(b + 6), LoadLe16(b + 8));
  if (n >= 26 && b[0] == 'B' && b[1] == 'M')
    return ImageSizeWithinLimits((long long)(int32_t)LoadLe32(b + 18), (long long)(int32_t)LoadLe32(b + 22));
  if (n >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42) || (b[0] == 'M' && b[1] == 'M' && b[3] == 42)))
    return TiffWithinLimits(b, n);
  return true;
}

}  // namespace qm::detail
