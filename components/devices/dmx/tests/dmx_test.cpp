// The DMX512 output driver and the DMX component against a fake libftdi1 loaded through
// the real path: the order of the calls, the frames and their spacing on the test
// clock, refused configuration steps, whole frames while channels change, and the
// component's status texts and channel texts. Also run under the sanitizers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/dmx/CInstDMX.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/tests/fixtures/FakeFtdi.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using Frame = CDmxDriver::Frame;

// The driver's times are in milliseconds, the recorded ones in nanoseconds.
constexpr uint64_t kMs = 1000000;

// The fake library and the calls it recorded.
class FakeFtdi : public qm::devtest::CFakeLibrary {
 public:
  FakeFtdi() : CFakeLibrary(QM_FAKE_LIBFTDI, "QM_FTDI_LIBRARY") {
    reset = Get<FakeFtdiResetFn>("QmFakeFtdiReset");
    refuse = Get<FakeFtdiRefuseFn>("QmFakeFtdiRefuse");
    calls = Get<FakeFtdiCallsFn>("QmFakeFtdiCalls");
    wait = Get<FakeFtdiWaitFn>("QmFakeFtdiWait");
    openAdapters = Get<FakeFtdiOpenCountFn>("QmFakeFtdiOpenAdapters");
    contexts = Get<FakeFtdiOpenCountFn>("QmFakeFtdiContexts");
    // The fake stamps its calls with the test clock, so frame times can be compared exactly.
    Get<FakeFtdiSetClockFn>("QmFakeFtdiSetClock")([] { return qm::MonotonicNs(); });
    reset(1);
  }
  std::vector<FakeFtdiCall> Calls() const {
    // The first call passes no buffer and only asks for the number of calls; the second fills the
    // vector, and its result sets the final length.
    std::vector<FakeFtdiCall> all((size_t)calls(nullptr, 0));
    all.resize((size_t)calls(all.data(), (int)all.size()));
    return all;
  }
  int Count(const std::string& name) const {
    int n = 0;
    // Compares whole names, so counting ftdi_set_line_property leaves out ftdi_set_line_property2.
    for (const FakeFtdiCall& c : Calls()) n += name == c.name;
    return n;
  }
  // The frames sent so far: each break on, break off, start code, channels.
  struct SentFrame {
    // When the break was switched on, which is the start of the frame.
    uint64_t ns;
    bool wellFormed;
    Frame channels;
  };
  std::vector<SentFrame> Frames() const {
    std::vector<SentFrame> frames;
    const std::vector<FakeFtdiCall> all = Calls();
    // A frame is four calls in a row. Stopping three before the end leaves out one the writer is
    // still sending.
    for (size_t i = 0; i + 3 < all.size(); ++i) {
      if (std::string(all[i].name) != "ftdi_set_line_property2" || all[i].argument != 1) continue;
      SentFrame f{all[i].ns, true, {}};
      // A wrong sequence is kept and flagged rather than skipped, so a test can fail on it.
      f.wellFormed = std::string(all[i + 1].name) == "ftdi_set_line_property2" && all[i + 1].argument == 0 &&
                     std::string(all[i + 2].name) == "ftdi_write_data" && all[i + 2].size == 1 &&
                     all[i + 2].bytes[0] == 0 && std::string(all[i + 3].name) == "ftdi_write_data" &&
                     all[i + 3].size == 512;
      std::copy(all[i + 3].bytes, all[i + 3].bytes + 512, f.channels.begin());
      frames.push_back(f);
    }
    return frames;
  }
  // Waits until n frames are complete; false when the time was up.
  bool WaitForFrames(size_t n) {
    // A wait may end after any recorded call, not just at the end of a frame, so the frames are
    // counted again each round. The limit of 200 rounds keeps a silent writer from hanging the
    // test.
    for (int round = 0; round < 200 && Frames().size() < n; ++round) wait((int)Calls().size() + 1, 25);
    return Frames().size() >= n;
  }

