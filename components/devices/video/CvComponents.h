// The frame producers and keepers of the video family: the camera capture (648), the
// frame delay (602) and the recorder (600). Cameras and video writers sit behind
// seams: the product opens V4L2 devices and OpenCV's writers through the image bridge,
// tests put in sources and writers of their own. None saves data of its own.
#pragma once
#include <deque>
#include <functional>
#include <memory>

#include "components/devices/video/VideoFrames.h"

// An open camera: reads frames and takes capture properties (OpenCV's numbers).
class ICaptureSource {
 public:
  virtual ~ICaptureSource() = default;
  virtual bool Read(cv::Mat* frame) = 0;
  virtual void SetProperty(int property, double value) = 0;
};

// An open video writer.
class IVideoWriter {
 public:
  virtual ~IVideoWriter() = default;
  virtual void Write(const cv::Mat* frame) = 0;
};

namespace qm::video {
// Opens camera `device`; null when it cannot be opened. Null restores the V4L2 devices.
using CaptureSourceFactory = std::function<std::unique_ptr<ICaptureSource>(int device)>;
void SetCaptureSourceFactory(CaptureSourceFactory factory);
// A capture source that plays a video file through the bridge; null when it does not open.
std::unique_ptr<ICaptureSource> OpenCaptureFile(const char* path);

// Opens a writer (path, four-character code, frames per second, frame size); null when
// it does not open. Null restores OpenCV's writers.
using VideoWriterFactory =
    std::function<std::unique_ptr<IVideoWriter>(const CString& path, int fourcc, double fps, int width, int height)>;
void SetVideoWriterFactory(VideoWriterFactory factory);
std::unique_ptr<IVideoWriter> OpenBridgeWriter(const CString& path, int fourcc, double fps, int width, int height);

// OpenCV's four-character code.
constexpr int FourCc(char a, char b, char c, char d) {
  return (int)((unsigned)(unsigned char)a | (unsigned)(unsigned char)b << 8 | (unsigned)(unsigned char)c << 16 |
               (unsigned)(unsigned char)d << 24);
}
}  // namespace qm::video

class CInstCvVideoCapture : public CInstCv {
 public:
  enum Input { IN_CAMERA, IN_OPEN, IN_CLOSE, IN_GRAB, IN_MIRROR };
  enum Output { OUT_FRAME };
  using CInstCv::CInstCv;
  ~CInstCvVideoCapture() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  bool IsInputLinked(int in) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  cv::Mat* R2L_GetVideoFrame(int stamp, int out) override;
  bool IsOpen() const { return m_capture != nullptr; }

 private:
  void Open(int stamp);
  CVideoFrameHolder m_holder;
  std::unique_ptr<ICaptureSource> m_capture;
};

class CInstCvVideoDelay : public CInstCv {
 public:
  enum Input { IN_FRAME, IN_DELAY };
  enum Output { OUT_FRAME };
  using CInstCv::CInstCv;
  ~CInstCvVideoDelay() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  cv::Mat* R2L_GetVideoFrame(int stamp, int out) override;
  int GetQueueLength() const { return (int)m_queue.size(); }

 private:
  void DropOldest();
  std::deque<cv::Mat*> m_queue;  // owned, oldest first
  CVideoFrameHolder m_holder;
};

class CInstCvVideoSave : public CInstCv {
 public:
  enum Input { IN_FRAME, IN_PATH, IN_CODEC, IN_FPS, IN_START, IN_STOP };
  enum Output { OUT_RECORDING };
  using CInstCv::CInstCv;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  bool IsInputLinked(int in) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;

 private:
  void Start(int stamp);
  void WriteInput(int stamp);
  std::unique_ptr<IVideoWriter> m_writer;
  int m_width = 0;
  int m_height = 0;
};
