// The HID component and its driver against a fake hidapi loaded through the real path:
// the device lists, connecting by list place, reports both ways, a failed read, closing
// while the reader waits, and the queue written in order while both threads write. The
// ticks are run by hand. Also run under the sanitizers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "components/devices/hid/CInstHID.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/tests/fixtures/FakeHid.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

using qm::devtest::WaitFor;

// Typed handles to the fake library's control functions. Its state is shared with the driver under
// test and outlasts a fixture, hence the reset at the end of the constructor.
class FakeHidapi : public qm::devtest::CFakeLibrary {
 public:
  FakeHidapi() : CFakeLibrary(QM_FAKE_HIDAPI, "QM_HIDAPI_LIBRARY") {
    reset = Get<FakeHidResetFn>("QmFakeHidReset");
    add = Get<FakeHidAddFn>("QmFakeHidAdd");
    remove = Get<FakeHidPathFn>("QmFakeHidRemove");
    failRead = Get<FakeHidPathFn>("QmFakeHidFailRead");
    refuse = Get<FakeHidRefuseFn>("QmFakeHidRefuse");
    report = Get<FakeHidReportFn>("QmFakeHidReport");
    echo = Get<FakeHidEchoFn>("QmFakeHidEcho");
    writes = Get<FakeHidWritesFn>("QmFakeHidWrites");
    openCount = Get<FakeHidCountFn>("QmFakeHidOpenCount");
    opened = Get<FakeHidOpenedFn>("QmFakeHidOpened");
    reset();
  }
  // The first call, without a buffer, asks for the count and the second copies the entries. The
  // reader thread may be writing meanwhile, so the result is a snapshot.
  std::vector<FakeHidWrite> Writes() const {
    std::vector<FakeHidWrite> all((size_t)writes(nullptr, 0));
    all.resize((size_t)writes(all.data(), (int)all.size()));
    return all;
  }
  // One character more than the reported length leaves room for the terminator, which is dropped
  // again at the end. The text holds one opened path per line.
  std::string Opened() const {
    std::string text((size_t)opened(nullptr, 0) + 1, '\0');
    opened(text.data(), (int)text.size());
    text.pop_back();
    return text;
  }

  FakeHidResetFn reset;
  FakeHidAddFn add;
  FakeHidPathFn remove, failRead;
  FakeHidRefuseFn refuse;
  FakeHidReportFn report;
  FakeHidEchoFn echo;
  FakeHidWritesFn writes;
  FakeHidCountFn openCount;
  FakeHidOpenedFn opened;
};

// Counts the connection losses it is told of.
class CountingHID : public CInstHID {
 public:
  using CInstHID::CInstHID;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) {
    return new CountingHID(typeId, parent, position);
  }
  // Only OnTick reports a loss through this hook; a requested disconnect does not raise the count.
  void OnConnectionLost() override { ++lost; }
  int lost = 0;
};

// Bench with three fake devices, of which the second refuses to open. They are added before
// Initialise, because that is where the component takes its lists. Afterwards fired is cleared but
// the watch counts are not, so each output starts a test with a count of 1.
class HidBench : public qm::devtest::DeviceBench {
 protected:
  HidBench() {
    m_fake.add("/fake/hid0", 0x04d8, 0xfd37, 0x1000, L"Maker A", L"Board", 0);
    m_fake.add("/fake/hid1", 0x046d, 0xc077, 0x0001, L"Maker B", L"Mouse \u00e9", 1);  // refuses opens
    m_fake.add("/fake/hid2", 0x1234, 0xabcd, 0x0200, L"Maker C", L"Pad", 0);
    hid = Make<CountingHID>(1065);
    index = Feed(hid, CInstHID::IN_INDEX);
    report = Feed(hid, CInstHID::IN_REPORT);
    for (int out = 0; out < 5; ++out) {
      watch[out] = Watch(hid, out);
      // Records the order across outputs, which the separate counts cannot show.
      watch[out]->onTrigger = [this, out] { fired.push_back(out); };
    }
    hid->Initialise();
    fired.clear();
  }
  ~HidBench() override { m_fake.reset(); }
  std::vector<std::string> List(int out) {
    std::vector<std::string> items;
    if (StringArrayRef list = hid->R2L_GetStringArray(0, out))
      for (const CString& s : *list) items.push_back(s.str());
    return items;
  }
  std::string Received() { return hid->R2L_GetString(0, CInstHID::OUT_RECEIVED).str(); }
  bool Connected() { return hid->R2L_GetBoolean(0, CInstHID::OUT_CONNECTED); }
  void Connect(int at) {
    index->number = at;
    Trigger(hid, CInstHID::IN_CONNECT);
  }
  // A report from the device, taken by the reader and shown at the next tick.
  void DeviceSends(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The count is taken before the report is sent; taken later, it might already include the
    // report and the wait would fail. The reader raises it after storing the text, so once it has
    // risen the tick is sure to find the new text.
    const int reads = hid->GetDevice().GetReadCount();
    m_fake.report(path.c_str(), bytes.data(), (int)bytes.size());
    ASSERT_TRUE(WaitFor([&] { return hid->GetDevice().GetReadCount() > reads; }));
    hid->OnTick();
  }

