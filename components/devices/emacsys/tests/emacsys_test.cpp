// The Emacsys unit and GSM components against a fake unit on the fake hidapi: the
// connect and the IO exchange, replies taken apart, a read error, messages sent in
// parts and read in parts with their senders, request time-outs and unit numbers. The
// GSM steps run by hand, one trigger of input 0 per unit tick. Also run under the
// sanitizers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "components/devices/emacsys/CInstEmacsys.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/tests/fixtures/FakeHid.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using Bytes = std::vector<unsigned char>;

// Replies and read errors are addressed to the fake unit by this path.
constexpr const char* kUnitPath = "/fake/emacsys";

using qm::devtest::WaitFor;

class EmacsysBench : public qm::devtest::DeviceBench {
 protected:
  // Puts two devices on the fake bus that differ in release. The older one is listed first, so the
  // tests also show that Open passes it over.
  EmacsysBench() {
    m_reset = m_fake.Get<FakeHidResetFn>("QmFakeHidReset");
    m_report = m_fake.Get<FakeHidReportFn>("QmFakeHidReport");
    m_writes = m_fake.Get<FakeHidWritesFn>("QmFakeHidWrites");
    m_failRead = m_fake.Get<FakeHidPathFn>("QmFakeHidFailRead");
    auto add = m_fake.Get<FakeHidAddFn>("QmFakeHidAdd");
    // The fake library keeps state between tests, so earlier devices and writes are dropped before
    // the new ones are added.
    m_reset();
    add("/fake/other", 0x04d8, 0xfd37, 0x0900, L"Emacsys", L"Old unit", 0);
    add(kUnitPath, 0x04d8, 0xfd37, 0x1000, L"Emacsys", L"Unit", 0);
  }
  ~EmacsysBench() override { m_reset(); }

  CInstEmacsys* MakeUnit() {
    auto* unit = Make<CInstEmacsys>(604);
    // The watches on outputs 0 to 25 are in place before Initialise, so its firing is counted and
    // an untouched output stands at 1.
    for (int out = 0; out < 26; ++out) m_outs[unit].push_back(Watch(unit, out));
    unit->Initialise();
    return unit;
  }
  int Fired(CInstEmacsys* unit, int out) { return m_outs[unit][(size_t)out]->count; }
  // The commands written to the unit so far, each from byte 1 to its last non-zero byte.
  std::vector<std::string> Commands() {
    // The first call asks for the number of writes, the second fills the buffer.
    std::vector<FakeHidWrite> all((size_t)m_writes(nullptr, 0));
    all.resize((size_t)m_writes(all.data(), (int)all.size()));
    std::vector<std::string> commands;
    for (const FakeHidWrite& w : all) {
      // Trimming removes the padding but also zeros that belong to a command, such as the
      // terminator after a recipient or the high byte of a small mask. Expected strings therefore
      // leave them out.
      int end = 65;
      while (end > 1 && w.bytes[end - 1] == 0) --end;
      commands.emplace_back((const char*)w.bytes + 1, (size_t)(end - 1));
    }
    return commands;
  }
  std::string LastCommand() { return Commands().empty() ? std::string() : Commands().back(); }
  // A reply from the unit: bytes 1 onwards of the report, taken apart by its reader.
  void Reply(CEmacsysUnit& unit, std::string bytes) {
    // The id byte is not included: character n of the string arrives as byte n + 1 of the report.
    bytes.resize(64, '\0');
    // Taken before the report is queued, as the reader may handle it at once. Waiting for a higher
    // count makes the reply's effects visible to the test.
    const int before = unit.GetReplyCount();
    m_report(kUnitPath, (const unsigned char*)bytes.data(), 64);
    ASSERT_TRUE(WaitFor([&] { return unit.GetReplyCount() > before; }));
  }
  // A status reply: registered, the GSM status, message waiting.
  static std::string Status(bool registered, int status, bool waiting) {
    // Status(true, 0, true) gives "RKB1000000,1": the registration lands in byte 4, the status in
    // byte 10 and the waiting flag in byte 12.
    std::string r = "RKB";
    r += registered ? '1' : '0';
    r += "00000";
    r += (char)('0' + status);
    r += ',';
    r += waiting ? '1' : '0';
    return r;
  }

  // Declared ahead of the function pointers, and constructed before the constructor body looks
  // them up.
  qm::devtest::CFakeLibrary m_fake{QM_FAKE_HIDAPI, "QM_HIDAPI_LIBRARY"};
  FakeHidResetFn m_reset;
  FakeHidReportFn m_report;
  FakeHidWritesFn m_writes;
  FakeHidPathFn m_failRead;
  std::map<CInst*, std::vector<CWatch*>> m_outs;
};

