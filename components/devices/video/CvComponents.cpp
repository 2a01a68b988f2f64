/*
 * Captures camera frames, delays a stream of frames and records frames to a video file, with the
 * OpenCV work done by the image bridge. Triggers do the work and store the result, then fire an
 * output; bitmaps and frames are read from the holder afterwards. Each entry point of the
 * components calls Bridge() and stops when it is null, which is why the helpers below it use
 * LoadedBridge() without a check. Cameras and writers come from the installed factories if there
 * are any, otherwise from the bridge.
 */
#include "components/devices/video/CvComponents.h"

#include <cctype>
#include <new>

#include "base/Paths.h"
#include "components/devices/PinReads.h"

using namespace qm::devices;
using qm::video::Bridge;
using qm::video::LoadedBridge;

namespace {

constexpr int kCapV4l2 = 200;        // OpenCV's V4L2 back end
constexpr int kPropConvertRgb = 16;  // capture properties
constexpr int kPropFrameWidth = 3;
constexpr int kPropFrameHeight = 4;

// A camera or video file opened by the bridge.
class CBridgeCapture : public ICaptureSource {
 public:
  // Owns the handle and closes it on destruction. It must not be null; both functions that build
  // one check first.
  explicit CBridgeCapture(void* capture) : m_capture(capture) {}
  ~CBridgeCapture() override { LoadedBridge()->CloseCapture(m_capture); }
  bool Read(cv::Mat* frame) override { return LoadedBridge()->ReadCapture(m_capture, frame) != 0; }
  void SetProperty(int property, double value) override {
    LoadedBridge()->SetCaptureProperty(m_capture, property, value);
  }

 private:
  void* m_capture;
};

class CBridgeWriter : public IVideoWriter {
 public:
  explicit CBridgeWriter(void* writer) : m_writer(writer) {}
  ~CBridgeWriter() override { LoadedBridge()->CloseWriter(m_writer); }
  void Write(const cv::Mat* frame) override { LoadedBridge()->WriteFrame(m_writer, frame); }

 private:
  void* m_writer;
};

qm::video::CaptureSourceFactory g_captureFactory;
qm::video::VideoWriterFactory g_writerFactory;

std::unique_ptr<ICaptureSource> OpenCamera(int device) {
  if (g_captureFactory) return g_captureFactory(device);
  void* capture = LoadedBridge()->OpenCaptureDevice(device, kCapV4l2);
  return capture ? std::make_unique<CBridgeCapture>(capture) : nullptr;
}

// The record is filled only by GetFrameInfo, so the order of these tests matters: the sizes are
// read only after that call has succeeded.
bool HasPixels(const cv::Mat* frame) {
  QmCvFrameInfo info;
  return frame && LoadedBridge()->GetFrameInfo(frame, &info) && info.rows > 0 && info.cols > 0;
}

// A matrix of the bridge for one step.
struct ScratchFrame {
  ScratchFrame() : frame(LoadedBridge()->NewFrame()) {}
  ~ScratchFrame() { LoadedBridge()->DeleteFrame(frame); }
  cv::Mat* frame;
};

}  // namespace

namespace qm::video {

// An empty factory makes OpenCamera go back to the bridge. Cameras that are already open keep the
// source they have.
void SetCaptureSourceFactory(CaptureSourceFactory factory) { g_captureFactory = std::move(factory); }
void SetVideoWriterFactory(VideoWriterFactory factory) { g_writerFactory = std::move(factory); }

std::unique_ptr<ICaptureSource> OpenCaptureFile(const char* path) {
  // Calls Bridge() and not LoadedBridge(), since this function can be reached without a component
  // having loaded the bridge first.
  const QmCvBridgeTable* cv = Bridge();
  void* capture = cv ? cv->OpenCaptureFile(path) : nullptr;
  return capture ? std::make_unique<CBridgeCapture>(capture) : nullptr;
}

std::unique_ptr<IVideoWriter> OpenBridgeWriter(const CString& path, int fourcc, double fps, int width, int height) {
  const QmCvBridgeTable* cv = Bridge();
  void* writer = cv ? cv->OpenWriter(OsPathOf(path).c_str(), fourcc, fps, width, height, 1) : nullptr;
  return writer ? std::make_unique<CBridgeWriter>(writer) : nullptr;
}

}  // namespace qm::video

