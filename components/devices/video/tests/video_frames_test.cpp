// Frames, capture, delay and recording through the real image bridge: the frame
// delay's queue, the recorder's file names, codes, sizes and rates (read back from the
// file it wrote, or through the writer seam), the camera capture over a generated
// video, and the conversions between frames and bitmaps.
#include <gtest/gtest.h>

#include <map>

#include "components/devices/video/tests/VideoBench.h"

namespace {

using namespace qm::videotest;
using qm::devtest::CValue;
using qm::devtest::CWatch;

// ---- delay ----

class VideoDelay : public VideoBench {
 protected:
  VideoDelay() {
    delay = Make<CInstCvVideoDelay>(602);
    source = Source(delay, CInstCvVideoDelay::IN_FRAME);
    length = Feed(delay, CInstCvVideoDelay::IN_DELAY);
    sent = Watch(delay, 0);
  }
  // Feeds the frame of shade v and answers the shade shown (-1 for no frame).
  int Step(int v) {
    source->Show(Solid(8, 6, v, v, v));
    Trigger(delay, CInstCvVideoDelay::IN_FRAME);
    const cv::Mat shown = Shown(delay);
    // The empty check must come before at(), which has no pixel to read in an empty frame. All
    // channels hold v, so the first one is enough.
    return shown.empty() ? -1 : shown.at<cv::Vec3b>(0, 0)[0];
  }
  CInstCvVideoDelay* delay;
  CFrameSource* source;
  CValue* length;
  CWatch* sent;
};

// With length 2 the queue holds 10, then 10 and 20, then 20 and 30, and the oldest entry is shown:
// 10, 10, 20. While the queue is still filling, the first frame is repeated. Lengths 0 and -1 pass
// each frame straight through, which looks the same as length 1.
TEST_F(VideoDelay, ShowsTheFrameOfLengthMinusOneStepsBefore) {
  struct Case {
    int length;
    std::vector<int> shown;  // for frames 10, 20, 30 in turn
  };
  const Case cases[] = {{2, {10, 10, 20}}, {1, {10, 20, 30}}, {3, {10, 10, 10}}, {0, {10, 20, 30}}, {-1, {10, 20, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CInstCvVideoDelay* fresh = Make<CInstCvVideoDelay>(602);
    // Step() acts on the member delay, so the new component takes its place there. A queue filled
    // by the case before would otherwise leak into this one.
    std::swap(fresh, delay);
    // The new component starts without links, so the fixture's source and length are connected to
    // it by hand.
    Link(source, 0, delay, CInstCvVideoDelay::IN_FRAME);
    Link(length, 1, delay, CInstCvVideoDelay::IN_DELAY);
    length->number = c.length;
    std::vector<int> got;
    for (int v : {10, 20, 30}) got.push_back(Step(v));
    EXPECT_EQ(got, c.shown);
  }
}

// After 10, 20 and 30 the queue is full at 3. Length 0 shows 40 directly and leaves the queue
// alone. Length 1 then takes in 50 and drops the older entries until one is left, which must be
// the newest, since 50 is shown.
TEST_F(VideoDelay, PassingThroughKeepsTheQueueAndLoweringDropsTheSurplus) {
  length->number = 3;
  for (int v : {10, 20, 30}) Step(v);
  EXPECT_EQ(delay->GetQueueLength(), 3);
  length->number = 0;
  EXPECT_EQ(Step(40), 40);
  EXPECT_EQ(delay->GetQueueLength(), 3);
  length->number = 1;
  EXPECT_EQ(Step(50), 50);
  EXPECT_EQ(delay->GetQueueLength(), 1);
}

TEST_F(VideoDelay, WithoutAFrameTheOutputHasNoneAndIsStillSent) {
  length->number = 2;
  Step(10);
  source->frame = nullptr;
  // Step(10) has already sent once, so the count is cleared to see the send of the empty frame
  // alone.
  sent->count = 0;
  Trigger(delay, CInstCvVideoDelay::IN_FRAME);
  EXPECT_EQ(sent->count, 1);
  EXPECT_TRUE(Shown(delay).empty());
  EXPECT_EQ(delay->R2L_GetBitmap(0, 0), nullptr);
}

// ---- recording ----

class VideoSave : public VideoBench {
 protected:
  VideoSave() {
    save = Make<CInstCvVideoSave>(600);
    source = Source(save, CInstCvVideoSave::IN_FRAME);
    path = Feed(save, CInstCvVideoSave::IN_PATH);
    codec = Feed(save, CInstCvVideoSave::IN_CODEC);
    fps = Feed(save, CInstCvVideoSave::IN_FPS);
    recording = Watch(save, 0);
    fps->number = 10;
  }
  void Record(const std::vector<cv::Mat>& frames) {
    Trigger(save, CInstCvVideoSave::IN_START);
    for (size_t i = 1; i < frames.size(); ++i) {
      source->Show(frames[i]);
      Trigger(save, CInstCvVideoSave::IN_FRAME);
    }
    Trigger(save, CInstCvVideoSave::IN_STOP);
  }
  CInstCvVideoSave* save;
  CFrameSource* source;
  CValue *path, *codec, *fps;
  CWatch* recording;
};

TEST_F(VideoSave, APathWithoutExtensionRecordsAnAviOfEveryFrameWritten) {
  path->text = (m_folder / "take").c_str();
  std::vector<cv::Mat> frames;
  for (int v : {30, 90, 150, 210}) frames.push_back(Solid(64, 48, v, v, v));
  // Starting records the frame that the source holds at that moment, so the first one has to be
  // shown before the start trigger. The loop below therefore begins at index 1, and four frames
  // come back from one start and three frame triggers.
  source->Show(frames[0]);
  Trigger(save, CInstCvVideoSave::IN_START);
  EXPECT_TRUE(save->R2L_GetBoolean(0, 0));
  EXPECT_EQ(recording->count, 1);
  for (size_t i = 1; i < frames.size(); ++i) {
    source->Show(frames[i]);
    Trigger(save, CInstCvVideoSave::IN_FRAME);
  }
  // The file is read only after the stop, because an AVI is complete only once its writer has
  // closed it.
  Trigger(save, CInstCvVideoSave::IN_STOP);
  EXPECT_FALSE(save->R2L_GetBoolean(0, 0));
  EXPECT_EQ(recording->count, 2);

  cv::VideoCapture back(m_folder / "take.avi");
  ASSERT_TRUE(back.isOpened());
  const int code = (int)back.get(cv::CAP_PROP_FOURCC);
  // A FOURCC keeps its first character in the lowest byte, so on a little-endian machine the bytes
  // of the int spell the code in reading order.
  EXPECT_EQ(std::string((const char*)&code, 4), "MJPG");
  const std::vector<cv::Mat> read = ReadVideo(m_folder / "take.avi");
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].size(), cv::Size(64, 48));
    // MJPG is lossy, hence the margin of 6. The shades are 60 apart, so a swapped or repeated
    // frame would still be noticed.
    EXPECT_NEAR(MeanOf(read[i])[1], MeanOf(frames[i])[1], 6);
  }
}

