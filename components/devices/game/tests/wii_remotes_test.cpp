// The Wii remote components against a fake kit: connecting off the user-interface
// thread, LEDs and rumble, the remote list and its numbers, IR dots, the nunchuck, a
// lost connection, and the report modes the state-changed flags ask for; and the libcwiid
// back end against a fake libcwiid built here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <atomic>
#include <mutex>
#include <vector>

#include "components/devices/game/WiiRemotes.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/cwiid_flat.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

// What the fake remotes were asked, per remote in making order.
struct FakeRemoteLog {
  // Whole call histories are kept, not last values, so a test can check the order and number of
  // calls, such as 15 followed by 5 for the LEDs.
  std::vector<int> leds, reports;
  std::vector<bool> rumble;
  int extensionInits = 0;
};

// A remote steered by hand: a test sets found, lost, changed or state, and the component meets the
// new value at its next call. The calls to be checked go into a log outside the object, which has
// to outlive it because only a raw pointer is held.
class FakeRemote : public IWiiRemote {
 public:
  explicit FakeRemote(FakeRemoteLog* log) : log(log) {}
  // The fake stores the callback but does not call it. The report mode test calls
  // OnWiiStateChanged itself instead.
  void SetStateChanged(StateChanged callback, uint32_t flags) override {
    changedFn = std::move(callback);
    triggerFlags = flags;
  }
  // Runs on the searching thread and notes its id. The fields are plain, not atomic, so a test
  // should read them after the search has ended.
  bool Connect() override {
    connectThread = std::this_thread::get_id();
    connected = found;
    return found;
  }
  bool IsConnected() override { return connected; }
  bool ConnectionLost() override { return lost; }
  void Disconnect() override { connected = false; }
  void SetLEDs(int bits) override { log->leds.push_back(bits); }
  void SetRumble(bool on) override { log->rumble.push_back(on); }
  void SetReportType(int mode) override { log->reports.push_back(mode); }
  // Answering true here leads the component to request an extension init on connecting, which the
  // first test counts.
  bool ExtensionInitPending() override { return true; }
  void RequestExtensionInit() override { ++log->extensionInits; }
  // Hands out a change once: the call after a test sets changed answers true and clears it, so a
  // further tick without a new change finds nothing to send.
  bool RefreshState() override { return std::exchange(changed, false); }
  const CWiiState& GetState() override { return state; }

  FakeRemoteLog* log;
  StateChanged changedFn;
  uint32_t triggerFlags = 0;
  bool found = true, connected = false, lost = false, changed = false;
  std::thread::id connectThread;
  CWiiState state;
};

// Bench whose Wiimote components get a FakeRemote from the factory. The factory must be in place
// before Make, since MakeRemote's callers use fake() at once. Logs are held by unique_ptr so that
// their addresses stay valid when the vector grows for a second remote.
class Wii : public qm::devtest::DeviceBench {
 protected:
  Wii() {
    qm::devices::SetWiiRemoteFactory([this] {
      logs.push_back(std::make_unique<FakeRemoteLog>());
      return std::make_unique<FakeRemote>(logs.back().get());
    });
  }
  // The factory captured this fixture, so it must not stay set after it. Null selects the libcwiid
  // back end again.
  ~Wii() override { qm::devices::SetWiiRemoteFactory(nullptr); }

