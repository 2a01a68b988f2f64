// The Phidgets boards against a fake phidget21 loaded through the real path: how the
// address text opens a device, the attach and detach life cycle with the settings
// written again, the interface kits' inputs and sensors, the text LCD's layout and
// settings, the analog board, a missing library, and notifications arriving while a
// component is deleted. Also run under the thread and address sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/phidgets/PhidgetsBoards.h"
#include "components/devices/phidgets/PhidgetsIndicators.h"
#include "components/devices/phidgets/PhidgetsMotion.h"
#include "components/devices/phidgets/PhidgetsSensors.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/devices/tests/fixtures/FakePhidgets.h"
#include "platform/msgbox.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using Calls = std::vector<std::string>;

class FakePhidget21 : public qm::devtest::CFakeLibrary {
 public:
  // Each hook is looked up by its exported name, so a name here has to match the fake's export
  // exactly. The closing reset goes through the pointer fetched first and gives each test an empty
  // record, even if the library stayed loaded from the test before.
  FakePhidget21() : CFakeLibrary(QM_FAKE_PHIDGET21, "QM_PHIDGETS_LIBRARY") {
    reset = Get<FakePhidgetsResetFn>("QmFakePhidgetsReset");
    calls = Get<FakePhidgetsCallsFn>("QmFakePhidgetsCalls");
    attach = Get<FakePhidgetsAttachFn>("QmFakePhidgetsAttach");
    detach = Get<FakePhidgetsDetachFn>("QmFakePhidgetsDetach");
    sensor = Get<FakePhidgetsChangeFn>("QmFakePhidgetsSensor");
    input = Get<FakePhidgetsChangeFn>("QmFakePhidgetsInput");
    storm = Get<FakePhidgetsStormFn>("QmFakePhidgetsStorm");
    fireOnClose = Get<FakePhidgetsFireOnCloseFn>("QmFakePhidgetsFireOnClose");
    handles = Get<FakePhidgetsCountFn>("QmFakePhidgetsHandles");
    handlerCalls = Get<FakePhidgetsCountFn>("QmFakePhidgetsHandlerCalls");
    setValue = Get<FakePhidgetsSetValueFn>("QmFakePhidgetsSetValue");
    motion = Get<FakePhidgetsMotionFn>("QmFakePhidgetsMotion");
    encoder = Get<FakePhidgetsEncoderFn>("QmFakePhidgetsEncoder");
    tag = Get<FakePhidgetsTagFn>("QmFakePhidgetsTag");
    irCode = Get<FakePhidgetsIRCodeFn>("QmFakePhidgetsIRCode");
    data = Get<FakePhidgetsDataFn>("QmFakePhidgetsData");
    spatial = Get<FakePhidgetsSpatialFn>("QmFakePhidgetsSpatial");
    counter = Get<FakePhidgetsCounterFn>("QmFakePhidgetsCount");
    gpsPosition = Get<FakePhidgetsGPSPositionFn>("QmFakePhidgetsGPSPosition");
    gpsFix = Get<FakePhidgetsGPSFixFn>("QmFakePhidgetsGPSFix");
    reset();
  }
  // Returns the calls since the last reset, oldest first, one string per call. The first query
  // passes no buffer and yields the length; the second fills a buffer one character longer, and
  // pop_back drops the terminator that extra place was for.
  Calls Record() const {
    std::string text((size_t)calls(nullptr, 0) + 1, '\0');
    calls(text.data(), (int)text.size());
    text.pop_back();
    Calls lines;
    size_t start = 0;
    // Splits at line breaks. "a\nb" gives "a" with start moving to 2, then "b" with start moving
    // to 4, past the size of 3, which ends the loop. The test for an empty text matters: without
    // it an empty record would come back as one empty call instead of none.
    while (!text.empty() && start <= text.size()) {
      // The last call has no break after it, so find returns npos; min turns that into the text's
      // end and keeps start from wrapping round.
      const size_t end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  FakePhidgetsResetFn reset;
  FakePhidgetsCallsFn calls;
  FakePhidgetsAttachFn attach;
  FakePhidgetsDetachFn detach;
  FakePhidgetsChangeFn sensor, input;
  FakePhidgetsStormFn storm;
  FakePhidgetsFireOnCloseFn fireOnClose;
  FakePhidgetsCountFn handles, handlerCalls;
  FakePhidgetsSetValueFn setValue;
  FakePhidgetsMotionFn motion;
  FakePhidgetsEncoderFn encoder;
  FakePhidgetsTagFn tag;
  FakePhidgetsIRCodeFn irCode;
  FakePhidgetsDataFn data;
  FakePhidgetsSpatialFn spatial;
  FakePhidgetsCounterFn counter;
  FakePhidgetsGPSPositionFn gpsPosition;
  FakePhidgetsGPSFixFn gpsFix;
};

// The calls of a record that name the function.
Calls Only(const Calls& calls, const std::string& function) {
  Calls picked;
  // The opening parenthesis is part of the match, so asking for CPhidgetTextLCD_setScreen does not
  // also pick up CPhidgetTextLCD_setScreenSize. The calls keep their order.
  for (const std::string& call : calls)
    if (call.rfind(function + "(", 0) == 0) picked.push_back(call);
  return picked;
}

// A call that is not in the record gives calls.size(), not an error. When two positions are
// compared, the later one must therefore first be shown to be below the size, or a missing call
// would pass as a very late one.
size_t IndexOf(const Calls& calls, const std::string& call) {
  return (size_t)(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// A component with one trigger output and no inputs. Linked to a board's open input, it makes that
// input a linked one, which shows whether the pass that writes linked settings again leaves
// triggers alone.
class CTriggerSource : public CInst {
 public:
  using CInst::CInst;
};
// Type id under which the bench's constructor registers the trigger source; the type must be
// defined before a component with this id is added.
constexpr int kTriggerSourceId = 945;

// Base of all the fixtures here: redirects the library check to the fake, creates boards inside
// the root container and wraps the open, attach and pump sequence.
class PhidgetsBench : public qm::devtest::DeviceBench {
 protected:
  using CreateFn = CInst* (*)(int, CInstCustom*, const float*);

  // The check is pointed at the fake before any board exists, so that the first open finds it.
  // Resetting the warnings makes the once-only message of a missing library due again, whatever
  // earlier tests did.
  PhidgetsBench() {
    qm::ResetLibraryCheckWarnings();
    qm::OverrideLibraryCheck(LibraryCheck::Phidgets, QM_FAKE_PHIDGET21);
    qm::test::DefineType(kTriggerSourceId, {}, {CT_TRIGGER});
  }
  // Runs what is still queued while the fake is loaded, since members are destroyed only after
  // this body. Then the override and the warning state are put back, because both outlive the
  // test.
  ~PhidgetsBench() override {
    Pump();
    qm::OverrideLibraryCheck(LibraryCheck::Phidgets, nullptr);
    qm::ResetLibraryCheckWarnings();
  }

  // Runs the queued notifications on the test's own thread, which plays the user-interface thread.
  // Until it is called, a notification has changed nothing a board shows.
  static void Pump() { CSyncEventQueue::Instance().Pump(); }

  // The cast is unchecked, so create must make a class derived from CInstPhidgets. The board is
  // placed in the root's contents, and tests that need it gone earlier take it out with Delete.
  CInstPhidgets* MakeBoard(CreateFn create, int typeId) {
    const float at[2] = {0, 0};
    auto* inst = static_cast<CInstPhidgets*>(create(typeId, Root(), at));
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
  // Opens with the address, then attaches a device of that id; the record starts empty.
  void OpenAndAttach(CInstPhidgets* board, int deviceId, const char* address = "") {
    // A board whose inputs were all fed already keeps its own address source, and the address
    // argument is then ignored. An unlinked input gets a new source with the text.
    if (!board->GetInput(1)->GetLinkCount()) Feed(board, 1)->text = address;
    Trigger(board, 0);
    // The attach merely posts an event; the pump after it makes the board check the device id and
    // send its settings. The reset comes last so that none of this is left in the record. It also
    // clears canned values: those set before this call serve the attach but are gone afterwards.
    m_fake.attach(deviceId);
    Pump();
    m_fake.reset();
  }
  // Records output 0's state at every announcement.
  std::vector<bool>* WatchAttached(CInstPhidgets* board) {
    // The deque matters: adding at its end leaves earlier elements where they are, so the pointers
    // held by the watches and the tests stay valid when a second board is watched. A vector could
    // move them.
    auto* states = &m_states.emplace_back();
    CWatch* watch = Watch(board, 0);
    // Reads the state inside the announcement itself, so the list shows what a linked component
    // would see at that moment and not what the board settles on later.
    watch->onTrigger = [board, states] { states->push_back(board->R2L_GetBoolean(0, 0)); };
    return states;
  }

  FakePhidget21 m_fake;
  std::deque<std::vector<bool>> m_states;
};

// Addresses.

TEST_F(PhidgetsBench, AddressTextChoosesHowTheDeviceOpens) {
  // A blank text opens any device, and a text that is no number becomes serial 0. A second part
  // makes the open remote. With three parts the server's dots decide between an IP address with
  // port and a server id with password. With four parts it is the IP form even without dots, and a
  // port that is no number becomes 0, as in "1,myserver,port,pw".
  struct Case {
    const char* address;
    const char* call;
  } cases[] = {
      {"", "CPhidget_open(-1)"},
      {"   ", "CPhidget_open(-1)"},
      {"12345", "CPhidget_open(12345)"},
      {"serial", "CPhidget_open(0)"},
      {"12345,myserver", R"(CPhidget_openRemote(12345,"myserver",""))"},
      {"12345,192.168.0.5,5001", R"(CPhidget_openRemoteIP(12345,"192.168.0.5",5001,""))"},
      {"7, a.b.c.d ,80", R"(CPhidget_openRemoteIP(7,"a.b.c.d",80,""))"},
      // Dots missing or too early: a server id, and the third part is the password.
      {"12345,my.server,pw", R"(CPhidget_openRemote(12345,"my.server","pw"))"},
      {"5,1..2.3,80", R"(CPhidget_openRemote(5,"1..2.3","80"))"},
      {"5,.1.2.3,80", R"(CPhidget_openRemote(5,".1.2.3","80"))"},
      {"1,10.0.0.1,5001,pw,extra", R"(CPhidget_openRemoteIP(1,"10.0.0.1",5001,"pw"))"},
      {"1,myserver,port,pw", R"(CPhidget_openRemoteIP(1,"myserver",0,"pw"))"},
      {"12345,\r\nmyserver", R"(CPhidget_openRemote(12345,"myserver",""))"},
      {"12345\r\nmyserver", R"(CPhidget_openRemote(12345,"myserver",""))"},
  };
  auto* kit = MakeBoard(CInstPhidgets0_16_16::Create, 564);
  CValue* address = Feed(kit, 1);
  for (const Case& c : cases) {
    // One board is reused for the whole table, so from the second row on each open goes through
    // the reopening path with a handle that already exists.
    address->text = c.address;
    m_fake.reset();
    Trigger(kit, 0);
    const Calls calls = m_fake.Record();
    ASSERT_FALSE(calls.empty()) << c.address;
    // Only the last call counts: the first open also records the creation of the handle and its
    // handlers, and an open is preceded by a close.
    EXPECT_EQ(calls.back(), c.call) << "address \"" << c.address << "\"";
  }
}

// Life cycle.

TEST_F(PhidgetsBench, AttachAnnouncesAndWritesTheLinkedOutputsAgain) {
  auto* kit = MakeBoard(CInstPhidgets0_16_16::Create, 564);
  std::vector<CValue*> values = FeedAll(kit);
  values[1]->text = "12345";
  // Output k is driven by input k + 2, so these two flags switch on outputs 0 and 2, the pair
  // expected as "1" further down.
  values[2]->flag = true;
  values[4]->flag = true;
  // Makes the open input linked. If the attach sent triggers again like other linked inputs, the
  // board would close and reopen itself, and a close and an open would turn up in the expected
  // record.
  Link(m_bench->Add<CTriggerSource>(kTriggerSourceId), 0, kit, 0);
  std::vector<std::string> lastCallAtAnnounce;
  CWatch* watch = Watch(kit, 0);
  std::vector<bool> states;
  // Notes the state together with the library call made just before it. That pins the order of
  // announcements and calls, which the two lists checked separately could not show.
  watch->onTrigger = [&] {
    states.push_back(kit->R2L_GetBoolean(0, 0));
    const Calls calls = m_fake.Record();
    lastCallAtAnnounce.push_back(calls.empty() ? "" : calls.back());
  };

  Trigger(kit, 0);
  // The handlers are registered before the open, so an attach that follows at once cannot be
  // missed. The close before the first open is harmless to the sequence and is the same step a
  // reopen needs.
  EXPECT_EQ(m_fake.Record(),
            (Calls{"CPhidgetInterfaceKit_create()", "CPhidgetInterfaceKit_set_OnSensorChange_Handler()",
                   "CPhidgetInterfaceKit_set_OnInputChange_Handler()", "CPhidget_set_OnDetach_Handler()",
                   "CPhidget_set_OnAttach_Handler()", "CPhidget_close()", "CPhidget_open(12345)"}));
  m_fake.attach(68);
  EXPECT_FALSE(kit->IsAttached()) << "the component changes only on the user-interface thread";
  // Cleared between the attach and the pump, so the record below holds just what the board does on
  // the user-interface thread: the check of the device id and then the settings.
  m_fake.reset();
  Pump();
  // The false comes from opening, the true from the attach. An open announces false even though
  // the board was not attached before.
  EXPECT_EQ(states, (std::vector<bool>{false, true}));
  Calls expected{"CPhidget_getDeviceID()"};
  for (int k = 0; k < 16; ++k)
    expected.push_back("CPhidgetInterfaceKit_setOutputState(" + std::to_string(k) + "," + (k == 0 || k == 2 ? "1" : "0") + ")");
  EXPECT_EQ(m_fake.Record(), expected) << "every linked output in index order, the open trigger not fired";

  // A second open closes the connection and announces false before opening again.
  m_fake.reset();
  states.clear();
  lastCallAtAnnounce.clear();
  Trigger(kit, 0);
  // No create and no handler registration this time: the handle and its handlers are kept, and
  // only the connection is renewed.
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidget_close()", "CPhidget_open(12345)"}));
  EXPECT_EQ(states, (std::vector<bool>{false}));
  // When false was announced, the close had been made and the open had not. A component that
  // reacts to the announcement thus finds the old connection already gone.
  EXPECT_EQ(lastCallAtAnnounce, (std::vector<std::string>{"CPhidget_close()"}));

  // Detach, then the device comes back.
  m_fake.attach(68);
  Pump();
  states.clear();
  m_fake.detach();
  Pump();
  // The reset follows the detach, so the record compared below belongs to the return of the device
  // alone. It equals the first attach, which shows that the settings are sent each time and not
  // just once.
  m_fake.reset();
  m_fake.attach(68);
  Pump();
  EXPECT_EQ(states, (std::vector<bool>{false, true}));
  EXPECT_EQ(m_fake.Record(), expected);
  EXPECT_EQ(m_fake.handles(), 1) << "one handle, kept across opens";
}

TEST_F(PhidgetsBench, DeviceOfAnotherKindIsClosed) {
  // This kit accepts device 68, and 69 belongs to the eight-port kit. The id is checked when the
  // attach event is handled, so the refusal shows after the pump.
  auto* kit = MakeBoard(CInstPhidgets0_16_16::Create, 564);
  FeedAll(kit);
  std::vector<bool>* states = WatchAttached(kit);
  Trigger(kit, 0);
  m_fake.reset();
  m_fake.attach(69);
  Pump();
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidget_getDeviceID()", "CPhidget_close()"}));
  // The first false is the open, the second the refusal. True is never announced in between, so
  // linked components do not see the wrong device as attached.
  EXPECT_EQ(*states, (std::vector<bool>{false, false}));
  EXPECT_FALSE(kit->R2L_GetBoolean(0, 0));
  // The closed handle hears nothing more.
  m_fake.attach(68);
  Pump();
  EXPECT_FALSE(kit->IsAttached());
}

TEST_F(PhidgetsBench, DestructionStopsNotificationsBeforeTheComponentGoes) {
  // Opened, no device yet: removing the component leaves the handle open, and the
  // handlers that the library runs while the destructor closes it find the slot empty.
  auto* kit = MakeBoard(CInstPhidgets8_8_8::Create, 645);
  Feed(kit, 1);
  Trigger(kit, 0);
  Pump();
  m_fake.reset();
  // Makes the fake run the registered handlers from inside the close, the moment at which the
  // component is half destroyed.
  m_fake.fireOnClose(1);
  const int before = m_fake.handlerCalls();
  const size_t queued = CSyncEventQueue::Instance().GetCount();
  Delete(kit);
  // The count proves that the handlers really ran during the deletion. Without it the unchanged
  // queue length on the next check could simply mean that nothing had been fired.
  EXPECT_EQ(m_fake.handlerCalls(), before + 3);
  EXPECT_EQ(CSyncEventQueue::Instance().GetCount(), queued) << "nothing posted through a going component";
  // One delete and no handle left: the destructor gives the handle back exactly once, even though
  // no device was ever attached.
  EXPECT_EQ(Only(m_fake.Record(), "CPhidget_delete").size(), 1u);
  EXPECT_EQ(m_fake.handles(), 0);

  // Notifications from the library's thread all the while a component is deleted.
  m_fake.fireOnClose(0);
  // Alternates two boards of different classes, each deleted while the storm is still running. A
  // wrong order of teardown shows here as a crash or as a report of the thread or address
  // sanitizer, not as a failed comparison.
  for (int round = 0; round < 6; ++round) {
    auto* other = MakeBoard(round % 2 ? CInstPhidgets8_8_8::Create : CInstPhidgets0_16_16::Create, round % 2 ? 645 : 564);
    OpenAndAttach(other, round % 2 ? 69 : 68);
    m_fake.storm(1);
    for (int pass = 0; pass < 5; ++pass) Pump();
    Delete(other);
    m_fake.storm(0);
    // Events posted before the deletion may still be queued for a component that no longer exists;
    // handling them must not touch it.
    Pump();
  }
  EXPECT_EQ(m_fake.handles(), 0);
}

// Interface kits.

TEST_F(PhidgetsBench, InputsAndSensorsReachTheirOutputs) {
  // The rows fix each board's output order. On the 8/8/8 kit sensors come first: sensor 3 is
  // output 4, and input 2 is output 9 + 2 = 11. The touch board has its two inputs first and its
  // sensor on output 3. The 0/16/16 kit has no sensors, so even sensor 0 is one to ignore.
  struct Case {
    CreateFn create;
    int typeId, deviceId;
    int sensors;            // sensors whose change trigger attach sets
    int sensor, sensorOut;  // -1: the board has no sensor
    int input, inputOut;
    int ignoredSensor, ignoredInput;
  } cases[] = {
      {CInstPhidgets0_16_16::Create, 564, 68, 0, -1, -1, 5, 6, 0, 16},
      {CInstPhidgets8_8_8::Create, 645, 69, 8, 3, 4, 2, 11, 8, 8},
      {CInstPhidgets8_8_8::Create, 645, 125, 8, 7, 8, 7, 16, -1, 8},
      {CInstPhidgets2_2_2::Create, 1026, 54, 2, 1, 2, 1, 4, 2, 2},
      {CInstPhidgets2_2_2::Create, 1026, 54, 2, 0, 1, 0, 3, 2, 2},
      {CInstPhidgetsTouch::Create, 568, 118, 1, 0, 3, 1, 2, 1, 2},
      {CInstPhidgetsTouch::Create, 568, 119, 1, 0, 3, 0, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeId) + ", device " + std::to_string(c.deviceId));
    auto* kit = static_cast<CInstPhidgetsIfKit*>(MakeBoard(c.create, c.typeId));
    Feed(kit, 1);
    std::vector<bool>* states = WatchAttached(kit);
    Trigger(kit, 0);
    // The record is read before the pump here, unlike in the tests above, because setting the
    // sensor triggers is the part of the attach that does not wait for the user-interface thread.
    m_fake.reset();
    m_fake.attach(c.deviceId);
    // The triggers are set on the library's thread, before the attach is announced.
    Calls triggers;
    for (int k = 0; k < c.sensors; ++k)
      triggers.push_back("CPhidgetInterfaceKit_setSensorChangeTrigger(" + std::to_string(k) + ",1)");
    EXPECT_EQ(Only(m_fake.Record(), "CPhidgetInterfaceKit_setSensorChangeTrigger"), triggers);
    // The open has already announced false, so the list is not empty; the attach must not have
    // added its true yet.
    EXPECT_EQ(states->back(), false);
    Pump();
    EXPECT_EQ(states->back(), true);

    if (c.sensor >= 0) {
      CWatch* watch = Watch(kit, c.sensorOut);
      m_fake.sensor(c.sensor, 500);
      EXPECT_EQ(kit->R2L_GetInt(0, c.sensorOut), 0) << "not before the pump";
      Pump();
      EXPECT_EQ(kit->R2L_GetInt(0, c.sensorOut), 500);
      EXPECT_EQ(watch->count, 1);
    }
    CWatch* watch = Watch(kit, c.inputOut);
    m_fake.input(c.input, 1);
    Pump();
    EXPECT_TRUE(kit->R2L_GetBoolean(0, c.inputOut));
    EXPECT_EQ(watch->count, 1);

    // Indices outside the board's range post nothing.
    const size_t queued = CSyncEventQueue::Instance().GetCount();
    // The queue length is compared without pumping, so a bad index has to be dropped in the
    // notification itself. Dropping it later, when the event is handled, would fail this check.
    if (c.ignoredSensor >= 0) m_fake.sensor(c.ignoredSensor, 9);
    m_fake.sensor(-1, 9);
    m_fake.input(c.ignoredInput, 1);
    m_fake.input(-1, 1);
    EXPECT_EQ(CSyncEventQueue::Instance().GetCount(), queued);

    // Stored values survive a detach.
    m_fake.detach();
    Pump();
    EXPECT_FALSE(kit->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(kit->R2L_GetBoolean(0, c.inputOut));
    // A detach changes output 0 alone; the last readings stay visible until a new one arrives.
    if (c.sensor >= 0) {
      EXPECT_EQ(kit->R2L_GetInt(0, c.sensorOut), 500);
    }
    Delete(kit);
  }
}

TEST_F(PhidgetsBench, OutputWritesWaitForTheAttach) {
  struct Case {
    CreateFn create;
    int typeId, deviceId, outputs;
  } cases[] = {
      {CInstPhidgets0_0_8::Create, 565, 129, 8},
      {CInstPhidgets0_0_4::Create, 566, 64, 4},
      {CInstPhidgets2_2_2::Create, 1026, 54, 2},
      {CInstPhidgets8_8_8::Create, 645, 69, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeId));
    auto* kit = MakeBoard(c.create, c.typeId);
    Feed(kit, 1);
    Trigger(kit, 0);
    // The last output linked, the first not.
    CValue* last = Feed(kit, 2 + c.outputs - 1);
    last->flag = true;
    m_fake.reset();
    // Both writes come before the attach and are dropped, not kept for later. What the attach
    // sends is read afresh from the inputs that are linked.
    Trigger(kit, 2 + c.outputs - 1);
    Trigger(kit, 2);
    EXPECT_TRUE(Only(m_fake.Record(), "CPhidgetInterfaceKit_setOutputState").empty()) << "dropped while detached";
    m_fake.attach(c.deviceId);
    Pump();
    const std::string lastCall = "CPhidgetInterfaceKit_setOutputState(" + std::to_string(c.outputs - 1) + ",1)";
    // Input 2 was triggered as well, but it has no link, so the attach leaves output 0 as the
    // device has it. With eight outputs the one call is for output 7.
    EXPECT_EQ(Only(m_fake.Record(), "CPhidgetInterfaceKit_setOutputState"), Calls{lastCall});
    // Attached: every write goes out; an index past the board's outputs does nothing.
    m_fake.reset();
    // Once attached, a triggered input is written even without a link, with its default of off.
    // The second trigger is one input past the last output, input 10 for an eight-output kit, and
    // must add no call.
    Trigger(kit, 2);
    Trigger(kit, 2 + c.outputs);
    EXPECT_EQ(Only(m_fake.Record(), "CPhidgetInterfaceKit_setOutputState"),
              Calls{"CPhidgetInterfaceKit_setOutputState(0,0)"});
    Delete(kit);
  }
  // The touch board has no outputs: its inputs beyond the address do nothing.
  auto* touch = MakeBoard(CInstPhidgetsTouch::Create, 568);
  // The board is attached, so the empty record means that the input itself does nothing and not
  // that a write was dropped for want of a device.
  OpenAndAttach(touch, 118);
  Trigger(touch, 2);
  EXPECT_TRUE(m_fake.Record().empty());
}

// Text LCD.

class LcdBench : public PhidgetsBench {
 protected:
  // Feeds every value input except the position, because a linked position switches the text input
  // from laying out rows to writing one character. The device id is an arbitrary one: this board
  // takes whatever attaches.
  LcdBench() {
    lcd = static_cast<CInstPhidgets8_8_8LCD*>(MakeBoard(CInstPhidgets8_8_8LCD::Create, 567));
    for (int in = 1; in <= 9; ++in)
      if (in != CInstPhidgets8_8_8LCD::IN_POSITION) values[in] = Feed(lcd, in);
    OpenAndAttach(lcd, 1234);
  }
  // Sets the source, clears the record and triggers, so the result is what this single input
  // caused.
  Calls Send(int in, const char* text) {
    values[in]->text = text;
    m_fake.reset();
    Trigger(lcd, in);
    return m_fake.Record();
  }
  // A literal 0 picks this overload, since it is an int exactly, whereas the text overload would
  // need a conversion to a null pointer.
  Calls Send(int in, int number) {
    values[in]->number = number;
    m_fake.reset();
    Trigger(lcd, in);
    return m_fake.Record();
  }
  // The fake records a line break in a text as "\n".
  static std::string Row(int row, std::string text) {
    // Replaces each break by a backslash and an n, then searches on two characters later, past
    // what was inserted. Real breaks would also split one call into two when the record is read.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
    return "CPhidgetTextLCD_setDisplayString(" + std::to_string(row) + ",\"" + text + "\")";
  }

  CInstPhidgets8_8_8LCD* lcd;
  CValue* values[10] = {};
};

TEST_F(LcdBench, TextIsLaidOutOnTheScreen) {
  using L = CInstPhidgets8_8_8LCD;
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string fifty = thirty + "ABCDEFGHIJKLMNOPQRST";
  // A break starts a new row, whether it is written as one character or as two. The last row takes
  // all that is left, further breaks included.
  EXPECT_EQ(Send(L::IN_TEXT, "ab\ncd"), (Calls{Row(0, "ab"), Row(1, "cd")}));
  EXPECT_EQ(Send(L::IN_TEXT, "ab\r\ncd\nef"), (Calls{Row(0, "ab"), Row(1, "cd\nef")}));
  // Text without a break is cut at the width of 20 for each row but the last: thirty characters
  // give 20 and 10, fifty give 20 and 30.
  EXPECT_EQ(Send(L::IN_TEXT, thirty.c_str()), (Calls{Row(0, thirty.substr(0, 20)), Row(1, thirty.substr(20))}));
  EXPECT_EQ(Send(L::IN_TEXT, fifty.c_str()), (Calls{Row(0, fifty.substr(0, 20)), Row(1, fifty.substr(20))}))
      << "rows are not cut";
  EXPECT_EQ(Send(L::IN_TEXT, ""), (Calls{Row(0, ""), Row(1, "")}));

  EXPECT_EQ(Send(L::IN_SCREEN_SIZE, "4x20"), Calls{"CPhidgetTextLCD_setScreenSize(8)"});
  // A leading break leaves the first row empty. Rows the text does not reach are sent as empty,
  // which wipes what an earlier text had put there.
  EXPECT_EQ(Send(L::IN_TEXT, "\nxyz"), (Calls{Row(0, ""), Row(1, "xyz"), Row(2, ""), Row(3, "")}));
  EXPECT_EQ(Send(L::IN_TEXT, "\r\nxyz"), (Calls{Row(0, ""), Row(1, "xyz"), Row(2, ""), Row(3, "")}));
  EXPECT_EQ(Send(L::IN_TEXT, "a\n\nb\nc\nd"), (Calls{Row(0, "a"), Row(1, ""), Row(2, "b"), Row(3, "c\nd")}));
  // With four rows the same fifty characters now fall into 20, 20 and 10 with an empty fourth row,
  // so the layout follows the size sent last.
  EXPECT_EQ(Send(L::IN_TEXT, fifty.c_str()),
            (Calls{Row(0, fifty.substr(0, 20)), Row(1, fifty.substr(20, 20)), Row(2, fifty.substr(40)), Row(3, "")}));
  // An empty text writes rows 0 and 1, on this four-row screen too.
  EXPECT_EQ(Send(L::IN_TEXT, ""), (Calls{Row(0, ""), Row(1, "")}));

  EXPECT_EQ(Send(L::IN_SCREEN_SIZE, "1x16"), Calls{"CPhidgetTextLCD_setScreenSize(4)"});
  EXPECT_EQ(Send(L::IN_TEXT, "ab\ncd"), Calls{Row(0, "ab\ncd")});
  // An invalid size changes nothing.
  EXPECT_TRUE(Send(L::IN_SCREEN_SIZE, "10x2").empty());
  // The refused text must leave the stored code in place as well as send nothing, because later
  // layouts are computed from that code.
  EXPECT_EQ(lcd->GetSizeCode(), 4);
}

TEST_F(LcdBench, LinkedPositionWritesOneCharacter) {
  using L = CInstPhidgets8_8_8LCD;
  CValue* position = Feed(lcd, L::IN_POSITION);
  // The position counts characters row by row: 25 on a screen 20 wide is row 25 / 20 = 1, column
  // 25 % 20 = 5. Position 39 is the last cell of two rows and 40 is off the screen. The value -1
  // means no position and lays the text out as if the input were unlinked, while other negatives
  // send nothing.
  struct Case {
    int position;
    Calls calls;
  } cases[] = {
      {0, {"CPhidgetTextLCD_setDisplayCharacter(0,0,'a')"}},
      {25, {"CPhidgetTextLCD_setDisplayCharacter(1,5,'a')"}},
      {39, {"CPhidgetTextLCD_setDisplayCharacter(1,19,'a')"}},
      {40, {}},
      {-5, {}},
      {-1, {Row(0, "abc"), Row(1, "")}},
  };
  for (const Case& c : cases) {
    position->number = c.position;
    EXPECT_EQ(Send(L::IN_TEXT, "abc"), c.calls) << "position " << c.position;
  }
}

TEST_F(LcdBench, SettingsAreSentInTheDevicesRanges) {
  using L = CInstPhidgets8_8_8LCD;
  // The contrast is turned round: the device gets 255 minus the input, with the input held within
  // 0 to 255. So 0 becomes 255, and 300 counts as 255 and becomes 0.
  EXPECT_EQ(Send(L::IN_CONTRAST, 0), Calls{"CPhidgetTextLCD_setContrast(255)"});
  EXPECT_EQ(Send(L::IN_CONTRAST, 300), Calls{"CPhidgetTextLCD_setContrast(0)"});
  EXPECT_EQ(Send(L::IN_CONTRAST, -5), Calls{"CPhidgetTextLCD_setContrast(255)"});
  // The smallest int, written as a difference because its literal would not fit an int.
  // Subtracting it from 255 would overflow, so the value has to be limited before it is turned
  // round.
  EXPECT_EQ(Send(L::IN_CONTRAST, -2147483647 - 1), Calls{"CPhidgetTextLCD_setContrast(255)"});
  EXPECT_EQ(Send(L::IN_BRIGHTNESS, -5), Calls{"CPhidgetTextLCD_setBrightness(0)"});
  EXPECT_EQ(Send(L::IN_BRIGHTNESS, 300), Calls{"CPhidgetTextLCD_setBrightness(255)"});
  // One number controls two settings: 0 is no cursor, 1 a steady one, 2 a blinking one. Both calls
  // are made each time, so going back from 2 to 1 also stops the blinking.
  EXPECT_EQ(Send(L::IN_CURSOR, 0), (Calls{"CPhidgetTextLCD_setCursorOn(0)", "CPhidgetTextLCD_setCursorBlink(0)"}));
  EXPECT_EQ(Send(L::IN_CURSOR, 1), (Calls{"CPhidgetTextLCD_setCursorOn(1)", "CPhidgetTextLCD_setCursorBlink(0)"}));
  EXPECT_EQ(Send(L::IN_CURSOR, 2), (Calls{"CPhidgetTextLCD_setCursorOn(1)", "CPhidgetTextLCD_setCursorBlink(1)"}));
  EXPECT_EQ(Send(L::IN_SCREEN, 1), Calls{"CPhidgetTextLCD_setScreen(1)"});
  // The backlight input reads the flag of its source; the 0 passed to Send sets the unused number
  // and has no bearing on the result.
  values[L::IN_BACKLIGHT]->flag = true;
  EXPECT_EQ(Send(L::IN_BACKLIGHT, 0), Calls{"CPhidgetTextLCD_setBacklight(1)"});
}

TEST_F(LcdBench, ScreenSizeTexts) {
  // Spaces around the text and a capital X are accepted. A well-formed size that is not in the
  // list, such as 1x20 or 4x8, gives -1 just like a malformed one, so the caller has a single
  // value to test.
  struct Case {
    const char* text;
    int code;
  } cases[] = {{" 2X40 ", 11}, {"2x40", 11}, {"1x8", 2}, {"1x16", 4}, {"1x40", 10}, {"2x8", 3},
               {"2x16", 5},    {"2x20", 7},  {"2x24", 9}, {"4x16", 6}, {"4x20", 8},  {"4x40", 12},
               {"10x2", -1},   {"1x20", -1}, {"4x8", -1}, {"3x20", -1}, {"x20", -1}, {"2x", -1},
               {"", -1},       {"2*20", -1}};
  for (const Case& c : cases) EXPECT_EQ(CInstPhidgets8_8_8LCD::ParseScreenSize(c.text), c.code) << c.text;
}

TEST_F(LcdBench, AttachSetsScreenAndSizeBeforeTheText) {
  using L = CInstPhidgets8_8_8LCD;
  values[L::IN_TEXT]->text = "hi";
  values[L::IN_SCREEN]->number = 1;
  values[L::IN_SCREEN_SIZE]->text = "2x16";
  // The fixture has already attached a device, so it must go first; the new values are then sent
  // by the second attach and not by triggers.
  m_fake.detach();
  Pump();
  m_fake.attach(77);
  Pump();
  EXPECT_TRUE(lcd->IsAttached()) << "any device kind";
  const Calls calls = m_fake.Record();
  const size_t text = IndexOf(calls, Row(0, "hi"));
  // Shows that the text was written at all. The comparisons below then imply that the other two
  // calls exist, since a missing call would sit at the record's end.
  ASSERT_LT(text, calls.size());
  EXPECT_LT(IndexOf(calls, "CPhidgetTextLCD_setScreen(1)"), text);
  EXPECT_LT(IndexOf(calls, "CPhidgetTextLCD_setScreenSize(5)"), text);
  // The screen is selected before its size is set, and both come before the text, which is laid
  // out for the size known at that moment.
  EXPECT_LT(IndexOf(calls, "CPhidgetTextLCD_setScreen(1)"), IndexOf(calls, "CPhidgetTextLCD_setScreenSize(5)"));
  EXPECT_EQ(Only(calls, "CPhidgetTextLCD_setScreenSize").size(), 2u) << "and once more in the general pass";
}

TEST_F(LcdBench, NothingIsWrittenWhileDetached) {
  m_fake.detach();
  Pump();
  // The position has no source in this fixture and is skipped. "2x20" is a valid size, so the size
  // input stays silent because of the missing device and not because its text was refused.
  for (int in = 2; in <= 9; ++in)
    if (values[in]) {
      EXPECT_TRUE(Send(in, "2x20").empty()) << "input " << in;
    }
}

// Analog output.

TEST_F(PhidgetsBench, AnalogChannelsAreEnabledAndSetWithinTenVolts) {
  auto* analog = MakeBoard(CInstPhidgetsAnalog::Create, 1029);
  std::vector<CValue*> values = FeedAll(analog);
  Trigger(analog, 0);
  // Each channel has two inputs, enabled at 2 + 2c and voltage at 3 + 2c, so inputs 4 and 5 belong
  // to channel 1.
  values[4]->flag = true;
  values[5]->real = 12.5f;
  m_fake.reset();
  Trigger(analog, 4);
  Trigger(analog, 5);
  EXPECT_TRUE(m_fake.Record().empty()) << "nothing while detached";

  m_fake.attach(54);
  Pump();
  EXPECT_FALSE(analog->IsAttached()) << "device 55 only";
  // The refused device led to a close, and a closed handle hears no further attach; the board has
  // to be opened again before the right device can be seen.
  Trigger(analog, 0);
  m_fake.reset();
  m_fake.attach(55);
  Pump();
  // Channel by channel, enabled before voltage. The 12.5 volts asked for while detached arrive now
  // as 10.000, which shows that the limit also applies to the settings sent at attach.
  EXPECT_EQ(m_fake.Record(),
            (Calls{"CPhidget_getDeviceID()", "CPhidgetAnalog_setEnabled(0,0)", "CPhidgetAnalog_setVoltage(0,0.000)",
                   "CPhidgetAnalog_setEnabled(1,1)", "CPhidgetAnalog_setVoltage(1,10.000)",
                   "CPhidgetAnalog_setEnabled(2,0)", "CPhidgetAnalog_setVoltage(2,0.000)",
                   "CPhidgetAnalog_setEnabled(3,0)", "CPhidgetAnalog_setVoltage(3,0.000)"}));
  struct Case {
    int in;
    float volts;
    const char* call;
  } cases[] = {{5, -11.0f, "CPhidgetAnalog_setVoltage(1,-10.000)"},
               {3, 2.5f, "CPhidgetAnalog_setVoltage(0,2.500)"},
               {9, -3.25f, "CPhidgetAnalog_setVoltage(3,-3.250)"},
               {8, 0, "CPhidgetAnalog_setEnabled(3,0)"}};
  for (const Case& c : cases) {
    // Also set for input 8, which reads the flag instead; that flag was never switched on, so
    // channel 3 is disabled.
    values[c.in]->real = c.volts;
    m_fake.reset();
    Trigger(analog, c.in);
    EXPECT_EQ(m_fake.Record(), Calls{c.call});
  }
}

// Advanced servo.

class ServoBench : public PhidgetsBench {
 protected:
  // Watches are added before the board is opened, so tests call Announced once to throw away what
  // opening and attaching caused. Element 0 of the list stands for output 1.
  ServoBench() {
    servo = static_cast<CInstPhidgetsAdvServo*>(MakeBoard(CInstPhidgetsAdvServo::Create, 574));
    for (int out = 1; out <= 10; ++out) watches.push_back(Watch(servo, out));
  }
  // How often each of outputs 1 to 10 was announced since the last call.
  std::vector<int> Announced() {
    std::vector<int> counts;
    // Reads and clears in one step, so two successive calls never count the same announcement
    // twice.
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  }

  CInstPhidgetsAdvServo* servo;
  std::vector<CWatch*> watches;
};

TEST_F(ServoBench, TypeReadsTheLimitsAndEventsOfTheSelectedServoReachTheOutputs) {
  // Input 2 selects the servo that the other inputs write to and whose events are shown. The type
  // input is left unlinked on purpose for the check further down.
  Feed(servo, 2)->number = 2;
  CValue* position = Feed(servo, 6);
  position->real = 1.5f;
  OpenAndAttach(servo, 58);
  ASSERT_TRUE(servo->IsAttached());
  Announced();

  // Selecting a servo alone shows nothing and calls nothing.
  Trigger(servo, 2);
  EXPECT_EQ(Announced(), std::vector<int>(10, 0));
  EXPECT_TRUE(m_fake.Record().empty());

  // An unlinked type input sets type 1 on the selected servo and reads its six limits.
  const char* limits[] = {"getVelocityMin", "getVelocityMax", "getAccelerationMin",
                          "getAccelerationMax", "getPositionMin", "getPositionMax"};
  // Gives the limits the values 10.5, 21, 31.5 and so on up to 63. As they all differ, two limits
  // landing on each other's outputs would be noticed; output 5 must show 10.5 and output 10 must
  // show 63.
  for (int k = 0; k < 6; ++k) m_fake.setValue((std::string("CPhidgetAdvancedServo_") + limits[k]).c_str(), 10.5 * (k + 1));
  Trigger(servo, 3);
  Calls expected{"CPhidgetAdvancedServo_setServoType(2,1)"};
  for (const char* limit : limits) expected.push_back(std::string("CPhidgetAdvancedServo_") + limit + "(2)");
  EXPECT_EQ(m_fake.Record(), expected);
  EXPECT_EQ(Announced(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  for (int out = 5; out <= 10; ++out) EXPECT_FLOAT_EQ(servo->R2L_GetFloat(0, out), 10.5f * (out - 4)) << out;

  // Settings go to the selected servo, floats as doubles.
  m_fake.reset();
  Trigger(servo, 6);
  EXPECT_EQ(m_fake.Record(), Calls{"CPhidgetAdvancedServo_setPosition(2,1.500)"});

  // Events: only the selected servo's; a velocity reads the stopped state.
  struct Case {
    int kind, index;
    double value;
    double stopped;
    std::vector<int> announced;
  } cases[] = {
      {0, 1, 7.0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 2, 7.25, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {1, 0, 3.0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1, 2, 3.5, 0, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {1, 2, 0.0, 1, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {1, 2, 0.0, 1, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    m_fake.setValue("CPhidgetAdvancedServo_getStopped", c.stopped);
    m_fake.motion(c.kind, c.index, c.value);
    Pump();
    EXPECT_EQ(Announced(), c.announced) << c.kind << " " << c.index;
    if (c.index == 2) {
      EXPECT_FLOAT_EQ(servo->R2L_GetFloat(0, c.kind == 0 ? 3 : 4), (float)c.value);
    }
  }
  EXPECT_TRUE(servo->R2L_GetBoolean(0, 2));
  EXPECT_FLOAT_EQ(servo->R2L_GetFloat(0, 3), 7.25f) << "the other servo's position was dropped";
}

TEST_F(ServoBench, WritesAreMadeWhileDetachedAndTheCountIsReadOnAttach) {
  std::vector<CValue*> values = FeedAll(servo);
  values[3]->number = 4;
  values[4]->flag = true;
  values[8]->real = -2.0f;
  // Opened but without a device. Unlike the interface kits and the LCD, this board passes its
  // settings on in that state.
  Trigger(servo, 0);
  m_fake.reset();
  for (int in : {3, 4, 8}) Trigger(servo, in);
  Calls calls = m_fake.Record();
  // The record is filtered because setting a type also reads the limits. The acceleration of -2
  // goes through as it is; the board sets no range of its own here.
  EXPECT_EQ(Only(calls, "CPhidgetAdvancedServo_setServoType"), Calls{"CPhidgetAdvancedServo_setServoType(0,4)"});
  EXPECT_EQ(Only(calls, "CPhidgetAdvancedServo_setEngaged"), Calls{"CPhidgetAdvancedServo_setEngaged(0,1)"});
  EXPECT_EQ(Only(calls, "CPhidgetAdvancedServo_setAcceleration"),
            Calls{"CPhidgetAdvancedServo_setAcceleration(0,-2.000)"});

  m_fake.reset();
  m_fake.setValue("CPhidgetAdvancedServo_getMotorCount", 8);
  // Throws away the announcements so far, so that the single one for output 1 below can only come
  // from reading the motor count at attach.
  Announced();
  m_fake.attach(130);
  Pump();
  EXPECT_TRUE(servo->IsAttached());
  EXPECT_EQ(servo->R2L_GetInt(0, 1), 8);
  EXPECT_EQ(Announced()[0], 1);
  calls = m_fake.Record();
  EXPECT_EQ(Only(calls, "CPhidgetAdvancedServo_setServoType").size(), 1u) << "the linked type is sent again";
  EXPECT_EQ(Only(calls, "CPhidgetAdvancedServo_getPositionMax").size(), 1u) << "and the limits read";
}

// Stepper.

TEST_F(PhidgetsBench, StepperShowsTheSelectedMotorWithItsLimitsWithinTheIntRange) {
  auto* stepper = MakeBoard(CInstPhidgetsStepper::Create, 575);
  std::vector<CValue*> values = FeedAll(stepper);
  std::vector<CWatch*> watches;
  for (int out = 1; out <= 16; ++out) watches.push_back(Watch(stepper, out));
  auto announced = [&watches] {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  };
  // Motor 1 is selected before the open, so the reads and writes of the attach must all carry
  // index 1.
  values[2]->number = 1;
  values[4]->number = -7;
  Trigger(stepper, 2);
  EXPECT_TRUE(m_fake.Record().empty()) << "nothing before an attach";

  Trigger(stepper, 0);
  m_fake.reset();
  m_fake.setValue("CPhidgetStepper_getMotorCount", 1);
  m_fake.setValue("CPhidgetStepper_getStopped", 1);
  // This value and the limits below are too large for an int but are handled differently: the
  // current position keeps its low 32 bits and shows 5, while the limits of -3000000000 and
  // 3000000000 are held at the ends of the int range.
  m_fake.setValue("CPhidgetStepper_getCurrentPosition", 4294967301.0);  // 2^32 + 5
  m_fake.setValue("CPhidgetStepper_getVelocityMax", 250.5);
  m_fake.setValue("CPhidgetStepper_getPositionMin", -3000000000.0);
  m_fake.setValue("CPhidgetStepper_getPositionMax", 3000000000.0);
  announced();
  m_fake.attach(122);
  Pump();
  ASSERT_TRUE(stepper->IsAttached());
  Calls calls = m_fake.Record();
  EXPECT_EQ(Only(calls, "CPhidgetStepper_getPositionMax"), Calls{"CPhidgetStepper_getPositionMax(1)"});
  EXPECT_EQ(Only(calls, "CPhidgetStepper_setTargetPosition"), Calls{"CPhidgetStepper_setTargetPosition(1,-7)"});
  EXPECT_TRUE(Only(calls, "CPhidgetStepper_setCurrentPosition").empty()) << "a trigger is not sent again";
  EXPECT_EQ(stepper->R2L_GetInt(0, 1), 1);
  EXPECT_TRUE(stepper->R2L_GetBoolean(0, 2));
  EXPECT_EQ(stepper->R2L_GetInt(0, 3), 5) << "the low 32 bits";
  EXPECT_FLOAT_EQ(stepper->R2L_GetFloat(0, 6), 250.5f);
  EXPECT_EQ(stepper->R2L_GetInt(0, 11), INT_MIN);
  EXPECT_EQ(stepper->R2L_GetInt(0, 12), INT_MAX);
  std::vector<int> counts = announced();
  // Output numbers start at 1 and the list at 0. Each output from the stopped state to the last
  // limit is announced once by the attach, without doubles.
  for (int out = 2; out <= 12; ++out) EXPECT_EQ(counts[(size_t)out - 1], 1) << out;

  // Zeroing the position.
  m_fake.reset();
  // The trigger is passed in by hand under a known stamp, so that the watch can read output 3 with
  // the same stamp while it is being announced. The new position has to be visible at that point
  // already; the -1 would remain if no announcement came.
  const int stamp = stepper->NextStamp();
  int seen = -1;
  watches[2]->onTrigger = [&] { seen = stepper->R2L_GetInt(stamp, 3); };
  stepper->L2R_TriggerId(stamp, 7 + 1);
  EXPECT_EQ(m_fake.Record(), Calls{"CPhidgetStepper_setCurrentPosition(1,0)"});
  EXPECT_EQ(seen, 0);
  // Removed so that the position events below do not run it again with the old stamp.
  watches[2]->onTrigger = nullptr;
  announced();

  // Events: the selected motor's position and velocity, every digital input.
  m_fake.setValue("CPhidgetStepper_getStopped", 0);
  // Motor 0 is not selected, so its 99 must not appear. The next event carries 2^32 + 1 and shows
  // as 1, by the same low 32 bits as the position read at attach.
  m_fake.motion(0, 0, 99);
  m_fake.motion(0, 1, 4294967297.0);
  m_fake.motion(1, 1, 12.5);
  m_fake.input(2, 1);
  Pump();
  counts = announced();
  // Output 2 counts too: the velocity event reads the stopped state, which has just gone from 1 to
  // 0. Digital input 2 shows on output 13 + 2 = 15.
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(stepper->R2L_GetInt(0, 3), 1);
  EXPECT_FALSE(stepper->R2L_GetBoolean(0, 2));
  EXPECT_TRUE(stepper->R2L_GetBoolean(0, 15));
}

// DC motor controller.

TEST_F(PhidgetsBench, MotorControllerClampsBrakingAndReportsTheBoardsValues) {
  auto* motor = MakeBoard(CInstPhidgetsMotorControl::Create, 577);
  std::vector<CValue*> values = FeedAll(motor);
  std::vector<CWatch*> watches;
  for (int out = 1; out <= 12; ++out) watches.push_back(Watch(motor, out));
  auto announced = [&watches] {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  };
  values[2]->number = 1;
  OpenAndAttach(motor, 88);
  ASSERT_TRUE(motor->IsAttached());
  announced();

  // Braking is held within 0 to 100 before it is sent, and it goes to motor 1, the one selected by
  // input 2.
  struct Case {
    float braking;
    const char* call;
  } cases[] = {{150, "CPhidgetMotorControl_setBraking(1,100.000)"},
               {-3, "CPhidgetMotorControl_setBraking(1,0.000)"},
               {42.5f, "CPhidgetMotorControl_setBraking(1,42.500)"}};
  for (const Case& c : cases) {
    values[5]->real = c.braking;
    m_fake.reset();
    Trigger(motor, 5);
    EXPECT_EQ(m_fake.Record(), Calls{c.call}) << c.braking;
  }

  values[6]->number = 321;
  m_fake.reset();
  Trigger(motor, 6);
  // The encoder position is written to encoder 0, although motor 1 is selected. Output 11 shows
  // the written value at once, without waiting for the device to report it.
  EXPECT_EQ(m_fake.Record(), Calls{"CPhidgetMotorControl_setEncoderPosition(0,321)"});
  EXPECT_EQ(motor->R2L_GetInt(0, 11), 321);
  EXPECT_EQ(announced(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

  // Events: the selected motor's velocity, the position of encoder 0 read on the library's
  // thread, back-EMF of any motor, inputs and sensors.
  m_fake.reset();
  // Set to a number that appears in no event below, so that a 77 on output 11 can only have been
  // read from the library and not taken from the event's arguments.
  m_fake.setValue("CPhidgetMotorControl_getEncoderPosition", 77);
  m_fake.motion(1, 0, 5.0);
  m_fake.motion(1, 1, 6.5);
  m_fake.motion(2, 0, 1.25);
  m_fake.encoder(0, 100, 3);
  m_fake.input(3, 1);
  m_fake.sensor(1, 512);
  m_fake.sensor(2, 9);
  Pump();
  EXPECT_EQ(Only(m_fake.Record(), "CPhidgetMotorControl_getEncoderPosition"),
            Calls{"CPhidgetMotorControl_getEncoderPosition(0)"});
  // The velocity of motor 0 and sensor 2 leave no trace, whereas the back-EMF of motor 0 is shown
  // although motor 1 is selected. Input 3 is output 8 and sensor 1 is output 10.
  EXPECT_EQ(announced(), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1}));
  EXPECT_FLOAT_EQ(motor->R2L_GetFloat(0, 2), 6.5f);
  EXPECT_FLOAT_EQ(motor->R2L_GetFloat(0, 12), 1.25f);
  EXPECT_EQ(motor->R2L_GetInt(0, 11), 77);
  EXPECT_TRUE(motor->R2L_GetBoolean(0, 8));
  EXPECT_EQ(motor->R2L_GetInt(0, 10), 512);

  // Nothing is written while detached.
  m_fake.detach();
  Pump();
  m_fake.reset();
  for (int in = 2; in <= 7; ++in) Trigger(motor, in);
  EXPECT_TRUE(m_fake.Record().empty());
}

// Encoder reader.

TEST_F(PhidgetsBench, EncoderMovementSelectsTheEncoderAndShowsItsPosition) {
  auto* encoder = MakeBoard(CInstPhidgetsEncoder::Create, 578);
  std::vector<CValue*> values = FeedAll(encoder);
  std::vector<CWatch*> watches;
  for (int out = 1; out <= 10; ++out) watches.push_back(Watch(encoder, out));
  auto announced = [&watches] {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  };
  OpenAndAttach(encoder, 79);
  ASSERT_TRUE(encoder->IsAttached());
  announced();

  // The rows move from encoder 2 to 1 to 0 while input 2 stays at 0, so output 2 has to follow the
  // encoder that moved. A time of 600000 is shown as it is and 700000 as 0; the index position 33
  // is shown and the 9 of the other rows appears as 0.
  struct Case {
    int index, time, change;
    int indexPosition;
    int shownTime, shownIndexPosition;
  } cases[] = {{2, 700000, 5, 9, 0, 0}, {1, 600000, -4, 33, 600000, 33}, {0, 12, 1, 9, 12, 0}};
  for (const Case& c : cases) {
    m_fake.reset();
    // The position differs by encoder, 1002, 1001 and 1000, so a value left over from the row
    // before would be caught.
    m_fake.setValue("CPhidgetEncoder_getPosition", 1000 + c.index);
    m_fake.setValue("CPhidgetEncoder_getIndexPosition", c.indexPosition);
    m_fake.encoder(c.index, c.time, c.change);
    Pump();
    EXPECT_EQ(announced(), (std::vector<int>{0, 1, 1, 1, 1, 1, 0, 0, 0, 0})) << c.index;
    EXPECT_EQ(encoder->R2L_GetInt(0, 2), c.index);
    EXPECT_EQ(encoder->R2L_GetInt(0, 3), 1000 + c.index);
    EXPECT_EQ(encoder->R2L_GetInt(0, 4), c.change);
    EXPECT_EQ(encoder->R2L_GetInt(0, 5), c.shownTime);
    EXPECT_EQ(encoder->R2L_GetInt(0, 6), c.shownIndexPosition);
    EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetEncoder_getPosition(" + std::to_string(c.index) + ")",
                                      "CPhidgetEncoder_getIndexPosition(" + std::to_string(c.index) + ")"}));
  }

  // Setting a position takes the index from input 2 and clears change and time.
  values[2]->number = 3;
  values[4]->number = -50;
  m_fake.reset();
  Trigger(encoder, 4);
  // Encoder 0 was the last to move, yet the write goes to 3: for setting a position input 2
  // decides, and output 2 then shows that encoder.
  EXPECT_EQ(Only(m_fake.Record(), "CPhidgetEncoder_setPosition"), Calls{"CPhidgetEncoder_setPosition(3,-50)"});
  EXPECT_EQ(encoder->R2L_GetInt(0, 2), 3);
  EXPECT_EQ(encoder->R2L_GetInt(0, 4), 0);
  EXPECT_EQ(encoder->R2L_GetInt(0, 5), 0);
  m_fake.input(1, 1);
  Pump();
  EXPECT_TRUE(encoder->R2L_GetBoolean(0, 8));
}

// LED driver.

TEST_F(PhidgetsBench, LedDriverClampsItsSettingsAndReadsTheCountAtAttach) {
  auto* led = MakeBoard(CInstPhidgetsLED::Create, 576);
  std::vector<CValue*> values = FeedAll(led);
  CWatch* count = Watch(led, 1);
  CWatch* brightness = Watch(led, 2);
  // Must be in place before the attach, the moment at which the board reads the count and
  // announces it on output 1.
  m_fake.setValue("CPhidgetLED_getLEDCount", 64);
  Trigger(led, 0);
  m_fake.attach(76);
  Pump();
  ASSERT_TRUE(led->IsAttached());
  EXPECT_EQ(led->R2L_GetInt(0, 1), 64);
  EXPECT_EQ(count->count, 1);

  // Voltage and current limit: the input plus one, kept within the library's codes 1 to 4.
  struct Case {
    int value;
    int code;
  } cases[] = {{0, 1}, {3, 4}, {9, 4}, {-2, 1}, {1, 2}};
  // Worked through the rows: 9 becomes 10 and is held at 4, -2 becomes -1 and is held at 1. The
  // same value is given to both inputs, as both follow the same rule.
  for (const Case& c : cases) {
    values[4]->number = c.value;
    values[5]->number = c.value;
    m_fake.reset();
    Trigger(led, 4);
    Trigger(led, 5);
    const std::string code = std::to_string(c.code);
    EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetLED_setVoltage(" + code + ")", "CPhidgetLED_setCurrentLimit(" + code + ")"}))
        << c.value;
  }

  // Brightness goes to the selected LED, clamped and stored; the output keeps the incoming stamp.
  values[2]->number = 17;
  m_fake.reset();
  m_fake.setValue("CPhidgetLED_getBrightness", 33.75);
  brightness->count = 0;
  Trigger(led, 2);
  EXPECT_EQ(m_fake.Record(), Calls{"CPhidgetLED_getBrightness(17)"});
  // Selecting an LED reads its present brightness from the library; the fraction of 33.75 is cut
  // off, not rounded.
  EXPECT_EQ(led->R2L_GetInt(0, 2), 33);
  EXPECT_EQ(brightness->count, 1);
  struct Level {
    int value;
    const char* call;
    int shown;
  } levels[] = {{150, "CPhidgetLED_setBrightness(17,100.000)", 100},
                {-5, "CPhidgetLED_setBrightness(17,0.000)", 0},
                {42, "CPhidgetLED_setBrightness(17,42.000)", 42}};
  for (const Level& l : levels) {
    values[3]->number = l.value;
    m_fake.reset();
    const int stamp = led->NextStamp();
    int seen = -1;
    // Reads the output during the announcement and under the incoming stamp, so the clamped level,
    // 100 for a request of 150, must be stored before the output is announced.
    brightness->onTrigger = [&] { seen = led->R2L_GetInt(stamp, 2); };
    led->L2R_TriggerId(stamp, 3);
    EXPECT_EQ(m_fake.Record(), Calls{l.call}) << l.value;
    EXPECT_EQ(seen, l.shown) << l.value;
  }
  // The callback refers to a variable of the loop body that no longer exists, so it has to go
  // before another announcement can run it.
  brightness->onTrigger = nullptr;

  // Detached: writes are dropped.
  m_fake.detach();
  Pump();
  m_fake.reset();
  for (int in = 2; in <= 5; ++in) Trigger(led, in);
  EXPECT_TRUE(m_fake.Record().empty());
}

// RFID reader.

TEST_F(PhidgetsBench, RfidReaderShowsTagsAsUnsignedHexAndSwitchesItsAntenna) {
  auto* rfid = MakeBoard(CInstPhidgetsRFID::Create, 580);
  std::vector<CValue*> values = FeedAll(rfid);
  std::vector<CWatch*> watches;
  for (int out = 1; out <= 3; ++out) watches.push_back(Watch(rfid, out));
  auto announced = [&watches] {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  };
  // Needed before the attach, which reads the antenna's state into output 1.
  m_fake.setValue("CPhidgetRFID_getAntennaOn", 1);
  Trigger(rfid, 0);
  m_fake.attach(49);
  Pump();
  ASSERT_TRUE(rfid->IsAttached());
  EXPECT_TRUE(rfid->R2L_GetBoolean(0, 1));
  announced();

  // Bytes of 0x80 and above are there to catch a signed conversion, which would print them with
  // leading f digits; 0x01 and 0x00 check that each byte keeps two digits. A lost tag clears the
  // text as well as the flag.
  struct Case {
    std::vector<unsigned char> bytes;  // empty: the tag is lost
    bool present;
    const char* text;
  } cases[] = {{{0x01, 0x80, 0xFF, 0x10, 0x00}, true, "0180ff1000"},
               {{}, false, ""},
               {{0xAB, 0x7F, 0x00, 0xC3, 0x9E}, true, "ab7f00c39e"}};
  for (const Case& c : cases) {
    m_fake.tag(c.bytes.empty() ? nullptr : c.bytes.data());
    Pump();
    EXPECT_EQ(announced(), (std::vector<int>{0, 1, 1})) << c.text;
    EXPECT_EQ(rfid->R2L_GetBoolean(0, 2), c.present) << c.text;
    EXPECT_EQ(std::string(rfid->R2L_GetString(0, 3)), c.text);
  }

  // The antenna input switches the antenna and announces its state; the LED and the two
  // digital outputs are switched.
  values[2]->flag = false;
  values[3]->flag = true;
  values[5]->flag = true;
  m_fake.reset();
  // The inputs are, in order, antenna, LED and the two digital outputs. Input 4 was left off,
  // hence the 0 for output 0 in the record.
  for (int in = 2; in <= 5; ++in) Trigger(rfid, in);
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetRFID_setAntennaOn(0)", "CPhidgetRFID_setLEDOn(1)",
                                    "CPhidgetRFID_setOutputState(0,0)", "CPhidgetRFID_setOutputState(1,1)"}));
  EXPECT_FALSE(rfid->R2L_GetBoolean(0, 1));
  // Just the antenna has an output that shows its state, so the LED and the digital outputs are
  // switched without any announcement.
  EXPECT_EQ(announced(), (std::vector<int>{1, 0, 0}));
}

// Infrared transceiver.

class PhidgetsInfrared : public PhidgetsBench {
 protected:
  PhidgetsInfrared() {
    ir = MakeBoard(CInstPhidgetsIR::Create, 571);
    values = FeedAll(ir);
    for (int out = 1; out <= 3; ++out) watches.push_back(Watch(ir, out));
    OpenAndAttach(ir, 77);
  }
  // A 16-bit code with a two-character toggle mask and the given repeat sequence.
  static CPhidgetIR_CodeInfo Code(std::vector<int> repeats) {
    // Starts from a zeroed record, because the unused repeat entries must be zero both for the
    // text, where they end the list, and for the comparison byte by byte.
    CPhidgetIR_CodeInfo info{};
    const int format[11] = {16, 2, 32, 40000, 500, 9000, 4500, 560, 1690, 560, 560};
    std::copy(std::begin(format), std::end(format), info.format);
    // The copy does not check the length; the list holds 26 repeats, and callers must not pass
    // more.
    std::copy(repeats.begin(), repeats.end(), info.repeat);
    info.minRepeat = 1;
    info.toggleMask[0] = 'a', info.toggleMask[1] = 'b';
    info.carrierFrequency = 38000;
    info.dutyCycle = 33;
    return info;
  }
  std::string Learn(const CPhidgetIR_CodeInfo& info) {
    const unsigned char data[] = {0xA1, 0xB2};
    // The pointer to the record is what makes this a learned code; with a null pointer the same
    // hook delivers a received one.
    m_fake.irCode(data, 2, 0, &info);
    Pump();
    return ir->R2L_GetString(0, CInstPhidgetsIR::OUT_LEARNED).GetString();
  }
  // The transmit calls that sending the text makes.
  Calls Send(const std::string& text) {
    values[CInstPhidgetsIR::IN_CODE]->text = text.c_str();
    m_fake.reset();
    Trigger(ir, CInstPhidgetsIR::IN_SEND);
    // Keeps the transmit calls alone, so a refused text shows as an empty list.
    return Only(m_fake.Record(), "CPhidgetIR_Transmit");
  }
  static std::string Transmitted(const std::string& dataHex, const CPhidgetIR_CodeInfo& info) {
    // Writes the whole record out as upper-case hex, two digits a byte, in the form the fake uses.
    // A difference in any field, even one the text does not show, therefore fails the comparison.
    std::string record;
    char pair[3];
    for (size_t i = 0; i < sizeof info; ++i)
      std::snprintf(pair, sizeof pair, "%02X", reinterpret_cast<const unsigned char*>(&info)[i]), record += pair;
    return "CPhidgetIR_Transmit(" + dataHex + "," + record + ")";
  }

  CInstPhidgets* ir;
  std::vector<CValue*> values;
  std::vector<CWatch*> watches;
};

TEST_F(PhidgetsInfrared, LearnedCodesReadAsTextThatSendsTheSameCode) {
  // The text is the data in hex, the eleven format numbers, the repeats used, a "|" that ends
  // them, and then minimum repeat, toggle mask, carrier frequency and duty cycle. The "|" is
  // needed because the number of repeats varies from code to code.
  EXPECT_EQ(Learn(Code({5, 6})), "a1b2,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000,33");
  EXPECT_EQ(std::string(ir->R2L_GetString(0, CInstPhidgetsIR::OUT_RECEIVED)), "a1b2");
  EXPECT_EQ(Send(Learn(Code({5, 6}))), (Calls{Transmitted("A1B2", Code({5, 6}))}));

  // Twenty-six repeats fill the list: no "|", and the text still sends the same record.
  const CPhidgetIR_CodeInfo full = Code(std::vector<int>(26, 7));
  const std::string text = Learn(full);
  EXPECT_EQ(text.find('|'), std::string::npos) << text;
  // The reader must stop by itself after 26 repeats, since no "|" tells it where the closing part
  // begins.
  EXPECT_EQ(Send(text), (Calls{Transmitted("A1B2", full)}));
}

TEST_F(PhidgetsInfrared, SendReadsLineBreaksAsCommasAndRefusesShortDescriptions) {
  const std::string sent = Transmitted("A1B2", Code({5, 6}));
  // The accepted rows must all give the same record. A break of two characters counts as one
  // comma, and a break next to a comma adds no empty part, or the fields after it would shift by
  // one place.
  struct Case {
    const char* text;
    bool sends;
  } cases[] = {
      {"a1b2,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000,33", true},
      {"a1b2,\r\n16,2,32,40000,500,9000,4500,560,1690,560,560,\r\n5,6,|,1,ab,38000,33\r\n", true},
      {"a1b2\r\n16\r\n2\r\n32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000,33", true},
      {"  a1b2c,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000,33  ", true},  // odd digit dropped
      {"a1b2", false},                                                                       // no description
      {"a1b2,16,2,32,40000,500,9000,4500,560,1690,560,560,|,1,ab,38000", false},             // 15 parts
      {"a1b2,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,7,8,9", false},                 // no "|": runs out
      {"a1b2,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000", false},          // closing part missing
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.text), c.sends ? Calls{sent} : Calls{}) << c.text;

  // A bit count beyond the data's digits sends zeros for the missing bytes.
  EXPECT_EQ(Send("a1,16,2,32,40000,500,9000,4500,560,1690,560,560,5,6,|,1,ab,38000,33"),
            (Calls{Transmitted("A100", Code({5, 6}))}));
}

TEST_F(PhidgetsInfrared, RepeatsCountUpAndANewCodeStartsAgain) {
  const unsigned char data[] = {0x0F, 0x80};
  std::vector<int> counts;
  // The hook reports just whether a code is a repeat. The board does the counting: 0 starts again
  // at zero and each 1 adds one, which gives 0, 1, 2, 3, 0.
  for (int repeat : {0, 1, 1, 1, 0}) {
    m_fake.irCode(data, 2, repeat, nullptr);
    Pump();
    counts.push_back(ir->R2L_GetInt(0, CInstPhidgetsIR::OUT_REPEATS));
  }
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 0}));
  EXPECT_EQ(std::string(ir->R2L_GetString(0, CInstPhidgetsIR::OUT_RECEIVED)), "0f80");
  EXPECT_EQ(watches[0]->count, 5);
  EXPECT_EQ(watches[2]->count, 5);
  EXPECT_EQ(watches[1]->count, 0) << "a received code is not a learned one";
}

