// Video frames on the engine side: the image bridge as the components reach it, the
// frame holder behind every frame output, the frame reader on a frame input, the
// conversions between frames and bitmaps, and `CInstCv`, the base of the family.
// A frame is an OpenCV matrix (8-bit, 1, 3 or 4 channels, blue-green-red) that only
// the bridge touches; the producer owns it until its next frame.
#pragma once
#include <memory>

#include "components/devices/video/CvBridge.h"
#include "drawing/CBitmapPool.h"
#include "engine/CInst.h"
#include "platform/gdiplus.h"

class CPoolBitmap;

namespace qm::video {
// The bridge once the OpenCV check passed (which loads it and the libraries it needs);
// null when the check fails (its message shows once) or the library has no table.
const QmCvBridgeTable* Bridge();
// The bridge when it is already loaded, without a check: for deleting what it made.
const QmCvBridgeTable* LoadedBridge();
}  // namespace qm::video

// Copies the bitmap into the frame as 8-bit three-channel pixels (the frame is reused
// when it already has that size and type). False when the bitmap cannot be read.
bool BitmapToMat(Gdiplus::Bitmap* bitmap, cv::Mat* frame);
// Shows the frame in `bitmap` (replaced when its size or format differs): 1 channel
// as 8 bits per pixel indexed with a grey palette, 3 as 24-bit RGB, 4 as 32-bit ARGB;
// wider element depths are first brought to 8 bits in place. False (and no bitmap
// change) for other channel counts.
bool MatToBitmap(cv::Mat* frame, std::unique_ptr<Gdiplus::Bitmap>& bitmap);

// Gives an 8-bit indexed bitmap the grey palette: 256 opaque entries (i, i, i).
void SetGreyPalette(Gdiplus::Bitmap* bitmap);

// The output side of a frame producer: its current matrix and the bitmap converted
// from it, converted again while the stale flag is set.
class CVideoFrameHolder {
 public:
  CVideoFrameHolder() = default;
  ~CVideoFrameHolder();
  CVideoFrameHolder(const CVideoFrameHolder&) = delete;
  CVideoFrameHolder& operator=(const CVideoFrameHolder&) = delete;

  // The matrix; with `create`, an empty one is made when there is none.
  cv::Mat* GetMatrix(bool create);
  // Null without a matrix; else the bitmap of the matrix.
  CPoolBitmap* GetBitmap();
  // Deletes the matrix: consumers then see no frame.
  void Clear();
  void SetStale() { m_stale = true; }

 private:
  bool m_stale = true;
  cv::Mat* m_matrix = nullptr;
  std::unique_ptr<CPoolBitmap> m_bitmap;
};

// The frame on an input for one processing step: the producer's matrix, or a plain
// bitmap source's picture converted into a matrix of its own. Null for an unlinked
// input, no frame or an empty matrix.
class CVideoFrameInput {
 public:
  CVideoFrameInput(CInst* inst, int in, int stamp);
  ~CVideoFrameInput();
  CVideoFrameInput(const CVideoFrameInput&) = delete;
  CVideoFrameInput& operator=(const CVideoFrameInput&) = delete;
  cv::Mat* Get() const { return m_matrix; }
  // Frame width and height; false without a frame.
  bool GetSize(int& width, int& height) const;

 private:
  bool m_owned = false;
  cv::Mat* m_matrix = nullptr;
};

// The base of the video family: every member needs the OpenCV libraries.
class CInstCv : public CInst {
 public:
  using CInst::CInst;
  int GetDllDependencies() override;
};