// Follows one unit from connect through an exchange to a read error. The firing counts matter as
// much as the values, since linked components act on them.
TEST_F(EmacsysBench, ConnectExchangesAndReadsTheInputs) {
  CInstEmacsys* unit = MakeUnit();
  CValue* bit3 = Feed(unit, 3);
  bit3->flag = true;
  Trigger(unit, 3);  // before the connect
  Trigger(unit, CInstEmacsys::IN_CONNECT);
  ASSERT_TRUE(unit->R2L_GetBoolean(0, CInstEmacsys::OUT_CONNECTED));
  // The number comes from the size of a process-wide list, so this relies on the units of earlier
  // tests having left it.
  EXPECT_EQ(unit->R2L_GetInt(0, CInstEmacsys::OUT_NUMBER), 1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"S"}));
  unit->OnTick();
  // Input 3 is bit 2, hence 0x04; the zero high byte is trimmed by Commands.
  EXPECT_EQ(LastCommand(), std::string("BB\x04", 3)) << "the bit set before the connect, once";

  // Kept as a baseline, so the checks below measure just what the reply causes.
  const int digitalFired = Fired(unit, 1), analogueFired = Fired(unit, 17);
  std::string reply = "RBB";
  reply += '\x81';  // byte 4: inputs 9 and 16
  reply += '\x03';  // byte 5: inputs 1 and 2
  reply += std::string(2, '\0');
  reply += "\x12\x34";  // bytes 8 and 9: analogue input 1
  Reply(unit->GetUnit(), reply);
  // The reply was already handled, so this tick's reads pick it up.
  unit->OnTick();
  for (int input = 1; input <= 16; ++input)
    EXPECT_EQ(unit->R2L_GetBoolean(0, input), input == 1 || input == 2 || input == 9 || input == 16) << input;
  EXPECT_EQ(unit->R2L_GetInt(0, 17), 0x1234);
  EXPECT_EQ(unit->R2L_GetInt(0, 18), 0);
  EXPECT_EQ(Fired(unit, 1), digitalFired + 1);
  EXPECT_EQ(Fired(unit, 17), analogueFired + 1);
  // The single firing is the one from Initialise.
  EXPECT_EQ(Fired(unit, 3), 1) << "unchanged inputs are not sent";
  unit->OnTick();
  EXPECT_EQ(Fired(unit, 1), digitalFired + 1);

  // A read error closes the unit at the next exchange.
  m_failRead(kUnitPath);
  ASSERT_TRUE(WaitFor([&] { return unit->GetUnit().IsReadFailed(); }));
  // The first tick below still finds the unit open, fires the number and closes it in the
  // exchange. The second notices the change and fires the number a last time, which makes two.
  const int numberFired = Fired(unit, CInstEmacsys::OUT_NUMBER);
  unit->OnTick();
  unit->OnTick();
  EXPECT_FALSE(unit->R2L_GetBoolean(0, CInstEmacsys::OUT_CONNECTED));
  EXPECT_EQ(Fired(unit, CInstEmacsys::OUT_NUMBER), numberFired + 2);
  unit->OnTick();
  EXPECT_EQ(Fired(unit, CInstEmacsys::OUT_NUMBER), numberFired + 2) << "once more, then quiet";
}