  struct Remote {
    CInstWiimote* inst;
    std::vector<CValue*> inputs;
    std::vector<CWatch*> watches;
    // The cast is unchecked and holds only while this fixture's factory made the remote.
    FakeRemote* fake() { return static_cast<FakeRemote*>(inst->GetRemote()); }
    FakeRemoteLog* log() { return fake()->log; }
  };
  // Inputs are indexed by input number. Slots 0 and 5 stay null, and so do 1 to 4 unless linkLeds
  // is set. Watches are added in output order, so watches[n] belongs to output n.
  Remote MakeRemote(bool linkLeds = false) {
    Remote r{Make<CInstWiimote>(583), {}, {}};
    r.inputs.assign(6, nullptr);
    if (linkLeds)
      for (int in = 1; in <= 4; ++in) r.inputs[(size_t)in] = Feed(r.inst, in);
    for (int out = 0; out < CInstWiimote::OUT_COUNT; ++out) r.watches.push_back(Watch(r.inst, out));
    return r;
  }
  // Connects and ticks until the search's result is taken.
  void Connect(Remote& r) {
    Trigger(r.inst, 0);
    // The result is taken in OnTick, so waiting alone would not end the search. The turn limit
    // lets a search that never ends show up as a failed check, not as a hanging test.
    for (int i = 0; i < 100000 && r.inst->IsConnecting(); ++i) {
      r.inst->OnTick();
      std::this_thread::yield();
    }
  }
  // Makes a component that reads a remote by number and feeds its input 0, through which the test
  // picks the remote. The watches are appended, so an index equals the output number only if the
  // vector came in empty.
  template <class T>
  T* MakeReader(int typeId, int outputs, CValue** number, std::vector<CWatch*>& watches) {
    T* inst = Make<T>(typeId);
    *number = Feed(inst, 0);
    for (int out = 0; out < outputs; ++out) watches.push_back(Watch(inst, out));
    return inst;
  }
  static std::vector<int> Counts(const std::vector<CWatch*>& watches) {
    std::vector<int> counts;
    for (CWatch* w : watches) counts.push_back(w->count);
    return counts;
  }

  std::vector<std::unique_ptr<FakeRemoteLog>> logs;
};

TEST_F(Wii, ConnectRunsOffTheInterfaceThreadLightsAllLedsAndListsTheRemote) {
  Remote r = MakeRemote();
  // Checked before Connect, which shows that the flags are registered when the component is made.
  EXPECT_EQ(r.fake()->triggerFlags, 0x7FFFE01u);
  Connect(r);
  EXPECT_NE(r.fake()->connectThread, std::this_thread::get_id());
  EXPECT_TRUE(r.inst->R2L_GetBoolean(0, 0));
  EXPECT_EQ(r.watches[0]->count, 1);
  // Output 17 is the remote's number in the list, counted from 1; it reads 0 once the remote has
  // left.
  EXPECT_EQ(r.inst->R2L_GetInt(0, 17), 1);
  // 15 is 1+2+4+8, one bit per LED. There is no second entry because no LED input is linked here.
  EXPECT_EQ(r.log()->leds, (std::vector<int>{15}));
  EXPECT_EQ(r.log()->extensionInits, 1);
  EXPECT_EQ(qm::devices::FindListedWiiRemote(1), r.fake());

  Trigger(r.inst, 0);
  EXPECT_FALSE(r.inst->IsConnecting()) << "already connected: nothing";

  // Buttons by bit: A is bit 11, two is bit 8.
  r.fake()->state.buttons = (1 << 11) | (1 << 8);
  r.fake()->state.pitch = 12.5f;
  r.fake()->changed = true;
  // Connecting has already sent some outputs, so the counts are taken here and subtracted below.
  const std::vector<int> before = Counts(r.watches);
  r.inst->OnTick();
  std::vector<int> fired = Counts(r.watches);
  for (size_t i = 0; i < fired.size(); ++i) fired[i] -= before[i];
  // Output 1 (A) and output 11 (two) changed and are sent, while buttons 2 to 10 stay silent.
  // Outputs 12 to 17 are each sent once, although of their sources only the pitch was touched.
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(r.inst->R2L_GetBoolean(0, 1));
  EXPECT_TRUE(r.inst->R2L_GetBoolean(0, 11));
  EXPECT_FLOAT_EQ(r.inst->R2L_GetFloat(0, 12), 12.5f);

  // Lost: output 0 false, once.
  r.fake()->lost = true;
  r.inst->OnTick();
  // The fake still answers that it is lost, so this tick shows that the loss is not sent again.
  // The count of 2 below is one connect and one loss.
  r.inst->OnTick();
  EXPECT_FALSE(r.inst->R2L_GetBoolean(0, 0));
  EXPECT_EQ(r.watches[0]->count, 2);
  // Tests here expect the first remote to get number 1, so a connected one is detached before the
  // test ends.
  r.inst->Detach(nullptr);
}

TEST_F(Wii, NoRemoteFoundSendsNothing) {
  Remote r = MakeRemote();
  // Connect reads found on the search thread, so it is set before the trigger.
  r.fake()->found = false;
  Connect(r);
  EXPECT_FALSE(r.inst->R2L_GetBoolean(0, 0));
  // A failed search is silent: output 0 stays false and is not sent.
  EXPECT_EQ(r.watches[0]->count, 0);
  EXPECT_EQ(qm::devices::FindListedWiiRemote(1), nullptr);
}

