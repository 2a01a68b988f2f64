// The image bridge: every call into OpenCV that the video components make, behind the
// C table of CvBridge.h. Built as a shared library of its own and linked against the
// OpenCV modules it uses; nothing else of ours links OpenCV. No exception leaves an
// entry: OpenCV's and the allocator's are caught and turned into a failure answer.
#include "components/devices/video/CvBridge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/optflow/motempl.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every failure becomes 0, so a caller cannot tell a refused argument from an exception. An entry
// for which 0 is a valid result cannot use this, which is why DetectObjects has its own handler.
template <class F>
int Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    return 0;
  }
}

// T is named by the caller and F is deduced. Only the return value is handled here: a body that
// throws while holding a raw pointer has to delete it itself, hence the inner try blocks in the
// open, load and start functions.
template <class T, class F>
T* GuardPtr(F&& f) {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

// The check that guards entries needing pixels. CopyFrame and ShareFrame test only for null, so an
// empty source is accepted there and empties the target.
bool Usable(const cv::Mat* m) { return m && !m->empty(); }

// The frame as three-channel or one-channel grey input of the grey conversions.
void ToGrey(const cv::Mat& src, cv::Mat& dst) {
  // Both branches write into dst's own storage. MotionStep relies on that: its ring must hold
  // pixels that do not change when the caller reuses the source frame.
  if (src.channels() == 1)
    src.copyTo(dst);
  else
    cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY);
}

// ---- frames ----

cv::Mat* NewFrame() { return GuardPtr<cv::Mat>([] { return new cv::Mat(); }); }
// Frees the header and one reference to the pixels; a frame that shares them through ShareFrame
// keeps them alive.
void DeleteFrame(cv::Mat* frame) { delete frame; }

int GetFrameInfo(const cv::Mat* frame, QmCvFrameInfo* info) {
  *info = QmCvFrameInfo{};
  // The answer was zeroed above, so a refused frame leaves no stale pointer or size in it. On
  // success the data pointer lasts only as long as the frame keeps these pixels.
  if (!Usable(frame) || frame->dims != 2) return 0;
  info->rows = frame->rows;
  info->cols = frame->cols;
  info->channels = frame->channels();
  info->depth = frame->depth();
  info->data = frame->data;
  info->step = frame->step[0];
  return 1;
}

int CopyFrame(const cv::Mat* src, cv::Mat* dst) {
  return Guard([&] {
    if (!src || !dst) return 0;
    src->copyTo(*dst);
    return 1;
  });
}

// Copies the header only: both frames then refer to the same counted pixels, and an in-place
// change such as FlipFrame shows in both. Use CopyFrame for independent pixels.
int ShareFrame(const cv::Mat* src, cv::Mat* dst) {
  if (!src || !dst) return 0;
  *dst = *src;
  return 1;
}

int SetFramePixels(cv::Mat* frame, int rows, int cols, int channels, const unsigned char* pixels, int stride) {
  return Guard([&] {
    if (!frame || rows <= 0 || cols <= 0 || channels < 1 || channels > 4) return 0;
    const int type = CV_8UC(channels);
    // A buffer of the right shape is reused, so a frame sharing it sees the new pixels too.
    if (frame->rows != rows || frame->cols != cols || frame->type() != type) *frame = cv::Mat(rows, cols, type);
    const size_t rowBytes = (size_t)cols * (size_t)channels;
    if (!pixels) {
      frame->setTo(cv::Scalar::all(0));
      return 1;
    }
    // One copy is possible only if neither side pads its rows. With 10 columns of 3 channels a row
    // is 30 bytes, so a stride of 32 takes the loop below.
    if ((size_t)stride == rowBytes && frame->isContinuous()) {
      std::memcpy(frame->data, pixels, rowBytes * (size_t)rows);
    } else {
      // The signed offset allows a negative stride, with pixels pointing at the top row of a
      // bottom-up image. Widening before the multiplication keeps large images from overflowing
      // int.
      for (int y = 0; y < rows; ++y) std::memcpy(frame->ptr(y), pixels + (ptrdiff_t)y * stride, rowBytes);
    }
    return 1;
  });
}