// Measuring boards.

// Counts the triggers reaching its input and keeps their stamps.
class CStampWatch : public CInst {
 public:
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int) override { stamps.push_back(stamp); }
  std::vector<int> stamps;
};
// Type id of the stamp watch, registered by the measuring fixture's constructor with a single
// trigger input and no outputs.
constexpr int kStampWatchId = 946;

class PhidgetsMeasuring : public PhidgetsBench {
 protected:
  PhidgetsMeasuring() { qm::test::DefineType(kStampWatchId, {CT_TRIGGER}, {}); }
  // Opened and attached, with a value source on every input from 1 except those in unlinked.
  CInstPhidgets* Board(CreateFn create, int typeId, int deviceId, std::vector<int> unlinked = {}) {
    CInstPhidgets* board = MakeBoard(create, typeId);
    // Indexed by input number, with null for triggers and unlinked inputs. A second call replaces
    // the list, so a test with two boards has to copy it in between.
    values.assign((size_t)board->GetInputCount(), nullptr);
    for (int in = 1; in < board->GetInputCount(); ++in) {
      // Trigger inputs carry no value and get no source. Inputs named in unlinked are left out so
      // that a test can see the board's default for them.
      const int type = board->GetInput(in)->GetType();
      if (type != CT_TRIGGER && std::find(unlinked.begin(), unlinked.end(), in) == unlinked.end())
        values[(size_t)in] = Feed(board, in);
    }
    OpenAndAttach(board, deviceId);
    EXPECT_TRUE(board->IsAttached());
    return board;
  }
  // What triggering the input calls in the library.
  Calls Send(CInstPhidgets* board, int in) {
    m_fake.reset();
    Trigger(board, in);
    return m_fake.Record();
  }
  CStampWatch* StampWatch(CInst* from, int out) {
    auto* watch = m_bench->Add<CStampWatch>(kStampWatchId);
    Link(from, out, watch, 0);
    return watch;
  }
  std::vector<CValue*> values;
};