// With no frame at the start, nothing is written then, and the file holds just the three frames
// triggered later. The frame size is fixed when the writer opens, so the 320 by 240 frames must be
// scaled up to it. A solid colour keeps its mean through the scaling.
TEST_F(VideoSave, StartedWithoutAFrameRecordsAt640By480AndResizesLaterFrames) {
  path->text = (m_folder / "late.avi").c_str();
  Trigger(save, CInstCvVideoSave::IN_START);
  for (int i = 0; i < 3; ++i) {
    source->Show(Solid(320, 240, 0, 200, 0));
    Trigger(save, CInstCvVideoSave::IN_FRAME);
  }
  Trigger(save, CInstCvVideoSave::IN_STOP);
  const std::vector<cv::Mat> read = ReadVideo(m_folder / "late.avi");
  ASSERT_EQ(read.size(), 3u);
  for (const cv::Mat& f : read) {
    EXPECT_EQ(f.size(), cv::Size(640, 480));
    EXPECT_NEAR(MeanOf(f)[1], 200, 8);
  }
}

TEST_F(VideoSave, TheExtensionAndTheCodecInputChooseTheCodeAndRateZeroBecomes30) {
  struct Opened {
    std::string path;
    int fourcc;
    double fps;
    int width, height;
  };
  std::vector<Opened> opened;
  // The factory notes what it is asked for and returns no writer, which counts as a failed
  // opening. No file appears, and no case leaves a recording running for the next one.
  qm::video::SetVideoWriterFactory([&](const CString& p, int fourcc, double rate, int w, int h) {
    opened.push_back({p.str(), fourcc, rate, w, h});
    return std::unique_ptr<IVideoWriter>();
  });
  struct Case {
    const char* name;
    const char* codec;
    int fps;
    const char* expectName;
    const char* expectCode;
    double expectFps;
  };
  // A missing extension adds .avi, and the dot in takes.d belongs to the folder, so it does not
  // count as one. The extension is matched without regard to case and chooses MJPG or avc1. A
  // codec of four characters overrides that choice, while the three of XVI are ignored. Rates of 0
  // and -3 become 30.
  const Case cases[] = {
      {"clip", "", 25, "clip.avi", "MJPG", 25},        {"clip.AVI", "", 0, "clip.AVI", "MJPG", 30},
      {"clip.mp4", "", -3, "clip.mp4", "avc1", 30},    {"clip.mp4", "XVID", 12, "clip.mp4", "XVID", 12},
      {"clip", "XVI", 12, "clip.avi", "MJPG", 12},     {"takes.d/clip", "", 5, "takes.d/clip.avi", "MJPG", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first makes opened[0] belong to this case, and the size assertion after the start
    // guards that access.
    opened.clear();
    path->text = (m_folder / c.name).c_str();
    codec->text = c.codec;
    fps->number = c.fps;
    // The writer's width and height come from this frame, so it has to be there before the start.
    source->Show(Solid(32, 24, 1, 2, 3));
    Trigger(save, CInstCvVideoSave::IN_START);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, m_folder / c.expectName);
    EXPECT_EQ(std::string((const char*)&opened[0].fourcc, 4), c.expectCode);
    EXPECT_EQ(opened[0].fps, c.expectFps);
    EXPECT_EQ(opened[0].width, 32);
    EXPECT_EQ(opened[0].height, 24);
  }
}

