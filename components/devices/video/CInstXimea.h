// The industrial camera component (CInstXimea 1024): opens a camera through the
// vendor's camera library (libm3api.so.2, loaded on first use through the Ximea check),
// sets its image parameters from the linked inputs and on each grab shows the camera's
// latest image as a bitmap. The library's four calls and its image record are declared
// here from what the component uses. Saves nothing.
#pragma once
#include <cstdint>
#include <memory>

#include "drawing/CBitmapPool.h"
#include "engine/CInst.h"

namespace qm::video {

// The camera library's image record as the component fills and reads it: the record's
// size goes in, the buffer and the picture's format and size come back.
struct XimeaImage {
  uint32_t size;
  void* bp;
  uint32_t bp_size;
  int32_t frm;  // 0 grey 8-bit, 1 grey 16-bit, 2 RGB 24-bit, 3 RGB 32-bit
  uint32_t width;
  uint32_t height;
  uint32_t nframe;
  uint32_t tsSec;
  uint32_t tsUSec;
  uint32_t GPI_level;
  uint32_t black_level;
  uint32_t padding_x;
  uint32_t AbsoluteOffsetX;
  uint32_t AbsoluteOffsetY;
};

using XiOpenDevice = int (*)(uint32_t index, void** handle);
using XiCloseDevice = int (*)(void* handle);
using XiGetImage = int (*)(void* handle, uint32_t timeoutMs, XimeaImage* image);
using XiSetParam = int (*)(void* handle, const char* name, void* value, uint32_t size, int type);

}  // namespace qm::video

class CInstXimea : public CInst {
 public:
  enum Input {
    IN_DEVICE, IN_OPEN, IN_CLOSE, IN_GRAB, IN_WIDTH, IN_HEIGHT, IN_FORMAT, IN_FRAMERATE, IN_EXPOSURE, IN_GAIN,
    IN_DOWNSAMPLING
  };
  enum Output { OUT_BITMAP };
  using CInst::CInst;
  ~CInstXimea() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  bool IsOpen() const { return m_handle != nullptr; }
  // The downsampling the camera takes for an input value: 1, 2 or 4.
  static int DownsamplingOf(int value);

 protected:
  virtual void GrabImage();

 private:
  struct Api;
  const Api* GetApi();
  void Open(int stamp);
  void Close();
  void SetParam(int in, int stamp);
  const Api* m_api = nullptr;  // the calls the open device was opened with
  void* m_handle = nullptr;
  std::unique_ptr<CPoolBitmap> m_bitmap;
};
