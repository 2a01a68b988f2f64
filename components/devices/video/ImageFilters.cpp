/*
 * Filters frames (edges, blur), finds colour blobs, motion and cascade objects, and tracks a
 * selected region, with the image work done by the bridge. The frame filters share one path: a
 * trigger or a first read runs Step, which hands the input frame to the subclass's Process, and
 * the result waits in m_holder and in the subclass's fields. The cascade detector and the tracker
 * handle triggers themselves and keep a bridge object between frames. Entry points that start work
 * call Bridge() first, so the code below them can use LoadedBridge() unchecked.
 */
#include "components/devices/video/ImageFilters.h"

#include <new>

#include "base/Files.h"
#include "base/Paths.h"
#include "components/devices/PinReads.h"
#include "platform/clock.h"

using namespace qm::devices;
using qm::video::Bridge;
using qm::video::LoadedBridge;

namespace {

template <class T>
CInst* CreateAs(int typeId, CInstCustom* parent, const float* position) {
  // The nothrow form gives null when memory runs out, so a caller has to expect null.
  return new (std::nothrow) T((uint16_t)typeId, parent, position);
}

CRectF ToRect(const QmCvBox& b) { return CRectF{b.x, b.y, b.width, b.height}; }

// A number input, or `fallback` while it has no link (a linked input reading 0 is 0).
float ReadOr(CInst* inst, int in, int stamp, float fallback) {
  return HasLink(inst, in) ? ReadFloat(inst, in, stamp) : fallback;
}

// The first three elements of an integer array input, when it has that many.
void ReadBound(CInst* inst, int in, int stamp, int bound[3]) {
  CConnectorIn* pin = inst->GetInput(in);
  IntArrayRef a = pin ? pin->R2L_GetIntArray(stamp) : nullptr;
  // All or nothing: with fewer than three elements the caller's defaults stay whole, and elements
  // after the third are ignored.
  if (!a || a->size() < 3) return;
  for (int i = 0; i < 3; ++i) bound[i] = (*a)[(size_t)i];
}

}  // namespace

// ---- the frame filters ----

void CInstCvFrameFilter::Step(int stamp) {
  CVideoFrameInput input(this, 0, stamp);
  // Process is still called with a null frame, so that a subclass can reset its counts or arrays;
  // the picture is cleared here for all of them.
  if (!input.Get()) m_holder.Clear();
  Process(stamp, input.Get());
  // Set even when there was no frame, so later reads return the stored result and do not run the
  // step again.
  m_processed = true;
}

void CInstCvFrameFilter::L2R_TriggerId(int stamp, int) {
  if (!Bridge()) return;
  Step(stamp);
  for (int out = 0; out < GetSentOutputs(); ++out) Fire(this, out);
}

CPoolBitmap* CInstCvFrameFilter::R2L_GetBitmap(int stamp, int) {
  if (!Bridge()) return nullptr;
  // A read that comes before the first trigger runs the step itself, without firing any output.
  if (!m_processed) Step(stamp);
  return m_holder.GetBitmap();
}

cv::Mat* CInstCvFrameFilter::R2L_GetVideoFrame(int stamp, int) {
  if (!Bridge()) return nullptr;
  if (!m_processed) Step(stamp);
  return m_holder.GetMatrix(false);
}

// ---- edges ----

CInst* CInstCvEdgeDetect::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvEdgeDetect>(typeId, parent, position);
}

// Maps the choice to an odd aperture, as OpenCV's edge detector requires: 0 or less gives 3, 1
// gives 5, and 2 or more gives 7.
int CInstCvEdgeDetect::ApertureOf(int choice) { return choice <= 0 ? 3 : choice == 1 ? 5 : 7; }

void CInstCvEdgeDetect::Process(int stamp, cv::Mat* frame) {
  if (!frame) return;
  LoadedBridge()->EdgeDetect(frame, m_holder.GetMatrix(true), ReadFloat(this, IN_THRESHOLD1, stamp),
                             ReadFloat(this, IN_THRESHOLD2, stamp), ApertureOf(ReadNumber(this, IN_APERTURE, stamp)));
  m_holder.SetStale();
}

