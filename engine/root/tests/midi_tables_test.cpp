// The engine's MIDI device tables: filling by run mode, claims and releases,
// device and host deliveries with all sound off, the computer keyboard, reopening,
// and detaching from the devices when the engine goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/RunMode.h"
#include "engine/ComponentFactory.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPresetState.h"
#include "engine/tests/EngineRootStandIns.h"

using namespace qm::test;

namespace {

using Bytes = std::vector<BYTE>;
// Copies the bytes, so a record stays valid after the message is gone; an empty message gives an
// empty list without its bytes being asked for.
Bytes BytesOf(const CMidiMessage& m) { return m.IsEmpty() ? Bytes() : Bytes(m.GetBytes(), m.GetBytes() + m.GetLength()); }

// The device layer: named devices, opens that fail on request, recorded sends.
struct FakeDevices : IMidiDeviceHost {
  // Installed for the whole process; the tests declare it before the engine, so it is still there
  // when the engine detaches.
  explicit FakeDevices(std::vector<CString> in, std::vector<CString> out = {}) : ins(std::move(in)), outs(std::move(out)) {
    SetMidiDeviceHost(this);
  }
  ~FakeDevices() override { SetMidiDeviceHost(nullptr); }
  unsigned GetMidiInDeviceCount() override { return (unsigned)ins.size(); }
  unsigned GetMidiOutDeviceCount() override { return (unsigned)outs.size(); }
  CString GetMidiInDeviceName(unsigned i) override { return ins.at(i); }
  CString GetMidiOutDeviceName(unsigned i) override { return outs.at(i); }
  bool OpenMidiInDevice(IMIDIInReceiver* receiver, unsigned i) override {
    // Refuses before anything is recorded, so a failed open changes neither the open count nor the
    // receiver.
    if (failIn.count(i)) return false;
    ++inOpens[i];
    receivers[i] = receiver;
    return true;
  }
  bool OpenMidiOutDevice(unsigned i) override {
    if (failOut.count(i)) return false;
    ++outOpens[i];
    return true;
  }
  bool SendMidiOut(unsigned i, const CMidiMessage& m) override {
    sent.push_back({i, BytesOf(m)});
    return true;
  }
  void RemoveMidiInReceiver(IMIDIInReceiver* receiver) override {
    // Sets the receiver to null but keeps the key, so a test can see that a device was opened and
    // later detached.
    for (auto& [i, r] : receivers)
      if (r == receiver) r = nullptr;
  }
  std::vector<CString> ins, outs;
  std::set<unsigned> failIn, failOut;
  std::map<unsigned, int> inOpens, outOpens;
  std::map<unsigned, IMIDIInReceiver*> receivers;
  std::vector<std::pair<unsigned, Bytes>> sent;
};

struct InOwner : IMidiInputListener {
  using IMidiInputListener::IMidiInputListener;
  void OnMidiIn(const CMidiMessage& m) override {
    got.push_back(BytesOf(m));
    // Read during the delivery itself, since the mark is off again once the call returns.
    marked.push_back(CPresetState::IsHostValueInProgress());
  }
  void OnMidiInDevicesChanged() override { ++changes; }
  void MidiInLost(int index) override { lost.push_back(index); }
  std::vector<Bytes> got;
  std::vector<bool> marked;  // the outside-change mark during each delivery
  std::vector<int> lost;
  int changes = 0;
};

struct OutOwner : IMidiOutputListener {
  using IMidiOutputListener::IMidiOutputListener;
  void OnMidiOutDevicesChanged() override { ++changes; }
  void MidiOutLost(int index) override { lost.push_back(index); }
  std::vector<int> lost;
  int changes = 0;
};

class MidiTables : public ::testing::Test {
 protected:
  // The run mode belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override { SetRunMode(RUNMODE_VST3); }
  std::unique_ptr<CSynth> Engine(int mode) {
    // Must come before the engine is made, because the tables are filled according to the mode.
    SetRunMode(mode);
    return std::make_unique<CSynth>();
  }
};

TEST_F(MidiTables, EntriesFollowTheRunModeAndTheDeviceNames) {
  std::vector<CString> many;
  // With 150 names the table stops after 100 devices: the keyboard plus Port 0 to Port 99 makes
  // 101 entries, the last being Port 99.
  for (int i = 0; i < 150; ++i) many.push_back(FormatString("Port %d", i));
  struct Row {
    const char* name;
    int mode;
    std::vector<CString> devices;
    std::vector<CString> expected;  // empty: only the count is checked
    int count;
  } rows[] = {
      {"plug-in: devices from 0", RUNMODE_VST3, {"A", "B"}, {"A", "B"}, 2},
      {"authoring: keyboard first", RUNMODE_AUTHORING, {"A", "B"}, {"PC Keyboard", "A", "B"}, 3},
      {"program: keyboard first", RUNMODE_PROGRAM, {}, {"PC Keyboard"}, 1},
      {"unnamed device", RUNMODE_VST2, {"A", ""}, {"A", "<not available>"}, 2},
      {"more than 100 devices", RUNMODE_AUTHORING, many, {}, 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDevices devices(row.devices, row.devices);
    auto engine = Engine(row.mode);
    CMidiDeviceTables& t = engine->GetMidiDevices();
    // The old content must be gone afterwards, which shows that the list is replaced and not added
    // to.
    std::vector<CString> names{"stale"};
    t.GetMidiInNames(names);
    EXPECT_EQ(t.GetMidiInCount(), row.count);
    EXPECT_EQ((int)names.size(), row.count);
    if (!row.expected.empty()) {
      EXPECT_EQ(names, row.expected);
    }
    if (row.mode == RUNMODE_AUTHORING && row.count == 101) {
      EXPECT_EQ(names.back(), CString("Port 99"));
    }
    t.GetMidiOutNames(names);
    // Outputs have no keyboard entry, so the count equals the devices up to a limit of 101, which
    // the 150 devices reach.
    EXPECT_EQ(t.GetMidiOutCount(), std::min<int>((int)row.devices.size(), 101));
  }
}

// In this mode entry 0 is the keyboard, so entry 1 is device 0 (A), entry 2 is device 1 (B) and
// entry 3 is the unnamed one. Claims use entry numbers, while the fake counts by device number.
TEST_F(MidiTables, ClaimsAndReleases) {
  FakeDevices devices({"A", "B", ""}, {"X"});
  auto engine = Engine(RUNMODE_AUTHORING);
  CMidiDeviceTables& t = engine->GetMidiDevices();
  InOwner first(engine.get()), second(engine.get());
  first.RegisterMidiIn();
  first.RegisterMidiIn();  // once only

  EXPECT_TRUE(t.ClaimMidiIn(1, &first));
  // One notice although the listener registered twice; a second list entry would have made it 2.
  EXPECT_EQ(first.changes, 1);
  EXPECT_TRUE(t.ClaimMidiIn(1, &first));  // already the owner: no reopen
  EXPECT_EQ(devices.inOpens[0], 1);
  EXPECT_FALSE(t.ClaimMidiIn(1, &second));
  EXPECT_FALSE(t.IsMidiInFree(1));
  EXPECT_FALSE(t.ClaimMidiIn(3, &second));  // unnamed: not available
  // One past the last entry, and below it a negative index: both are refused instead of being
  // looked up.
  EXPECT_FALSE(t.ClaimMidiIn(4, &second));
  EXPECT_FALSE(t.ClaimMidiIn(-1, &second));
  // Device 1 is behind entry 2. After the failed open the entry must stay free, with no owner left
  // in it.
  devices.failIn.insert(1);
  EXPECT_FALSE(t.ClaimMidiIn(2, &second));  // the device does not open
  EXPECT_TRUE(t.IsMidiInFree(2));
  EXPECT_TRUE(t.ClaimMidiIn(0, &second));  // the keyboard opens no device
  EXPECT_TRUE(t.IsPcKeyboardMidiOn());
  EXPECT_EQ(devices.inOpens.count(1), 0u);

  // Only the owner may release an entry, so this changes nothing and sends no notice.
  EXPECT_FALSE(t.ReleaseMidiIn(1, &second));
  EXPECT_TRUE(t.ReleaseMidiIn(1, &first));
  // The notices are the first claim, the keyboard claim by the other owner and the release.
  // Refused claims and the repeated claim add none.
  EXPECT_EQ(first.changes, 3);  // claim by second, release
  EXPECT_TRUE(t.IsMidiInFree(1));
  EXPECT_TRUE(t.ReleaseAllMidiIn(&second));
  // The first call freed the keyboard entry, the only one this owner held, so nothing is left to
  // release.
  EXPECT_FALSE(t.ReleaseAllMidiIn(&second));
  first.UnregisterMidiIn();

  OutOwner out(engine.get());
  // Output entries are not shifted by a keyboard, so entry 0 is device X itself.
  EXPECT_TRUE(t.ClaimMidiOut(0, &out));
  EXPECT_FALSE(t.IsMidiOutFree(0));
  EXPECT_TRUE(t.SendMidiOut(0, CMidiMessage::FromShortMessage(0x90, 1, 2)));
  EXPECT_FALSE(t.SendMidiOut(1, CMidiMessage::FromShortMessage(0x90, 1, 2)));
  ASSERT_EQ(devices.sent.size(), 1u);
  EXPECT_EQ(devices.sent[0].second, (Bytes{0x90, 1, 2}));
  EXPECT_TRUE(t.ReleaseAllMidiOut(&out));
  EXPECT_TRUE(t.IsMidiOutFree(0));
}

TEST_F(MidiTables, DeviceInputReachesTheOwnerAndController120TurnsSoundOff) {
  FakeDevices devices({"A", "B"});
  auto engine = Engine(RUNMODE_AUTHORING);
  CMidiDeviceTables& t = engine->GetMidiDevices();
  InOwner owner(engine.get());
  ASSERT_TRUE(t.ClaimMidiIn(2, &owner));
  IMIDIInReceiver* receiver = devices.receivers[1];
  // The table is the receiver for its devices and passes each message on to the owner of the
  // entry.
  ASSERT_EQ(receiver, &t);
  receiver->ReceiveMidi(1, CMidiMessage::FromShortMessage(0x90, 60, 100));
  receiver->ReceiveMidi(0, CMidiMessage::FromShortMessage(0x90, 61, 100));  // entry 1 has no owner
  receiver->ReceiveMidi(2, CMidiMessage::FromShortMessage(0x90, 62, 100));  // beyond the table
  EXPECT_FALSE(engine->GetPlayState()->m_allSoundOffDone.load());
  // 0xB3 is a control change on the fourth channel, and controller 120 is All Sound Off. It acts
  // on a channel other than the first, and the owner still receives the message.
  receiver->ReceiveMidi(1, CMidiMessage::FromShortMessage(0xB3, 120, 0));
  EXPECT_TRUE(engine->GetPlayState()->m_allSoundOffDone.load());
  EXPECT_EQ(owner.got, (std::vector<Bytes>{{0x90, 60, 100}, {0xB3, 120, 0}}));
  EXPECT_EQ(owner.marked, (std::vector<bool>{true, true}));
  // The mark covers the delivery alone and must not stay on afterwards.
  EXPECT_FALSE(CPresetState::IsHostValueInProgress());
}

TEST_F(MidiTables, KeyboardNotesIgnoreRepeats) {
  FakeDevices devices({});
  auto engine = Engine(RUNMODE_AUTHORING);
  CMidiDeviceTables& t = engine->GetMidiDevices();
  InOwner owner(engine.get());
  EXPECT_FALSE(t.PcKeyboardToMidi('Z', true));  // entry 0 has no owner
  ASSERT_TRUE(t.ClaimMidiIn(0, &owner));
  EXPECT_TRUE(t.PcKeyboardToMidi('Z', true));
  EXPECT_FALSE(t.PcKeyboardToMidi('Z', true));
  EXPECT_FALSE(t.PcKeyboardToMidi('Z', true));
  EXPECT_TRUE(t.PcKeyboardToMidi('Z', false));
  EXPECT_FALSE(t.PcKeyboardToMidi('A', true));
  EXPECT_TRUE(t.PcKeyboardToMidi('I', true));
  EXPECT_EQ(owner.got, (std::vector<Bytes>{{0x90, 0x30, 0x7F}, {0x80, 0x30, 0x7F}, {0x90, 72, 0x7F}}));

  // A plug-in engine has no keyboard entry, so the same key is refused there.
  auto plugin = Engine(RUNMODE_VST3);
  EXPECT_FALSE(plugin->GetMidiDevices().IsPcKeyboardMidiOn());
  EXPECT_FALSE(plugin->GetMidiDevices().PcKeyboardToMidi('Z', true));
}

TEST_F(MidiTables, AFailedReopenReachesTheOwnersLostOperation) {
  FakeDevices devices({"A", "B"}, {"X", "Y"});
  auto engine = Engine(RUNMODE_AUTHORING);
  CMidiDeviceTables& t = engine->GetMidiDevices();
  InOwner in(engine.get()), keys(engine.get());
  OutOwner out(engine.get());
  ASSERT_TRUE(t.ClaimMidiIn(0, &keys));
  ASSERT_TRUE(t.ClaimMidiIn(1, &in));
  ASSERT_TRUE(t.ClaimMidiIn(2, &in));
  ASSERT_TRUE(t.ClaimMidiOut(1, &out));
  // Set after the claims, so those succeed and only the reopening fails. Device 1 is input entry 2
  // but output entry 1, which is why the lost indexes differ.
  devices.failIn.insert(1);
  devices.failOut.insert(1);
  t.ReopenMidiDevices();
  // This owner holds entries 1 and 2 and hears only of the one that failed; the keyboard owner
  // hears nothing, as no device stands behind its entry.
  EXPECT_EQ(in.lost, std::vector<int>{2});
  EXPECT_TRUE(keys.lost.empty());
  EXPECT_EQ(out.lost, std::vector<int>{1});
  EXPECT_EQ(devices.inOpens[0], 2);
  EXPECT_FALSE(t.IsMidiInFree(2));  // the entry keeps its owner
}

TEST_F(MidiTables, DeletingTheEngineDetachesItFromTheDevices) {
  FakeDevices devices({"A"});
  auto engine = Engine(RUNMODE_VST3);
  InOwner owner(engine.get());
  ASSERT_TRUE(engine->GetMidiDevices().ClaimMidiIn(0, &owner));
  ASSERT_NE(devices.receivers[0], nullptr);
  // Deleted by hand while the device layer still exists, so the cleared receiver can be checked.
  engine.reset();
  EXPECT_EQ(devices.receivers[0], nullptr);
}

// The plug-in MIDI input: records what the host hands it.
class CHostMidiProbe : public CInst, public IPluginMidiInput {
 public:
  using CInst::CInst;
  ~CHostMidiProbe() override {
    // Withdraws itself, so the engine is not left with a pointer to a destroyed component.
    if (m_engine) m_engine->GetMidiDevices().ClearMidiVstInput(this);
  }
  void OnHostMidi(const CMidiMessage& m) override { got.push_back(BytesOf(m)); }
  static CInst* Make(int id, CInstCustom* parent, const float* at) { return new CHostMidiProbe((uint16_t)id, parent, at); }
  std::vector<Bytes> got;
};

// The slot is the component type number and must match the type 6 defined in the test.
void HostMidiTable(ComponentFactory* table) { table[6] = &CHostMidiProbe::Make; }

TEST_F(MidiTables, HostMidiReachesThePluginInputAfterAllSoundOff) {
  // The builder is set first and the old table freed after it, so the next use builds the table
  // with the probe in it. The end of the test undoes both in the same order.
  SetComponentFactoryBuilder(&HostMidiTable);
  FreeComponentFactoryTable();
  DefineType(6, {}, {CT_MIDI});
  DefineType(kProbeId, {CT_MIDI}, {});
  {
    // The inner block destroys the engine before the factory is put back.
    auto engine = Engine(RUNMODE_VST3);
    CMidiDeviceTables& t = engine->GetMidiDevices();
    EXPECT_EQ(t.GetMidiInBusName(), CString("MidiIn"));
    EXPECT_EQ(t.GetMidiOutBusName(), CString("MidiOut"));
    // Without an input component the message is dropped and not kept for later: the probe's list
    // further down holds a single message.
    t.ReceiveHostMidi(CMidiMessage::FromShortMessage(0x90, 1, 1));  // no component yet
    const float at[2] = {0, 0};
    CInst* pin = new CInst((uint16_t)kProbeId, engine->GetRootModule(), at);
    engine->GetRootModule()->GetContents()->AddComponent(pin);
    // Creates the component, links it to the given input and names the bus, with the spaces around
    // the name removed.
    t.CreateMidiInPin(pin->GetInput(0), "  Keys ");
    // A second call keeps the existing component and its name, so the bus is still Keys and the
    // null input does no harm.
    t.CreateMidiInPin(nullptr, "Other");  // already there
    ASSERT_TRUE(t.HasMidiInput());
    auto* probe = dynamic_cast<CHostMidiProbe*>(t.GetMidiVstInput());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(t.GetMidiInBusName(), CString("Keys"));
    EXPECT_TRUE(pin->IsInputLinked(0));
    // 0x78 is 120, the same controller as from a device. Sound is turned off and the probe still
    // gets the message.
    t.ReceiveHostMidi(CMidiMessage::FromBytes(Bytes{0xB0, 0x78, 0x00}.data(), 3));
    EXPECT_TRUE(engine->GetPlayState()->m_allSoundOffDone.load());
    EXPECT_EQ(probe->got, (std::vector<Bytes>{{0xB0, 0x78, 0x00}}));
  }
  SetComponentFactoryBuilder(nullptr);
  FreeComponentFactoryTable();
}

}  // namespace