// The failed start still sends once, with the output false. A frame arriving afterwards must
// neither fail nor create the folder.
TEST_F(VideoSave, AWriterThatCannotOpenLeavesOutputFalseAndWritesNothing) {
  path->text = (m_folder / "missing-folder/clip.avi").c_str();
  source->Show(Solid(32, 24, 1, 2, 3));
  Trigger(save, CInstCvVideoSave::IN_START);
  EXPECT_EQ(recording->count, 1);
  EXPECT_FALSE(save->R2L_GetBoolean(0, 0));
  Trigger(save, CInstCvVideoSave::IN_FRAME);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "missing-folder"));
  // An empty path opens nothing either.
  path->text = "";
  Trigger(save, CInstCvVideoSave::IN_START);
  EXPECT_FALSE(save->R2L_GetBoolean(0, 0));
}

// ---- capture ----

// A video file as a camera; the first frame can report no size, as some cameras do.
class CFileCamera : public ICaptureSource {
 public:
  // The camera owns the file but only borrows the list of properties, which must outlive it.
  CFileCamera(std::unique_ptr<ICaptureSource> file, bool sizeless, std::vector<std::pair<int, double>>* set)
      : m_file(std::move(file)), m_sizeless(sizeless), m_set(set) {}
  // A sizeless camera answers its first read with success and an empty frame. Nothing is taken
  // from the file for it, so the next read still gets the file's first frame.
  bool Read(cv::Mat* frame) override {
    if (m_sizeless) {
      m_sizeless = false;
      *frame = cv::Mat();
      return true;
    }
    return m_file->Read(frame);
  }
  // Settings are only noted for the test and never reach the file, so asking for another size does
  // not change the frames that come back.
  void SetProperty(int property, double value) override { m_set->push_back({property, value}); }