TEST_F(PhidgetsMeasuring, ChangeTriggersSkipAnUnlinkedZeroAndNegatives) {
  // Zero is the case that needs the link: an unlinked input also reads 0, and sending that would
  // overwrite the device's own trigger, while a linked 0 is a real request. Inputs count from the
  // board's first trigger: on the temperature board input 9 is sensor 9 - 6 = 3, on the
  // accelerometer input 4 is axis 4 - 2 = 2.
  struct Case {
    CreateFn create;
    int typeId, deviceId, in;
    bool linked;
    float value;
    const char* call;  // empty: nothing sent
  } cases[] = {
      {CInstPhidgetsTemp::Create, 569, 112, 6, false, 0, ""},
      {CInstPhidgetsTemp::Create, 569, 112, 6, true, 0, "CPhidgetTemperatureSensor_setTemperatureChangeTrigger(0,0.000)"},
      {CInstPhidgetsTemp::Create, 569, 50, 9, true, 2.5f, "CPhidgetTemperatureSensor_setTemperatureChangeTrigger(3,2.500)"},
      {CInstPhidgetsTemp::Create, 569, 60, 7, true, -1, ""},
      {CInstPhidgetsAccel::Create, 570, 126, 2, false, 0, ""},
      {CInstPhidgetsAccel::Create, 570, 126, 2, true, 0, "CPhidgetAccelerometer_setAccelerationChangeTrigger(0,0.000)"},
      {CInstPhidgetsAccel::Create, 570, 113, 4, true, 0.125f, "CPhidgetAccelerometer_setAccelerationChangeTrigger(2,0.125)"},
      {CInstPhidgetsAccel::Create, 570, 113, 3, true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeId) + ", input " + std::to_string(c.in) + ", value " +
                 std::to_string(c.value) + (c.linked ? ", linked" : ""));
    CInstPhidgets* board = Board(c.create, c.typeId, c.deviceId, c.linked ? std::vector<int>{} : std::vector<int>{c.in});
    if (c.linked) values[(size_t)c.in]->real = c.value;
    // An empty expected text stands for no call at all, not for a call with an empty name.
    EXPECT_EQ(Send(board, c.in), *c.call ? Calls{c.call} : Calls{});
    Delete(board);
  }
}

