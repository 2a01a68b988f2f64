// The media stream components with the real libvlc (skipped where it cannot start):
// a mono WAV the test writes plays the same samples on both outputs through rendered
// blocks, the state and the first-data notice reach the user-interface thread, the
// ring's sizes, pause while stopped, and a generated video in step mode, the size
// probe and the size limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "catalogue/TypeDefRows.h"
#include "cmake/MissingDependency.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/video/VlcApi.h"
#include "components/devices/video/VlcStreams.h"
#include "components/devices/video/tests/VideoBench.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/root/SyncEvents.h"
#include "stream/tests/StreamTestKit.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using qm::devtest::kValueId;
using qm::devtest::kWatchId;

// Loading the function table does not prove that libvlc can run, so this creates a real instance
// and releases it at once. A null table or a null instance both give false, and each test that
// needs playback asks here first, before it triggers anything.
bool VlcStarts() {
  const qm::vlc::Api* api = qm::vlc::GetApi(false);
  if (!api) return false;
  const char* args[] = {"-I", "<dummy>", "--ignore-config"};
  void* instance = api->libvlc_new(3, args);
  if (instance) api->libvlc_release(instance);
  return instance != nullptr;
}

// A mono 16-bit WAV of a sine.
void WriteWav(const std::string& path, int rate, int frames) {
  std::vector<int16_t> pcm((size_t)frames);
  // The peak of 12000 out of 32768 is about 0.37 as a float sample, well above the 0.05 that the
  // playback test counts as loud. One period takes about 126 frames, which is roughly 351 Hz at
  // 44100.
  for (int i = 0; i < frames; ++i) pcm[(size_t)i] = (int16_t)(12000 * std::sin(i * 0.05));
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  // The RIFF size counts everything after its own eight bytes: 36 bytes of header plus two bytes
  // per frame, so 88200 frames give 176436. The numbers are written in the machine's byte order,
  // and WAV needs little-endian.
  u32(o, 36 + (uint32_t)frames * 2);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, (uint32_t)rate);
  // Bytes per second, then bytes per frame and bits per sample. All three follow from one channel
  // of 16 bits and must change together with it.
  u32(o, (uint32_t)rate * 2);
  u16(o, 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, (uint32_t)frames * 2);
  o.write(reinterpret_cast<const char*>(pcm.data()), (std::streamsize)pcm.size() * 2);
}

// Runs the queued events on the calling thread, which plays the user-interface thread here. A test
// that waits without pumping would not see the state and frame notices arrive.
void Pump() { CSyncEventQueue::Instance().Pump(); }

// The catalogue's descriptors, before any bench builds the table.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
// Registered during static initialisation, so it is in place before the tests run. Googletest
// takes ownership of the environment, so nothing here may delete it.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

// Wires the audio stream the way a schematic would: both outputs go to a stereo output, a value
// feeds the location and a watch counts the state triggers.
class VlcAudio : public ::testing::Test {
 protected:
  VlcAudio() {
    // The order of these connector types is the output number used when linking: 0 is the string
    // that feeds the location, 4 the float that feeds the buffer length.
    qm::test::DefineType(kValueId, {}, {CT_STRING, CT_INT, CT_BOOLEAN, CT_STRINGARRAY, CT_FLOAT});
    qm::test::DefineType(kWatchId, {CT_TRIGGER}, {});
    b.Output(2);
    audio = b.bench.Add<CInstVlcAudioStreamIn>(603);
    b.bench.Link(audio, 0, b.output, 0);
    b.bench.Link(audio, 1, b.output, 1);
    location = b.bench.Add<CValue>(kValueId);
    b.bench.Link(location, 0, audio, CInstVlcAudioStreamIn::IN_LOCATION);
    state = b.bench.Add<CWatch>(kWatchId);
    b.bench.Link(audio, CInstVlcAudioStreamIn::OUT_STATE, state, 0);
    b.Rebuild();
    // Drops any triggers that linking and rebuilding caused, so a test counts only its own.
    state->count = 0;
  }
  // The destructor body runs before the members are destroyed, so events still queued are handled
  // while the bench and its components exist.
  ~VlcAudio() override { Pump(); }
  static void Trigger(CInst* inst, int in) { inst->L2R_TriggerId(inst->NextStamp(), in); }
  void Render(std::vector<std::vector<float>>& out, int n) {
    std::vector<std::vector<float>> in;
    // Both channels start as zeros, so samples that the block leaves untouched count as silence
    // and not as remains of the previous block.
    out.assign(2, std::vector<float>((size_t)n));
    b.Block(in, out, 0, n, 1);
  }
  qm::test::PluginBench b;
  CInstVlcAudioStreamIn* audio;
  CValue* location;
  CWatch* state;
  qm::test::ScratchFolder folder{"qm-vlc"};
};