 private:
  std::unique_ptr<ICaptureSource> m_file;
  bool m_sizeless;
  std::vector<std::pair<int, double>>* m_set;
};

class VideoCapture : public VideoBench {
 protected:
  VideoCapture() {
    // Frames whose left half is dark and right half bright, each a step brighter.
    for (int i = 0; i < 4; ++i) {
      // The left half is 20 throughout, and the right half goes 100, 140, 180, 220. The halves
      // tell whether a frame was mirrored, and the right one also tells which frame it is.
      cv::Mat f = Solid(64, 48, 20, 20, 20);
      f(cv::Rect(32, 0, 32, 48)).setTo(cv::Scalar::all(100 + 40 * i));
      frames.push_back(f);
    }
    video = m_folder / "camera.avi";
    // A fatal ASSERT cannot be used in a constructor, so a failed write is reported with EXPECT.
    EXPECT_TRUE(WriteVideo(video, frames));
    // The lambda reads video and sizeless through this when the component opens its camera, so a
    // test can still change them after the fixture is built, as long as it does so before the open
    // trigger.
    qm::video::SetCaptureSourceFactory([this](int device) -> std::unique_ptr<ICaptureSource> {
      devices.push_back(device);
      auto file = qm::video::OpenCaptureFile(video.c_str());
      // A null source tells the component that the camera could not be opened, and it then stays
      // closed.
      return file ? std::make_unique<CFileCamera>(std::move(file), sizeless, &set) : nullptr;
    });
    capture = Make<CInstCvVideoCapture>(648);
    camera = Feed(capture, CInstCvVideoCapture::IN_CAMERA);
    mirror = Feed(capture, CInstCvVideoCapture::IN_MIRROR);
    sent = Watch(capture, 0);
    camera->number = 2;
  }
  std::vector<cv::Mat> frames;
  std::string video;
  bool sizeless = false;
  std::vector<int> devices;
  std::vector<std::pair<int, double>> set;
  CInstCvVideoCapture* capture;
  CValue *camera, *mirror;
  CWatch* sent;
};

TEST_F(VideoCapture, OpenThenGrabSendsEachFrameAndMirrorFlipsIt) {
  Trigger(capture, CInstCvVideoCapture::IN_OPEN);
  ASSERT_TRUE(capture->IsOpen());
  EXPECT_EQ(devices, std::vector<int>{2});
  // When the first frame has a size, opening sets this one property and does not ask for a width
  // or height.
  EXPECT_EQ(set, (std::vector<std::pair<int, double>>{{16, 1.0}}));
  EXPECT_EQ(sent->count, 0);
  // Open read the first frame; grabs go on from the second.
  for (int i = 1; i < 4; ++i) {
    // Only the last grab is mirrored, so its bright half, 220, must be on the left. The two grabs
    // before it, at 140 and 180, keep it on the right.
    mirror->flag = i == 3;
    Trigger(capture, CInstCvVideoCapture::IN_GRAB);
    EXPECT_EQ(sent->count, i);
    const cv::Mat shown = Shown(capture);
    ASSERT_EQ(shown.size(), cv::Size(64, 48));
    const double left = MeanOf(shown(cv::Rect(0, 0, 32, 48)))[0], right = MeanOf(shown(cv::Rect(32, 0, 32, 48)))[0];
    const double bright = 100 + 40 * i;
    EXPECT_NEAR(i == 3 ? left : right, bright, 8) << i;
    EXPECT_NEAR(i == 3 ? right : left, 20, 8) << i;
    CPoolBitmap* bitmap = capture->R2L_GetBitmap(0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetDrawing()->GetPixelFormat(), Gdiplus::PixelFormat24bppRGB);
  }
}

