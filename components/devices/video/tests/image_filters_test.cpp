// The image-processing components through the real bridge, on frames the tests draw:
// each filter's parameters against OpenCV run directly with the parameters it must
// derive, the colour blobs' count, box and centre, motion on a moving square under
// the test clock, a cascade that does not load and tracking at the frame's edge.
#include <gtest/gtest.h>

#include <opencv2/video/tracking.hpp>

#include "components/devices/video/ImageFilters.h"
#include "components/devices/video/tests/VideoBench.h"
#include "platform/clock.h"

namespace {

using namespace qm::videotest;
using qm::devtest::CValue;
using qm::devtest::CWatch;

// A frame with some structure: a gradient with a bright square.
cv::Mat Pattern() {
  // The casts to uchar never wrap here: x * 4 reaches 252 at x = 63, y * 5 reaches 235 at y = 47
  // and x + y reaches 110. The gradients stay smooth, so the sharp edges come from the square
  // alone.
  cv::Mat m(48, 64, CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b((uchar)(x * 4), (uchar)(y * 5), (uchar)(x + y));
  cv::rectangle(m, cv::Rect(20, 12, 16, 14), cv::Scalar(250, 250, 250), -1);
  return m;
}

// Size and type are compared first because cv::norm throws on two matrices that differ in them,
// and the && stops before it gets there. A NORM_INF of 0 means that the largest difference over
// all pixels and channels is 0, so no tolerance is allowed.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

using ImageFilters = VideoBench;

// Each case gives the raw inputs and then the kernel and sigmas that OpenCV must receive. Even
// sizes go up to the next odd number (4 becomes 5), sizes of 0 or -3 become 1, and odd positive
// sizes stay. Sigmas of -2 and -1 become 0, which tells OpenCV to work the sigma out itself.
TEST_F(ImageFilters, BlurKernelsBecomeOddAndNegativeSigmasZero) {
  struct Case {
    int width, height;
    float sigmaX, sigmaY;
    int kw, kh;
    double sx, sy;
  };
  const Case cases[] = {{0, 4, 0, 0, 1, 5, 0, 0},   {4, 0, 1.5f, 0, 5, 1, 1.5, 0},
                        {-3, 7, -2, -1, 1, 7, 0, 0}, {3, 3, 2, 3, 3, 3, 2, 3}};
  const cv::Mat frame = Pattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.sigmaX << "," << c.sigmaY);
    // A new component per case keeps the links and the result of the case before out of this one.
    auto* blur = Make<CInstCvGaussianBlur>(595);
    Source(blur)->Show(frame);
    Feed(blur, CInstCvGaussianBlur::IN_WIDTH)->number = c.width;
    Feed(blur, CInstCvGaussianBlur::IN_HEIGHT)->number = c.height;
    Feed(blur, CInstCvGaussianBlur::IN_SIGMA_X)->real = c.sigmaX;
    Feed(blur, CInstCvGaussianBlur::IN_SIGMA_Y)->real = c.sigmaY;
    CWatch* sent = Watch(blur, 0);
    Trigger(blur, 0);
    EXPECT_EQ(sent->count, 1);
    cv::Mat expected;
    // The comparison covers the frame's rim too, so the border mode has to match as well as the
    // kernel.
    cv::GaussianBlur(frame, expected, cv::Size(c.kw, c.kh), c.sx, c.sy, cv::BORDER_REFLECT_101);
    EXPECT_TRUE(Same(Shown(blur), expected));
  }
}