TEST_F(VlcAudio, AMonoWavPlaysTheSameSamplesOnBothOutputsAndEnds) {
  if (!VlcStarts()) QM_MISSING << "libvlc does not start here";
  // Two seconds: libvlc hands the first part over at once and then paces the rest, and
  // the ring plays what arrives at the pace of the blocks.
  WriteWav(folder / "tone.wav", 44100, 88200);
  // The path has a blank on each side, so this playback also depends on the component coping with
  // blanks around the location.
  location->text = (" " + folder / "tone.wav" + " ").c_str();
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> states;
  bool offThread = false;
  // Notes each state at the moment of its trigger, and whether the trigger came on another thread
  // than the one running the test.
  state->onTrigger = [&] {
    states.push_back(audio->R2L_GetInt(0, CInstVlcAudioStreamIn::OUT_STATE));
    offThread = offThread || std::this_thread::get_id() != ui;
  };
  Trigger(audio, CInstVlcAudioStreamIn::IN_PLAY);
  ASSERT_TRUE(audio->IsOpen());
  EXPECT_FALSE(audio->HasError());
  EXPECT_EQ(audio->GetRingSize(), 44100);
  int loud = 0;
  bool same = true;
  std::vector<std::vector<float>> out;
  // Blocks go at the pace an audio device asks for them: libvlc delivers in real time.
  const auto start = std::chrono::steady_clock::now();
  long rendered = 0;
  const bool ended = qm::devtest::WaitFor([&] {
    Pump();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Renders whole blocks up to the elapsed time and catches up after a delay. At 0.1 s the
    // target is 4410 frames: 17 blocks make 4352, and an 18th would pass it.
    while (rendered + 256 <= (long)(elapsed * 44100)) {
      Render(out, 256);
      rendered += 256;
      for (size_t i = 0; i < out[0].size(); ++i) {
        same = same && out[0][i] == out[1][i];
        if (std::fabs(out[0][i]) > 0.05f) ++loud;
      }
    }
    // State 0 alone is not enough to stop waiting: some loud sample must have been rendered too,
    // or a stream that ended early would look finished.
    return !states.empty() && states.back() == 0 && loud > 0;
  });
  EXPECT_TRUE(ended);
  // A full play of this sine has about 80000 samples above the threshold, so 1000 leaves wide room
  // for timing while still ruling out a stray click.
  EXPECT_GT(loud, 1000);
  EXPECT_TRUE(same);
  EXPECT_FALSE(offThread);
  ASSERT_FALSE(states.empty());
  EXPECT_NE(std::find(states.begin(), states.end(), 1), states.end());
  EXPECT_EQ(states.back(), 0);
  Trigger(audio, CInstVlcAudioStreamIn::IN_STOP);
  EXPECT_FALSE(audio->IsOpen());
}