// The empty first frame does not make the opening fail. It leads to two more settings, 640 and
// then 480, after the one that is set in any case.
TEST_F(VideoCapture, ASourceWithoutASizeIsAskedFor640By480) {
  sizeless = true;
  Trigger(capture, CInstCvVideoCapture::IN_OPEN);
  EXPECT_TRUE(capture->IsOpen());
  EXPECT_EQ(set, (std::vector<std::pair<int, double>>{{16, 1.0}, {3, 640}, {4, 480}}));
}

// Only grabs send, so the final count of 3 is made up of the grab while closed, the one while open
// and the one after closing. Opening and closing add nothing to it.
TEST_F(VideoCapture, GrabWhileClosedSendsAndConsumersReadNoFrame) {
  // The factory finds no such file and returns null, which leaves the capture closed.
  video = m_folder / "absent.avi";
  Trigger(capture, CInstCvVideoCapture::IN_OPEN);
  EXPECT_FALSE(capture->IsOpen());
  Trigger(capture, CInstCvVideoCapture::IN_GRAB);
  EXPECT_EQ(sent->count, 1);
  CInstCvVideoDelay* delay = Make<CInstCvVideoDelay>(602);
  // A consumer is linked to the closed capture to show that pulling from it gives an empty frame.
  Link(capture, 0, delay, 0);
  Trigger(delay, 0);
  EXPECT_TRUE(Shown(delay).empty());

  // Close after frames: the holder empties too.
  video = m_folder / "camera.avi";
  Trigger(capture, CInstCvVideoCapture::IN_OPEN);
  Trigger(capture, CInstCvVideoCapture::IN_GRAB);
  EXPECT_FALSE(Shown(capture).empty());
  Trigger(capture, CInstCvVideoCapture::IN_CLOSE);
  EXPECT_FALSE(capture->IsOpen());
  EXPECT_TRUE(Shown(capture).empty());
  Trigger(capture, CInstCvVideoCapture::IN_GRAB);
  EXPECT_EQ(sent->count, 3);
}

// ---- frames and bitmaps ----

using VideoFrames = VideoBench;

TEST_F(VideoFrames, ABitmapProducerIsReadAsAThreeChannelFrame) {
  CInstCvVideoDelay* delay = Make<CInstCvVideoDelay>(602);
  CFrameSource* source = Source(delay);
  auto* bitmap = new Gdiplus::Bitmap(5, 4, Gdiplus::PixelFormat32bppARGB);
  // SetPixel takes x, then y, while at() below takes row, then column, so both mean the same
  // pixel. The colour is alpha, red, green, blue; the frame drops the alpha and holds blue first,
  // hence 0x30, 0x20, 0x10.
  bitmap->SetPixel(1, 2, 0xFF102030);
  source->bitmap = std::make_unique<CPoolBitmap>(bitmap);
  Trigger(delay, 0);
  const cv::Mat shown = Shown(delay);
  ASSERT_EQ(shown.type(), CV_8UC3);
  EXPECT_EQ(shown.size(), cv::Size(5, 4));
  EXPECT_EQ(shown.at<cv::Vec3b>(2, 1), cv::Vec3b(0x30, 0x20, 0x10));
}