// Choices 0, 1 and 2 stand for 3, 5 and 7, the apertures that Canny accepts. Values outside that
// range go to the nearer end: -2 gives 3 and 9 gives 7.
TEST_F(ImageFilters, EdgeApertureChoicesGive3Or5Or7) {
  const cv::Mat frame = Pattern();
  cv::Mat grey;
  // Given a colour image, Canny takes the strongest gradient among the channels, which can mark
  // other edges than the grey image does. The reference therefore has to start from grey.
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  for (auto [choice, aperture] : {std::pair{0, 3}, {-2, 3}, {1, 5}, {2, 7}, {9, 7}}) {
    SCOPED_TRACE(choice);
    EXPECT_EQ(CInstCvEdgeDetect::ApertureOf(choice), aperture);
    auto* edges = Make<CInstCvEdgeDetect>(650);
    Source(edges)->Show(frame);
    Feed(edges, CInstCvEdgeDetect::IN_THRESHOLD1)->real = 40;
    Feed(edges, CInstCvEdgeDetect::IN_THRESHOLD2)->real = 120;
    Feed(edges, CInstCvEdgeDetect::IN_APERTURE)->number = choice;
    // The first pull runs a step of its own.
    cv::Mat expected;
    // The last argument selects the plain sum of absolute gradients. With true, Canny would use
    // the Euclidean length, and the same thresholds of 40 and 120 would keep other pixels.
    cv::Canny(grey, expected, 40, 120, aperture, false);
    EXPECT_TRUE(Same(Shown(edges), expected));
  }
}

// The first trigger proves that the output was filled, so the emptiness after the second can only
// come from the missing frame and not from a filter that never ran. Both ways of reading the
// output, as a frame and as a bitmap, must show that nothing is left.
TEST_F(ImageFilters, AFilterWithoutAFrameClearsItsOutput) {
  auto* blur = Make<CInstCvGaussianBlur>(595);
  CFrameSource* source = Source(blur);
  source->Show(Pattern());
  Trigger(blur, 0);
  EXPECT_FALSE(Shown(blur).empty());
  source->frame = nullptr;
  Trigger(blur, 0);
  EXPECT_TRUE(Shown(blur).empty());
  EXPECT_EQ(blur->R2L_GetBitmap(0, 0), nullptr);
}

// The area source exists from the start but is linked to the bounds inputs only by Bound(), so a
// test that has not called it yet runs on the component's default bounds.
class ColourBlobs : public VideoBench {
 protected:
  ColourBlobs() {
    colour = Make<CInstCvColorDetect>(598);
    source = Source(colour);
    bounds = m_bench->Add<CAreaSource>(kAreaSourceId);
    minArea = Feed(colour, CInstCvColorDetect::IN_MIN_AREA);
    sent = Watch(colour, CInstCvColorDetect::OUT_CENTRE_Y);
  }
  void Bound(std::vector<int> lower, std::vector<int> upper) {
    bounds->lower = std::move(lower);
    bounds->upper = std::move(upper);
    // Later calls only change the values that the linked source hands out. Both inputs are linked
    // together, so looking at the lower one is enough to know that neither may be linked a second
    // time.
    if (colour->GetInput(CInstCvColorDetect::IN_LOWER)->GetLinkCount() > 0) return;
    Link(bounds, 1, colour, CInstCvColorDetect::IN_LOWER);
    Link(bounds, 2, colour, CInstCvColorDetect::IN_UPPER);
  }
  int Int(int out) { return colour->R2L_GetInt(0, out); }
  CInstCvColorDetect* colour;
  CFrameSource* source;
  CAreaSource* bounds;
  CValue* minArea;
  CWatch* sent;
};