TEST_F(PhidgetsMeasuring, TemperatureBoardSetsThermocouplesAndReadsTheAmbientWhenAsked) {
  CInstPhidgets* temp = Board(CInstPhidgetsTemp::Create, 569, 112);
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"J", 2}, {"E", 3}, {"T", 4}, {"j", 1}, {"J ", 1}, {"K", 1}, {"", 1}};
  for (const Case& c : cases) {
    // Input 3 is the type of sensor 1, as the types start at input 2. The match is exact: a
    // lower-case "j" or a "J" followed by a space falls back to code 1.
    values[3]->text = c.text;
    EXPECT_EQ(Send(temp, 3), Calls{"CPhidgetTemperatureSensor_setThermocoupleType(1," + std::to_string(c.code) + ")"})
        << "\"" << c.text << "\"";
  }

  // The ambient temperature is read at each request.
  m_fake.reset();
  m_fake.setValue("CPhidgetTemperatureSensor_getAmbientTemperature", 21.5);
  EXPECT_FLOAT_EQ(temp->R2L_GetFloat(0, 1), 21.5f);
  // The changed value must show although no event has arrived, and the two reads must leave two
  // calls; a stored ambient temperature would fail both checks.
  m_fake.setValue("CPhidgetTemperatureSensor_getAmbientTemperature", 23.25);
  EXPECT_FLOAT_EQ(temp->R2L_GetFloat(0, 1), 23.25f);
  EXPECT_EQ(m_fake.Record().size(), 2u);

  // Sensor k shows on output k + 2; indices past the fourth sensor are dropped.
  std::vector<CWatch*> watches;
  for (int out = 1; out <= 5; ++out) watches.push_back(Watch(temp, out));
  m_fake.data(2, 36.625);
  m_fake.data(4, 99);
  m_fake.data(-1, 99);
  Pump();
  EXPECT_FLOAT_EQ(temp->R2L_GetFloat(0, 4), 36.625f);
  for (int out = 1; out <= 5; ++out) EXPECT_EQ(watches[(size_t)out - 1]->count, out == 4 ? 1 : 0) << out;

  // Detached: nothing is written or read, the readings stay.
  m_fake.detach();
  Pump();
  m_fake.reset();
  for (int in = 2; in <= 9; ++in) Trigger(temp, in);
  // Without a device the ambient temperature is 0 and the library is not asked, in contrast to the
  // sensor temperatures, which are stored.
  EXPECT_FLOAT_EQ(temp->R2L_GetFloat(0, 1), 0.0f);
  EXPECT_TRUE(m_fake.Record().empty());
  EXPECT_FLOAT_EQ(temp->R2L_GetFloat(0, 4), 36.625f);
}

