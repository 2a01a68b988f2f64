// The low-latency host over the offline driver: channel limits, reopening, counted
// suspends, sample conversion, driver messages and the refused period.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/asio_offline.h"
#include "platform/msgbox.h"
#include "platform/timers.h"
#include "stream/audio/AsioHost.h"

using namespace qm;

namespace {

// Each case builds its own offline driver list, which the fixture owns while the host uses it
// through a raw pointer.
class AsioHostTest : public ::testing::Test {
 protected:
  void Use(std::vector<AsioOfflineConfig> configs) {
    m_list = std::make_unique<CAsioOfflineDriverList>(std::move(configs));
    SetAsioDriverList(m_list.get());
  }
  // The host lets go of the list before it is destroyed; the other order would leave it with a
  // dangling pointer.
  void TearDown() override {
    SetAsioDriverList(nullptr);
    m_list.reset();
  }
  CAsioOfflineDriver* Driver() { return m_list->GetOpen(0); }

  std::unique_ptr<CAsioOfflineDriverList> m_list;
  MessageBoxRecorder m_boxes;
};

TEST_F(AsioHostTest, ChannelCountsAreCutTo32AndOnlyThoseGetBuffers) {
  AsioOfflineConfig c;
  c.inputs = 48;
  c.outputs = 64;
  Use({c});
  ASSERT_TRUE(AsioOpenDriver(0, nullptr));
  EXPECT_EQ(AsioGetInputCount(), 32);
  EXPECT_EQ(AsioGetOutputCount(), 32);
  // Buffers are counted across both directions: 32 inputs and 32 outputs give numbers 0 to 63, so
  // 64 has none. Channel names count from one, hence "In 32" for index 31.
  EXPECT_NE(Driver()->GetBuffer(63, 0), nullptr);
  EXPECT_EQ(Driver()->GetBuffer(64, 0), nullptr);
  EXPECT_EQ(AsioGetInputName(31), CString("In 32"));
  EXPECT_EQ(AsioGetInputName(32), CString());
}

TEST_F(AsioHostTest, ReopeningWithTheSameWindowKeepsTheDriverAnotherWindowReopens) {
  Use({AsioOfflineConfig{}});
  int a = 0, b = 0;
  // The addresses of two locals serve merely as distinct handle values; no real window is behind
  // them.
  HWND first = reinterpret_cast<HWND>(&a), second = reinterpret_cast<HWND>(&b);
  ASSERT_TRUE(AsioOpenDriver(0, first));
  ASSERT_TRUE(AsioOpenDriver(0, first));
  EXPECT_EQ(m_list->Opens(), 1);
  ASSERT_TRUE(AsioOpenDriver(0, second));
  EXPECT_EQ(m_list->Opens(), 2);
  EXPECT_EQ(Driver()->InitWindow(), second);
}

TEST_F(AsioHostTest, SuspendsAreCountedAndAnExtraResumeDoesNothing) {
  Use({AsioOfflineConfig{}});
  ASSERT_TRUE(AsioOpenDriver(0, nullptr));
  AsioSuspend();
  EXPECT_TRUE(AsioStart());
  EXPECT_FALSE(Driver()->IsStarted());  // runs only after the matching resume
  AsioResume();
  EXPECT_TRUE(Driver()->IsStarted());
  // The count must stay at 0 here. Were it to fall to -1, the next suspend would only bring it
  // back to 0 and the driver would keep running.
  AsioResume();  // without a suspend
  EXPECT_EQ(AsioGetSuspendCount(), 0);
  AsioSuspend();
  EXPECT_FALSE(Driver()->IsStarted());
  AsioResume();
  EXPECT_TRUE(Driver()->IsStarted());
}

TEST(AsioConversion, ToFloat) {
  struct Row {
    const char* name;
    int type;
    std::vector<uint8_t> bytes;
    float expected;
  };
  // Samples are little-endian and divided by the full negative range: 00 00 80 is -8388608, over
  // 8388608 gives -1, and 0x40000000 over 2^31 gives 0.5.
  const Row rows[] = {
      {"24-bit lowest", kAsioInt24, {0x00, 0x00, 0x80}, -1.0f},
      {"24-bit highest", kAsioInt24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
      {"16-bit lowest", kAsioInt16, {0x00, 0x80}, -1.0f},
      {"32-bit half", kAsioInt32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
      {"float copied", kAsioFloat32, {0x00, 0x00, 0xC0, 0x3F}, 1.5f},
      {"unknown type reads silence", 6, {0x12, 0x34, 0x56, 0x78}, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from 99 shows that the unknown type really writes a zero instead of leaving the
    // value alone.
    float value = 99.0f;
    AsioConvertToFloat(&value, row.bytes.data(), row.type, 1);
    EXPECT_EQ(value, row.expected);
  }
}

TEST(AsioConversion, FromFloat) {
  struct Row {
    const char* name;
    int type;
    float value;
    std::vector<uint8_t> expected;
  };
  // Scaling is symmetric: +1 gives 0x7FFF, or 32767, and -1 gives 0x8001, or -32767, so -32768 is
  // not produced from -1.
  const Row rows[] = {
      {"16-bit +1", kAsioInt16, 1.0f, {0xFF, 0x7F, 0xEE, 0xEE}},
      {"16-bit -1", kAsioInt16, -1.0f, {0x01, 0x80, 0xEE, 0xEE}},
      {"24-bit +1", kAsioInt24, 1.0f, {0xFF, 0xFF, 0x7F, 0xEE}},
      {"32-bit +1", kAsioInt32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"type 6 leaves the buffer", 6, 1.0f, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"type 0 writes two zero bytes", 0, 1.0f, {0x00, 0x00, 0xEE, 0xEE}},
      {"type 2 writes four zero bytes", 2, 1.0f, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The 0xEE filler reveals how many bytes a conversion touches: a 16-bit sample must leave the
    // last two as they were.
    std::vector<uint8_t> bytes(4, 0xEE);
    AsioConvertFromFloat(&row.value, bytes.data(), row.type, 1);
    EXPECT_EQ(bytes, row.expected);
  }
}

// The window needs a procedure, but the test takes the posted message from the queue itself, so
// nothing is handled here.
LRESULT IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(AsioHostTest, DriverMessagesAndTheResetRequest) {
  Use({AsioOfflineConfig{}});
  HWND window = CreateWindowHandle(&IgnoreMessages);
  ASSERT_TRUE(AsioOpenDriver(0, window));
  EXPECT_EQ(Driver()->SendMessage(1, 3), 1);
  EXPECT_EQ(Driver()->SendMessage(1, 4), 0);
  EXPECT_EQ(Driver()->SendMessage(2, 0), 2);
  EXPECT_EQ(Driver()->SendMessage(6, 0), 1);
  EXPECT_EQ(Driver()->SendMessage(7, 0), 0);
  // The reset request is answered at once and only posted as a command to the window given at
  // opening, where PeekMessage finds it.
  EXPECT_EQ(Driver()->SendMessage(3, 0), 1);
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_COMMAND);
  EXPECT_EQ(msg.wParam, (WPARAM)2011);
  AsioCloseDriver();
  DestroyWindow(window);
}

// The three configurations are opened by index: 0 has too long a period, 1 refuses rate changes
// and 2 fails to initialise. Index 7 lies beyond the list.
TEST_F(AsioHostTest, RatesAndFailures) {
  AsioOfflineConfig tooLong;
  tooLong.preferred = 65536;
  tooLong.maximum = 65536;
  AsioOfflineConfig fixed;
  fixed.rateFixed = true;
  AsioOfflineConfig noInit;
  noInit.initFails = true;
  Use({tooLong, fixed, noInit});
  EXPECT_TRUE(AsioSetSampleRate(44100));  // no driver: stored only
  EXPECT_EQ(AsioGetSampleRate(), 44100.0f);
  EXPECT_FALSE(AsioOpenDriver(0, nullptr));  // a period the components cannot hold
  EXPECT_FALSE(AsioIsOpen());
  ASSERT_TRUE(AsioOpenDriver(1, nullptr));
  // The refusal shows in the return value alone; it adds no message box to the list checked at the
  // end.
  EXPECT_FALSE(AsioSetSampleRate(44100));
  EXPECT_EQ(AsioGetSampleRate(), 48000.0f);  // read back from the driver
  EXPECT_FALSE(AsioOpenDriver(2, nullptr));
  EXPECT_FALSE(AsioOpenDriver(7, nullptr));
  // The "No driver open" text also proves that the failed openings above did not leave driver 1
  // open.
  AsioShowControlPanel();
  EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"ASIO Error: Failed to create buffers",
                                                       "ASIO Error: Couldn't initialise driver",
                                                       "ASIO Error: Couldn't open driver", "ASIO Error: No driver open"}));
}

}  // namespace
