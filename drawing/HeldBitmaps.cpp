/*
 * Wraps bitmaps in values for components, copies them, and converts pictures to and from image
 * files in memory. A picture counts as usable only when it has a native image, which the functions
 * test before they use it or hand it out.
 */
#include "drawing/HeldBitmaps.h"

#include <cstring>
#include <memory>

#include "drawing/GdiplusLibrary.h"

using namespace Gdiplus;

CPoolBitmap* HoldBitmap(Bitmap* bitmap) {
  if (!bitmap) return nullptr;
  auto* value = new CPoolBitmap(nullptr);
  if (bitmap->Native()) {
    value->m_drawing = bitmap;
    value->m_pixelWidth = (int)bitmap->GetWidth();
    value->m_pixelHeight = (int)bitmap->GetHeight();
  } else {
    // The bitmap was handed over by the caller, so it must be deleted here or it would leak.
    delete bitmap;
  }
  return value;
}

Bitmap* CopyBitmap(const Bitmap* source) {
  return source && source->Native() ? source->Clone(PixelFormat32bppPARGB) : nullptr;
}

const char* ImageMimeType(const CString& format) {
  static const char* const kKnown[][2] = {
      {"bmp", "image/bmp"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"tiff", "image/tiff"}, {"png", "image/png"}};
  for (const auto& known : kKnown)
    if (std::strcmp((const char*)format, known[0]) == 0) return known[1];
  return "image/png";
}

bool EncodeImage(const Image* image, const char* mimeType, std::vector<BYTE>& bytes) {
  bytes.clear();
  GUID encoder{};
  if (!image || !image->Native() || GetEncoderClsid(mimeType, &encoder) < 0) return false;
  // A save that reports success but yields no bytes also counts as a failure.
  if (image->Save(bytes, &encoder) != Ok || bytes.empty()) {
    bytes.clear();
    return false;
  }
  return true;
}

Bitmap* DecodeBitmap(const BYTE* bytes, size_t size) {
  if (!bytes || size == 0) return nullptr;
  auto bitmap = std::make_unique<Bitmap>(bytes, size);
  return bitmap->Native() ? bitmap.release() : nullptr;
}