TEST_F(VlcAudio, TheRingHoldsTheBufferLengthAndAtLeast11025Frames) {
  if (!VlcStarts()) QM_MISSING << "libvlc does not start here";
  // The file does not exist. The ring size is read right after the play trigger, so no media is
  // needed.
  location->text = (folder / "absent.wav").c_str();
  CValue* buffer = b.bench.Add<CValue>(kValueId);
  struct Case {
    float rate;
    bool linked;
    float seconds;
    int frames;
  };
  // Without a link the ring holds one second. With one, 0.1 s at 48000 would be 4800 frames but a
  // quarter of a second, 12000, is expected; 0.3 s at 22050 would be 6615 and is raised to 11025;
  // 2 s at 48000 is taken as it is.
  const Case cases[] = {{48000, true, 0.1f, 12000}, {48000, false, 0, 48000}, {22050, false, 0, 22050},
                        {22050, true, 0.3f, 11025}, {48000, true, 2.0f, 96000}};
  CLink* link = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.linked << " " << c.seconds);
    b.Engine()->SetSampleRate(c.rate, true);
    if (c.linked && !link) link = b.bench.Link(buffer, 4, audio, CInstVlcAudioStreamIn::IN_BUFFER);
    // The link survives from one case to the next and changes only when the linked column does. It
    // is detached before it is deleted, so that neither end keeps pointing at it.
    if (!c.linked && link) {
      link->Detach(true);
      delete link;
      link = nullptr;
    }
    buffer->real = c.seconds;
    Trigger(audio, CInstVlcAudioStreamIn::IN_PLAY);
    EXPECT_EQ(audio->GetRingSize(), c.frames);
    Trigger(audio, CInstVlcAudioStreamIn::IN_STOP);
  }
}

TEST_F(VlcAudio, PauseWhileStoppedDoesNothing) {
  if (!VlcStarts()) QM_MISSING << "libvlc does not start here";
  Trigger(audio, CInstVlcAudioStreamIn::IN_PAUSE);
  EXPECT_EQ(state->count, 0);
  EXPECT_EQ(audio->R2L_GetInt(0, CInstVlcAudioStreamIn::OUT_STATE), 0);
  EXPECT_FALSE(audio->IsOpen());
}

TEST_F(VlcAudio, WithoutTheLibrariesTriggersDoNothing) {
  qm::MessageBoxRecorder boxes;
  qm::OverrideLibraryCheck(LibraryCheck::VlcStream, "");
  Trigger(audio, CInstVlcAudioStreamIn::IN_PLAY);
  EXPECT_FALSE(audio->IsOpen());
  EXPECT_EQ(state->count, 0);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  // The override and the record of warnings already shown outlive this test, so both are put back
  // for the next one. The checks above are EXPECTs, which carry on after a failure, so these lines
  // are still reached.
  qm::OverrideLibraryCheck(LibraryCheck::VlcStream, nullptr);
  qm::ResetLibraryCheckWarnings();
}

// Feeds the video component's inputs from values, indexed by input number, and counts its frame
// triggers with a watch.
class VlcVideo : public qm::videotest::VideoBench {
 protected:
  VlcVideo() {
    video = Make<CInstVlcVideoStreamIn>(661);
    inputs = FeedAll(video);
    frames = Watch(video, CInstVlcVideoStreamIn::OUT_FRAME);
  }
  std::string MakeVideo(const char* name, int w, int h, int count, double fps) {
    std::vector<cv::Mat> f;
    // Only the third colour value changes from frame to frame (0, 7, 14 and so on). The second
    // stays 80, so a pixel check on it holds whichever frame is shown.
    for (int i = 0; i < count; ++i) f.push_back(qm::videotest::Solid(w, h, 40, 80, (i * 7) % 255));
    const std::string path = m_folder / name;
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // and the path is returned all the same.
    EXPECT_TRUE(qm::videotest::WriteVideo(path, f, fps));
    return path;
  }
  CInstVlcVideoStreamIn* video;
  std::vector<CValue*> inputs;
  CWatch* frames;
};