  FakeFtdiResetFn reset;
  FakeFtdiRefuseFn refuse;
  FakeFtdiCallsFn calls;
  FakeFtdiWaitFn wait;
  FakeFtdiOpenCountFn openAdapters;
  FakeFtdiOpenCountFn contexts;
};

class DmxBench : public qm::devtest::DeviceBench {
 protected:
  DmxBench() {
    qm::OverrideLibraryCheck(LibraryCheck::Ftdi, QM_FAKE_LIBFTDI);
    qm::ResetLibraryCheckWarnings();
  }
  ~DmxBench() override {
    qm::OverrideLibraryCheck(LibraryCheck::Ftdi, nullptr);
    qm::ResetLibraryCheckWarnings();
  }

  // Runs open (which waits for the adapter to settle on the test clock) while a helper
  // moves the clock on once the last configuration step was made.
  template <class Fn>
  void Settling(Fn open) {
    // Taken before open runs, so that a reconnect waits for its own purge and not for one left
    // from an earlier open.
    const int purges = m_fake.Count("ftdi_usb_purge_buffers");
    std::atomic<bool> done{false};
    std::thread settler([&] {
      while (!done) {
        // The driver works out its settle deadline just before the purge. Moving the clock earlier
        // could push that deadline along with it, and open would then wait forever.
        if (m_fake.Count("ftdi_usb_purge_buffers") > purges) {
          m_clock.Advance(CDmxDriver::kSettleMs);
          return;
        }
        // The timeout lets the loop see done when open returns without ever reaching the purge.
        m_fake.wait((int)m_fake.Calls().size() + 1, 20);
      }
    });
    open();
    done = true;
    settler.join();
  }
  int OpenDriver(CDmxDriver& driver, int index) {
    int result = 0;
    Settling([&] { result = driver.Open(index); });
    return result;
  }
  // One more frame period on the test clock, and the frame it brings.
  FakeFtdi::SentFrame NextFrame() {
    // Counted before the clock moves, because the writer may send the new frame as soon as it
    // does. The previous frame must have begun already, since its start fixes when this one is
    // due.
    const size_t before = m_fake.Frames().size();
    m_clock.Advance(CDmxDriver::kFramePeriodMs);
    EXPECT_TRUE(m_fake.WaitForFrames(before + 1));
    return m_fake.Frames().back();
  }

  // Declared before m_fake, so it is destroyed after it and the fake's time callback has a clock
  // to read throughout.
  qm::CFakeClock m_clock;
  FakeFtdi m_fake;
};

// A frame of channel values: byte i = (seed + i) mod 256.
Frame Pattern(int seed) {
  Frame f;
  // The first byte identifies the whole frame: Pattern(1000) starts at 1000 mod 256 = 232 and goes
  // on 233, 234 and so on, wrapping after 255.
  for (int i = 0; i < 512; ++i) f[(size_t)i] = (uint8_t)(seed + i);
  return f;
}