TEST_F(Wii, LedInputsSetTheirBitsAndLinkedInputsApplyOnConnect) {
  Remote r = MakeRemote(true);
  // Set before connecting, because the linked inputs are read when the search succeeds.
  r.inputs[1]->flag = true;
  r.inputs[3]->flag = true;
  Connect(r);
  // Input n stands for bit n-1, so inputs 1 and 3 give 1+4 = 5. Turning on input 2 as well adds 2,
  // which makes the 7 below.
  EXPECT_EQ(r.log()->leds, (std::vector<int>{15, 5})) << "all four, then the linked inputs";
  r.inputs[2]->flag = true;
  Trigger(r.inst, 2);
  EXPECT_EQ(r.log()->leds.back(), 7);
  r.inst->Detach(nullptr);
}

TEST_F(Wii, ReadersFollowTheirRemoteByNumberAfterAnEarlierOneLeaves) {
  Remote first = MakeRemote();
  Remote second = MakeRemote();
  Connect(first);
  Connect(second);
  EXPECT_EQ(second.inst->R2L_GetInt(0, 17), 2);
  // Dot n uses outputs 1+3n to 3+3n, so dots[1] is read at outputs 4, 5 and 6.
  second.fake()->state.dots[1] = {true, 0.25f, 0.75f, 3};

  CValue* number = nullptr;
  std::vector<CWatch*> watches;
  auto* ir = MakeReader<CInstWiimoteIR>(584, 13, &number, watches);
  number->number = 2;
  Trigger(ir, 0);
  EXPECT_TRUE(ir->R2L_GetBoolean(0, 0));
  EXPECT_TRUE(ir->R2L_GetBoolean(0, 4));
  EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 5), 0.25f);
  EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 6), 0.75f);
  EXPECT_EQ(Counts(watches), (std::vector<int>{1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}))
      << "only the visible dot's outputs";

  // The dot goes: its outputs once more, since its visibility changed.
  second.fake()->state.dots[1] = {};
  Trigger(ir, 0);
  // A dot is sent while visible and once more when it vanishes. The other three dots were hidden
  // before and after, so their counts stay 0.
  EXPECT_EQ(Counts(watches), (std::vector<int>{2, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0}));

  // The first remote leaves: number 2 still means the second one.
  second.fake()->state.dots[0] = {true, 0.5f, 0.5f, 1};
  // The places in the list do not move up: the second remote keeps number 2 although number 1 is
  // gone.
  first.inst->Detach(nullptr);
  EXPECT_EQ(first.inst->R2L_GetInt(0, 17), 0);
  Trigger(ir, 0);
  EXPECT_TRUE(ir->R2L_GetBoolean(0, 0));
  EXPECT_TRUE(ir->R2L_GetBoolean(0, 1));

  // 0 and -1 lie below the first number and 3 was not given out. The dot that was visible a moment
  // ago must not linger in the outputs.
  for (int bad : {0, -1, 3}) {
    number->number = bad;
    Trigger(ir, 0);
    EXPECT_FALSE(ir->R2L_GetBoolean(0, 0)) << bad;
    EXPECT_FALSE(ir->R2L_GetBoolean(0, 1)) << bad;
    EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 2), 0.0f) << bad;
  }
  second.inst->Detach(nullptr);
}

