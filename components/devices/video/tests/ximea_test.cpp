// The industrial camera component against a fake camera library loaded through the
// real path: which parameters it sends, in which order and form, the grabbed image
// as a bitmap of its own pixels, closing, and the missing library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/video/CInstXimea.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/msgbox.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

// Points the component at the fake library and opens the same library itself, so the tests can set
// the image the camera returns and read the log of calls the component made.
class Ximea : public qm::devtest::DeviceBench {
 protected:
  Ximea() {
    StartupGdiplus();
    qm::OverrideLibraryCheck(LibraryCheck::Ximea, QM_FAKE_M3API);
    // Opening a library that is already loaded yields the same instance, so this log is the one
    // the component's calls end up in. The handle is not closed, which keeps the three pointers
    // valid.
    void* lib = dlopen(QM_FAKE_M3API, RTLD_NOW);
    calls = reinterpret_cast<std::vector<std::string>* (*)()>(dlsym(lib, "FakeXimeaCalls"))();
    setImage = reinterpret_cast<decltype(setImage)>(dlsym(lib, "FakeXimeaImage"));
    reuse = reinterpret_cast<decltype(reuse)>(dlsym(lib, "FakeXimeaReuse"));
    // The log and the image live in the library and outlast a fixture, so both are reset before
    // the camera is made.
    calls->clear();
    setImage(0, 0, 0, nullptr, 0);
    camera = Make<CInstXimea>(1024);
    sent = Watch(camera, 0);
  }
  // The override and the shown-warning record are process-wide. Leaving them would send later
  // tests to the fake library or suppress a warning they expect.
  ~Ximea() override {
    qm::OverrideLibraryCheck(LibraryCheck::Ximea, nullptr);
    qm::ResetLibraryCheckWarnings();
  }
  // Keeps the parameter calls in the order they were made and leaves out the open, close and image
  // entries.
  std::vector<std::string> Sets() {
    std::vector<std::string> sets;
    for (const std::string& c : *calls)
      if (c.rfind("set ", 0) == 0) sets.push_back(c);
    return sets;
  }
  std::vector<std::string>* calls;
  void (*setImage)(int, uint32_t, uint32_t, const unsigned char*, size_t);
  void (*reuse)(unsigned char);
  CInstXimea* camera;
  CWatch* sent;
};

TEST_F(Ximea, OpeningSendsTheLinkedParametersInOrderAndForm) {
  std::vector<CValue*> in = FeedAll(camera);
  in[CInstXimea::IN_WIDTH]->number = 320;
  in[CInstXimea::IN_HEIGHT]->number = 200;
  in[CInstXimea::IN_FORMAT]->number = 9;
  in[CInstXimea::IN_FRAMERATE]->number = 30;
  in[CInstXimea::IN_EXPOSURE]->number = 1000;
  in[CInstXimea::IN_GAIN]->real = 1.5f;
  in[CInstXimea::IN_DOWNSAMPLING]->number = 3;
  Trigger(camera, CInstXimea::IN_OPEN);
  ASSERT_TRUE(camera->IsOpen());
  EXPECT_EQ(calls->front(), "open 0");
  // Format 9 arrives as 3 and downsampling 3 as 2, so out-of-range and in-between values are
  // adjusted before sending. The frame rate is set as an integer but sent as a float.
  EXPECT_EQ(Sets(), (std::vector<std::string>{"set width int 320 4", "set height int 200 4",
                                              "set imgdataformat int 3 4", "set framerate float 30.000000 4",
                                              "set exposure int 1000 4", "set gain float 1.500000 4",
                                              "set downsampling int 2 4"}));
  EXPECT_TRUE(camera->IsInputLinked(CInstXimea::IN_WIDTH));
  EXPECT_FALSE(camera->IsInputLinked(CInstXimea::IN_DEVICE));
  // The format input opens again with the new value.
  calls->clear();
  in[CInstXimea::IN_FORMAT]->number = -1;
  Trigger(camera, CInstXimea::IN_FORMAT);
  EXPECT_EQ((*calls)[0], "close");
  EXPECT_EQ((*calls)[1], "open 0");
  // All linked parameters are sent again after reopening, so the format is once more the third
  // entry. The -1 is raised to 0.
  EXPECT_EQ(Sets()[2], "set imgdataformat int 0 4");
  EXPECT_EQ(camera->GetDllDependencies(), DLL_XIMEA);
}

