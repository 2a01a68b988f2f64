// The image-processing components of the video family: edge detection (650), Gaussian
// blur (595), colour blobs (598), motion templates (599), cascade object detection
// (596) and colour-histogram tracking (597). Each reads its frame through a
// CVideoFrameInput on input 0, so a plain bitmap source works too, and does its image
// work through the bridge. None saves data of its own.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "components/devices/video/VideoFrames.h"

// The four with a frame output: a step runs on any trigger (then the outputs are
// sent) and on the first pull; a step without a frame clears the output.
class CInstCvFrameFilter : public CInstCv {
 public:
  using CInstCv::CInstCv;
  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  cv::Mat* R2L_GetVideoFrame(int stamp, int out) override;

 protected:
  // One step on the frame (null: none); the holder is cleared before a step without one.
  virtual void Process(int stamp, cv::Mat* frame) = 0;
  virtual int GetSentOutputs() const { return 1; }
  CVideoFrameHolder m_holder;

 private:
  void Step(int stamp);
  bool m_processed = false;
};

class CInstCvEdgeDetect : public CInstCvFrameFilter {
 public:
  enum Input { IN_FRAME, IN_THRESHOLD1, IN_THRESHOLD2, IN_APERTURE };
  using CInstCvFrameFilter::CInstCvFrameFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  // The Sobel aperture of an aperture choice: 3, 5 or 7.
  static int ApertureOf(int choice);

 protected:
  void Process(int stamp, cv::Mat* frame) override;
};

class CInstCvGaussianBlur : public CInstCvFrameFilter {
 public:
  enum Input { IN_FRAME, IN_WIDTH, IN_HEIGHT, IN_SIGMA_X, IN_SIGMA_Y };
  using CInstCvFrameFilter::CInstCvFrameFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  // A kernel size as OpenCV takes it: at least 0, then odd.
  static int KernelOf(int size);

 protected:
  void Process(int stamp, cv::Mat* frame) override;
};

class CInstCvColorDetect : public CInstCvFrameFilter {
 public:
  enum Input { IN_FRAME, IN_LOWER, IN_UPPER, IN_MIN_AREA };
  enum Output { OUT_MASK, OUT_BOX, OUT_COUNT, OUT_CENTRE_X, OUT_CENTRE_Y };
  using CInstCvFrameFilter::CInstCvFrameFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CRectF* R2L_GetArea(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;

 protected:
  void Process(int stamp, cv::Mat* frame) override;
  int GetSentOutputs() const override { return 5; }

 private:
  bool HasLargest() const { return m_count > 0 && m_found; }
  CRectF m_box;
  int m_count = 0;
  bool m_found = false;
  float m_centreX = 0, m_centreY = 0;
};

class CInstCvMotionDetect : public CInstCvFrameFilter {
 public:
  enum Input { IN_FRAME, IN_THRESHOLD, IN_DURATION, IN_MIN_DELTA, IN_MAX_DELTA };
  enum Output { OUT_HISTORY, OUT_FOUND, OUT_CENTRES_X, OUT_CENTRES_Y, OUT_WIDTHS, OUT_HEIGHTS, OUT_DIRECTIONS };
  using CInstCvFrameFilter::CInstCvFrameFilter;
  ~CInstCvMotionDetect() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool R2L_GetBoolean(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;

 protected:
  void Process(int stamp, cv::Mat* frame) override;
  int GetSentOutputs() const override { return 7; }

 private:
  void* m_motion = nullptr;      // the bridge's motion history
  std::vector<float> m_arrays[5];  // centres x and y, widths, heights, directions
};

class CInstCvFeatureDetect : public CInstCv {
 public:
  enum Input { IN_FRAME, IN_CASCADE, IN_MIN_SIZE, IN_CANNY, IN_BIGGEST, IN_ROUGH };
  enum Output { OUT_BOX, OUT_COUNT };
  using CInstCv::CInstCv;
  ~CInstCvFeatureDetect() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;

 private:
  void LoadClassifier(int stamp);
  void* m_cascade = nullptr;
  CRectF m_box;
  int m_count = 0;
};

class CInstCvObjectTracker : public CInstCv {
 public:
  enum Input { IN_FRAME, IN_SELECTION, IN_START, IN_STOP, IN_MIN_SATURATION, IN_MIN_VALUE };
  enum Output { OUT_BOX, OUT_ANGLE, OUT_TRACKING };
  using CInstCv::CInstCv;
  ~CInstCvObjectTracker() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;

 private:
  void Start(int stamp);
  void Stop();
  void* m_tracker = nullptr;  // the bridge's model, null while not tracking
  CRectF m_box;
  float m_angle = 0;
};