TEST_F(PhidgetsMeasuring, AccelerometerAndBridgeShowEachChannelsReading) {
  struct Case {
    CreateFn create;
    int typeId, deviceId;
    int index, out;  // out 0: dropped
  } cases[] = {
      {CInstPhidgetsAccel::Create, 570, 126, 0, 1}, {CInstPhidgetsAccel::Create, 570, 113, 2, 3},
      {CInstPhidgetsAccel::Create, 570, 113, 3, 0}, {CInstPhidgetsBridge::Create, 1030, 59, 0, 1},
      {CInstPhidgetsBridge::Create, 1030, 59, 3, 4}, {CInstPhidgetsBridge::Create, 1030, 59, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeId) + ", channel " + std::to_string(c.index));
    CInstPhidgets* board = Board(c.create, c.typeId, c.deviceId);
    std::vector<CWatch*> watches;
    for (int out = 1; out < board->GetOutputCount(); ++out) watches.push_back(Watch(board, out));
    // One channel past the last is tried for each board, 3 on the three-axis accelerometer and 4
    // on the bridge; with an expected output of 0 the loop below then finds no output that may
    // have changed.
    m_fake.data(c.index, -1.5);
    Pump();
    for (int out = 1; out < board->GetOutputCount(); ++out) {
      EXPECT_EQ(watches[(size_t)out - 1]->count, out == c.out ? 1 : 0) << out;
      EXPECT_FLOAT_EQ(board->R2L_GetFloat(0, out), out == c.out ? -1.5f : 0.0f) << out;
    }
    Delete(board);
  }
}