  FakeHidapi m_fake;
  CountingHID* hid;
  CValue* index;
  CValue* report;
  CWatch* watch[5];
  std::vector<int> fired;
};

TEST_F(HidBench, ListsTheDevicesThatOpenAndConnectsByPlace) {
  // Mouse is left out, so Pad stands at place 1, not 2.
  EXPECT_EQ(List(CInstHID::OUT_PRODUCTS), (std::vector<std::string>{"Board", "Pad"}));
  EXPECT_EQ(List(CInstHID::OUT_MAKERS), (std::vector<std::string>{"Maker A", "Maker C"}));
  EXPECT_EQ(List(CInstHID::OUT_IDS), (std::vector<std::string>{"vid_04d8&pid_fd37&rev_1000", "vid_1234&pid_abcd&rev_0200"}));
  EXPECT_EQ(m_fake.openCount(), 0) << "the listing closes what it opened";

  // The lists stay until they are refreshed.
  m_fake.add("/fake/hid3", 1, 2, 3, L"Maker D", L"New", 0);
  m_fake.remove("/fake/hid0");
  EXPECT_EQ(List(CInstHID::OUT_PRODUCTS), (std::vector<std::string>{"Board", "Pad"}));
  // The driver opens the path it recorded at the listing, so place 1 is still hid2 although hid0
  // has since been removed.
  Connect(1);
  EXPECT_TRUE(Connected());
  EXPECT_TRUE(m_fake.Opened().ends_with("/fake/hid2\n")) << "the device recorded at place 1";
  Trigger(hid, CInstHID::IN_DISCONNECT);
  Trigger(hid, CInstHID::IN_REFRESH);
  EXPECT_EQ(List(CInstHID::OUT_PRODUCTS), (std::vector<std::string>{"Pad", "New"}));

  fired.clear();
  // Nothing is open at this point, so the disconnect that begins every Connect sends nothing
  // either.
  Connect(5);
  EXPECT_FALSE(Connected());
  EXPECT_TRUE(fired.empty()) << "an index outside the lists sends nothing";
  // Refused after the listing: place 0 is valid, but the open itself fails.
  m_fake.refuse("/fake/hid2", 1);
  Connect(0);
  EXPECT_FALSE(Connected());
  EXPECT_TRUE(fired.empty()) << "a refused open does not send output 0";

  // Latin-1 letters of the wide strings reach the 8-bit text.
  m_fake.refuse("/fake/hid1", 0);
  Trigger(hid, CInstHID::IN_REFRESH);
  // With hid0 gone and hid1 now opening, Mouse comes first. U+00E9 becomes the single byte E9.
  EXPECT_EQ(List(CInstHID::OUT_PRODUCTS)[0], "Mouse \xe9");
}