// Checks the time-outs that CanIssue counts in refused calls, with no reply sent to the requests.
TEST_F(EmacsysBench, RequestsWithoutReplyAreReleased) {
  CInstEmacsys* inst = MakeUnit();
  Trigger(inst, CInstEmacsys::IN_CONNECT);
  CEmacsysUnit& unit = inst->GetUnit();
  // Signal requests are refused until the modem is registered, so the third row depends on this.
  Reply(unit, Status(true, 0, false));
  struct Row {
    int kind;
    std::function<void()> request;
    int calls;  // the call that releases it
  } rows[] = {
      {CEmacsysUnit::kIO, [&] { unit.ExchangeIO(0); }, 11},
      {CEmacsysUnit::kStatus, [&] { unit.RequestStatus(); }, 6},
      {CEmacsysUnit::kSignal, [&] { unit.RequestSignal(); }, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    // The grant makes this the kind whose refusals count and sets the count back to 0. The rows
    // share one unit, so it also shows that the previous row left nothing pending.
    ASSERT_TRUE(unit.CanIssue(row.kind));
    row.request();
    int calls = 0;
    while (!unit.CanIssue(row.kind) && calls < 50) ++calls;
    EXPECT_EQ(calls, row.calls);
  }
}

class GsmBench : public EmacsysBench {
 protected:
  // Connects a unit, links a GSM component to number 1 and reports the modem as registered,
  // without which neither sending nor receiving is granted.
  GsmBench() {
    inst = MakeUnit();
    Trigger(inst, CInstEmacsys::IN_CONNECT);
    gsm = Make<CInstEmacsysGSM>(1005);
    number = Feed(gsm, CInstEmacsysGSM::IN_UNIT);
    text = Feed(gsm, CInstEmacsysGSM::IN_TEXT);
    recipient = Feed(gsm, CInstEmacsysGSM::IN_NUMBER);
    number->number = 1;
    Reply(inst->GetUnit(), Status(true, 0, false));
  }
  void Step(int times = 1) {
    // The unit's own tick is not run, so no input exchange is pending and the GSM steps decide
    // which commands are written.
    for (int i = 0; i < times; ++i) Trigger(gsm, CInstEmacsysGSM::IN_UNIT);
  }
  int Get(int out) { return gsm->R2L_GetInt(0, out); }
  std::vector<std::string> List(int out) {
    std::vector<std::string> items;
    // An output without a list gives null, read here as an empty list.
    if (StringArrayRef list = gsm->R2L_GetStringArray(0, out))
      for (const CString& s : *list) items.push_back(s.str());
    return items;
  }
  CEmacsysUnit& Unit() { return inst->GetUnit(); }

  CInstEmacsys* inst;
  CInstEmacsysGSM* gsm;
  CValue *number, *text, *recipient;
};

// Plays the whole send dialogue, giving the unit's reply before each step that depends on it.
TEST_F(GsmBench, SendsAMessageInParts) {
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_STATE), 2) << "open and registered";
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SIGNAL), -1) << "99 reads -1";
  std::string message;
  // 120 characters make two parts of 50 and a last one of 20.
  for (int i = 0; i < 120; ++i) message += (char)('a' + i % 26);
  text->text = message;
  recipient->text = "+441234";
  Trigger(gsm, CInstEmacsysGSM::IN_QUEUE);
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_QUEUED), 1);

  Step();
  EXPECT_EQ(LastCommand(), "KD");
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SEND_STATE), 1);
  // Moves the send phase from 2 to 3, where the delay starts to count.
  Reply(Unit(), "RKD");
  // These steps bring the delay from 0 to 51; the message is taken on the step after them.
  Step(51);
  EXPECT_EQ(LastCommand(), "KD") << "50 ticks pass first";
  Step();
  EXPECT_EQ(Commands().back(), std::string("KT+441234"));
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_QUEUED), 1) << "none queued, one being prepared";
  const struct {
    int offset, length, from;
  } parts[] = {{0, 50, 0}, {50, 50, 50}, {100, 21, 100}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.offset);
    // The first part waits for the recipient to be accepted, later ones for the part before. Each
    // "RKM" moves the offset on by 50.
    Reply(Unit(), part.offset ? "RKM" : "RKT");
    Step();
    std::string expected = "KM" + std::to_string(part.offset) + "," + std::to_string(part.length) + "," +
                           message.substr((size_t)part.from, 50);
    // The last length is 21 because the terminating zero counts, though the trimmed command no
    // longer shows it.
    EXPECT_EQ(LastCommand(), expected);
  }
  // The last part ends in a 0 byte: the report holds it before its zero padding.
  Reply(Unit(), "RKM");
  Step();
  EXPECT_EQ(LastCommand(), "KS");
  Reply(Unit(), "RKS");
  Step();
  EXPECT_EQ(LastCommand(), "KB") << "the status is polled";
  Reply(Unit(), Status(true, 1, false));
  Step();
  EXPECT_EQ(LastCommand(), "KB") << "status 1: still busy, asked again";
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SEND_STATE), 1);
  // A status other than 1 ends the polling and becomes the send state.
  Reply(Unit(), Status(true, 0, false));
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SEND_STATE), 0) << "the send state takes the status";
  EXPECT_EQ(Unit().GetSendPhase(), 0);
}

TEST_F(GsmBench, SendFailuresGiveSendState2) {
  // Finds the unit first. Without one, nothing would be queued and the check for empty input below
  // would prove nothing.
  Step();
  recipient->text = "+441234";
  text->text = "";
  Trigger(gsm, CInstEmacsysGSM::IN_QUEUE);
  text->text = "hello";
  recipient->text = "";
  Trigger(gsm, CInstEmacsysGSM::IN_QUEUE);
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_QUEUED), 0) << "an empty text or number is not queued";

  // An error reply.
  text->text = "hello";
  recipient->text = "+441234";
  Trigger(gsm, CInstEmacsysGSM::IN_QUEUE);
  Step();
  // The send is still at its first command, but an error for any of the four send commands fails
  // it.
  Reply(Unit(), "EKM");
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SEND_STATE), 2);
  EXPECT_EQ(Unit().GetSendPhase(), 0);

  // No reply for 100 calls.
  Trigger(gsm, CInstEmacsysGSM::IN_QUEUE);
  // The failed message had not left the queue, so this step starts a send again.
  Step();
  ASSERT_EQ(Unit().GetSendPhase(), 2);
  // The step's grant set the count to 0, and the limit is more than 100, so the last of these 101
  // refusals marks the time-out.
  for (int i = 0; i < 101; ++i) Unit().CanIssue(CEmacsysUnit::kSending);
  EXPECT_EQ(Unit().GetSendPhase(), -2);
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_SEND_STATE), 2);
  EXPECT_EQ(Unit().GetSendPhase(), 0);
}