TEST_F(PhidgetsMeasuring, DataRatesAndGainsBecomeTheLibrarysCodes) {
  CInstPhidgets* spatial = Board(CInstPhidgetsSpatial::Create, 579, 127);
  // Kept before the bridge is made, since creating the next board fills values anew.
  const std::vector<CValue*> spatialValues = values;
  CInstPhidgets* bridge = Board(CInstPhidgetsBridge::Create, 1030, 59);
  const std::vector<CValue*> bridgeValues = values;
  // Rates go to the nearest multiple of 8 and no lower than 8: 13 / 8 = 1.6 rounds to 2 and gives
  // 16, 11 / 8 = 1.4 gives 8, and 3 would round to 0 and is raised to 8. The bridge also stops at
  // 1000, so 2000 tells the two boards apart.
  struct Rate {
    int value;
    int spatial, bridge;
  } rates[] = {{0, 8, 8}, {3, 8, 8}, {13, 16, 16}, {1000, 1000, 1000}, {2000, 2000, 1000}, {-20, 8, 8}, {11, 8, 8}};
  for (const Rate& r : rates) {
    spatialValues[2]->number = r.value;
    bridgeValues[2]->number = r.value;
    EXPECT_EQ(Send(spatial, 2), Calls{"CPhidgetSpatial_setDataRate(" + std::to_string(r.spatial) + ")"}) << r.value;
    EXPECT_EQ(Send(bridge, 2), Calls{"CPhidgetBridge_setDataRate(" + std::to_string(r.bridge) + ")"}) << r.value;
  }
  EXPECT_EQ(Send(spatial, 3), Calls{"CPhidgetSpatial_zeroGyro()"});

  // The nearest gain wins: 4 is 3 away from 1 and 4 away from 8, so code 1, while 5 is nearer to 8
  // and gives code 2. Ties go up: 12 lies midway between 8 and 16 and becomes 16, code 3. Values
  // outside the range end at gain 1 or 128.
  struct Gain {
    int value, code;
  } gains[] = {{4, 1}, {5, 2}, {12, 3}, {100, 6}, {0, 1}, {-7, 1}, {1, 1}, {24, 4}, {40, 4}, {96, 6}, {500, 6}};
  for (const Gain& g : gains) {
    // Each channel takes two inputs from input 3 on, enabled and then gain, so input 8 is the gain
    // of channel (8 - 4) / 2 = 2 and input 9 enables channel 3.
    bridgeValues[8]->number = g.value;
    EXPECT_EQ(Send(bridge, 8), Calls{"CPhidgetBridge_setGain(2," + std::to_string(g.code) + ")"}) << g.value;
  }
  bridgeValues[9]->flag = true;
  EXPECT_EQ(Send(bridge, 9), Calls{"CPhidgetBridge_setEnabled(3,1)"});
  bridgeValues[3]->flag = false;
  EXPECT_EQ(Send(bridge, 3), Calls{"CPhidgetBridge_setEnabled(0,0)"});

  // The bridge writes nothing while detached.
  m_fake.detach();
  Pump();
  for (int in = 2; in <= 10; ++in) EXPECT_TRUE(Send(bridge, in).empty()) << in;
}

