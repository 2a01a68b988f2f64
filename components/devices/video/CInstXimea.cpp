/*
 * Drives an industrial camera through function pointers looked up at run time and turns its images
 * into bitmaps for the output. An open trigger closes the old device, opens the new one and
 * applies each linked setting; a grab then copies one image into m_bitmap and fires the output,
 * where the picture is fetched through R2L_GetBitmap. The calls in use and the device handle are
 * shared state: m_handle is set only after m_api, and a null m_handle means closed, in which case
 * settings and grabs do nothing.
 */
#include "components/devices/video/CInstXimea.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/video/VideoFrames.h"

using namespace qm::devices;
using namespace qm::video;
using namespace Gdiplus;

namespace {
enum { kParamInt = 0, kParamFloat = 1 };
constexpr uint32_t kGrabTimeoutMs = 1000;
}  // namespace

struct CInstXimea::Api {
  XiOpenDevice open = nullptr;
  XiCloseDevice close = nullptr;
  XiGetImage getImage = nullptr;
  XiSetParam setParam = nullptr;
};

CInstXimea::~CInstXimea() { Close(); }

CInst* CInstXimea::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstXimea((uint16_t)typeId, parent, position);
}

int CInstXimea::GetDllDependencies() { return DLL_XIMEA; }

// The inputs up to IN_GRAB answer false even when a link exists; the setting inputs after it
// answer by their link. This relies on the order of the Input enum.
bool CInstXimea::IsInputLinked(int in) { return in > IN_GRAB && HasLink(this, in); }

// Rounds to a factor the camera takes: 0 and negatives give 1, 3 gives 2, 5 and above give 4,
// while 1, 2 and 4 pass unchanged.
int CInstXimea::DownsamplingOf(int value) {
  if (value <= 0) return 1;
  if (value == 3) return 2;
  if (value >= 5) return 4;
  return value;
}

// The library's calls once the check passed; null when it did not (its message shows
// once) or a call is missing.
const CInstXimea::Api* CInstXimea::GetApi() {
  if (!IsXimeaAvailable(true, true)) return nullptr;
  static Api api;
  static void* resolvedFrom = nullptr;
  void* handle = GetLibraryCheckHandle(LibraryCheck::Ximea);
  if (!handle) return nullptr;
  // The table is static, so all instances share it; the symbols are looked up again only when the
  // library handle differs from the one they came from.
  if (handle != resolvedFrom) {
    api.open = reinterpret_cast<XiOpenDevice>(dlsym(handle, "xiOpenDevice"));
    api.close = reinterpret_cast<XiCloseDevice>(dlsym(handle, "xiCloseDevice"));
    api.getImage = reinterpret_cast<XiGetImage>(dlsym(handle, "xiGetImage"));
    api.setParam = reinterpret_cast<XiSetParam>(dlsym(handle, "xiSetParam"));
    resolvedFrom = handle;
  }
  return api.open && api.close && api.getImage && api.setParam ? &api : nullptr;
}

void CInstXimea::Close() {
  // The bitmap leaves the member before the output fires, so whoever reads it during Fire gets
  // null, while the old picture stays alive until Fire returns.
  if (std::unique_ptr<CPoolBitmap> old = std::move(m_bitmap)) Fire(this, OUT_BITMAP);
  // Only an open handle exists, so the library's calls were found before.
  if (m_handle && m_api) m_api->close(m_handle);
  m_handle = nullptr;
}

void CInstXimea::SetParam(int in, int stamp) {
  const Api* api = m_api;
  if (!api || !m_handle || !HasLink(this, in)) return;
  // The value is passed by address with its size of 4 bytes and a type tag, so the tag must match
  // the C++ type; the lambda's own parameter gives the address something to point at.
  auto setInt = [&](const char* name, int value) { api->setParam(m_handle, name, &value, 4, kParamInt); };
  auto setFloat = [&](const char* name, float value) { api->setParam(m_handle, name, &value, 4, kParamFloat); };
  switch (in) {
    case IN_WIDTH: setInt("width", ReadNumber(this, in, stamp)); break;
    case IN_HEIGHT: setInt("height", ReadNumber(this, in, stamp)); break;
    case IN_FORMAT: setInt("imgdataformat", std::clamp(ReadNumber(this, in, stamp), 0, 3)); break;
    case IN_FRAMERATE: setFloat("framerate", (float)ReadNumber(this, in, stamp)); break;
    case IN_EXPOSURE: setInt("exposure", ReadNumber(this, in, stamp)); break;
    case IN_GAIN: setFloat("gain", ReadFloat(this, in, stamp)); break;
    case IN_DOWNSAMPLING: setInt("downsampling", DownsamplingOf(ReadNumber(this, in, stamp))); break;
    default: break;
  }
}