// Reads 100 characters as parts of 40, 40 and 20; the short third part is what ends the reading.
TEST_F(GsmBench, ReadsAMessageInPartsWithItsSender) {
  std::string message;
  for (int i = 0; i < 100; ++i) message += (char)('A' + i % 26);
  // The waiting flag in this status is what makes the first step start a read.
  Reply(Unit(), Status(true, 0, true));
  const struct {
    const char* offset;
    size_t from, length;
  } parts[] = {{"0", 0, 40}, {"40", 40, 40}, {"80", 80, 20}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.offset);
    Step();
    EXPECT_EQ(LastCommand(), std::string("KN") + part.offset + ",40,");
    // Everything up to the second comma is dropped, and the message has no commas of its own.
    Reply(Unit(), "RKN+CMGR: 1,x," + message.substr(part.from, part.length));
  }
  Step();
  EXPECT_EQ(LastCommand(), "KP");
  Reply(Unit(), "RKP+449876");
  Step();
  EXPECT_EQ(List(CInstEmacsysGSM::OUT_MESSAGES), (std::vector<std::string>{message}));
  EXPECT_EQ(List(CInstEmacsysGSM::OUT_SENDERS), (std::vector<std::string>{"+449876"}));
  EXPECT_EQ(LastCommand(), "KC1");
  // The acknowledgement's reply clears the waiting flag, without which the next step would read
  // the message again.
  Reply(Unit(), "RKC");
  EXPECT_FALSE(Unit().IsMessageWaiting());

  // An error while reading lists what was read, marked.
  Reply(Unit(), Status(true, 0, true));
  Step();
  // Ten characters are fewer than 40, so the text counts as complete and the next step asks for
  // the sender.
  Reply(Unit(), "RKN1,x,first part");
  Step();
  Reply(Unit(), "EKP");
  Step();
  EXPECT_EQ(List(CInstEmacsysGSM::OUT_MESSAGES).back(), "ERROR:first part");
  // No sender reply came for this message, so the mark stands before the one kept from the message
  // above.
  EXPECT_EQ(List(CInstEmacsysGSM::OUT_SENDERS).back(), "ERROR:+449876");
  Trigger(gsm, CInstEmacsysGSM::IN_REMOVE_OLDEST);
  EXPECT_EQ(List(CInstEmacsysGSM::OUT_MESSAGES).size(), 1u);
  Trigger(gsm, CInstEmacsysGSM::IN_REMOVE_ALL);
  EXPECT_TRUE(List(CInstEmacsysGSM::OUT_MESSAGES).empty());
}

// A GSM component has to follow the number it is given even after the list has become shorter.
TEST_F(GsmBench, UnitsAreFoundByTheirNumber) {
  CInstEmacsys* second = MakeUnit();
  Trigger(second, CInstEmacsys::IN_CONNECT);
  ASSERT_EQ(second->R2L_GetInt(0, CInstEmacsys::OUT_NUMBER), 2);
  number->number = 2;
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_STATE), 1) << "the second unit: open, not registered";
  // Takes the first unit out of the list, so the second is now in first place but keeps number 2.
  inst->Detach(nullptr);
  EXPECT_EQ(second->R2L_GetInt(0, CInstEmacsys::OUT_NUMBER), 2) << "numbers stay";
  Step();
  EXPECT_EQ(Get(CInstEmacsysGSM::OUT_STATE), 1) << "still reaches the second unit";

  // Neither number belongs to a unit: 0 is not given out and 3 is past the last one.
  for (int n : {0, 3}) {
    SCOPED_TRACE(n);
    number->number = n;
    const size_t written = Commands().size();
    // More than the 20 steps after which a status request falls due, so a step that still ran
    // would show up as a write.
    Step(30);
    EXPECT_EQ(Get(CInstEmacsysGSM::OUT_STATE), 0);
    EXPECT_EQ(Commands().size(), written) << "no step runs";
  }
}

}  // namespace