TEST_F(PhidgetsMeasuring, FrequencyCounterFiltersTimeoutsAndTotals) {
  // Input 8 is left without a source: with four inputs a channel from input 2 on, it is 2 + 4 + 2,
  // the timeout of channel 1, whose default is checked below.
  CInstPhidgets* counter = Board(CInstPhidgetsFreqCtr::Create, 1028, 53, {8});
  struct Filter {
    int value, code;
  } filters[] = {{0, 1}, {1, 2}, {5, 3}, {-4, 1}};
  for (const Filter& f : filters) {
    values[3]->number = f.value;
    EXPECT_EQ(Send(counter, 3), Calls{"CPhidgetFrequencyCounter_setFilter(0," + std::to_string(f.code) + ")"}) << f.value;
  }
  values[4]->number = 250;
  EXPECT_EQ(Send(counter, 4), Calls{"CPhidgetFrequencyCounter_setTimeout(0,250)"});
  EXPECT_EQ(Send(counter, 8), Calls{"CPhidgetFrequencyCounter_setTimeout(1,1000)"}) << "unlinked";
  values[6]->flag = true;
  EXPECT_EQ(Send(counter, 6), Calls{"CPhidgetFrequencyCounter_setEnabled(1,1)"});

  std::vector<CWatch*> watches;
  for (int out = 1; out <= 6; ++out) watches.push_back(Watch(counter, out));
  auto announced = [&watches] {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  };

  // A count reads the frequency and the totals on the library's thread; totals beyond 32
  // bits show their low 32 bits.
  m_fake.reset();
  m_fake.setValue("CPhidgetFrequencyCounter_getFrequency", 440.5);
  m_fake.setValue("CPhidgetFrequencyCounter_getTotalCount", 4294967296.0 + 5);
  m_fake.setValue("CPhidgetFrequencyCounter_getTotalTime", 8589934592.0 + 7000);
  m_fake.counter(1, 100, 3);
  // There is no channel 2, so this notification must be dropped before it asks the library for
  // anything; the record below holds the three reads of channel 1 alone.
  m_fake.counter(2, 100, 3);
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetFrequencyCounter_getFrequency(1)", "CPhidgetFrequencyCounter_getTotalCount(1)",
                                    "CPhidgetFrequencyCounter_getTotalTime(1)"}));
  Pump();
  // Channel 1 owns outputs 4 to 6, and its frequency, time and count are announced together. The
  // totals 2^33 + 7000 and 2^32 + 5 show as 7000 and 5.
  EXPECT_EQ(announced(), (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(counter->R2L_GetInt(0, 5), 7000);
  EXPECT_EQ(counter->R2L_GetInt(0, 6), 5);
  EXPECT_FLOAT_EQ(counter->R2L_GetFloat(0, 4), 440.5f);
  // The frequency outputs read the library when asked.
  m_fake.setValue("CPhidgetFrequencyCounter_getFrequency", 12.25);
  EXPECT_FLOAT_EQ(counter->R2L_GetFloat(0, 4), 12.25f);
  EXPECT_FLOAT_EQ(counter->R2L_GetFloat(0, 1), 12.25f);

  // A reset announces zero frequency with the totals the library reports after it.
  m_fake.reset();  // the totals are 0 again
  // Input 9 is the reset of channel 1. The frequency is not read again but posted as zero, so the
  // record shows the reset followed by the two totals, which must be read after it to be the new
  // ones.
  Trigger(counter, 9);
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetFrequencyCounter_reset(1)", "CPhidgetFrequencyCounter_getTotalCount(1)",
                                    "CPhidgetFrequencyCounter_getTotalTime(1)"}));
  Pump();
  EXPECT_EQ(announced(), (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(counter->R2L_GetInt(0, 5), 0);
  EXPECT_EQ(counter->R2L_GetInt(0, 6), 0);
  m_fake.detach();
  Pump();
  // The 12.25 seen above was read live and never stored. What remains after the detach is the zero
  // that the reset posted.
  EXPECT_FLOAT_EQ(counter->R2L_GetFloat(0, 4), 0.0f) << "the last reported frequency once detached";
}

TEST_F(PhidgetsMeasuring, GpsAnnouncesAPositionWithOneStamp) {
  CInstPhidgets* gps = Board(CInstPhidgetsGPS::Create, 1027, 121);
  std::vector<CStampWatch*> watches;
  for (int out = 1; out <= 6; ++out) watches.push_back(StampWatch(gps, out));
  m_fake.reset();
  m_fake.setValue("CPhidgetGPS_getHeading", 271.5);
  m_fake.setValue("CPhidgetGPS_getVelocity", 12.75);
  m_fake.gpsPosition(45.5, -73.25, 120.125);
  // Checked before the pump: heading and velocity are fetched while the notification runs, so that
  // they belong to the same moment as the position they are posted with.
  EXPECT_EQ(m_fake.Record(), (Calls{"CPhidgetGPS_getHeading()", "CPhidgetGPS_getVelocity()"}));
  Pump();
  // In output order, latitude first and velocity before heading, which is not the order in which
  // the two were read.
  const float shown[] = {45.5f, -73.25f, 120.125f, 12.75f, 271.5f};
  EXPECT_TRUE(watches[0]->stamps.empty());
  for (int out = 2; out <= 6; ++out) {
    EXPECT_FLOAT_EQ(gps->R2L_GetFloat(0, out), shown[out - 2]) << out;
    ASSERT_EQ(watches[(size_t)out - 1]->stamps.size(), 1u) << out;
    // A shared stamp lets a linked component treat the five values as one update; with separate
    // stamps it could combine a new latitude with an old longitude.
    EXPECT_EQ(watches[(size_t)out - 1]->stamps[0], watches[1]->stamps[0]) << out;
  }
  for (int status : {1, 0, 1}) {
    m_fake.gpsFix(status);
    Pump();
    EXPECT_EQ(gps->R2L_GetBoolean(0, 1), status == 1);
  }
  EXPECT_EQ(watches[0]->stamps.size(), 3u);
}

// Spatial board.

class PhidgetsSpatial : public PhidgetsMeasuring {
 protected:
  struct Vec {
    double x, y, z;
  };
  CInstPhidgets* Spatial() {
    CInstPhidgets* spatial = Board(CInstPhidgetsSpatial::Create, 579, 127);
    watches.clear();
    // Added after the attach, so the announcements of the axis counts are not included. The list
    // is emptied first because a test may create several boards in turn.
    for (int out = 1; out <= 15; ++out) watches.push_back(Watch(spatial, out));
    return spatial;
  }
  void Sample(Vec a, Vec m, Vec rate = {0, 0, 0}) {
    // The fake takes acceleration, angular rate and field in this order, while the parameters put
    // the rate last so that it can be left out.
    const double values[9] = {a.x, a.y, a.z, rate.x, rate.y, rate.z, m.x, m.y, m.z};
    m_fake.spatial(values, 1);
    Pump();
  }
  std::vector<int> Announced() {
    std::vector<int> counts;
    for (CWatch* watch : watches) counts.push_back(std::exchange(watch->count, 0));
    return counts;
  }
  std::vector<CWatch*> watches;
};

// The factor the board's outputs turn radians into degrees by.
constexpr double kDegrees = 57.295827908797776;

TEST_F(PhidgetsSpatial, OrientationMatchesTheHandComputedValues) {
  const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
  // Worked example for a level board with field (-1, 1, 0): h.x = -1 and h.z = -1, which gives 2
  // pi - atan(1), or 315 degrees. One row uses an acceleration of length 2 to show that just the
  // direction counts. The field along z leaves h at zero and must give heading 0 and not a
  // division by zero.
  struct Case {
    const char* name;
    Vec a, m;
    double tilt1, tilt2, heading;  // radians
  } cases[] = {
      // Level: the field alone gives the heading, h = (mx, -, -my).
      {"level, field along -y", {0, 0, 1}, {0, -1, 0}, 0, 0, 3.14159},
      {"level, field along +x", {0, 0, 1}, {1, 0, 0}, 0, 0, 1.570795},
      {"level, field along -x", {0, 0, 1}, {-1, 0, 0}, 0, 0, 4.712385},
      {"level, field along +x+y", {0, 0, 1}, {1, 1, 0}, 0, 0, std::atan(1.0)},
      {"level, field along -x+y", {0, 0, 1}, {-1, 1, 0}, 0, 0, 6.28318 - std::atan(1.0)},
      {"level, field along -x-y", {0, 0, 2}, {-2, -1, 0}, 0, 0, 3.14159 - std::atan(-2.0)},
      {"level, field along z", {0, 0, 1}, {0, 0, 1}, 0, 0, 0},
      // Tilted 30 degrees about y: h.x = cos t1 mx - sin t1 mz, h.z = -my.
      {"tilted about y", {s30, 0, c30}, {0, -1, 1}, std::asin(0.5), 0, 3.14159 + std::atan(0.5)},
      // Tilted 30 degrees about x: h.x = mx, h.z = sin t2 mz - cos t2 my.
      {"tilted about x", {0, s30, c30}, {1, -1, 0}, 0, std::asin(0.5), 3.14159 - std::atan(1 / c30)},
      {"tilted about x, field along z", {0, s30, c30}, {1, 0, 1}, 0, std::asin(0.5), 3.14159 - std::atan(1 / s30)},
      // Upside down (n.y < 0): the tilts change sign and the heading becomes |h0 - 2pi|.
      {"upside down", {0, 0, -1}, {1, 1, 0}, 0, 0, std::fabs(std::atan(1.0) - 6.28318)},
      {"upside down, field along +x", {0, 0, -1}, {1, 0, 0}, 0, 0, 6.28318 - 1.570795},
      {"upside down, tilted about y", {s30, 0, -c30}, {0, -1, 0}, -std::asin(0.5), 0, 6.28318 - 3.14159},
  };
  for (const Case& c : cases) {
    // A new board for each row, because the outputs are averages; with the smoothing list empty,
    // the average of one sample is the sample itself.
    CInstPhidgets* spatial = Spatial();
    Sample(c.a, c.m, {0.5, -0.25, 2});
    EXPECT_EQ(Announced(), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})) << c.name;
    EXPECT_NEAR(spatial->R2L_GetFloat(0, 13), c.tilt1 * kDegrees, 1e-4) << c.name;
    EXPECT_NEAR(spatial->R2L_GetFloat(0, 14), c.tilt2 * kDegrees, 1e-4) << c.name;
    EXPECT_NEAR(spatial->R2L_GetFloat(0, 15), c.heading * kDegrees, 1e-4) << c.name;
    const double raw[] = {c.a.x, c.a.y, c.a.z, 0.5, -0.25, 2, c.m.x, c.m.y, c.m.z};
    // The nine raw values are passed on without normalising, so the acceleration of length 2 still
    // reads 2 on its output.
    for (int out = 4; out <= 12; ++out) EXPECT_FLOAT_EQ(spatial->R2L_GetFloat(0, out), (float)raw[out - 4]) << c.name;
    Delete(spatial);
  }
}

