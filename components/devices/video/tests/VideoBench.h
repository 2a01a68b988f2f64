// What the video tests share: the engine bench with the real image bridge loaded
// through the OpenCV check, a frame source component that hands out a matrix or a
// bitmap the test made, and frames and videos made with OpenCV itself.
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <memory>
#include <string>
#include <vector>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/video/CvComponents.h"
#include "drawing/CBitmapPool.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/msgbox.h"
#include "platform/tests/ScratchFiles.h"

namespace qm::videotest {

enum : int { kFrameSourceId = 945, kAreaSourceId = 946 };

// Answers a test's matrix (or, without one, its bitmap) on its one Bitmap output.
class CFrameSource : public CInst {
 public:
  using CInst::CInst;
  cv::Mat* R2L_GetVideoFrame(int, int) override { return frame; }
  CPoolBitmap* R2L_GetBitmap(int, int) override { return bitmap.get(); }
  void Show(const cv::Mat& m) {
    own = m;
    frame = &own;
  }
  cv::Mat own;
  cv::Mat* frame = nullptr;
  std::unique_ptr<CPoolBitmap> bitmap;
};

// Answers an area (or none) and an integer array on its outputs.
class CAreaSource : public CInst {
 public:
  using CInst::CInst;
  CRectF* R2L_GetArea(int, int) override { return hasArea ? &area : nullptr; }
  IntArrayRef R2L_GetIntArray(int, int out) override {
    std::vector<int>& a = out == 1 ? lower : upper;
    return a.empty() ? nullptr : LendArray(a);
  }
  CRectF area;
  bool hasArea = false;
  std::vector<int> lower, upper;
};

class VideoBench : public qm::devtest::DeviceBench {
 protected:
  VideoBench() {
#if defined(__SANITIZE_THREAD__)
    // OpenCV's loops run on the calling thread under the race checker: its thread
    // pool (TBB, built without the checker) hands work over through synchronisation
    // the checker cannot see, and no code of ours runs on the pool's threads.
    cv::setNumThreads(0);
#endif
    StartupGdiplus();
    qm::OverrideLibraryCheck(LibraryCheck::OpenCv, QM_CV_BRIDGE);
    qm::test::DefineType(kFrameSourceId, {}, {CT_BITMAP});
    qm::test::DefineType(kAreaSourceId, {}, {CT_AREA, CT_INTARRAY, CT_INTARRAY});
  }
  ~VideoBench() override {
    qm::video::SetCaptureSourceFactory(nullptr);
    qm::video::SetVideoWriterFactory(nullptr);
    qm::OverrideLibraryCheck(LibraryCheck::OpenCv, nullptr);
    qm::ResetLibraryCheckWarnings();
  }
  CFrameSource* Source(CInst* to, int in = 0) {
    CFrameSource* s = m_bench->Add<CFrameSource>(kFrameSourceId);
    Link(s, 0, to, in);
    return s;
  }
  // The frame a component shows on its output, as a matrix header over its pixels.
  static cv::Mat Shown(CInst* inst, int out = 0) {
    cv::Mat* m = inst->R2L_GetVideoFrame(inst->NextStamp(), out);
    return m ? *m : cv::Mat();
  }

  qm::test::ScratchFolder m_folder{"qm-video"};
};

// A solid frame of one colour (blue, green, red).
inline cv::Mat Solid(int width, int height, int b, int g, int r) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(b, g, r));
}

// Writes frames as an MJPG video; whether it opened.
inline bool WriteVideo(const std::string& path, const std::vector<cv::Mat>& frames, double fps = 10) {
  cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, frames.at(0).size(), true);
  if (!w.isOpened()) return false;
  for (const cv::Mat& f : frames) w.write(f);
  return true;
}

// Every frame of a video.
inline std::vector<cv::Mat> ReadVideo(const std::string& path) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture c(path);
  cv::Mat f;
  while (c.isOpened() && c.read(f)) frames.push_back(f.clone());
  return frames;
}

// The mean colour of a frame, channel by channel.
inline cv::Scalar MeanOf(const cv::Mat& m) { return cv::mean(m); }

}  // namespace qm::videotest