TEST_F(DmxBench, OpenConfiguresTheAdapterThenSendsFramesEveryPeriod) {
  CDmxDriver driver;
  const uint64_t opened = qm::MonotonicNs();
  ASSERT_EQ(OpenDriver(driver, 0), 1);
  EXPECT_TRUE(driver.IsOpen());
  ASSERT_TRUE(m_fake.WaitForFrames(1));

  // The calls in the order they must come; the last four are the first frame.
  struct Step {
    const char* name;
    int argument;
  } expected[] = {
      {"ftdi_new", 0},          {"ftdi_usb_find_all", 0},       {"ftdi_usb_open_dev", 1},
      {"ftdi_list_free", 0},    {"ftdi_usb_reset", 0},          {"ftdi_set_baudrate", 250000},
      {"ftdi_set_line_property", 820 /* 8 bits, 2 stop bits, no parity */},
      {"ftdi_setflowctrl", 0},  {"ftdi_setrts", 0},             {"ftdi_usb_purge_buffers", 0},
      {"ftdi_set_line_property2", 1 /* break on */},             {"ftdi_set_line_property2", 0},
      {"ftdi_write_data", 0},   {"ftdi_write_data", 0},
  };
  const std::vector<FakeFtdiCall> calls = m_fake.Calls();
  ASSERT_GE(calls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(calls[i].name), expected[i].name);
    EXPECT_EQ(calls[i].argument, expected[i].argument);
  }
  // The first frame leaves once the adapter had its second to settle.
  EXPECT_EQ(m_fake.Frames()[0].ns, opened + CDmxDriver::kSettleMs * kMs);

  // Three periods after the first frame make four frames, with starts exactly 30,000,000 ns apart
  // because only NextFrame moves the clock here.
  for (int i = 0; i < 3; ++i) NextFrame();
  const std::vector<FakeFtdi::SentFrame> frames = m_fake.Frames();
  ASSERT_EQ(frames.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(frames[i].wellFormed);
    if (i) {
      EXPECT_EQ(frames[i].ns - frames[i - 1].ns, CDmxDriver::kFramePeriodMs * kMs);
    }
  }
  EXPECT_EQ(driver.Open(0), 1) << "already open: the opened count";
  // The repeated Open returned before creating another context.
  EXPECT_EQ(m_fake.Count("ftdi_new"), 1);

  // After Close nothing more reaches the adapter, however far the clock moves.
  driver.Close();
  EXPECT_FALSE(driver.IsOpen());
  const size_t recorded = m_fake.Calls().size();
  m_clock.Advance(10 * CDmxDriver::kFramePeriodMs);
  // The wait runs out with the count unchanged, although ten periods have passed on the clock.
  EXPECT_EQ(m_fake.wait((int)recorded + 1, 50), (int)recorded);
  EXPECT_EQ(m_fake.Count("ftdi_write_data (closed)"), 0);
  EXPECT_EQ(m_fake.openAdapters(), 0);
  EXPECT_EQ(m_fake.contexts(), 0);
}

TEST_F(DmxBench, RefusedStepsAnswerTheirCodeAndLeaveNothingOpen) {
  // The first five rows never get an adapter open and answer 0. The last four open one, have a
  // configuration step refused and answer that step's negative code.
  struct Row {
    const char* refused;
    int adapters;
    int index;
    int result;
  } rows[] = {
      {"", 0, 0, 0},  // no adapter
      {"", 1, 1, 0},  // no second adapter
      {"", 1, -1, 0},
      {"ftdi_usb_find_all", 1, 0, 0},
      {"ftdi_usb_open_dev", 1, 0, 0},  // in use
      {"ftdi_usb_reset", 1, 0, CDmxDriver::kResetFailed},
      {"ftdi_set_baudrate", 1, 0, CDmxDriver::kBaudRateFailed},
      {"ftdi_set_line_property", 1, 0, CDmxDriver::kLinePropertiesFailed},
      {"ftdi_setflowctrl", 1, 0, CDmxDriver::kFlowControlFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.refused + std::string(" index ") + std::to_string(row.index));
    m_fake.reset(row.adapters);
    m_fake.refuse(row.refused);
    CDmxDriver driver;
    // Called without the settling helper because each row returns before the settle wait; an Open
    // that got that far would block here.
    EXPECT_EQ(driver.Open(row.index), row.result);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(m_fake.openAdapters(), 0);
    EXPECT_EQ(m_fake.contexts(), 0);
    // More than three frame periods, enough for a running writer to be due again.
    m_clock.Advance(100);
    EXPECT_EQ(m_fake.Count("ftdi_write_data"), 0) << "no writer runs";
  }
}