// ---- blur ----

CInst* CInstCvGaussianBlur::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvGaussianBlur>(typeId, parent, position);
}

// OpenCV wants odd kernel sizes, so even ones go up by one: 4 becomes 5 and 5 stays. Negative
// sizes count as 0 and become 1.
int CInstCvGaussianBlur::KernelOf(int size) {
  if (size < 0) size = 0;
  return size % 2 == 0 ? size + 1 : size;
}

void CInstCvGaussianBlur::Process(int stamp, cv::Mat* frame) {
  if (!frame) return;
  const float sx = ReadFloat(this, IN_SIGMA_X, stamp), sy = ReadFloat(this, IN_SIGMA_Y, stamp);
  LoadedBridge()->GaussianBlur(frame, m_holder.GetMatrix(true), KernelOf(ReadNumber(this, IN_WIDTH, stamp)),
                               KernelOf(ReadNumber(this, IN_HEIGHT, stamp)), sx < 0 ? 0 : sx, sy < 0 ? 0 : sy);
  m_holder.SetStale();
}

// ---- colour blobs ----

CInst* CInstCvColorDetect::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvColorDetect>(typeId, parent, position);
}

void CInstCvColorDetect::Process(int stamp, cv::Mat* frame) {
  // Reset before the frame test, so a missing frame or a failing call reports no blobs.
  m_count = 0;
  if (!frame) return;
  int lower[3] = {0, 100, 100}, upper[3] = {0, 100, 100};
  ReadBound(this, IN_LOWER, stamp, lower);
  ReadBound(this, IN_UPPER, stamp, upper);
  QmCvBlobs blobs{};
  if (LoadedBridge()->ColorDetect(frame, m_holder.GetMatrix(true), lower, upper, ReadNumber(this, IN_MIN_AREA, stamp),
                                  &blobs)) {
    m_count = blobs.count;
    m_found = blobs.found != 0;
    // The box and centre are valid only when the bridge reports a largest blob; otherwise the old
    // values stay in the fields and the getters ask HasLargest() first.
    if (m_found) {
      m_box = ToRect(blobs.box);
      m_centreX = blobs.centreX;
      m_centreY = blobs.centreY;
    }
  }
  m_holder.SetStale();
}

// Hands out the address of the member, so the next step changes what the pointer shows.
CRectF* CInstCvColorDetect::R2L_GetArea(int, int out) {
  return out == OUT_BOX && HasLargest() ? &m_box : nullptr;
}

int CInstCvColorDetect::R2L_GetInt(int, int out) {
  switch (out) {
    case OUT_COUNT: return m_count;
    // The cast cuts off the fraction: a centre at 12.9 reads as 12.
    case OUT_CENTRE_X: return HasLargest() ? (int)m_centreX : 0;
    case OUT_CENTRE_Y: return HasLargest() ? (int)m_centreY : 0;
    default: return 0;
  }
}

// ---- motion ----

CInstCvMotionDetect::~CInstCvMotionDetect() {
  // A motion object exists only if a frame was processed, so the bridge is not touched for a
  // component that never ran.
  if (m_motion) LoadedBridge()->DeleteMotion(m_motion);
}

CInst* CInstCvMotionDetect::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvMotionDetect>(typeId, parent, position);
}

