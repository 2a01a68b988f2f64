// What the robot board tests share: two boards "Gripnode A" and "Gripnode B" by
// "Tovarin" and a device of another maker on the fake hidapi (loaded through the real
// path), a settings folder of the test's own (COM links, the "Gripnode" setting), boards
// made with value sources on their setting and inputs, and what a board has sent: the
// reports written and the texts still queued, in order. Ticks are run by hand.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/devices/hid/CHidDevice.h"
#include "components/devices/robot/CInstGripnode.h"
#include "components/devices/robot/RobotMessages.h"
#include "components/devices/tests/ComLinkKit.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/tests/fixtures/FakeHid.h"

namespace qm::robottest {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using qm::devtest::WaitFor;
using Report = std::vector<unsigned char>;

inline const char* kPathA = "/fake/gripnode-a";
inline const char* kPathOther = "/fake/other";
inline const char* kPathB = "/fake/gripnode-b";

inline Report ReportOf(const CString& hex) { return CHidDevice::BuildReport(hex); }

class RobotBench : public qm::devtest::DeviceBench {
 protected:
  // A board with its sources and the outputs it sent, each send's value recorded.
  struct Board {
    CInstGripnode* inst;
    std::map<int, CValue*> in;
    std::map<int, CWatch*> out;
    std::map<int, std::vector<int>> sentInts;  // claw handles and the connected flag per send
    std::vector<std::string> infoTexts;        // output 1 at each of its sends
    std::string Info() { return inst->R2L_GetString(0, CInstGripnode::OUT_INFO).str(); }
    bool Connected() { return inst->R2L_GetBoolean(0, CInstGripnode::OUT_CONNECTED); }
    void Clear() {
      sentInts.clear();
      infoTexts.clear();
      for (auto& [index, watch] : out) watch->count = 0;
    }
  };

  RobotBench() {
    m_reset = m_fake.Get<FakeHidResetFn>("QmFakeHidReset");
    m_report = m_fake.Get<FakeHidReportFn>("QmFakeHidReport");
    m_writes = m_fake.Get<FakeHidWritesFn>("QmFakeHidWrites");
    m_opened = m_fake.Get<FakeHidOpenedFn>("QmFakeHidOpened");
    m_reset();
    auto add = m_fake.Get<FakeHidAddFn>("QmFakeHidAdd");
    add(kPathA, 0x1d50, 0x6001, 0x0100, L"Tovarin", L"Gripnode A", 0);
    add(kPathOther, 0x1d50, 0x6001, 0x0100, L"Other maker", L"Gripnode C", 0);
    add(kPathB, 0x1d50, 0x6001, 0x0100, L"Tovarin", L"Gripnode B", 0);
  }
  ~RobotBench() override {
    for (CInst* inst : m_made) Delete(inst);
    CSyncEventQueue::Instance().Pump();
    m_reset();
  }

  // A board with a source on its setting and on the given inputs.
  Board& MakeBoard(std::vector<int> linked = {}) {
    auto* inst = Make<CInstGripnode>(1074);
    m_made.push_back(inst);
    m_boards.push_back(std::make_unique<Board>());
    Board& b = *m_boards.back();
    b.inst = inst;
    b.in[CInstGripnode::IN_SETTING] = Feed(inst, CInstGripnode::IN_SETTING);
    for (int in : linked) b.in[in] = Feed(inst, in);
    for (int out = 0; out < inst->GetOutputCount(); ++out) {
      CWatch* watch = Watch(inst, out);
      b.out[out] = watch;
      watch->onTrigger = [&b, out] {
        if (out == CInstGripnode::OUT_INFO) b.infoTexts.push_back(b.Info());
        else b.sentInts[out].push_back(out == 0 ? (int)b.Connected() : b.inst->R2L_GetInt(0, out));
      };
    }
    return b;
  }
  void Open(Board& b, const char* setting) {
    b.in[CInstGripnode::IN_SETTING]->text = setting;
    Trigger(b.inst, CInstGripnode::IN_CONNECT);
  }

  std::vector<FakeHidWrite> Writes() const {
    std::vector<FakeHidWrite> all((size_t)m_writes(nullptr, 0));
    all.resize((size_t)m_writes(all.data(), (int)all.size()));
    return all;
  }
  std::string Opened() const {
    std::string text((size_t)m_opened(nullptr, 0) + 1, '\0');
    m_opened(text.data(), (int)text.size());
    text.pop_back();
    return text;
  }
  // The reports the board wrote and those of its texts still queued, in order, once
  // there are `count` of them. A text leaves the queue before its report is recorded,
  // so a read between the two sees one less, never one twice: it is read again.
  std::vector<Report> Traffic(Board& b, size_t count) {
    std::vector<Report> all;
    WaitFor([&] {
      all.clear();
      for (const FakeHidWrite& w : Writes()) all.emplace_back(w.bytes, w.bytes + w.size);
      for (const CString& text : b.inst->GetDevice().GetQueued()) all.push_back(ReportOf(text));
      return all.size() >= count;
    });
    return all;
  }
  // A report from the board's device, taken by the reader and read at the next tick.
  void DeviceSends(Board& b, const char* path, const Report& bytes) {
    const int reads = b.inst->GetDevice().GetReadCount();
    m_report(path, bytes.data(), (int)bytes.size());
    ASSERT_TRUE(WaitFor([&] { return b.inst->GetDevice().GetReadCount() > reads; }));
    b.inst->OnTick();
  }

  qm::devtest::CFakeLibrary m_fake{QM_FAKE_HIDAPI, "QM_HIDAPI_LIBRARY"};
  FakeHidResetFn m_reset;
  FakeHidReportFn m_report;
  FakeHidWritesFn m_writes;
  FakeHidOpenedFn m_opened;
  qm::devtest::CScratchConfig m_config;
  std::vector<std::unique_ptr<Board>> m_boards;
  std::vector<CInst*> m_made;
};

}  // namespace qm::robottest
