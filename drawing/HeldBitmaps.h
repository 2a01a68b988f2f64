// Bitmaps that a component makes and owns and hands out as its bitmap value, and the
// image formats they are saved and stored in. Everything is encoded and decoded in
// memory, so every picture read obeys the drawing library's size limits and no file
// stays open.
#pragma once
#include <vector>

#include "drawing/CBitmapPool.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

// A bitmap value of the component's own, in no pool: it keeps the bitmap for drawing
// and makes no stored copy (the component stores its own pictures). A bitmap whose
// image could not be made is deleted and the value has no image (GetDrawing() null).
// Null for null.
CPoolBitmap* HoldBitmap(Gdiplus::Bitmap* bitmap);

// A copy of the whole picture in 32-bit premultiplied ARGB (drawn into a new bitmap);
// null without an image or when the copy fails.
Gdiplus::Bitmap* CopyBitmap(const Gdiplus::Bitmap* source);

// The MIME type of an image format name: "bmp", "jpeg", "gif", "tiff" or "png";
// any other text means PNG.
const char* ImageMimeType(const CString& format);

// The picture encoded as an image file of the MIME type; false (and no bytes)
// without an image, without an encoder or when encoding fails.
bool EncodeImage(const Gdiplus::Image* image, const char* mimeType, std::vector<BYTE>& bytes);

// A decoded picture, or null when the bytes are not a picture we agree to decode.
Gdiplus::Bitmap* DecodeBitmap(const BYTE* bytes, size_t size);

// A producer of bitmap values whose picture may be shared with other components (a
// pool entry). Asked for a picture to write pixels into, it takes a private copy
// first and hands that copy out from then on, so that no other component's picture
// changes. Null when it has no picture at that output.
class IBitmapWriteTarget {
 public:
  virtual ~IBitmapWriteTarget() = default;
  virtual Gdiplus::Bitmap* GetWritableBitmap(int out) = 0;
};

// A component that shows a picture dropped onto the schematic in the authoring mode
// (the bitmap file property): a picture file, or a decoded bitmap (taken over in every
// case), becomes its picture. The picture it shows afterwards; null when it took none.
class IPictureDropTarget {
 public:
  virtual ~IPictureDropTarget() = default;
  virtual const Gdiplus::Bitmap* TakePictureFile(const CString& path) = 0;
  virtual const Gdiplus::Bitmap* TakePicture(Gdiplus::Bitmap* bitmap) = 0;
};