TEST_F(DmxBench, ChannelsSetBeforeOpenGoOutInTheFirstFrame) {
  CDmxDriver driver;
  driver.SetChannels(Pattern(1).data());
  // Replaces the values of the call before, which never reach the wire.
  driver.SetChannels(Pattern(7).data());
  ASSERT_EQ(OpenDriver(driver, 0), 1);
  ASSERT_TRUE(m_fake.WaitForFrames(1));
  EXPECT_EQ(m_fake.Frames()[0].channels, Pattern(7));
  // And they persist across Close and Open.
  driver.Close();
  // Close doesn't touch the stored channels, so reopening needs no new SetChannels.
  m_fake.reset(1);
  ASSERT_EQ(OpenDriver(driver, 0), 1);
  ASSERT_TRUE(m_fake.WaitForFrames(1));
  EXPECT_EQ(m_fake.Frames()[0].channels, Pattern(7));
}

TEST_F(DmxBench, EveryFrameIsOneWholeWriteWhileChannelsChange) {
  CDmxDriver driver;
  // Gives the frames sent before the thread starts a valid pattern. The initial all-zero frame is
  // not one, since Pattern(0) counts 0, 1, 2, and would fail the check at the end.
  driver.SetChannels(Pattern(1000).data());
  ASSERT_EQ(OpenDriver(driver, 0), 1);
  // The writes spread over about 40 frames: every 25 writes wait for a new frame.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int seed = 0; seed < 1000; ++seed) {
      driver.SetChannels(Pattern(seed).data());
      // Pauses after seeds 24, 49 and so on up to 974: 39 waits of at least one frame each, which
      // with the first frame gives the 40 expected below. The main thread moves the clock
      // meanwhile, or these waits would run out.
      if (seed % 25 == 24 && seed != 999) m_fake.WaitForFrames(m_fake.Frames().size() + 1);
    }
    writing = false;
  });
  while (writing) NextFrame();
  writer.join();
  EXPECT_GE(m_fake.Frames().size(), 40u);
  // The last frame in the loop may have begun before the final write, so only a frame started
  // after the join must carry seed 999.
  const FakeFtdi::SentFrame last = NextFrame();
  EXPECT_EQ(last.channels, Pattern(999)) << "the latest values";
  for (const FakeFtdi::SentFrame& f : m_fake.Frames()) {
    // Rebuilds the frame from its first channel; a switch to another pattern partway breaks the
    // run of values. Seeds 256 apart give equal frames and can't be told apart.
    const uint8_t seed = f.channels[0];
    EXPECT_EQ(f.channels, Pattern(seed)) << "a frame mixes two writes";
  }
}

