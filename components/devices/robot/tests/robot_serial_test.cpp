// The robot board over its Bluetooth link: the embedded COM port reaches the far end of
// a pseudo-terminal pair linked as COM7, which plays the board. Ticks are run by hand;
// the port's thread hands its bytes over through sync events.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "components/devices/network/tests/NetworkTestKit.h"
#include "components/devices/robot/tests/RobotBench.h"
#include "components/devices/serial/SerialDevices.h"

using namespace qm::robot;
using namespace qm::robottest;
using qm::nettest::WaitUntil;

namespace {

class RobotSerial : public RobotBench {
 protected:
  RobotSerial() {
    std::filesystem::create_directories(qm::serial::ComLinkFolder());
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(m_master);
    unlockpt(m_master);
    const std::string slave = ptsname(m_master);
    // Held open by the test too, so the pair lives while the port closes its end.
    m_slave = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::filesystem::create_symlink(slave, qm::serial::ComLinkFolder() + "/com7");
  }
  ~RobotSerial() override {
    for (CInst* inst : m_made) Delete(inst);
    m_made.clear();
    WaitUntil([] { return CInstComPort::GetRunningConnectThreads() == 0; });
    close(m_slave);
    close(m_master);
  }
  // The bytes that reach the board's end, until count came or five seconds passed.
  std::string ReadMaster(size_t count) {
    std::string bytes;
    for (int round = 0; round < 500 && bytes.size() < count; ++round) {
      pollfd wait = {m_master, POLLIN, 0};
      if (poll(&wait, 1, 10) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(m_master, buffer, sizeof buffer);
      if (n > 0) bytes.append(buffer, (size_t)n);
    }
    return bytes;
  }
  void BoardSends(Board& b, const std::string& bytes) {
    const int before = b.inst->GetSerialReceiveCount();
    ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    ASSERT_TRUE(WaitUntil([&] { return b.inst->GetSerialReceiveCount() == before + (int)bytes.size(); }));
  }
  // Opens COM7 and runs the tick that sees the port connected.
  void Acquire(Board& b) {
    Open(b, "com7");
    ASSERT_TRUE(WaitUntil([&] { return !b.inst->GetComPort()->IsConnecting(); }));
    ASSERT_TRUE(b.inst->GetComPort()->IsConnected());
    b.inst->OnTick();
    ASSERT_TRUE(b.Connected());
  }

  int m_master = -1, m_slave = -1;
};

}  // namespace

TEST_F(RobotSerial, TheLinkOpensAtItsSpeedAndTheFirstConnectedTickShakesHands) {
  Board& b = MakeBoard();
  Open(b, "com7");
  EXPECT_TRUE(b.inst->IsSerial());
  ASSERT_EQ(b.infoTexts.size(), 1u);
  EXPECT_EQ(b.infoTexts[0], "Bluetooth connecting...");
  ASSERT_TRUE(WaitUntil([&] { return !b.inst->GetComPort()->IsConnecting(); }));
  ASSERT_TRUE(b.inst->GetComPort()->IsConnected());
  EXPECT_EQ(qm::serial::GetComPortSpeed(m_slave), 115200);
  EXPECT_FALSE(b.Connected()) << "not before a tick sees the port";
  EXPECT_EQ(b.inst->GetBoardNumber(), 0);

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
  EXPECT_EQ(b.inst->GetSerialQueue(), queued);

  // One message each fourth tick, with its end of message.
  for (size_t sent = 1; sent <= 2; ++sent) {
    for (int tick = 1; tick <= 3; ++tick) b.inst->OnTick();
    EXPECT_EQ(b.inst->GetSerialQueue().size(), queued.size() - sent + 1);
    b.inst->OnTick();
    EXPECT_EQ(b.inst->GetSerialQueue().size(), queued.size() - sent);
  }
  EXPECT_EQ(ReadMaster(8), std::string("#V#E#R#E"));
}

TEST_F(RobotSerial, RepliesEndAtTheEndOfMessageBytes) {
  Board& b = MakeBoard();
  Acquire(b);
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
  b.inst->OnTick();
  EXPECT_TRUE(b.Connected());
  EXPECT_EQ(b.inst->GetBoardNumber(), 1);
}
