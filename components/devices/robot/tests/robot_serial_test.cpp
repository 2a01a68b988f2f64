// The robot board over its Bluetooth link: the embedded COM port reaches the far end of
// a pseudo-terminal pair linked as COM7, which plays the board. Ticks are run by hand;
// the port's thread hands its bytes over through sync events.

#include <gtest/gtest.h>

#include <string>

#include "components/devices/network/tests/NetworkTestKit.h"
#include "components/devices/robot/tests/RobotBench.h"
#include "components/devices/serial/SerialDevices.h"

using namespace qm::robot;
using namespace qm::robottest;
using qm::nettest::WaitUntil;

namespace {

// The board under test opens the slave end of the pair as COM7, while the tests write and read the
// master end in the role of the robot.
class RobotSerial : public RobotBench {
 protected:
  RobotSerial() { qm::devtest::CPtyPair::LinkCom(7, m_pty.slavePath); }
  // The components go first, and the wait then lets their connect threads end. Only after this
  // body is m_pty destroyed, so no such thread loses the device it is opening.
  ~RobotSerial() override {
    for (CInst* inst : m_made) Delete(inst);
    m_made.clear();
    WaitUntil([] { return CInstComPort::GetRunningConnectThreads() == 0; });
  }
  // Waits until the receive count has grown by exactly the bytes written, so the next tick finds
  // all of them. A failed ASSERT leaves only this helper; the calling test goes on.
  void BoardSends(Board& b, const std::string& bytes) {
    const int before = b.inst->GetSerialReceiveCount();
    ASSERT_TRUE(m_pty.WriteMaster(bytes));
    ASSERT_TRUE(WaitUntil([&] { return b.inst->GetSerialReceiveCount() == before + (int)bytes.size(); }));
  }
  // Opens COM7 and runs the tick that sees the port connected.
  void Acquire(Board& b) {
    Open(b, "com7");
    // The end of connecting says only that the attempt is over, so success is checked on its own.
    ASSERT_TRUE(WaitUntil([&] { return !b.inst->GetComPort()->IsConnecting(); }));
    ASSERT_TRUE(b.inst->GetComPort()->IsConnected());
    b.inst->OnTick();
    ASSERT_TRUE(b.Connected());
  }

  qm::devtest::CPtyPair m_pty;
};

}  // namespace

// Opening only starts the connection. The tick that first sees the open port reports it, takes a
// board number and queues the opening messages.
TEST_F(RobotSerial, TheLinkOpensAtItsSpeedAndTheFirstConnectedTickShakesHands) {
  Board& b = MakeBoard();
  Open(b, "com7");
  EXPECT_TRUE(b.inst->IsSerial());
  ASSERT_EQ(b.infoTexts.size(), 1u);
  EXPECT_EQ(b.infoTexts[0], "Bluetooth connecting...");
  ASSERT_TRUE(WaitUntil([&] { return !b.inst->GetComPort()->IsConnecting(); }));
  ASSERT_TRUE(b.inst->GetComPort()->IsConnected());
  EXPECT_EQ(qm::serial::GetComPortSpeed(m_pty.slave), 115200);
  EXPECT_FALSE(b.Connected()) << "not before a tick sees the port";
  EXPECT_EQ(b.inst->GetBoardNumber(), 0);

  // Forgets what opening sent, so the checks below see this tick alone.
  b.Clear();
  b.inst->OnTick();
  EXPECT_TRUE(b.Connected());
  EXPECT_EQ(b.sentInts[0], (std::vector<int>{1}));
  ASSERT_FALSE(b.infoTexts.empty());
  EXPECT_EQ(b.infoTexts.back(), "Bluetooth Acquired (no other version info available when using Bluetooth)");
  EXPECT_EQ(b.inst->GetBoardNumber(), 1);
  const int none[kServoChannels] = {};
  const std::vector<CString> queued = {CString(kVersionRequest) + kEndOfMessage, CString(kResetRequest) + kEndOfMessage,
                                       IndicatorMessage(0) + kEndOfMessage, ServoMessage(99, none) + kEndOfMessage,
                                       PowerMessage(99) + kEndOfMessage};
  // The tick that fills the queue sends nothing yet, so all five messages are still there, in
  // order.
  EXPECT_EQ(b.inst->GetSerialQueue(), queued);

  // One message each fourth tick, with its end of message.
  for (size_t sent = 1; sent <= 2; ++sent) {
    // Three ticks leave the queue alone and the fourth takes one message: it holds 5, then 4, then
    // 3.
    for (int tick = 1; tick <= 3; ++tick) b.inst->OnTick();
    EXPECT_EQ(b.inst->GetSerialQueue().size(), queued.size() - sent + 1);
    b.inst->OnTick();
    EXPECT_EQ(b.inst->GetSerialQueue().size(), queued.size() - sent);
  }
  // Two messages of four bytes each have gone out.
  EXPECT_EQ(m_pty.ReadMaster(8), std::string("#V#E#R#E"));
}

TEST_F(RobotSerial, RepliesEndAtTheEndOfMessageBytes) {
  Board& b = MakeBoard();
  Acquire(b);
  // 0x05 has bits 0 and 2 set, and bit n shows on output 2 + n, so outputs 2 and 4 turn true while
  // 3 and 5 stay false.
  BoardSends(b, std::string("#B\x05#", 4));
  b.inst->OnTick();
  EXPECT_FALSE(b.inst->R2L_GetBoolean(0, 2)) << "no message without its end";
  BoardSends(b, "E");
  b.inst->OnTick();
  EXPECT_TRUE(b.inst->R2L_GetBoolean(0, 2));
  EXPECT_FALSE(b.inst->R2L_GetBoolean(0, 3));
  EXPECT_TRUE(b.inst->R2L_GetBoolean(0, 4));
  EXPECT_FALSE(b.inst->R2L_GetBoolean(0, 5));
}

// The far end never writes here. The link survives 200 ticks after the connecting one, and the
// tick after those closes it, reports 0 and starts a new attempt.
TEST_F(RobotSerial, ASilentLinkIsClosedAndReopenedAfter200Ticks) {
  Board& b = MakeBoard();
  Acquire(b);
  for (int tick = 1; tick <= 200; ++tick) b.inst->OnTick();
  EXPECT_TRUE(b.Connected());
  b.Clear();
  b.inst->OnTick();
  EXPECT_FALSE(b.Connected());
  EXPECT_EQ(b.sentInts[0], (std::vector<int>{0}));
  EXPECT_EQ(ListedBoardCount(), 0);
  EXPECT_TRUE(b.inst->GetComPort()->IsConnecting()) << "asked to connect again";
  ASSERT_TRUE(WaitUntil([&] { return !b.inst->GetComPort()->IsConnecting(); }));
  // Reopening takes the same path as the first time: the port connects by itself and the next tick
  // notices it.
  b.inst->OnTick();
  EXPECT_TRUE(b.Connected());
  EXPECT_EQ(b.inst->GetBoardNumber(), 1);
}