TEST(DmxChannels, HexTextsBecomeChannelValues) {
  const std::string long1100 = [] {
    std::string t;
    // 512 pairs of 01 and then 38 of FF, so a pair read past the limit would show up as 255.
    for (int i = 0; i < 550; ++i) t += i < 512 ? "01" : "FF";
    return t;
  }();
  // "0a1B" is 0x0A and 0x1B, so 10 and 27. In "zz7g" the pair "zz" gives 0 and "7g" gives 7, not
  // 0x70: digits count up to the first character that isn't hexadecimal.
  struct Row {
    const char* name;
    std::string text;
    std::vector<int> first;  // the leading channels; the rest are 0
    int ones;                // channels of value 1 (the long text)
  } rows[] = {
      {"two channels", "FF00", {255, 0, 0}, 0},
      {"four digits", "0a1B", {10, 27, 0}, 0},
      {"odd last digit ignored", "FF0", {255, 0}, 0},
      {"not hexadecimal", "zz7g", {0, 7, 0}, 0},
      {"empty", "", {0}, 0},
      {"first 1024 of 1100 characters", long1100, {1, 1}, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Frame f = qm::devices::ParseDmxChannels(row.text.c_str(), (int)row.text.size());
    for (size_t i = 0; i < row.first.size(); ++i) EXPECT_EQ(f[i], row.first[i]) << "channel " << i + 1;
    // A count of ones means the text fills the whole frame, so there is no zero tail to check.
    if (row.ones) {
      EXPECT_EQ(std::count(f.begin(), f.end(), 1), row.ones);
    } else {
      EXPECT_TRUE(std::all_of(f.begin() + (long)row.first.size(), f.end(), [](uint8_t v) { return v == 0; }));
    }
  }
}

class DmxComponent : public DmxBench {
 protected:
  DmxComponent() {
    dmx = Make<CInstDMX>(1064);
    device = Feed(dmx, CInstDMX::IN_DEVICE);
    text = Feed(dmx, CInstDMX::IN_CHANNELS);
    status = Watch(dmx, CInstDMX::OUT_STATUS);
    // Comes after the watch is attached, so the first firing of the status is counted.
    dmx->Initialise();
  }
  std::string Status() { return dmx->R2L_GetString(0, CInstDMX::OUT_STATUS).str(); }
  void Connect() {
    // The trigger blocks inside the driver's settle wait, so the clock has to be moved from
    // another thread.
    Settling([&] { Trigger(dmx, CInstDMX::IN_CONNECT); });
  }

  CInstDMX* dmx;
  CValue* device;
  CValue* text;
  CWatch* status;
};

TEST_F(DmxComponent, StatusFollowsConnectAndDisconnect) {
  EXPECT_EQ(Status(), "Not Connected");
  EXPECT_EQ(status->count, 1) << "Initialise sends the status";
  EXPECT_EQ(dmx->GetDllDependencies(), DLL_FTDI);

  Connect();
  EXPECT_EQ(Status(), "Connected");
  Connect();
  EXPECT_EQ(Status(), "Connected") << "a second connect closes and reopens";
  // The one close belongs to the second connect; the first had no open adapter to close.
  EXPECT_EQ(m_fake.Count("ftdi_usb_close"), 1);

  Trigger(dmx, CInstDMX::IN_DISCONNECT);
  EXPECT_EQ(Status(), "Not Connected");
  EXPECT_EQ(m_fake.openAdapters(), 0);

  m_fake.reset(0);
  // Triggered directly, because with no adapter Open returns before the settle wait.
  Trigger(dmx, CInstDMX::IN_CONNECT);
  EXPECT_EQ(Status(), "Not found or In Use");
  // Initialise, two connects, the disconnect and the failed connect.
  EXPECT_EQ(status->count, 5);
}

TEST_F(DmxComponent, ChannelTextReachesTheNextFrame) {
  Connect();
  // Without this, the frame returned below could be the first one, begun before the text was sent.
  ASSERT_TRUE(m_fake.WaitForFrames(1));
  text->text = "FF00";
  Trigger(dmx, CInstDMX::IN_SEND);
  const FakeFtdi::SentFrame f = NextFrame();
  // A send replaces all 512 channels, so those the text doesn't name go to 0.
  Frame expected{};
  expected[0] = 255;
  EXPECT_EQ(f.channels, expected);
}

TEST_F(DmxComponent, MissingLibraryWarnsOnceAndDoesNothing) {
  qm::OverrideLibraryCheck(LibraryCheck::Ftdi, "");
  qm::MessageBoxRecorder boxes;
  // Six triggers over two components still give one box: the warning is shared and not kept per
  // component.
  CInstDMX* second = Make<CInstDMX>(1064);
  for (CInstDMX* inst : {dmx, second})
    for (int in : {CInstDMX::IN_CONNECT, CInstDMX::IN_SEND, CInstDMX::IN_DISCONNECT}) Trigger(inst, in);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::Ftdi));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::Ftdi), 11210);
  EXPECT_EQ(Status(), "Not Connected");
  // Only the firing from Initialise; the refused triggers leave the status alone.
  EXPECT_EQ(status->count, 1);
  EXPECT_EQ(m_fake.Count("ftdi_new"), 0);
}

}  // namespace