TEST_F(ColourBlobs, DefaultBoundsFindOnlyExactlyHsv0_100_100) {
  // No 8-bit colour converts to exactly (0, 100, 100): the nearest ones, one step off in
  // saturation or value, stay outside the default bounds and inside bounds one step wider.
  cv::Mat frame(40, 90, CV_8UC3, cv::Scalar(0, 0, 0));
  // In BGR order these convert to hue 0 with saturation and value (99, 100), (102, 100) and (101,
  // 101). For the first, (100 - 61) * 255 / 100 = 99.45, which rounds to 99.
  const cv::Vec3b near[] = {{61, 61, 100}, {60, 60, 100}, {61, 61, 101}};
  for (int i = 0; i < 3; ++i) {
    // The conversion is checked on a single pixel first, so a change in OpenCV's rounding fails
    // here, at the premise, and not later as a puzzling blob count.
    cv::Mat check(1, 1, CV_8UC3, cv::Scalar(near[i][0], near[i][1], near[i][2])), hsv;
    cv::cvtColor(check, hsv, cv::COLOR_BGR2HSV);
    const cv::Vec3b got = hsv.at<cv::Vec3b>(0, 0);
    ASSERT_NE(got, cv::Vec3b(0, 100, 100));
    ASSERT_EQ(got[0], 0);
    ASSERT_TRUE(got[1] >= 95 && got[1] <= 105 && got[2] >= 95 && got[2] <= 105) << got;
    // The squares start at x = 5, 35 and 65 and are 10, 11 and 12 wide. The third is thus the
    // single largest blob, which makes the box expected below (65, 5, 12, 10) unambiguous.
    cv::rectangle(frame, cv::Rect(5 + 30 * i, 5, 10 + i, 10), cv::Scalar(near[i][0], near[i][1], near[i][2]), -1);
  }
  source->Show(frame);
  Trigger(colour, 0);
  EXPECT_EQ(sent->count, 1);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 0);
  // countNonZero takes one channel only, so the three-channel mask is viewed as a wider
  // single-channel one.
  EXPECT_EQ(cv::countNonZero(Shown(colour).reshape(1)), 0);
  // Arrays shorter than three keep the default bounds.
  Bound({0, 90}, {0, 110});
  Trigger(colour, 0);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 0);
  // A range of 95 to 105 takes in all three colours, while the black background, with value 0,
  // stays out.
  Bound({0, 95, 95}, {0, 105, 105});
  Trigger(colour, 0);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 3);
  CRectF* box = colour->R2L_GetArea(0, CInstCvColorDetect::OUT_BOX);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(*box, (CRectF{65, 5, 12, 10}));
  const cv::Mat mask = Shown(colour);
  EXPECT_EQ(mask.type(), CV_8UC3);
  // The arguments of at() are row, then column. Row 10, column 10 lies in the first square, and
  // row 30 lies below all the squares, which end at row 14.
  EXPECT_EQ(mask.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(mask.at<cv::Vec3b>(30, 10), cv::Vec3b(0, 0, 0));
}

TEST_F(ColourBlobs, TwoBlobsGiveCountTwoAndTheLargerBlobsBoxAndCentroid) {
  // Pure red is hue 0 with saturation and value 255, inside these bounds; black fails on
  // saturation and value.
  Bound({0, 100, 100}, {10, 255, 255});
  cv::Mat frame(60, 80, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(frame, cv::Rect(5, 5, 10, 10), cv::Scalar(0, 0, 255), -1);
  cv::rectangle(frame, cv::Rect(40, 20, 21, 17), cv::Scalar(0, 0, 255), -1);
  source->Show(frame);
  Trigger(colour, 0);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 2);
  CRectF* box = colour->R2L_GetArea(0, CInstCvColorDetect::OUT_BOX);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(*box, (CRectF{40, 20, 21, 17}));
  // The larger square covers columns 40 to 60 and rows 20 to 36, so its middle is (50, 28).
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_CENTRE_X), 50);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_CENTRE_Y), 28);
  // The minimum area leaves out the small one.
  minArea->number = 200;
  // 200 separates the two blobs however area is measured: 100 against 357 by pixels, or 81 against
  // 320 along the contour through the outer pixel centres.
  Trigger(colour, 0);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 1);
}