// ---- capture ----

CInstCvVideoCapture::~CInstCvVideoCapture() {
  // Clears the picture before the camera closes, as IN_CLOSE does. Implicit destruction would run
  // the other way round, because m_capture is declared after m_holder.
  m_holder.Clear();
  m_capture.reset();
}

CInst* CInstCvVideoCapture::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCvVideoCapture((uint16_t)typeId, parent, position);
}

void CInstCvVideoCapture::Open(int stamp) {
  // An open camera is kept, so a new camera number takes effect only after IN_CLOSE.
  if (m_capture) return;
  std::unique_ptr<ICaptureSource> capture = OpenCamera(ReadNumber(this, IN_CAMERA, stamp));
  if (!capture) return;
  capture->SetProperty(kPropConvertRgb, 1.0);
  ScratchFrame first;
  // The capture is still a local here: each early return destroys it and closes the device, and
  // m_capture is set only once a frame with pixels has arrived. That test frame is thrown away.
  if (!capture->Read(first.frame)) return;
  if (!HasPixels(first.frame)) {
    // Some cameras start without a size: ask for the usual one.
    capture->SetProperty(kPropFrameWidth, 640);
    capture->SetProperty(kPropFrameHeight, 480);
    if (!capture->Read(first.frame) || !HasPixels(first.frame)) return;
  }
  m_capture = std::move(capture);
}

void CInstCvVideoCapture::L2R_TriggerId(int stamp, int in) {
  const QmCvBridgeTable* cv = Bridge();
  if (!cv) return;
  switch (in) {
    case IN_OPEN: Open(stamp); break;
    case IN_CLOSE:
      m_holder.Clear();
      m_capture.reset();
      break;
    case IN_GRAB:
      if (m_capture) {
        cv::Mat* frame = m_holder.GetMatrix(true);
        // The mirror input is read only after a successful read; flip code 1 swaps left and right.
        if (frame && m_capture->Read(frame) && ReadFlag(this, IN_MIRROR, stamp)) cv->FlipFrame(frame, 1);
        m_holder.SetStale();
      }
      // Fires without an open camera too, so what hangs on the output still runs.
      Fire(this, OUT_FRAME);
      break;
    default: break;
  }
}

CPoolBitmap* CInstCvVideoCapture::R2L_GetBitmap(int, int) { return Bridge() ? m_holder.GetBitmap() : nullptr; }
cv::Mat* CInstCvVideoCapture::R2L_GetVideoFrame(int, int) { return Bridge() ? m_holder.GetMatrix(false) : nullptr; }

// ---- delay ----

CInstCvVideoDelay::~CInstCvVideoDelay() {
  // The queue holds raw pointers that this class owns, so each must go back to the bridge. A
  // non-empty queue implies that the bridge was loaded.
  m_holder.Clear();
  while (!m_queue.empty()) DropOldest();
}

CInst* CInstCvVideoDelay::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCvVideoDelay((uint16_t)typeId, parent, position);
}

void CInstCvVideoDelay::DropOldest() {
  LoadedBridge()->DeleteFrame(m_queue.front());
  m_queue.pop_front();
}

// Keeps the newest n frames, the current one included, and shows the oldest of them. With n = 3
// and frames A, B, C, D the output is A, A, A, B: while the queue fills the first frame stands
// still, then D pushes out A. With n of 0 or less the input is passed straight through.
void CInstCvVideoDelay::L2R_TriggerId(int stamp, int) {
  const QmCvBridgeTable* cv = Bridge();
  if (!cv) return;
  CVideoFrameInput input(this, IN_FRAME, stamp);
  if (cv::Mat* frame = input.Get()) {
    const int n = ReadNumber(this, IN_DELAY, stamp);
    cv::Mat* shown = m_holder.GetMatrix(true);
    if (n > 0) {
      while ((int)m_queue.size() >= n) DropOldest();
      // A deep copy is needed, since a shared header would change along with the source's pixels
      // when the source writes its next frame into them.
      cv::Mat* copy = cv->NewFrame();
      if (copy && cv->CopyFrame(frame, copy))
        m_queue.push_back(copy);
      else if (copy)
        cv->DeleteFrame(copy);
      // Sharing avoids a second copy. The pixels are reference counted by OpenCV, so the shown
      // frame survives when DropOldest deletes the queued header.
      if (shown && !m_queue.empty()) cv->ShareFrame(m_queue.front(), shown);
    } else if (shown) {
      cv->ShareFrame(frame, shown);
    }
    m_holder.SetStale();
  } else {
    m_holder.Clear();
  }
  Fire(this, OUT_FRAME);
}