// The grey value 77 is 0x4D. The 16-bit value 200 * 256 = 51200 is brought down to its high byte,
// 200 or 0xC8. The colour frames hold blue first, so (3, 2, 1, 255) reads as 0xFF010203 and (9, 8,
// 7) as 0xFF070809, with full alpha added to the latter.
TEST_F(VideoFrames, FramesBecomeBitmapsByTheirChannelsAndDepth) {
  struct Case {
    const char* name;
    cv::Mat frame;
    Gdiplus::PixelFormat format;
    Gdiplus::ARGB pixel;  // at (1, 1)
  };
  cv::Mat grey(3, 4, CV_8UC1, cv::Scalar(0));
  grey.at<uchar>(1, 1) = 77;
  cv::Mat deep(3, 4, CV_16UC1, cv::Scalar(0));
  deep.at<uint16_t>(1, 1) = 200 * 256;
  cv::Mat four(3, 4, CV_8UC4, cv::Scalar(0));
  four.at<cv::Vec4b>(1, 1) = cv::Vec4b(3, 2, 1, 255);
  cv::Mat three(3, 4, CV_8UC3, cv::Scalar(0));
  three.at<cv::Vec3b>(1, 1) = cv::Vec3b(9, 8, 7);
  const Case cases[] = {
      {"grey", grey, Gdiplus::PixelFormat8bppIndexed, 0xFF4D4D4D},
      {"16-bit", deep, Gdiplus::PixelFormat8bppIndexed, 0xFFC8C8C8},
      {"four", four, Gdiplus::PixelFormat32bppARGB, 0xFF010203},
      {"three", three, Gdiplus::PixelFormat24bppRGB, 0xFF070809},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInstCvVideoDelay* delay = Make<CInstCvVideoDelay>(602);
    Source(delay)->Show(c.frame);
    Trigger(delay, 0);
    CPoolBitmap* entry = delay->R2L_GetBitmap(0, 0);
    ASSERT_NE(entry, nullptr);
    Gdiplus::Bitmap* b = entry->GetDrawing();
    EXPECT_EQ(b->GetPixelFormat(), c.format);
    EXPECT_EQ(b->GetWidth(), 4u);
    EXPECT_EQ(b->GetHeight(), 3u);
    Gdiplus::ARGB pixel = 0;
    // For the indexed bitmaps GetPixel looks the stored index up in the palette, so a missing grey
    // palette would show here as a wrong colour.
    b->GetPixel(1, 1, &pixel);
    EXPECT_EQ(pixel, c.pixel);
    if (c.format == Gdiplus::PixelFormat8bppIndexed) {
      Gdiplus::ColorPalette palette{};
      Gdiplus::FlatCall(&Gdiplus::FlatApi::GdipGetImagePalette, b->Native(), &palette, (int)sizeof palette);
      EXPECT_EQ(palette.Count, 256u);
      EXPECT_EQ(palette.Flags & Gdiplus::PaletteFlagsGrayScale, (UINT)Gdiplus::PaletteFlagsGrayScale);
      EXPECT_EQ(palette.Entries[200], 0xFFC8C8C8u);
    }
  }
  // Two channels have no bitmap form.
  CInstCvVideoDelay* delay = Make<CInstCvVideoDelay>(602);
  // The frame is valid for OpenCV and passes through the delay; only the request for a bitmap ends
  // in null.
  Source(delay)->Show(cv::Mat(3, 4, CV_8UC2, cv::Scalar(1, 2)));
  Trigger(delay, 0);
  EXPECT_EQ(delay->R2L_GetBitmap(0, 0), nullptr);
}

TEST_F(VideoFrames, WithoutTheLibrariesTheFamilyStaysIdleAndWarnsOnce) {
  // The recorder has to exist before the first trigger to catch the message.
  qm::MessageBoxRecorder boxes;
  // The check is overridden before the component is made, so it never sees the library as present.
  qm::OverrideLibraryCheck(LibraryCheck::OpenCv, "");
  CInstCvVideoCapture* capture = Make<CInstCvVideoCapture>(648);
  CWatch* sent = Watch(capture, 0);
  Trigger(capture, CInstCvVideoCapture::IN_GRAB);
  Trigger(capture, CInstCvVideoCapture::IN_OPEN);
  EXPECT_EQ(sent->count, 0);
  // Both triggers meet the missing library, but only one message may appear, and neither sends an
  // output.
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(capture->GetDllDependencies(), DLL_OPENCV);
}

}  // namespace