TEST_F(ColourBlobs, NoLargestBlobGivesANullBoxAndCentreZero) {
  Bound({0, 100, 100}, {10, 255, 255});
  struct Case {
    const char* name;
    cv::Rect blob;  // empty: none
    int count;
  };
  // A one-pixel blob has area 0: it counts, but there is no largest blob.
  const Case cases[] = {{"none", cv::Rect(), 0}, {"a point", cv::Rect(30, 30, 1, 1), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat frame(60, 80, CV_8UC3, cv::Scalar(0, 0, 0));
    if (!c.blob.empty()) cv::rectangle(frame, c.blob, cv::Scalar(0, 0, 255), -1);
    source->Show(frame);
    Trigger(colour, 0);
    EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), c.count);
    EXPECT_EQ(colour->R2L_GetArea(0, CInstCvColorDetect::OUT_BOX), nullptr);
    EXPECT_EQ(Int(CInstCvColorDetect::OUT_CENTRE_X), 0);
    EXPECT_EQ(Int(CInstCvColorDetect::OUT_CENTRE_Y), 0);
  }
  // The last case left a count of 1, so the 0 below shows that a missing frame resets the results
  // and does not keep the old ones.
  source->frame = nullptr;
  Trigger(colour, 0);
  EXPECT_EQ(Int(CInstCvColorDetect::OUT_COUNT), 0);
  EXPECT_TRUE(Shown(colour).empty());
}