void CInstXimea::Open(int stamp) {
  const Api* api = GetApi();
  if (!api) return;
  Close();
  m_api = api;
  void* handle = nullptr;
  if (api->open((uint32_t)ReadNumber(this, IN_DEVICE, stamp), &handle) != 0) handle = nullptr;
  m_handle = handle;
  if (!m_handle) return;
  // Walks the enum from IN_WIDTH to IN_DOWNSAMPLING, so a new setting input belongs inside that
  // range and in the switch of SetParam. Unlinked inputs are skipped there.
  for (int in = IN_WIDTH; in <= IN_DOWNSAMPLING; ++in) SetParam(in, stamp);
}

void CInstXimea::GrabImage() {
  const Api* api = m_api;
  if (!api || !m_handle || !IsXimeaAvailable(true, true)) return;
  XimeaImage image{};
  image.size = sizeof image;
  api->getImage(m_handle, kGrabTimeoutMs, &image);
  // The return code is not looked at: the record starts zeroed, so a call that fills in nothing
  // leaves bp null and ends here, with the previous bitmap kept.
  if (!image.bp || image.frm < 0 || image.frm > 3 || image.width == 0 || image.height == 0) return;
  const int w = (int)image.width, h = (int)image.height, f = image.frm;
  // Bytes per pixel are the format number plus one: a 640 pixel wide RGB 24-bit image (format 2)
  // has rows of 3 * 640 = 1920 bytes.
  const size_t stride = (size_t)(f + 1) * image.width;
  // The record names its buffer's size; a picture larger than that is not read.
  if (image.bp_size != 0 && (size_t)image.bp_size < stride * image.height) return;
  // 16-bit grey has no bitmap form here: it shows as 8-bit grey (the high bytes).
  const PixelFormat format = f <= 1 ? PixelFormat8bppIndexed : f == 2 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
  auto bitmap = std::make_unique<Bitmap>(w, h, format);
  BitmapData data;
  if (!bitmap->Native() || bitmap->LockBits(nullptr, ImageLockModeWrite, format, &data) != Ok) return;
  // The camera reuses its buffer for the next image, so the bitmap takes a copy.
  const auto* src = static_cast<const BYTE*>(image.bp);
  // Rows are copied one at a time because the bitmap's stride need not equal the camera's row
  // length.
  for (int y = 0; y < h; ++y) {
    BYTE* row = static_cast<BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride;
    const BYTE* from = src + (size_t)y * stride;
    if (f == 1) {
      // Takes the second byte of each pair, so a pixel 0x1234 stored as 34 12 becomes 0x12.
      for (int x = 0; x < w; ++x) row[x] = from[2 * x + 1];
    } else {
      std::memcpy(row, from, stride);
    }
  }
  bitmap->UnlockBits(&data);
  if (format == PixelFormat8bppIndexed) SetGreyPalette(bitmap.get());
  m_bitmap = std::make_unique<CPoolBitmap>(bitmap.release());
}

void CInstXimea::L2R_TriggerId(int stamp, int in) {
  // A format change on an open camera goes through a full reopen, which applies the new format
  // together with the other linked settings.
  if (in == IN_OPEN || (in == IN_FORMAT && m_handle)) {
    Open(stamp);
    return;
  }
  if (in == IN_CLOSE) {
    Close();
    return;
  }
  if (!m_handle) return;
  if (in == IN_GRAB) {
    GrabImage();
    // Fires even when the grab brought nothing, in which case the previous bitmap is still the one
    // read.
    Fire(this, OUT_BITMAP);
    return;
  }
  if (in != IN_FORMAT) SetParam(in, stamp);
}

CPoolBitmap* CInstXimea::R2L_GetBitmap(int, int) { return m_bitmap.get(); }