TEST_F(PhidgetsSpatial, HeadingsAcrossTheSeamAreSmoothedOnTheirSide) {
  CInstPhidgets* spatial = Spatial();
  // Level, with h.x = mx and h.z = -my = -1: the headings 2pi - atan(mx) and -atan(-mx).
  for (int i = 0; i < 20; ++i) Sample({0, 0, 1}, {-std::tan(6.28318 - 6.2), 1, 0});
  // The mean of twenty equal headings is the heading itself, 6.2 radians or about 355 degrees,
  // just short of north. The list is now full, so each further sample pushes out an old one.
  EXPECT_NEAR(spatial->R2L_GetFloat(0, 15), 6.2 * kDegrees, 1e-3);
  std::vector<float> headings;
  for (int i = 0; i < 25; ++i) {
    Sample({0, 0, 1}, {std::tan(0.1), 1, 0});
    headings.push_back(spatial->R2L_GetFloat(0, 15));
  }
  for (float degrees : headings) {
    // The mean may be negative, as after the first step, when it is about -4 degrees. Folding it
    // into one turn and taking the shorter way round gives its distance from north. A plain mean
    // of nineteen times 6.2 and once 0.1 would be 5.895 radians, some 22 degrees off, and half-way
    // through it would point south.
    const double turned = std::fmod(std::fabs(degrees), 360.0);
    EXPECT_LT(std::min(turned, 360 - turned), 10) << degrees << " degrees: the mean swung away from north";
  }
  EXPECT_NEAR(headings.back(), 0.1 * kDegrees, 1e-3) << "twenty samples later only the new heading counts";
  // The first mean after the step: nineteen shifted samples of 6.2 - 2pi and one of 0.1.
  EXPECT_NEAR(headings.front(), (19 * (6.2 - 6.28318) + 0.1) / 20 * kDegrees, 1e-3);
}

TEST_F(PhidgetsSpatial, SamplesWithoutCompassOrAccelerationKeepTheLastValues) {
  CInstPhidgets* spatial = Spatial();
  Sample({0, 0, 1}, {1, 0, 0});
  Announced();
  // No compass reading: the field stays, the heading is computed with it.
  Sample({0, 0, 1}, {1000, 0.5, 0.5}, {1, 2, 3});
  // Only the x value reached the limit of 1000, but the whole field is refused: y stays 0 and does
  // not become 0.5.
  EXPECT_FLOAT_EQ(spatial->R2L_GetFloat(0, 10), 1.0f);
  EXPECT_FLOAT_EQ(spatial->R2L_GetFloat(0, 11), 0.0f);
  EXPECT_FLOAT_EQ(spatial->R2L_GetFloat(0, 7), 1.0f) << "the angular rates are stored";
  EXPECT_NEAR(spatial->R2L_GetFloat(0, 15), 1.570795 * kDegrees, 1e-4);
  Sample({0, 0, 1}, {0.5, 2e300, 0.5});
  // Here the y value is the large one, far beyond a float's range, so the check has to cover each
  // axis and come before anything is stored.
  EXPECT_FLOAT_EQ(spatial->R2L_GetFloat(0, 10), 1.0f);
  Announced();

  // No acceleration: nothing changes and nothing is announced; later samples stay finite.
  std::vector<float> before;
  // Taken from output 4 on, which covers the raw values as well as the tilts and the heading.
  for (int out = 4; out <= 15; ++out) before.push_back(spatial->R2L_GetFloat(0, out));
  Sample({0, 0, 0}, {0, -1, 0}, {9, 9, 9});
  EXPECT_EQ(Announced(), std::vector<int>(15, 0));
  // Compared exactly and not within a tolerance: the angular rates of 9 in the same sample must be
  // dropped too, since a zero acceleration has no direction to compute a tilt from.
  for (int out = 4; out <= 15; ++out) EXPECT_EQ(spatial->R2L_GetFloat(0, out), before[(size_t)out - 4]) << out;
  // Twenty-five samples are more than the smoothing list holds, so each of its places is used once
  // more; an invalid number left there by the sample without acceleration would show in one of the
  // means.
  for (int i = 0; i < 25; ++i) {
    Sample({0.1 * i, 0, 1}, {0, -1, 0});
    for (int out = 13; out <= 15; ++out) ASSERT_FALSE(std::isnan(spatial->R2L_GetFloat(0, out))) << out;
  }

  // A missing array, or an empty one, posts nothing.
  const size_t queued = CSyncEventQueue::Instance().GetCount();
  // Once no array with a count of 1, once a valid array with a count of 0. Neither can be read,
  // and the queue is compared without a pump because the notification itself must drop them.
  m_fake.spatial(nullptr, 1);
  const double values[9] = {0, 0, 1, 0, 0, 0, 0, 1, 0};
  m_fake.spatial(values, 0);
  EXPECT_EQ(CSyncEventQueue::Instance().GetCount(), queued);
}

TEST_F(PhidgetsSpatial, AttachReadsTheAxisCounts) {
  // Three different counts, 3, 2 and 1, so that output n has to show 4 - n and a mix-up of the
  // three reads is noticed.
  m_fake.setValue("CPhidgetSpatial_getAccelerationAxisCount", 3);
  m_fake.setValue("CPhidgetSpatial_getGyroAxisCount", 2);
  m_fake.setValue("CPhidgetSpatial_getCompassAxisCount", 1);
  CInstPhidgets* spatial = MakeBoard(CInstPhidgetsSpatial::Create, 579);
  Feed(spatial, 1);
  Trigger(spatial, 0);
  std::vector<CWatch*> counts;
  for (int out = 1; out <= 3; ++out) counts.push_back(Watch(spatial, out));
  m_fake.attach(51);
  Pump();
  ASSERT_TRUE(spatial->IsAttached());
  for (int out = 1; out <= 3; ++out) {
    EXPECT_EQ(spatial->R2L_GetInt(0, out), 4 - out);
    EXPECT_EQ(counts[(size_t)out - 1]->count, 1);
  }
}

// Without the library.

TEST_F(PhidgetsBench, MissingLibraryWarnsOnceAndCallsNothing) {
  qm::OverrideLibraryCheck(LibraryCheck::Phidgets, "");
  // Collects the message boxes so that the test can count them and nothing waits for a click.
  qm::MessageBoxRecorder boxes;
  auto* kit = MakeBoard(CInstPhidgets0_16_16::Create, 564);
  auto* lcd = MakeBoard(CInstPhidgets8_8_8LCD::Create, 567);
  FeedAll(kit);
  FeedAll(lcd);
  // Eight triggers on two boards of different classes, two of them opens, lead to one message: the
  // warning is remembered for the library and not for each component.
  for (CInstPhidgets* board : {kit, lcd})
    for (int in = 0; in < 4; ++in) Trigger(board, in);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::Phidgets));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::Phidgets), 11215);
  // The fake itself is still loaded by the fixture, so an empty record means that the boards truly
  // made no call.
  EXPECT_TRUE(m_fake.Record().empty());
  EXPECT_FALSE(kit->R2L_GetBoolean(0, 0));
  EXPECT_FALSE(lcd->R2L_GetBoolean(0, 0));
  EXPECT_EQ(kit->GetDllDependencies(), DLL_PHIDGETS);
}

}  // namespace