class Motion : public VideoBench {
 protected:
  Motion() {
    motion = Make<CInstCvMotionDetect>(599);
    source = Source(motion);
  }
  // A dark frame with a bright square of `side` at x.
  static cv::Mat Square(int x, int side, int shade = 255) {
    cv::Mat m(120, 160, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(m, cv::Rect(x, 30, side, side), cv::Scalar::all(shade), -1);
    return m;
  }
  // The clock moves before the trigger, so successive frames carry different times. Without that
  // step the component would see the whole movement at one instant.
  void Show(const cv::Mat& frame) {
    clock.Advance(100);
    source->Show(frame);
    Trigger(motion, 0);
  }
  // A null array reads as an empty vector, so tests can ask for its size without checking for null
  // first.
  std::vector<float> Array(int out) {
    FloatArrayRef a = motion->R2L_GetFloatArray(0, out);
    return a ? *a : std::vector<float>();
  }
  // Being a member, the clock is constructed before the constructor's body runs and so is there
  // when the component is made.
  qm::CFakeClock clock;
  CInstCvMotionDetect* motion;
  CFrameSource* source;
};

// The last square covers x 60 to 119 and y 30 to 89, with its centre near (90, 60). A box that
// takes in part of the trail lies further left, hence an expected x of 80 with a margin of 25.
// Five frames give five sends, the first one included although it has nothing to be compared with.
TEST_F(Motion, AMovingSquareGivesOneBoxNearItsCentre) {
  CWatch* sent = Watch(motion, CInstCvMotionDetect::OUT_DIRECTIONS);
  for (int x = 20; x <= 60; x += 10) Show(Square(x, 60));
  EXPECT_EQ(sent->count, 5);
  ASSERT_TRUE(motion->R2L_GetBoolean(0, CInstCvMotionDetect::OUT_FOUND));
  const std::vector<float> cx = Array(CInstCvMotionDetect::OUT_CENTRES_X), cy = Array(CInstCvMotionDetect::OUT_CENTRES_Y);
  ASSERT_EQ(cx.size(), 1u);
  EXPECT_NEAR(cx[0], 80, 25);
  EXPECT_NEAR(cy[0], 60, 15);
  EXPECT_EQ(Array(CInstCvMotionDetect::OUT_WIDTHS).size(), 1u);
  EXPECT_EQ(Array(CInstCvMotionDetect::OUT_DIRECTIONS).size(), 1u);
  // The history image shows on the blue plane only.
  const cv::Mat history = Shown(motion);
  // The type is asserted before the split because planes[1] and planes[2] exist only for a frame
  // with three channels.
  ASSERT_EQ(history.type(), CV_8UC3);
  std::vector<cv::Mat> planes;
  cv::split(history, planes);
  EXPECT_GT(cv::countNonZero(planes[0]), 0);
  EXPECT_EQ(cv::countNonZero(planes[1]) + cv::countNonZero(planes[2]), 0);
}

// Over the whole run the square touches only x 20 to 59 and y 30 to 49. Even a box around all of
// it is 40 by 20, a sum of 60.
TEST_F(Motion, SmallMotionIsNeverReported) {
  // Everything that moves fits in a box whose width plus height stays below 100.
  for (int x = 20; x <= 40; x += 5) Show(Square(x, 20));
  EXPECT_FALSE(motion->R2L_GetBoolean(0, CInstCvMotionDetect::OUT_FOUND));
  EXPECT_TRUE(Array(CInstCvMotionDetect::OUT_CENTRES_X).empty());
}

TEST_F(Motion, ALinkedThresholdReadingZeroIsUsedAsZero) {
  // A faint square (difference 20) stays under the default threshold of 30 ...
  for (int x = 20; x <= 60; x += 10) Show(Square(x, 60, 20));
  EXPECT_FALSE(motion->R2L_GetBoolean(0, CInstCvMotionDetect::OUT_FOUND));
  // ... but not under a linked threshold of 0.
  Feed(motion, CInstCvMotionDetect::IN_THRESHOLD)->number = 0;
  // The movement goes on from x = 60 in the same steps and shade, so the linked threshold is the
  // only thing that changed. At x = 90 the square ends at column 149, still inside the 160
  // columns.
  for (int x = 70; x <= 90; x += 10) Show(Square(x, 60, 20));
  EXPECT_TRUE(motion->R2L_GetBoolean(0, CInstCvMotionDetect::OUT_FOUND));
}

// The three texts are an empty one, XML that breaks off and a path to no file. A trigger on the
// cascade input sends nothing; the next frame still sends once, with a count of 0 and no box.
TEST_F(ImageFilters, ACascadeThatDoesNotLoadGivesCountZeroAndANullBox) {
  auto* detect = Make<CInstCvFeatureDetect>(596);
  Source(detect)->Show(Pattern());
  CValue* cascade = Feed(detect, CInstCvFeatureDetect::IN_CASCADE);
  CWatch* sent = Watch(detect, CInstCvFeatureDetect::OUT_COUNT);
  for (const char* text : {"", "<opencv_storage><cascade>broken", "/no/such/cascade.xml"}) {
    SCOPED_TRACE(text);
    cascade->text = text;
    // The watch counts on across the cases, so it is set back for the two expectations that
    // follow.
    sent->count = 0;
    Trigger(detect, CInstCvFeatureDetect::IN_CASCADE);
    EXPECT_EQ(sent->count, 0);
    Trigger(detect, CInstCvFeatureDetect::IN_FRAME);
    EXPECT_EQ(sent->count, 1);
    EXPECT_EQ(detect->R2L_GetInt(0, CInstCvFeatureDetect::OUT_COUNT), 0);
    EXPECT_EQ(detect->R2L_GetArea(0, CInstCvFeatureDetect::OUT_BOX), nullptr);
  }
  EXPECT_EQ(detect->GetDllDependencies(), DLL_OPENCV);
}

// The selection is linked from the start, but a test must set hasArea to offer a box through it.
class Tracking : public VideoBench {
 protected:
  Tracking() {
    tracker = Make<CInstCvObjectTracker>(597);
    source = Source(tracker);
    area = m_bench->Add<CAreaSource>(kAreaSourceId);
    Link(area, 0, tracker, CInstCvObjectTracker::IN_SELECTION);
    sent = Watch(tracker, CInstCvObjectTracker::OUT_TRACKING);
  }
  // A green object on grey at (x, 20), 20 by 20.
  static cv::Mat Scene(int x) {
    // Grey has no saturation and the green is fully saturated, so object and background differ
    // clearly in colour and not just in brightness.
    cv::Mat m(60, 80, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::rectangle(m, cv::Rect(x, 20, 20, 20), cv::Scalar(0, 200, 0), -1);
    return m;
  }
  // The underscore is needed: inside the class, a method named exactly like it would be taken for
  // a constructor.
  bool Tracking_() { return tracker->R2L_GetBoolean(0, CInstCvObjectTracker::OUT_TRACKING); }
  CInstCvObjectTracker* tracker;
  CFrameSource* source;
  CAreaSource* area;
  CWatch* sent;
};

// The first start has a frame but no box, the second a box but no frame. Neither may begin
// tracking, yet both send the output, so the count goes to 1 and then 2.
TEST_F(Tracking, StartedWithoutABoxOrAFrameItDoesNotTrack) {
  source->Show(Scene(10));
  Trigger(tracker, CInstCvObjectTracker::IN_START);
  EXPECT_FALSE(Tracking_());
  EXPECT_EQ(sent->count, 1);
  area->hasArea = true;
  area->area = CRectF{10, 20, 20, 20};
  source->frame = nullptr;
  Trigger(tracker, CInstCvObjectTracker::IN_START);
  EXPECT_FALSE(Tracking_());
  EXPECT_EQ(tracker->R2L_GetArea(0, CInstCvObjectTracker::OUT_BOX), nullptr);
  EXPECT_EQ(tracker->R2L_GetFloat(0, CInstCvObjectTracker::OUT_ANGLE), 0.0f);
  EXPECT_EQ(sent->count, 2);
}

// The object moves 4 pixels a step and is 20 wide, so it overlaps its previous place each time. It
// ends at x = 30, which puts its centre at (40, 30). The seven sends are one for the start, five
// for the frames at 14 to 30 and one for the stop.
TEST_F(Tracking, FollowsTheObjectAndStops) {
  area->hasArea = true;
  area->area = CRectF{10, 20, 20, 20};
  source->Show(Scene(10));
  Trigger(tracker, CInstCvObjectTracker::IN_START);
  ASSERT_TRUE(Tracking_());
  for (int x = 14; x <= 30; x += 4) {
    source->Show(Scene(x));
    Trigger(tracker, CInstCvObjectTracker::IN_FRAME);
  }
  CRectF* box = tracker->R2L_GetArea(0, CInstCvObjectTracker::OUT_BOX);
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->x + box->w / 2, 40, 4);
  EXPECT_NEAR(box->y + box->h / 2, 30, 4);
  Trigger(tracker, CInstCvObjectTracker::IN_STOP);
  EXPECT_FALSE(Tracking_());
  EXPECT_EQ(sent->count, 7);
}

// Of the selection, only x 60 to 79 and y 10 to 59 lie on the 80 by 60 frame, and that part holds
// the whole object.
TEST_F(Tracking, ASelectionReachingOutsideTheFrameTracksWithoutAnException) {
  area->hasArea = true;
  area->area = CRectF{60, 10, 100, 100};
  source->Show(Scene(60));
  Trigger(tracker, CInstCvObjectTracker::IN_START);
  ASSERT_TRUE(Tracking_());
  for (int x = 58; x >= 50; x -= 4) {
    source->Show(Scene(x));
    Trigger(tracker, CInstCvObjectTracker::IN_FRAME);
  }
  CRectF* box = tracker->R2L_GetArea(0, CInstCvObjectTracker::OUT_BOX);
  ASSERT_NE(box, nullptr);
  EXPECT_GE(box->x, 0);
  // The frame is 80 wide; the limit of 81 leaves one pixel for rounding.
  EXPECT_LE(box->x + box->w, 81);
  // A selection wholly outside the frame holds nothing to track.
  area->area = CRectF{200, 200, 10, 10};
  Trigger(tracker, CInstCvObjectTracker::IN_START);
  EXPECT_FALSE(Tracking_());
}

}  // namespace
