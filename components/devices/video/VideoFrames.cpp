/*
 * Moves pictures between GDI+ bitmaps and OpenCV matrices, reaching OpenCV only through a table of
 * functions found at run time. Bridge() runs the library check and stores the table; the rest asks
 * LoadedBridge(), so until one Bridge() call has succeeded there are no conversions and no frames.
 * A producer keeps its matrix in a CVideoFrameHolder, which converts it to a bitmap on request. A
 * consumer opens a CVideoFrameInput for one step, which borrows a linked matrix or makes and later
 * deletes its own.
 */
#include "components/devices/video/VideoFrames.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "components/devices/bases/LibraryChecks.h"
#include "drawing/CBitmapPool.h"
#include "engine/pins/CConnectorIn.h"

using namespace Gdiplus;

namespace qm::video {

namespace {
std::atomic<const QmCvBridgeTable*> g_bridge{nullptr};
}

const QmCvBridgeTable* Bridge() {
  if (!IsOpenCvAvailable(true, true)) return nullptr;
  if (const QmCvBridgeTable* table = g_bridge.load()) return table;
  // A missing entry symbol or a table of another version stores nothing, so LoadedBridge() stays
  // null and the next call tries again.
  void* handle = GetLibraryCheckHandle(LibraryCheck::OpenCv);
  auto entry = handle ? reinterpret_cast<QmCvBridgeEntry>(dlsym(handle, QM_CV_BRIDGE_ENTRY)) : nullptr;
  const QmCvBridgeTable* table = entry ? entry() : nullptr;
  if (!table || table->version != QM_CV_BRIDGE_VERSION) return nullptr;
  g_bridge.store(table);
  return table;
}

const QmCvBridgeTable* LoadedBridge() { return g_bridge.load(); }

}  // namespace qm::video

using qm::video::Bridge;
using qm::video::LoadedBridge;

bool BitmapToMat(Bitmap* bitmap, cv::Mat* frame) {
  const QmCvBridgeTable* cv = LoadedBridge();
  if (!cv || !bitmap || !frame) return false;
  const int w = (int)bitmap->GetWidth(), h = (int)bitmap->GetHeight();
  if (w <= 0 || h <= 0) return false;
  BitmapData data;
  // GDI+ converts other pixel formats during this lock. Its 24-bit rows are padded to four bytes,
  // so a width of 5 has 15 pixel bytes in a stride of 16; the stride is therefore passed along.
  if (bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data) != Ok) return false;
  const bool ok = cv->SetFramePixels(frame, h, w, 3, static_cast<const unsigned char*>(data.Scan0), data.Stride) != 0;
  bitmap->UnlockBits(&data);
  return ok;
}

bool MatToBitmap(cv::Mat* frame, std::unique_ptr<Bitmap>& bitmap) {
  const QmCvBridgeTable* cv = LoadedBridge();
  QmCvFrameInfo info;
  if (!cv || !cv->GetFrameInfo(frame, &info)) return false;
  PixelFormat format;
  switch (info.channels) {
    case 1: format = PixelFormat8bppIndexed; break;
    case 3: format = PixelFormat24bppRGB; break;
    case 4: format = PixelFormat32bppARGB; break;
    default: return false;
  }
  if (!bitmap || (int)bitmap->GetWidth() != info.cols || (int)bitmap->GetHeight() != info.rows ||
      bitmap->GetPixelFormat() != format) {
    auto made = std::make_unique<Bitmap>(info.cols, info.rows, format);
    if (!made->Native()) return false;
    bitmap = std::move(made);
  }
  // The info is read again after the conversion because the copy below uses its data pointer and
  // step.
  if (info.depth > 1) {  // wider than a byte: brought to 8 bits in place first
    if (!cv->ToEightBit(frame) || !cv->GetFrameInfo(frame, &info)) return false;
  }
  BitmapData data;
  if (bitmap->LockBits(nullptr, ImageLockModeWrite, format, &data) != Ok) return false;
  // Bitmap and matrix may pad their rows differently, so each row is copied alone and without
  // padding: 5 pixels of 3 channels are 15 bytes.
  const size_t rowBytes = (size_t)info.cols * (size_t)info.channels;
  for (int y = 0; y < info.rows; ++y)
    std::memcpy(static_cast<BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride, info.data + (size_t)y * info.step,
                rowBytes);
  bitmap->UnlockBits(&data);
  if (format == PixelFormat8bppIndexed) SetGreyPalette(bitmap.get());
  return true;
}

