// The ring-buffer host over the offline device: ring and timer sizes, refused
// rates, default devices for an unselected side, the suspend count, and underflow
// detection after a stalled service.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dsound_offline.h"
#include "platform/msgbox.h"
#include "stream/audio/DirectSoundHost.h"

using namespace qm;

namespace {

using Devices = std::vector<CDsOfflineBackend::Device>;

class DirectSoundHostTest : public ::testing::Test {
 protected:
  // A case may call this again for each row, once the stream of the row before is closed. The
  // fixture owns the backend; the host gets a plain pointer.
  void Use(Devices outputs, Devices captures) {
    m_backend = std::make_unique<CDsOfflineBackend>(std::move(outputs), std::move(captures));
    SetDirectSoundBackend(m_backend.get());
  }
  void UseStereoPair() { Use({{"Speakers", true}, {"Headphones"}}, {{"Microphone", true}}); }
  void TearDown() override {
    // The host drops its pointer first, then the backend goes.
    SetDirectSoundBackend(nullptr);
    m_backend.reset();
  }
  // The table index of the first output device, and of the first capture device.
  int FirstOutput() {
    std::vector<CString> names;
    std::vector<int> indices;
    GetDirectSoundOutputDevices(names, indices);
    return indices.empty() ? -1 : indices[0];
  }

  std::unique_ptr<CDsOfflineBackend> m_backend;
  MessageBoxRecorder m_boxes;
};

TEST_F(DirectSoundHostTest, RingAndTimerFollowTheRate) {
  // The sizes follow from blocks of 1024 bytes, 256 frames at four bytes each: 21 blocks make
  // 21504 bytes and 4 make 4096. The periods match a quarter of the blocks, rounded down: 5 blocks
  // last 29.02 ms at 44100 Hz, and 1 block lasts 32 ms at 8000 Hz.
  struct Row {
    int rate, blocks;
    uint32_t bytes;
    int periodMs;
  };
  for (const Row& row : {Row{44100, 21, 21504, 29}, Row{8000, 4, 4096, 32}}) {
    SCOPED_TRACE(row.rate);
    UseStereoPair();
    ASSERT_TRUE(DirectSoundOpen(-1, FirstOutput(), row.rate));
    DsStreamInfo info;
    ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
    EXPECT_EQ(info.numberOfBuffers, row.blocks);
    EXPECT_EQ(info.ringBytes, row.bytes);
    EXPECT_EQ(info.timerPeriodMs, row.periodMs);
    EXPECT_EQ(DirectSoundGetSampleRate(), (double)row.rate);
    DirectSoundClose();
    EXPECT_FALSE(DirectSoundIsOpen());
    // The next row replaces the backend, so the close has to give back the rings of both sides
    // first.
    EXPECT_EQ(m_backend->OpenRings(), 0);
  }
}

TEST_F(DirectSoundHostTest, RatesOutsideTheRangeAreRefused) {
  for (int rate : {500, 250000}) {
    SCOPED_TRACE(rate);
    UseStereoPair();
    // Cleared for each rate, so the comparison below demands exactly one message from this
    // refusal.
    m_boxes.Clear();
    EXPECT_FALSE(DirectSoundOpen(-1, FirstOutput(), rate));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"DirectSound Error: The specified sample rate is not supported"});
  }
}

TEST_F(DirectSoundHostTest, SidesWithoutSelectionTakeTheDefaultOrStayAway) {
  // The flag picks the side that is opened by index; the other side is passed as -1 and must find
  // its default device or stay absent.
  struct Row {
    const char* name;
    Devices outputs, captures;
    bool selectOutput;
    bool hasInput, hasOutput;
  };
  const Row rows[] = {
      {"output selected: default capture too", {{"Speakers", true}}, {{"Microphone", true}}, true, true, true},
      {"input selected: default output too", {{"Speakers", true}}, {{"Microphone", true}}, false, true, true},
      {"no capture device: output alone", {{"Speakers", true}}, {}, true, false, true},
      {"no output device: capture alone", {}, {{"Microphone", true}}, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Use(row.outputs, row.captures);
    std::vector<CString> names;
    std::vector<int> in, out;
    GetDirectSoundInputDevices(names, in);
    GetDirectSoundOutputDevices(names, out);
    // Only the chosen side's list is read, so the rows with an empty list on the other side never
    // index into it.
    ASSERT_TRUE(row.selectOutput ? DirectSoundOpen(-1, out.at(0), 44100) : DirectSoundOpen(in.at(0), -1, 44100));
    DsStreamInfo info;
    ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
    EXPECT_EQ(info.hasInput, row.hasInput);
    EXPECT_EQ(info.hasOutput, row.hasOutput);
    m_backend->Pump(3);
    // The info is a snapshot, so it is fetched again after the ticks to see the counter move.
    ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
    EXPECT_GT(info.frameCounter, 0);  // the client was called
    DirectSoundClose();
  }
}

TEST_F(DirectSoundHostTest, AnExtraResumeLeavesTheCountAtZero) {
  DirectSoundSuspend();
  DirectSoundSuspend();
  DirectSoundResume();
  DirectSoundResume();
  // The count goes 2, 1, 0 and stays at 0. Were it to fall to -1, the next suspend would only
  // bring it back to 0 and suspend nothing.
  DirectSoundResume();
  EXPECT_EQ(DirectSoundGetSuspendCount(), 0);
  DirectSoundSuspend();
  EXPECT_EQ(DirectSoundGetSuspendCount(), 1);
  // Balances the last suspend, so the count is back at zero when the case ends.
  DirectSoundResume();
}

TEST_F(DirectSoundHostTest, AStalledServiceIsAnUnderflowAndWritingGoesOnFromTheWriteCursor) {
  Use({{"Speakers", true}}, {});  // output alone: the capture side would limit the blocks
  ASSERT_TRUE(DirectSoundOpen(-1, FirstOutput(), 44100));
  // Twenty regular ticks come first, to show that steady service counts no underflow.
  m_backend->Pump(20);
  DsStreamInfo info;
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  EXPECT_EQ(info.underflows, 0);
  EXPECT_GT(info.frameCounter, 0);
  // 5376 frames are one ring of 21504 bytes. Three whole rings bring the play cursor back to where
  // it was, so the cursor's place alone cannot reveal the stall.
  m_backend->Stall(3 * 5376);  // three rings without a tick
  m_backend->Pump(1);
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  EXPECT_EQ(info.underflows, 1);
  uint32_t play = 0, write = 0;
  // Half of 21 blocks rounds down to 10, or 10240 bytes, and the sum wraps at the ring's end: a
  // write cursor at 16384 would give 26624 - 21504 = 5120.
  m_backend->GetOutput()->GetPositions(&play, &write);
  // From the write cursor on, the tick wrote half the ring's blocks.
  EXPECT_EQ(info.writeOffset, (write + 10 * 1024) % 21504);
  DirectSoundClose();
}

TEST_F(DirectSoundHostTest, CloseWaitsForThePlayOutAndFreesTheRings) {
  UseStereoPair();
  ASSERT_TRUE(DirectSoundOpen(-1, FirstOutput(), 48000));
  // These ticks put blocks into the ring, so the close has something to play out.
  m_backend->Pump(5);
  DirectSoundClose();
  EXPECT_EQ(m_backend->OpenRings(), 0);
  // An ordinary close reports nothing to the user.
  EXPECT_TRUE(m_boxes.Texts().empty());
}

}  // namespace