TEST(HidReports, HexTextsBecomeReports) {
  struct Row {
    const char* name;
    std::string text;
    // Counts whole pairs: 5 digits give 2 bytes, and the 100 pairs of 200 digits are cut to 64.
    int bytes;  // data bytes that are set
    std::vector<unsigned char> first;
  } rows[] = {
      {"odd digit dropped", "0A0B0", 2, {0, 0x0A, 0x0B, 0}},
      {"three digits: one byte", "FFF", 1, {0, 0xFF, 0}},
      {"200 digits: 64 bytes", std::string(200, '1'), 64, {0, 0x11, 0x11}},
      {"empty", "", 0, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<unsigned char> r = CHidDevice::BuildReport(row.text.c_str());
    ASSERT_EQ(r.size(), 65u);
    for (size_t i = 0; i < row.first.size(); ++i) EXPECT_EQ(r[i], row.first[i]) << "byte " << i;
    // Data starts at index 1 after the report id, so the zero padding starts at bytes + 1.
    for (size_t i = (size_t)row.bytes + 1; i < 65; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
  }
}

TEST_F(HidBench, ReportsTravelBothWays) {
  Connect(0);
  ASSERT_TRUE(Connected());
  report->text = "0A0B0";
  Trigger(hid, CInstHID::IN_WRITE);
  std::vector<FakeHidWrite> writes = m_fake.Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size, 65);
  EXPECT_EQ(std::vector<unsigned char>(writes[0].bytes, writes[0].bytes + 4), (std::vector<unsigned char>{0, 0x0A, 0x0B, 0}));
  // The fake sends no reply here, so the driver is still awaiting one and turns this write down.
  Trigger(hid, CInstHID::IN_WRITE);
  EXPECT_EQ(m_fake.Writes().size(), 1u) << "no second report before the reply";

  std::vector<unsigned char> full(64);
  // Bytes C0 to FF give 128 characters; the last three bytes start at character 2 * 61 = 122.
  for (int i = 0; i < 64; ++i) full[(size_t)i] = (unsigned char)(0xC0 + i);
  DeviceSends("/fake/hid0", full);
  ASSERT_EQ(Received().size(), 128u);
  EXPECT_EQ(Received().substr(0, 6), "C0C1C2");
  EXPECT_EQ(Received().substr(122), "FDFEFF");
  // One send from Initialise and one from this report.
  EXPECT_EQ(watch[CInstHID::OUT_RECEIVED]->count, 2);
  DeviceSends("/fake/hid0", {0x01, 0xab});
  EXPECT_EQ(Received(), "01AB");
  Trigger(hid, CInstHID::IN_WRITE);
  EXPECT_EQ(m_fake.Writes().size(), 2u) << "the reply ended the wait";

  fired.clear();
  Trigger(hid, CInstHID::IN_DISCONNECT);
  // Disconnect sends output 0 itself, and the trigger's handler sends the received text after it.
  EXPECT_EQ(fired, (std::vector<int>{CInstHID::OUT_CONNECTED, CInstHID::OUT_RECEIVED}));
  EXPECT_FALSE(Connected());
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(m_fake.openCount(), 0);
}

TEST_F(HidBench, FailedReadClosesAtTheNextTick) {
  Connect(0);
  ASSERT_TRUE(Connected());
  m_fake.failRead("/fake/hid0");
  // A failed read is counted too, after the failure flag is set, so the tick below cannot come too
  // early.
  ASSERT_TRUE(WaitFor([&] { return hid->GetDevice().GetReadCount() > 0; }));
  // The reader only sets a flag; what the component shows changes on the tick.
  EXPECT_TRUE(Connected());
  fired.clear();
  hid->OnTick();
  EXPECT_FALSE(Connected());
  EXPECT_EQ(fired, (std::vector<int>{CInstHID::OUT_CONNECTED}));
  EXPECT_EQ(hid->lost, 1);
  EXPECT_EQ(m_fake.openCount(), 0);
  // The first tick cleared m_connected, so the loss is not reported a second time.
  hid->OnTick();
  EXPECT_EQ(hid->lost, 1);
}

TEST_F(HidBench, CloseEndsAReaderThatWaits) {
  // No report arrives, so each round closes while the reader is waiting in its short reads.
  // Repeating it checks that a closed driver can open again and start a new reader.
  for (int round = 0; round < 5; ++round) {
    Connect(0);
    ASSERT_TRUE(Connected());
    Trigger(hid, CInstHID::IN_DISCONNECT);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(m_fake.openCount(), 0);
  }
}

TEST_F(HidBench, QueuedTextsAreWrittenOnceInOrder) {
  // The echo answers writes, which frees the driver for the next one. Without replies a single
  // report would go out and the queue would stand still.
  m_fake.echo("/fake/hid0", 1);
  Connect(0);
  ASSERT_TRUE(Connected());
  std::vector<std::string> queued;
  for (int i = 0; i < 40; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "51%02X", i);
    queued.push_back(text);
    ASSERT_TRUE(hid->QueueMessage(text));
    // The user-interface thread writes too, whenever no reply is awaited.
    if (i % 4 == 0) hid->GetDevice().WriteNow("57");
  }
  hid->GetDevice().WriteNow("57");
  ASSERT_TRUE(WaitFor([&] {
    int queuedWrites = 0;
    // Byte 0 is the report id, so the first pair of the text is found in byte 1.
    for (const FakeHidWrite& w : m_fake.Writes()) queuedWrites += w.bytes[1] == 0x51;
    return queuedWrites >= 40;
  }));
  std::vector<std::string> written;
  for (const FakeHidWrite& w : m_fake.Writes()) {
    if (w.bytes[1] != 0x51) continue;
    char text[8];
    std::snprintf(text, sizeof text, "51%02X", w.bytes[2]);
    written.push_back(text);
  }
  // Comparing the full lists catches a lost text, a doubled one and a wrong order at once.
  EXPECT_EQ(written, queued);
  hid->RemoveQueuedMessages("51");
  Trigger(hid, CInstHID::IN_DISCONNECT);
}

}  // namespace