void SetGreyPalette(Bitmap* bitmap) {
  ColorPalette palette;
  palette.Flags = PaletteFlagsGrayScale;
  palette.Count = 256;
  // Entry 128, for example, becomes 0xFF808080.
  for (UINT i = 0; i < 256; ++i) palette.Entries[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
  FlatCall(&FlatApi::GdipSetImagePalette, bitmap->Native(), &palette);
}

// ---- the frame holder ----

CVideoFrameHolder::~CVideoFrameHolder() { Clear(); }

cv::Mat* CVideoFrameHolder::GetMatrix(bool create) {
  if (!m_matrix && create) {
    const QmCvBridgeTable* cv = LoadedBridge();
    m_matrix = cv ? cv->NewFrame() : nullptr;
    m_stale = true;
  }
  return m_matrix;
}

CPoolBitmap* CVideoFrameHolder::GetBitmap() {
  if (!m_matrix) return nullptr;
  if (m_stale) {
    // The old drawing is taken out of the entry first, so it has one owner while MatToBitmap
    // reuses or replaces it.
    std::unique_ptr<Bitmap> drawing;
    if (m_bitmap) {
      drawing.reset(m_bitmap->m_drawing);
      m_bitmap->m_drawing = nullptr;
    }
    const bool converted = MatToBitmap(m_matrix, drawing);
    if (!m_bitmap) m_bitmap = std::make_unique<CPoolBitmap>(nullptr);
    // The pool entry draws the holder's own bitmap; it is never stored, so it keeps
    // no stored copy of each frame.
    m_bitmap->m_drawing = drawing.release();
    // A failed conversion gives null only when no earlier drawing exists; otherwise that drawing
    // stays in use.
    if (!converted && !m_bitmap->m_drawing) return nullptr;
    m_bitmap->m_pixelWidth = m_bitmap->m_drawing ? (int)m_bitmap->m_drawing->GetWidth() : 0;
    m_bitmap->m_pixelHeight = m_bitmap->m_drawing ? (int)m_bitmap->m_drawing->GetHeight() : 0;
  }
  return m_bitmap && m_bitmap->m_drawing ? m_bitmap.get() : nullptr;
}

void CVideoFrameHolder::Clear() {
  // The bitmap is kept for reuse by the next frame; GetBitmap() hides it as long as there is no
  // matrix.
  if (m_matrix) {
    if (const QmCvBridgeTable* cv = LoadedBridge()) cv->DeleteFrame(m_matrix);
    m_matrix = nullptr;
  }
}

// ---- the frame reader ----

CVideoFrameInput::CVideoFrameInput(CInst* inst, int in, int stamp) {
  const QmCvBridgeTable* cv = LoadedBridge();
  CConnectorIn* pin = inst ? inst->GetInput(in) : nullptr;
  if (!cv || !pin || pin->GetLinkCount() == 0) return;
  QmCvFrameInfo info;
  // A matrix is preferred because it needs no conversion. If it is there but the bridge reports no
  // info for it, the input stays empty and the bitmap is not tried.
  if (cv::Mat* frame = pin->R2L_GetVideoFrame(stamp)) {
    if (cv->GetFrameInfo(frame, &info)) m_matrix = frame;
    return;
  }
  CPoolBitmap* entry = pin->R2L_GetBitmap(stamp);
  Bitmap* bitmap = entry ? entry->GetDrawing() : nullptr;
  if (!bitmap) return;
  cv::Mat* frame = cv->NewFrame();
  if (frame && BitmapToMat(bitmap, frame)) {
    m_matrix = frame;
    m_owned = true;
  } else if (frame) {
    cv->DeleteFrame(frame);
  }
}

CVideoFrameInput::~CVideoFrameInput() {
  // Only a converted matrix is deleted, since a borrowed one belongs to its producer. The bridge
  // needs no null test: an owned matrix was made through it, and the stored table is never reset.
  if (m_owned && m_matrix) LoadedBridge()->DeleteFrame(m_matrix);
}

bool CVideoFrameInput::GetSize(int& width, int& height) const {
  QmCvFrameInfo info;
  if (!m_matrix || !LoadedBridge()->GetFrameInfo(m_matrix, &info)) return false;
  width = info.cols;
  height = info.rows;
  return true;
}

int CInstCv::GetDllDependencies() { return DLL_OPENCV; }