void CInstCvMotionDetect::Process(int stamp, cv::Mat* frame) {
  // Cleared before anything can return, so a missing frame reads as no motion.
  for (std::vector<float>& a : m_arrays) a.clear();
  if (!frame) return;
  const QmCvBridgeTable* cv = LoadedBridge();
  // The history is created on the first frame and kept, because motion is judged across frames. If
  // creation fails, the next frame tries again.
  if (!m_motion && !(m_motion = cv->NewMotion())) return;
  QmCvMotionParams p;
  // The fallbacks apply only to unlinked inputs; a linked threshold of 0 is passed on as 0, not as
  // 30.
  p.threshold = HasLink(this, IN_THRESHOLD) ? ReadNumber(this, IN_THRESHOLD, stamp) : 30;
  p.duration = ReadOr(this, IN_DURATION, stamp, 1.0f);
  p.minDelta = ReadOr(this, IN_MIN_DELTA, stamp, 0.05f);
  p.maxDelta = ReadOr(this, IN_MAX_DELTA, stamp, 0.5f);
  // Seconds of the engine's monotonic clock, which tests install.
  p.time = (double)qm::MonotonicNs() / 1e9;
  // The lambda captures nothing, as it must to convert to the bridge's plain function pointer; the
  // arrays travel through the context argument instead.
  auto onBox = [](void* context, float cx, float cy, float w, float h, float angle) {
    auto* arrays = static_cast<std::vector<float>*>(context);
    const float values[5] = {cx, cy, w, h, angle};
    // Each box adds one value to each of the five arrays, so index i means the same box in all of
    // them. Their order must match the outputs from OUT_CENTRES_X to OUT_DIRECTIONS, which
    // R2L_GetFloatArray turns into an index by subtraction.
    for (int i = 0; i < 5; ++i) arrays[i].push_back(values[i]);
  };
  cv->MotionStep(m_motion, frame, m_holder.GetMatrix(true), &p, onBox, m_arrays);
  m_holder.SetStale();
}

// One array is enough to test, since the five grow and empty together.
bool CInstCvMotionDetect::R2L_GetBoolean(int, int out) { return out == OUT_FOUND && !m_arrays[0].empty(); }

FloatArrayRef CInstCvMotionDetect::R2L_GetFloatArray(int, int out) {
  if (out < OUT_CENTRES_X || out > OUT_DIRECTIONS) return nullptr;
  return LendArray(m_arrays[out - OUT_CENTRES_X]);
}

// ---- cascade objects ----

CInstCvFeatureDetect::~CInstCvFeatureDetect() {
  if (m_cascade) LoadedBridge()->DeleteCascade(m_cascade);
}

CInst* CInstCvFeatureDetect::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvFeatureDetect>(typeId, parent, position);
}

void CInstCvFeatureDetect::LoadClassifier(int stamp) {
  const QmCvBridgeTable* cv = LoadedBridge();
  // The old classifier goes first, so a text that does not load leaves none at all, not the
  // previous one.
  if (m_cascade) cv->DeleteCascade(m_cascade);
  const CString text = ReadText(this, IN_CASCADE, stamp);
  // A short text naming a file is a cascade file; anything else is cascade data.
  const bool isFile = text.GetLength() < 1024 && FileExists(text);
  // The converted path is a temporary that lives until the end of this statement; a pointer to it
  // kept for later would dangle.
  m_cascade = cv->LoadCascade(isFile ? OsPathOf(text).c_str() : (const char*)text, isFile ? 1 : 0);
}

void CInstCvFeatureDetect::L2R_TriggerId(int stamp, int in) {
  const QmCvBridgeTable* cv = Bridge();
  if (!cv) return;
  if (in == IN_CASCADE) {
    LoadClassifier(stamp);
    return;
  }
  if (in != IN_FRAME) return;
  // Loads on the first frame if no cascade trigger came before. After a failed load m_cascade is
  // still null, so each new frame tries again.
  if (!m_cascade) LoadClassifier(stamp);
  m_count = 0;
  CVideoFrameInput input(this, IN_FRAME, stamp);
  if (m_cascade && input.Get()) {
    // Bit 2 is always set and the inputs add theirs: canny and biggest together give 2 | 1 | 4 =
    // 7.
    const int flags = 2 | (ReadFlag(this, IN_CANNY, stamp) ? 1 : 0) | (ReadFlag(this, IN_BIGGEST, stamp) ? 4 : 0) |
                      (ReadFlag(this, IN_ROUGH, stamp) ? 8 : 0);
    QmCvBox first{};
    const int count = cv->DetectObjects(m_cascade, input.Get(), ReadNumber(this, IN_MIN_SIZE, stamp), flags, &first);
    // A failure comes back as -1 and is treated like nothing found: the count stays 0, and
    // R2L_GetArea then returns null whatever m_box holds.
    if (count > 0) {
      m_count = count;
      m_box = ToRect(first);
    }
  }
  Fire(this, OUT_BOX);
  Fire(this, OUT_COUNT);
}