TEST_F(VlcVideo, StepModeDeliversAFrameOnlyAfterEachAdvance) {
  if (!VlcStarts()) QM_MISSING << "libvlc does not start here";
  inputs[CInstVlcVideoStreamIn::IN_PATH]->text = MakeVideo("steps.avi", 64, 48, 100, 25).c_str();
  inputs[CInstVlcVideoStreamIn::IN_STEP]->flag = true;
  inputs[CInstVlcVideoStreamIn::IN_MUTE]->flag = true;
  Trigger(video, CInstVlcVideoStreamIn::IN_OPEN);
  EXPECT_EQ(video->GetWidth(), 64);
  EXPECT_EQ(video->GetHeight(), 48);
  // The decode counter is static and shared by all instances, so only its growth from here says
  // anything.
  const int decodedBefore = CInstVlcVideoStreamIn::DecodedFrames();
  // Three more decoded frames show that decoding runs on while nothing is delivered. Pumping
  // afterwards would bring out a notice that was wrongly queued.
  ASSERT_TRUE(qm::devtest::WaitFor([&] { return CInstVlcVideoStreamIn::DecodedFrames() >= decodedBefore + 3; }));
  Pump();
  EXPECT_EQ(frames->count, 0);
  for (int step = 1; step <= 2; ++step) {
    Trigger(video, CInstVlcVideoStreamIn::IN_ADVANCE);
    ASSERT_TRUE(qm::devtest::WaitFor([&] {
      Pump();
      return frames->count >= step;
    }));
    // Letting two more frames be decoded after the delivery gives a surplus notice time to appear,
    // so the exact count below means one frame per advance.
    const int decoded = CInstVlcVideoStreamIn::DecodedFrames();
    ASSERT_TRUE(qm::devtest::WaitFor([&] { return CInstVlcVideoStreamIn::DecodedFrames() >= decoded + 2; }));
    Pump();
    EXPECT_EQ(frames->count, step);
  }
  CPoolBitmap* bitmap = video->R2L_GetBitmap(0, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetDrawing()->GetWidth(), 64u);
  const cv::Mat shown = Shown(video);
  ASSERT_EQ(shown.type(), CV_8UC4);
  EXPECT_NEAR(shown.at<cv::Vec4b>(10, 10)[1], 80, 12);
  Trigger(video, CInstVlcVideoStreamIn::IN_STOP);
}

TEST_F(VlcVideo, OpeningTheSamePathAgainSkipsTheProbeAndSizesAreClamped) {
  if (!VlcStarts()) QM_MISSING << "libvlc does not start here";
  inputs[CInstVlcVideoStreamIn::IN_MUTE]->flag = true;
  inputs[CInstVlcVideoStreamIn::IN_PATH]->text = MakeVideo("large.avi", 1700, 1300, 3, 10).c_str();
  const int probes = CInstVlcVideoStreamIn::ProbeCount();
  Trigger(video, CInstVlcVideoStreamIn::IN_OPEN);
  EXPECT_EQ(CInstVlcVideoStreamIn::ProbeCount(), probes + 1);
  // Each side is limited on its own and the proportions are not kept: fitting 1700 by 1300 into
  // the limits in proportion would give about 1569 by 1200.
  EXPECT_EQ(video->GetWidth(), 1600);
  EXPECT_EQ(video->GetHeight(), 1200);
  Trigger(video, CInstVlcVideoStreamIn::IN_OPEN);
  EXPECT_EQ(CInstVlcVideoStreamIn::ProbeCount(), probes + 1);
  ASSERT_TRUE(qm::devtest::WaitFor([&] {
    Pump();
    return frames->count >= 1;
  }));
  EXPECT_EQ(Shown(video).size(), cv::Size(1600, 1200));
  // A path that cannot be probed opens nothing.
  inputs[CInstVlcVideoStreamIn::IN_PATH]->text = (m_folder / "absent.avi").c_str();
  Trigger(video, CInstVlcVideoStreamIn::IN_OPEN);
  EXPECT_EQ(video->R2L_GetInt(0, CInstVlcVideoStreamIn::OUT_STATE), 0);
  EXPECT_EQ(video->GetDllDependencies(), DLL_VLC);
}

}  // namespace