CPoolBitmap* CInstCvVideoDelay::R2L_GetBitmap(int, int) { return Bridge() ? m_holder.GetBitmap() : nullptr; }
cv::Mat* CInstCvVideoDelay::R2L_GetVideoFrame(int, int) { return Bridge() ? m_holder.GetMatrix(false) : nullptr; }

// ---- recording ----

CInst* CInstCvVideoSave::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCvVideoSave((uint16_t)typeId, parent, position);
}

void CInstCvVideoSave::WriteInput(int stamp) {
  if (!m_writer) return;
  CVideoFrameInput input(this, IN_FRAME, stamp);
  int w = 0, h = 0;
  if (!input.GetSize(w, h)) return;
  // The writer was opened for m_width x m_height, so a frame of another size is resized to fit and
  // the recording keeps one size throughout.
  if (w == m_width && h == m_height) {
    m_writer->Write(input.Get());
    return;
  }
  ScratchFrame resized;
  if (LoadedBridge()->ResizeFrame(input.Get(), resized.frame, m_width, m_height)) m_writer->Write(resized.frame);
}

void CInstCvVideoSave::Start(int stamp) {
  // Ends a running recording first, so its file is closed before the new one opens, which may be
  // the same path. With an empty path the component then stays stopped.
  m_writer.reset();
  {
    CVideoFrameInput input(this, IN_FRAME, stamp);
    int w = 0, h = 0;
    // The current input frame fixes the size of the whole recording; without one it is 640 x 480.
    if (input.GetSize(w, h) && w > 0 && h > 0) {
      m_width = w;
      m_height = h;
    } else {
      m_width = 640;
      m_height = 480;
    }
  }
  const CString path = ReadText(this, IN_PATH, stamp);
  if (path.IsEmpty()) return;
  const std::string text = path.str();
  // Only a dot in the file name starts an extension: "clips.d/take" has none.
  const size_t slash = text.find_last_of("/\\");
  size_t dot = text.rfind('.');
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
  std::string stem = dot == std::string::npos ? text : text.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : text.substr(dot);
  // The lower-case copy serves only the comparison; the file keeps its extension as typed. "a.MP4"
  // gets avc1 and stays "a.MP4", "a.AVI" gets MJPG, and "a" becomes "a.avi" with MJPG.
  std::string lower = extension;
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  int fourcc = qm::video::FourCc('M', 'J', 'P', 'G');
  if (!extension.empty() && lower != ".avi") fourcc = qm::video::FourCc('a', 'v', 'c', '1');
  if (extension.empty()) extension = ".avi";
  const CString codec = ReadText(this, IN_CODEC, stamp);
  // A codec text of four or more characters overrides the choice made from the extension, and only
  // its first four count. Shorter texts are ignored.
  if (codec.GetLength() > 3) {
    const char* c = codec;
    fourcc = qm::video::FourCc(c[0], c[1], c[2], c[3]);
  }
  int fps = ReadNumber(this, IN_FPS, stamp);
  if (fps < 1) fps = 30;
  const CString target = (stem + extension).c_str();
  m_writer = g_writerFactory ? g_writerFactory(target, fourcc, fps, m_width, m_height)
                             : qm::video::OpenBridgeWriter(target, fourcc, fps, m_width, m_height);
  // The frame present at the start becomes the first one recorded; WriteInput returns at once if
  // no writer opened.
  WriteInput(stamp);
}

void CInstCvVideoSave::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine() || !Bridge()) return;
  switch (in) {
    case IN_FRAME: WriteInput(stamp); break;
    case IN_START:
      Start(stamp);
      Fire(this, OUT_RECORDING);
      break;
    case IN_STOP:
      m_writer.reset();
      // Also fired after a start that failed; the output then reads false, because it reports
      // whether a writer exists.
      Fire(this, OUT_RECORDING);
      break;
    default: break;
  }
}

bool CInstCvVideoSave::R2L_GetBoolean(int, int) { return m_writer != nullptr; }
