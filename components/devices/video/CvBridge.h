// The table of the image bridge: our own shared library that holds every call into
// OpenCV, loaded on first use through the OpenCV presence check, so that the plug-ins
// themselves need only the C library. Frames cross it as opaque `cv::Mat*` (the
// engine's video frame type); capture devices, writers, motion histories, classifiers
// and trackers as opaque handles. Every entry catches what OpenCV throws: a failing
// call answers 0 (or null) and leaves its outputs as they were.
#pragma once
#include <cstddef>

namespace cv {
class Mat;
}

extern "C" {

struct QmCvFrameInfo {
  int rows;
  int cols;
  int channels;
  int depth;  // OpenCV's depth code: 0 8-bit unsigned ... 6 64-bit float, 7 16-bit float
  unsigned char* data;
  size_t step;  // bytes per row
};

struct QmCvBox {
  float x, y, width, height;
};

// What the colour detector found: the count of blobs of at least the minimum area,
// the box and centroid of the largest (valid only when `found` is set: a largest blob
// with a non-zero area exists).
struct QmCvBlobs {
  int count;
  int found;
  QmCvBox box;
  float centreX, centreY;
};

struct QmCvMotionParams {
  int threshold;
  double duration, minDelta, maxDelta;
  double time;  // seconds of the engine's monotonic clock
};

// One motion box as the detector reports it (centre, size, direction in degrees).
typedef void (*QmCvMotionBox)(void* context, float centreX, float centreY, float width, float height, float angle);

struct QmCvBridgeTable {
  int version;  // QM_CV_BRIDGE_VERSION

  // ---- frames ----
  cv::Mat* (*NewFrame)();
  void (*DeleteFrame)(cv::Mat* frame);
  // 0 (and a zeroed record) for a null or empty frame.
  int (*GetFrameInfo)(const cv::Mat* frame, QmCvFrameInfo* info);
  // dst := a deep copy of src.
  int (*CopyFrame)(const cv::Mat* src, cv::Mat* dst);
  // dst := src's header: both share the pixels.
  int (*ShareFrame)(const cv::Mat* src, cv::Mat* dst);
  // Makes the frame rows x cols of 8-bit elements with `channels` channels (kept when
  // it already is) and copies the pixel rows in; null pixels leave it zeroed.
  int (*SetFramePixels)(cv::Mat* frame, int rows, int cols, int channels, const unsigned char* pixels, int stride);
  // Converts an element depth wider than one byte to 8 bits in place.
  int (*ToEightBit)(cv::Mat* frame);
  int (*FlipFrame)(cv::Mat* frame, int code);
  // dst := src resized (bilinear) to width x height.
  int (*ResizeFrame)(const cv::Mat* src, cv::Mat* dst, int width, int height);

  // ---- capture ----
  void* (*OpenCaptureDevice)(int device, int apiPreference);
  void* (*OpenCaptureFile)(const char* path);
  int (*ReadCapture)(void* capture, cv::Mat* frame);
  int (*SetCaptureProperty)(void* capture, int property, double value);
  void (*CloseCapture)(void* capture);

  // ---- recording ----
  int (*FourCc)(char a, char b, char c, char d);
  // Null when the writer does not open.
  void* (*OpenWriter)(const char* path, int fourcc, double fps, int width, int height, int colour);
  int (*WriteFrame)(void* writer, const cv::Mat* frame);
  void (*CloseWriter)(void* writer);

  // ---- image processing ----
  int (*EdgeDetect)(const cv::Mat* src, cv::Mat* dst, double threshold1, double threshold2, int aperture);
  int (*GaussianBlur)(const cv::Mat* src, cv::Mat* dst, int width, int height, double sigmaX, double sigmaY);
  int (*ColorDetect)(const cv::Mat* src, cv::Mat* dst, const int lower[3], const int upper[3], int minArea,
                     QmCvBlobs* blobs);
  void* (*NewMotion)();
  void (*DeleteMotion)(void* motion);
  int (*MotionStep)(void* motion, const cv::Mat* src, cv::Mat* dst, const QmCvMotionParams* params,
                    QmCvMotionBox onBox, void* context);
  // From a file (isFile) or from cascade text; null when it does not load.
  void* (*LoadCascade)(const char* source, int isFile);
  void (*DeleteCascade)(void* cascade);
  // Object count (or -1 on failure); the first object's box when above 0.
  int (*DetectObjects)(void* cascade, const cv::Mat* frame, int minSize, int flags, QmCvBox* first);
  // Null when the selection holds no pixel of the frame.
  void* (*StartTracker)(const cv::Mat* frame, const QmCvBox* selection, int minSaturation, int minValue);
  void (*DeleteTracker)(void* tracker);
  // Moves the model's window over the frame; the tracked box and angle.
  int (*Track)(void* tracker, const cv::Mat* frame, QmCvBox* box, float* angle);
};

#define QM_CV_BRIDGE_VERSION 1
#define QM_CV_BRIDGE_ENTRY "QmCvBridge"
typedef const QmCvBridgeTable* (*QmCvBridgeEntry)();
}