TEST_F(Wii, EachNunchuckTriggerSendsItsValuesFourTimes) {
  Remote r = MakeRemote();
  Connect(r);
  r.fake()->state.nunchuck.c = true;
  r.fake()->state.nunchuck.joystickX = 0.5f;
  CValue* number = nullptr;
  std::vector<CWatch*> watches;
  auto* nunchuck = MakeReader<CInstWiiNunchuck>(585, 10, &number, watches);
  number->number = 1;
  Trigger(nunchuck, 0);
  // Output 0 is sent once, and so is output 1, whose button c has turned true. Output 2 is silent.
  // Outputs 3 to 9 are sent four times whether or not their values moved.
  EXPECT_EQ(Counts(watches), (std::vector<int>{1, 1, 0, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_TRUE(nunchuck->R2L_GetBoolean(0, 1));
  EXPECT_FLOAT_EQ(nunchuck->R2L_GetFloat(0, 3), 0.5f);

  // No remote has number 7, so the values read from remote 1 must fall back to false and 0.
  number->number = 7;
  Trigger(nunchuck, 0);
  EXPECT_FALSE(nunchuck->R2L_GetBoolean(0, 0));
  EXPECT_FALSE(nunchuck->R2L_GetBoolean(0, 1));
  EXPECT_FLOAT_EQ(nunchuck->R2L_GetFloat(0, 3), 0.0f);
  r.inst->Detach(nullptr);
}

TEST_F(Wii, StateChangesChooseTheReportMode) {
  FakeRemoteLog log;
  FakeRemote remote(&log);
  // Connection changes pick the mode from the extension: none gives 0x33, type 1 gives 0x37, and
  // type 5 asks for nothing. The last two rows pair a data flag with a flag that asks for a mode
  // when alone, and expect no request, so the data flag wins.
  const struct {
    uint32_t changed;
    bool extension;
    int type;
    std::vector<int> reports;
  } kCases[] = {
      {IWiiRemote::CHANGED_CONNECTED, false, 0, {0x33}},
      {IWiiRemote::CHANGED_CONNECTED, true, 1, {0x37}},
      {IWiiRemote::CHANGED_CONNECTED, true, 5, {}},
      {IWiiRemote::CHANGED_NUNCHUCK_CONNECTED, true, 1, {0x37}},
      {IWiiRemote::CHANGED_BALANCE_CONNECTED, true, 5, {}},
      {IWiiRemote::CHANGED_EXTENSION_REMOVED, false, 0, {0x33}},
      {IWiiRemote::CHANGED_BALANCE_DATA | IWiiRemote::CHANGED_NUNCHUCK_CONNECTED, true, 1, {}},
      {IWiiRemote::CHANGED_MOTIONPLUS_DATA | IWiiRemote::CHANGED_EXTENSION_REMOVED, false, 0, {}},
  };
  for (const auto& c : kCases) {
    // Cleared per row so that each case is judged alone. The extension fields are set before the
    // call because the handler looks them up in the remote's state.
    log.reports.clear();
    remote.state.extensionPresent = c.extension;
    remote.state.extensionType = c.type;
    qm::devices::OnWiiStateChanged(remote, c.changed);
    EXPECT_EQ(log.reports, c.reports) << std::hex << c.changed << " type " << c.type;
  }
  log.extensionInits = 0;
  qm::devices::OnWiiStateChanged(remote, IWiiRemote::CHANGED_MOTIONPLUS_EXTENSION);
  EXPECT_EQ(log.extensionInits, 1);
}

}  // namespace

// ---- the libcwiid back end, against a fake libcwiid loaded through the real path ----

namespace {

// Handles to the control functions of the fake library. The library is not closed here, so the
// pointers stay usable for the whole run.
struct FakeCwiid {
  FakeCwiid() {
    // Before the back end first looks for the library in this process.
    setenv("QM_CWIID_LIBRARY", QM_FAKE_LIBCWIID, 1);
    // Loading the same path twice in a process yields one copy, so the back end and these
    // functions work on the same state.
    void* lib = dlopen(QM_FAKE_LIBCWIID, RTLD_NOW);
    reset = reinterpret_cast<void (*)(int, int)>(dlsym(lib, "QmFakeCwiidReset"));
    release = reinterpret_cast<void (*)()>(dlsym(lib, "QmFakeCwiidRelease"));
    record = reinterpret_cast<long long (*)(int)>(dlsym(lib, "QmFakeCwiidRecord"));
    setButtons = reinterpret_cast<void (*)(uint16_t)>(dlsym(lib, "QmFakeCwiidSetButtons"));
    send = reinterpret_cast<void (*)(int)>(dlsym(lib, "QmFakeCwiidSend"));
  }
  // With block set, a search waits inside the library until release is called; found decides
  // whether it succeeds.
  void (*reset)(int block, int found);
  void (*release)();
  long long (*record)(int what);
  void (*setButtons)(uint16_t);
  // A CWIID_EXT value announces that extension, and -1 a lost connection.
  void (*send)(int ext);
};

// Passed to the library's record function as plain numbers, so the order must match the library's
// own.
enum Record { OPEN_THREAD, LEDS, RUMBLE, REPORT, OPENS, CLOSES };

class Cwiid : public qm::devtest::DeviceBench {
 protected:
  Cwiid() {
    // Without a factory the component takes the real back end. The library's state outlasts a
    // fixture, so it is reset before the component is made.
    qm::devices::SetWiiRemoteFactory(nullptr);
    m_fake.reset(1, 1);
    remote = Make<CInstWiimote>(583);
    inputs.assign(6, nullptr);
    // All five inputs are linked and false, so connecting ends with LED bits 0, unlike the fixture
    // above where unlinked inputs leave 15.
    for (int in = 1; in <= 5; ++in) inputs[(size_t)in] = Feed(remote, in);
    for (int out = 0; out < CInstWiimote::OUT_COUNT; ++out) watches.push_back(Watch(remote, out));
  }
  FakeCwiid m_fake;
  CInstWiimote* remote = nullptr;
  std::vector<CValue*> inputs;
  std::vector<CWatch*> watches;
};

TEST_F(Cwiid, ConnectSearchesOffTheInterfaceThreadAndATickCompletesIt) {
  Trigger(remote, 0);
  // These ticks come while the search is held back, and must neither wait for it nor complete it.
  for (int i = 0; i < 3; ++i) remote->OnTick();
  EXPECT_TRUE(remote->IsConnecting()) << "the search is still blocked in the library";
  EXPECT_FALSE(remote->R2L_GetBoolean(0, 0));
  m_fake.release();
  for (int i = 0; i < 100000 && remote->IsConnecting(); ++i) {
    remote->OnTick();
    std::this_thread::yield();
  }
  ASSERT_TRUE(remote->R2L_GetBoolean(0, 0));
  EXPECT_EQ(watches[0]->count, 1);
  // The record is a number, so the thread ids are compared by their hashes.
  EXPECT_NE(m_fake.record(OPEN_THREAD), (long long)std::hash<std::thread::id>()(std::this_thread::get_id()));
  EXPECT_EQ(m_fake.record(OPENS), 1);
  EXPECT_EQ(m_fake.record(LEDS), 0) << "all four lit, then the linked (false) inputs applied";
  EXPECT_EQ(m_fake.record(REPORT), CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR)
      << "0x33 without an extension";

  inputs[1]->flag = true;
  inputs[3]->flag = true;
  Trigger(remote, 3);
  EXPECT_EQ(m_fake.record(LEDS), 5);
  inputs[5]->flag = true;
  Trigger(remote, 5);
  EXPECT_EQ(m_fake.record(RUMBLE), 1);

  // No tick lies between send and the check, so the new mode has to be requested while the
  // library's message is being handled.
  m_fake.send(CWIID_EXT_NUNCHUK);
  EXPECT_EQ(m_fake.record(REPORT), 0x0F | CWIID_RPT_NUNCHUK | CWIID_RPT_CLASSIC) << "0x37 with the nunchuck";
  m_fake.send(CWIID_EXT_NONE);
  EXPECT_EQ(m_fake.record(REPORT), 0x0F) << "0x33 once it is gone";

  // cwiid's button bits and the outputs they reach.
  const struct {
    uint16_t bit;
    int out;
  } kButtons[] = {{0x0008, 1}, {0x0004, 2}, {0x0800, 3}, {0x0400, 4}, {0x0100, 5}, {0x0200, 6},
                  {0x0010, 7}, {0x1000, 8}, {0x0080, 9}, {0x0002, 10}, {0x0001, 11}};
  // One bit is set at a time and all eleven outputs are checked, so a swapped pair shows up, as
  // does a button that fails to go back to false.
  for (const auto& b : kButtons) {
    m_fake.setButtons(b.bit);
    remote->OnTick();
    for (int out = 1; out <= 11; ++out) EXPECT_EQ(remote->R2L_GetBoolean(0, out), out == b.out) << b.bit << " " << out;
  }

  m_fake.send(-1);
  remote->OnTick();
  EXPECT_FALSE(remote->R2L_GetBoolean(0, 0));
  EXPECT_EQ(watches[0]->count, 2);
  remote->Detach(nullptr);
  // Exactly one close in all, although the connection was lost before the detach.
  EXPECT_EQ(m_fake.record(CLOSES), 1);
}

}  // namespace