TEST_F(Ximea, DownsamplingMapsTo1Or2Or4AndUnlinkedParametersAreNeverSent) {
  CValue* downsampling = Feed(camera, CInstXimea::IN_DOWNSAMPLING);
  Trigger(camera, CInstXimea::IN_OPEN);
  // Values below 2 become 1, 2 and 3 become 2, and 4 or more becomes 4. The explicit pair on the
  // first element gives the whole list its type.
  for (auto [value, sentValue] : {std::pair{3, 2}, {7, 4}, {0, 1}, {-5, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}}) {
    calls->clear();
    downsampling->number = value;
    Trigger(camera, CInstXimea::IN_DOWNSAMPLING);
    EXPECT_EQ(Sets(), std::vector<std::string>{"set downsampling int " + std::to_string(sentValue) + " 4"}) << value;
  }
  calls->clear();
  // The format input is left out because its trigger closes and opens the camera, which would send
  // the downsampling an extra time. The log is not cleared after the loop, so the final check
  // covers these triggers as well as the reopening; the 4 comes from the last case's 5.
  for (int in = CInstXimea::IN_WIDTH; in < CInstXimea::IN_DOWNSAMPLING; ++in)
    if (in != CInstXimea::IN_FORMAT) Trigger(camera, in);
  Trigger(camera, CInstXimea::IN_OPEN);
  EXPECT_EQ(Sets(), std::vector<std::string>{"set downsampling int 4 4"});
}

TEST_F(Ximea, AGreyGrabIsACopyOfTheCamerasPixels) {
  Trigger(camera, CInstXimea::IN_OPEN);
  std::vector<unsigned char> pixels(6 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i * 10);
  setImage(0, 6, 4, pixels.data(), pixels.size());
  Trigger(camera, CInstXimea::IN_GRAB);
  EXPECT_EQ(sent->count, 1);
  EXPECT_EQ(calls->back(), "image 1000 " + std::to_string(sizeof(qm::video::XimeaImage)));
  CPoolBitmap* entry = camera->R2L_GetBitmap(0, 0);
  ASSERT_NE(entry, nullptr);
  Gdiplus::Bitmap* b = entry->GetDrawing();
  EXPECT_EQ(b->GetPixelFormat(), Gdiplus::PixelFormat8bppIndexed);
  EXPECT_EQ(b->GetWidth(), 6u);
  EXPECT_EQ(b->GetHeight(), 4u);
  // The pixel is read only after reuse, so it must come from the bitmap's own copy of the data.
  reuse(0);
  Gdiplus::ARGB pixel = 0;
  b->GetPixel(2, 1, &pixel);
  EXPECT_EQ(pixel, 0xFF505050u);  // element 8: 80

  // 16-bit grey shows its high bytes as 8-bit grey.
  std::vector<unsigned char> wide = {0x34, 0x12, 0xFF, 0xC8};
  setImage(1, 2, 1, wide.data(), wide.size());
  Trigger(camera, CInstXimea::IN_GRAB);
  b = camera->R2L_GetBitmap(0, 0)->GetDrawing();
  EXPECT_EQ(b->GetPixelFormat(), Gdiplus::PixelFormat8bppIndexed);
  b->GetPixel(1, 0, &pixel);
  EXPECT_EQ(pixel, 0xFFC8C8C8u);

  // A grab without an image keeps the last bitmap and still sends.
  setImage(0, 0, 0, nullptr, 0);
  Trigger(camera, CInstXimea::IN_GRAB);
  EXPECT_EQ(sent->count, 3);
  // The same pointer comes back, so the bitmap was neither replaced nor redrawn.
  EXPECT_EQ(camera->R2L_GetBitmap(0, 0)->GetDrawing(), b);
  // Closing drops it and sends.
  Trigger(camera, CInstXimea::IN_CLOSE);
  EXPECT_EQ(sent->count, 4);
  EXPECT_EQ(camera->R2L_GetBitmap(0, 0), nullptr);
  EXPECT_FALSE(camera->IsOpen());
}

TEST_F(Ximea, ClosingWithoutAnImageSendsNothingAndClosedTriggersDoNothing) {
  Trigger(camera, CInstXimea::IN_OPEN);
  Trigger(camera, CInstXimea::IN_CLOSE);
  // Closing sends only when there is an image to drop, and none was grabbed here.
  EXPECT_EQ(sent->count, 0);
  EXPECT_EQ(calls->back(), "close");
  calls->clear();
  Trigger(camera, CInstXimea::IN_GRAB);
  EXPECT_EQ(sent->count, 0);
  EXPECT_TRUE(calls->empty());
}

TEST_F(Ximea, WithoutTheLibraryOpenWarnsOnceAndDoesNothing) {
  qm::MessageBoxRecorder boxes;
  qm::OverrideLibraryCheck(LibraryCheck::Ximea, "");
  Trigger(camera, CInstXimea::IN_OPEN);
  // The second attempt must stay silent, which is why exactly one message is expected below.
  Trigger(camera, CInstXimea::IN_OPEN);
  EXPECT_FALSE(camera->IsOpen());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::Ximea));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::Ximea), 11219);
  EXPECT_TRUE(calls->empty());
}

}  // namespace