CRectF* CInstCvFeatureDetect::R2L_GetArea(int, int out) { return out == OUT_BOX && m_count > 0 ? &m_box : nullptr; }
int CInstCvFeatureDetect::R2L_GetInt(int, int out) { return out == OUT_COUNT ? m_count : 0; }

// ---- tracking ----

CInstCvObjectTracker::~CInstCvObjectTracker() { Stop(); }

CInst* CInstCvObjectTracker::Create(int typeId, CInstCustom* parent, const float* position) {
  return CreateAs<CInstCvObjectTracker>(typeId, parent, position);
}

// Also runs when nothing is tracked, from the destructor and at the head of Start; the bridge is
// called only if a tracker exists.
void CInstCvObjectTracker::Stop() {
  if (m_tracker) LoadedBridge()->DeleteTracker(m_tracker);
  m_tracker = nullptr;
  m_box = CRectF{};
  m_angle = 0;
}

void CInstCvObjectTracker::Start(int stamp) {
  // Stops first, so a start without a selection or frame ends the old tracking too.
  Stop();
  CConnectorIn* pin = GetInput(IN_SELECTION);
  CRectF* selection = pin ? pin->R2L_GetArea(stamp) : nullptr;
  if (!selection) return;
  const QmCvBox box{selection->x, selection->y, selection->w, selection->h};
  CVideoFrameInput input(this, IN_FRAME, stamp);
  if (!input.Get()) return;
  const int s = HasLink(this, IN_MIN_SATURATION) ? ReadNumber(this, IN_MIN_SATURATION, stamp) : 60;
  const int v = HasLink(this, IN_MIN_VALUE) ? ReadNumber(this, IN_MIN_VALUE, stamp) : 32;
  // Null when the selection covers no pixel of the frame, and the outputs then report no tracking.
  // On success the box and angle keep their reset values until the first tracked frame.
  m_tracker = LoadedBridge()->StartTracker(input.Get(), &box, s, v);
}

void CInstCvObjectTracker::L2R_TriggerId(int stamp, int in) {
  const QmCvBridgeTable* cv = Bridge();
  if (!cv) return;
  switch (in) {
    case IN_FRAME:
      if (m_tracker) {
        CVideoFrameInput input(this, IN_FRAME, stamp);
        QmCvBox box{};
        float angle = 0;
        // A step that fails leaves the outputs as they were.
        if (input.Get() && cv->Track(m_tracker, input.Get(), &box, &angle)) {
          m_box = ToRect(box);
          m_angle = angle;
        }
      }
      break;
    case IN_START: Start(stamp); break;
    case IN_STOP: Stop(); break;
    // Other inputs, such as the selection or the limits, fire nothing; Start reads them when it
    // runs.
    default: return;
  }
  Fire(this, OUT_BOX);
  Fire(this, OUT_ANGLE);
  Fire(this, OUT_TRACKING);
}

// The tracker pointer decides what is shown: without one the box is null, the angle 0 and the
// tracking flag false.
CRectF* CInstCvObjectTracker::R2L_GetArea(int, int out) { return out == OUT_BOX && m_tracker ? &m_box : nullptr; }
float CInstCvObjectTracker::R2L_GetFloat(int, int out) { return out == OUT_ANGLE && m_tracker ? m_angle : 0; }
bool CInstCvObjectTracker::R2L_GetBoolean(int, int out) { return out == OUT_TRACKING && m_tracker != nullptr; }