int ToEightBit(cv::Mat* frame) {
  return Guard([&] {
    if (!Usable(frame)) return 0;
    const int depth = frame->depth();
    if (depth == CV_8U || depth == CV_8S) return 1;
    // Results are rounded and saturated to 0 .. 255. Unsigned 16-bit 32768 gives 128; signed
    // 16-bit -32768 gives 0 and 0 gives 128; a float of 0.5 gives 128.
    double scale = 1.0, shift = 0.0;
    if (depth == CV_16U || depth == CV_32S) {
      scale = 1.0 / 256;
    } else if (depth == CV_16S) {
      scale = 1.0 / 256;
      shift = 128;
    } else {
      scale = 255;  // the floating-point depths hold 0 .. 1
    }
    // Converting into a new matrix leaves the old pixels as they were for any frame that shares
    // them.
    cv::Mat converted;
    frame->convertTo(converted, CV_8U, scale, shift);
    *frame = converted;
    return 1;
  });
}

int FlipFrame(cv::Mat* frame, int code) {
  return Guard([&] {
    if (!Usable(frame)) return 0;
    cv::flip(*frame, *frame, code);
    return 1;
  });
}

int ResizeFrame(const cv::Mat* src, cv::Mat* dst, int width, int height) {
  return Guard([&] {
    if (!Usable(src) || !dst || width <= 0 || height <= 0) return 0;
    cv::resize(*src, *dst, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return 1;
  });
}

// ---- capture ----

void* OpenCaptureDevice(int device, int apiPreference) {
  return GuardPtr<void>([&]() -> void* {
    auto* capture = new cv::VideoCapture();
    try {
      if (capture->open(device, apiPreference) && capture->isOpened()) return capture;
    } catch (...) {
    }
    // Reached both when opening fails and when it throws, so the object is not leaked. A capture
    // that is returned belongs to the caller until CloseCapture.
    delete capture;
    return nullptr;
  });
}

void* OpenCaptureFile(const char* path) {
  return GuardPtr<void>([&]() -> void* {
    auto* capture = new cv::VideoCapture();
    try {
      if (path && capture->open(path) && capture->isOpened()) return capture;
    } catch (...) {
    }
    delete capture;
    return nullptr;
  });
}

// 0 also means the end of a file, not only an error.
int ReadCapture(void* capture, cv::Mat* frame) {
  return Guard([&] {
    if (!capture || !frame) return 0;
    return static_cast<cv::VideoCapture*>(capture)->read(*frame) ? 1 : 0;
  });
}

int SetCaptureProperty(void* capture, int property, double value) {
  return Guard([&] { return capture && static_cast<cv::VideoCapture*>(capture)->set(property, value) ? 1 : 0; });
}

void CloseCapture(void* capture) {
  try {
    delete static_cast<cv::VideoCapture*>(capture);
  } catch (...) {
  }
}

// ---- recording ----

int FourCc(char a, char b, char c, char d) { return cv::VideoWriter::fourcc(a, b, c, d); }

void* OpenWriter(const char* path, int fourcc, double fps, int width, int height, int colour) {
  return GuardPtr<void>([&]() -> void* {
    auto* writer = new cv::VideoWriter();
    try {
      if (path && writer->open(path, fourcc, fps, cv::Size(width, height), colour != 0) && writer->isOpened())
        return writer;
    } catch (...) {
    }
    delete writer;
    return nullptr;
  });
}

// 1 means the frame was handed to the writer, not that it was stored: write reports nothing back,
// and the frame has to match the size and colour given to OpenWriter.
int WriteFrame(void* writer, const cv::Mat* frame) {
  return Guard([&] {
    if (!writer || !Usable(frame)) return 0;
    static_cast<cv::VideoWriter*>(writer)->write(*frame);
    return 1;
  });
}

// Deleting the writer releases it, which finishes the file.
void CloseWriter(void* writer) {
  try {
    delete static_cast<cv::VideoWriter*>(writer);
  } catch (...) {
  }
}

// ---- image processing ----

int EdgeDetect(const cv::Mat* src, cv::Mat* dst, double threshold1, double threshold2, int aperture) {
  return Guard([&] {
    if (!Usable(src) || !dst) return 0;
    cv::Mat grey;
    if (src->channels() > 1)
      cv::cvtColor(*src, grey, cv::COLOR_BGR2GRAY);
    else
      grey = *src;
    cv::Canny(grey, *dst, threshold1, threshold2, aperture, false);
    return 1;
  });
}

// A positive width or height must be odd, and 0 derives it from the sigma. OpenCV throws for a
// size such as 4, which is answered as 0.
int GaussianBlur(const cv::Mat* src, cv::Mat* dst, int width, int height, double sigmaX, double sigmaY) {
  return Guard([&] {
    if (!Usable(src) || !dst) return 0;
    cv::GaussianBlur(*src, *dst, cv::Size(width, height), sigmaX, sigmaY, cv::BORDER_REFLECT_101);
    return 1;
  });
}

int ColorDetect(const cv::Mat* src, cv::Mat* dst, const int lower[3], const int upper[3], int minArea,
                QmCvBlobs* blobs) {
  return Guard([&] {
    if (!Usable(src) || !dst || !blobs) return 0;
    cv::Mat hsv, mask;
    cv::cvtColor(*src, hsv, cv::COLOR_BGR2HSV);
    // Both bounds are inclusive, and hue runs from 0 to 179 for 8-bit frames. A range across red,
    // such as 170 to 10, matches nothing because each channel needs lower <= upper.
    cv::inRange(hsv, cv::Scalar(lower[0], lower[1], lower[2]), cv::Scalar(upper[0], upper[1], upper[2]), mask);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // The tree mode also returns the outlines of holes, so a ring can count as two blobs.
    cv::findContours(mask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat out = cv::Mat::zeros(src->size(), src->type());
    // Results are gathered locally and handed over at the end, so an exception leaves the caller's
    // frame and blobs untouched, and dst may be the same frame as src.
    QmCvBlobs found{};
    double largest = 0;
    int largestIndex = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
      const double area = cv::contourArea(contours[i]);
      if (area < minArea) continue;
      ++found.count;
      // The strict comparison keeps the first of equally large blobs and never picks one of zero
      // area.
      if (area > largest) {
        largest = area;
        largestIndex = (int)i;
      }
      cv::drawContours(out, contours, (int)i, cv::Scalar(255, 255, 255), -1, cv::LINE_8, hierarchy, 0);
    }
    // Blobs of zero area count, but none of them is "the largest": without a contour
    // of positive area (and so a non-zero m00) there is no box and no centre.
    if (largestIndex >= 0) {
      const cv::Moments m = cv::moments(contours[(size_t)largestIndex]);
      if (m.m00 != 0) {
        const cv::Rect r = cv::boundingRect(contours[(size_t)largestIndex]);
        found.found = 1;
        found.box = {(float)r.x, (float)r.y, (float)r.width, (float)r.height};
        found.centreX = (float)(m.m10 / m.m00);
        found.centreY = (float)(m.m01 / m.m00);
      }
    }
    *dst = out;
    *blobs = found;
    return 1;
  });
}

// The motion-template state: a ring of grey frames, the motion history and a zero plane.
struct Motion {
  static constexpr int kRing = 4;
  cv::Mat ring[kRing];
  // The slot the next frame is written to.
  int last = 0;
  cv::Mat history;
  cv::Mat zero;
};

void* NewMotion() { return GuardPtr<void>([] { return new Motion(); }); }
void DeleteMotion(void* motion) { delete static_cast<Motion*>(motion); }

int MotionStep(void* state, const cv::Mat* src, cv::Mat* dst, const QmCvMotionParams* p, QmCvMotionBox onBox,
               void* context) {
  return Guard([&] {
    auto* m = static_cast<Motion*>(state);
    if (!m || !Usable(src) || !dst || !p) return 0;
    const cv::Size size = src->size();
    // Also true on the first call, when the history is still empty. A change of frame size
    // discards all earlier motion.
    if (m->history.size() != size) {
      m->history = cv::Mat::zeros(size, CV_32FC1);
      m->zero = cv::Mat::zeros(size, CV_8UC1);
      for (cv::Mat& f : m->ring) f = cv::Mat::zeros(size, CV_8UC1);
    }
    ToGrey(*src, m->ring[m->last]);
    // The slot after the newest is the oldest. With four slots, the fourth call writes slot 3 and
    // compares it with slot 0, the frame of three calls before; the first three calls compare with
    // black.
    const int old = (m->last + 1) % Motion::kRing;
    // The difference overwrites the oldest frame, which is no longer needed. The next call stores
    // its grey frame in this same slot, so the silhouette is valid only during this call.
    cv::Mat& silhouette = m->ring[old];
    cv::absdiff(m->ring[m->last], m->ring[old], silhouette);
    m->last = old;
    // The value 1 rather than 255 matters: the pixel count below is a plain sum of the silhouette.
    cv::threshold(silhouette, silhouette, p->threshold, 1, cv::THRESH_BINARY);
    cv::motempl::updateMotionHistory(silhouette, m->history, p->time, p->duration);

    const double d = p->duration;
    cv::Mat mask;
    // Maps age to brightness: with duration 1 and time 5, a pixel that moved now (5) gives 255,
    // one at 4.5 gives 128, and one at 4 or older gives 0. The merge puts this in the first
    // channel, blue.
    m->history.convertTo(mask, CV_8U, d != 0 ? 255 / d : 0, d != 0 ? (d - p->time) * 255 / d : 0);
    std::vector<cv::Mat> planes{mask, m->zero, m->zero};
    cv::merge(planes, *dst);

    cv::Mat gradientMask, orientation, segments;
    cv::motempl::calcMotionGradient(m->history, gradientMask, orientation, p->maxDelta, p->minDelta, 3);
    std::vector<cv::Rect> boxes;
    cv::motempl::segmentMotion(m->history, segments, boxes, p->time, p->maxDelta);
    for (const cv::Rect& r : boxes) {
      // Drops small regions by half their perimeter: 60 by 30 gives 90 and is skipped.
      if (r.width + r.height < 100) continue;
      const cv::Mat sil = silhouette(r), mhi = m->history(r), orient = orientation(r), gmask = gradientMask(r);
      const double angle = 360 - cv::motempl::calcGlobalOrientation(orient, gmask, mhi, p->time, d);
      // The sum over a 0/1 silhouette is the number of pixels moving now. A box of 100 by 50 needs
      // at least 250 of them, 5 percent, to be reported.
      const double count = cv::norm(sil, cv::NORM_L1);
      if (count < r.width * r.height * 0.05) continue;
      if (onBox)
        onBox(context, (float)(r.x + r.width / 2), (float)(r.y + r.height / 2), (float)r.width, (float)r.height,
              (float)angle);
    }
    return 1;
  });
}

void* LoadCascade(const char* source, int isFile) {
  return GuardPtr<void>([&]() -> void* {
    if (!source) return nullptr;
    auto* cascade = new cv::CascadeClassifier();
    try {
      if (isFile) {
        cascade->load(source);
      } else {
        // Here source is the cascade's text itself, not a path.
        cv::FileStorage fs(source, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        if (fs.isOpened()) cascade->read(fs.getFirstTopLevelNode());
      }
      // Whether a classifier was really loaded decides the answer, for both ways of loading.
      if (!cascade->empty()) return cascade;
    } catch (...) {
    }
    delete cascade;
    return nullptr;
  });
}

void DeleteCascade(void* cascade) { delete static_cast<cv::CascadeClassifier*>(cascade); }

// The count of objects, with -1 for failure because 0 means that nothing was found. The box is
// written only if there is an object, and is the first in OpenCV's order, not necessarily the
// largest.
int DetectObjects(void* cascade, const cv::Mat* frame, int minSize, int flags, QmCvBox* first) {
  try {
    if (!cascade || !Usable(frame)) return -1;
    std::vector<cv::Rect> objects;
    static_cast<cv::CascadeClassifier*>(cascade)->detectMultiScale(*frame, objects, 1.1, 3, flags,
                                                                    cv::Size(minSize, minSize), cv::Size());
    if (!objects.empty() && first)
      *first = {(float)objects[0].x, (float)objects[0].y, (float)objects[0].width, (float)objects[0].height};
    return (int)objects.size();
  } catch (...) {
    return -1;
  }
}

// The hue model of a tracked object.
struct Tracker {
  cv::Mat histogram;
  cv::Rect window;
};

// A window inside the frame: OpenCV throws for one that reaches outside it.
cv::Rect ClipToFrame(const cv::Rect& r, const cv::Mat& frame) { return r & cv::Rect(0, 0, frame.cols, frame.rows); }

void* StartTracker(const cv::Mat* frame, const QmCvBox* selection, int minSaturation, int minValue) {
  return GuardPtr<void>([&]() -> void* {
    if (!Usable(frame) || !selection) return nullptr;
    // A selection at x -10 with width 50 becomes x 0 with width 40; one wholly outside the frame
    // has no area and is refused.
    const cv::Rect window = ClipToFrame(
        cv::Rect((int)selection->x, (int)selection->y, (int)selection->width, (int)selection->height), *frame);
    if (window.area() <= 0) return nullptr;
    cv::Mat hsv, mask;
    cv::cvtColor((*frame)(window), hsv, cv::COLOR_BGR2HSV);
    // Leaves out pale and dark pixels, whose hue says little about the object's colour.
    cv::inRange(hsv, cv::Scalar(0, minSaturation, minValue, 0), cv::Scalar(180, 255, 255, 0), mask);
    const int channels[] = {0};
    // One bin for each hue value, as the upper end of the range is exclusive. Track must use the
    // same channel and range, or the histogram would be read wrongly.
    const int bins[] = {180};
    const float hueRange[] = {0, 180};
    const float* ranges[] = {hueRange};
    auto* t = new Tracker();
    try {
      cv::calcHist(&hsv, 1, channels, mask, t->histogram, 1, bins, ranges);
      // Stretches the histogram to 0 .. 255 so that the back projection in Track fills the 8-bit
      // range, with the commonest hue brightest.
      cv::normalize(t->histogram, t->histogram, 0, 255, cv::NORM_MINMAX);
    } catch (...) {
      delete t;
      return nullptr;
    }
    t->window = window;
    return t;
  });
}

void DeleteTracker(void* tracker) { delete static_cast<Tracker*>(tracker); }

int Track(void* tracker, const cv::Mat* frame, QmCvBox* box, float* angle) {
  return Guard([&] {
    auto* t = static_cast<Tracker*>(tracker);
    if (!t || !Usable(frame) || !box || !angle) return 0;
    cv::Rect window = ClipToFrame(t->window, *frame);
    // If the last window has no area inside this frame, the search starts again from the whole
    // frame.
    if (window.area() <= 0) window = cv::Rect(0, 0, frame->cols, frame->rows);
    cv::Mat hsv, back;
    cv::cvtColor(*frame, hsv, cv::COLOR_BGR2HSV);
    const int channels[] = {0};
    const float hueRange[] = {0, 180};
    const float* ranges[] = {hueRange};
    cv::calcBackProject(&hsv, 1, channels, t->histogram, back, ranges);
    // CamShift moves window in place, stopping after 10 rounds or a shift below one pixel. The
    // result is kept as the start for the next frame, so frames should be passed in order.
    const cv::RotatedRect r =
        cv::CamShift(back, window, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0));
    t->window = window;
    // The upright box around the rotated one, so it can be larger than the stored window and reach
    // outside the frame.
    const cv::Rect b = r.boundingRect();
    *box = {(float)b.x, (float)b.y, (float)b.width, (float)b.height};
    *angle = r.angle;
    return 1;
  });
}

// Filled by position, so the order must match QmCvBridgeTable. The compiler does not notice a swap
// of entries with the same signature, such as DeleteMotion and DeleteTracker.
const QmCvBridgeTable kTable = {
    QM_CV_BRIDGE_VERSION,
    NewFrame, DeleteFrame, GetFrameInfo, CopyFrame, ShareFrame, SetFramePixels, ToEightBit, FlipFrame, ResizeFrame,
    OpenCaptureDevice, OpenCaptureFile, ReadCapture, SetCaptureProperty, CloseCapture,
    FourCc, OpenWriter, WriteFrame, CloseWriter,
    EdgeDetect, GaussianBlur, ColorDetect, NewMotion, DeleteMotion, MotionStep, LoadCascade, DeleteCascade,
    DetectObjects, StartTracker, DeleteTracker, Track,
};

}  // namespace

// The only name meant for lookup from outside: C linkage keeps it unmangled, and the attribute
// exports it even if the library hides symbols by default. The table is static and must not be
// freed.
extern "C" __attribute__((visibility("default"))) const QmCvBridgeTable* QmCvBridge() { return &kTable; }
