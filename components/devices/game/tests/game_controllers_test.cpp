// The game controller components against SDL2's virtual joysticks and game controllers,
// attached in this process through the same library the components load: device ids,
// axis, hat and button values, change firing, rumble requests, removal, and SDL absent.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/game/GameControllers.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/msgbox.h"
#include "platform/sdl_flat.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

// Type id of the float feeder. The GameBench constructor defines it with one float output, which
// FeedFloat relies on when it adds a feeder by this id.
enum : int { kFloatValueId = 948 };

// Feeds a settable float to an input, which the pad's motor inputs need. It ignores the output
// asked for, so a test changes value and then triggers the receiving input.
class CFloatValue : public CInst {
 public:
  using CInst::CInst;
  float R2L_GetFloat(int, int) override { return value; }
  float value = 0;
};

// SDL's virtual device description (version 1), for the rumble call-back.
struct VirtualDesc {
  // SDL reads this structure through a plain pointer, so the order, widths and padding of the
  // fields must match its own declaration. A field moved or resized here would make SDL take a
  // wrong count or call a wrong function.
  uint16_t version, type, naxes, nbuttons, nhats, vendor, product, padding;
  uint32_t buttonMask, axisMask;
  const char* name;
  void* userdata;
  void (*Update)(void*);
  void (*SetPlayerIndex)(void*, int);
  int (*Rumble)(void*, uint16_t, uint16_t);
  int (*RumbleTriggers)(void*, uint16_t, uint16_t);
  int (*SetLED)(void*, uint8_t, uint8_t, uint8_t);
  int (*SendEffect)(void*, const void*, int);
};

// The virtual device functions of the library the components use.
struct VirtualSdl {
  // Opening by soname gives the copy already loaded in the process, so devices attached through
  // these pointers show up for the components as well. The casts take each signature from the
  // member declared below, which keeps it in one place.
  VirtualSdl() {
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW);
    attach = reinterpret_cast<decltype(attach)>(dlsym(lib, "SDL_JoystickAttachVirtual"));
    attachEx = reinterpret_cast<decltype(attachEx)>(dlsym(lib, "SDL_JoystickAttachVirtualEx"));
    detach = reinterpret_cast<decltype(detach)>(dlsym(lib, "SDL_JoystickDetachVirtual"));
    setAxis = reinterpret_cast<decltype(setAxis)>(dlsym(lib, "SDL_JoystickSetVirtualAxis"));
    setButton = reinterpret_cast<decltype(setButton)>(dlsym(lib, "SDL_JoystickSetVirtualButton"));
    setHat = reinterpret_cast<decltype(setHat)>(dlsym(lib, "SDL_JoystickSetVirtualHat"));
    isVirtual = reinterpret_cast<decltype(isVirtual)>(dlsym(lib, "SDL_JoystickIsVirtual"));
  }
  // Both attach functions answer a device index, negative on failure; OpenHandle checks it.
  int (*attach)(int type, int axes, int buttons, int hats) = nullptr;
  int (*attachEx)(const VirtualDesc*) = nullptr;
  int (*detach)(int device) = nullptr;
  // The setters need an opened handle, not a device index. What they set is applied at SDL's next
  // joystick update, so the tests tick the component before they look at its outputs.
  int (*setAxis)(SDL_Joystick*, int, int16_t) = nullptr;
  int (*setButton)(SDL_Joystick*, int, uint8_t) = nullptr;
  int (*setHat)(SDL_Joystick*, int, uint8_t) = nullptr;
  int (*isVirtual)(int device) = nullptr;
};

// Holds the number of rumble requests and the strengths of the latest one, written by the
// call-back set up in AttachPad.
struct Rumble {
  int calls = 0;
  uint16_t low = 0, high = 0;
};

// Holds one SDL reference for the length of a test and cleans up the virtual devices after it, so
// that no test finds the devices of the one before.
class GameBench : public qm::devtest::DeviceBench {
 protected:
  GameBench() {
    qm::test::DefineType(kFloatValueId, {}, {CT_FLOAT});
    // A test that leaves early through a failed ASSERT can skip its own reset of the override, so
    // each test clears it here. The warnings are reset too, because a message that shows only once
    // must be countable from zero.
    qm::OverrideLibraryCheck(LibraryCheck::XInput, nullptr);
    qm::ResetLibraryCheckWarnings();
    m_api = qm::AcquireSdlJoysticks();
  }
  // The order matters: handles are closed first, then devices are detached, and SDL is released
  // last because the steps before still call it. Detaching runs from the highest index down, since
  // a removal shifts the indices above it. Real controllers on the machine are skipped by the
  // isVirtual test. The pads go before m_rumble does, to which their call-back data points.
  ~GameBench() override {
    if (!m_api) return;
    for (SDL_Joystick* j : m_opened) m_api->JoystickClose(j);
    for (int i = m_api->NumJoysticks() - 1; i >= 0; --i)
      if (m_sdl.isVirtual(i)) m_sdl.detach(i);
    qm::ReleaseSdlJoysticks();
  }
  // The check sits here because a fatal assertion cannot be used in a constructor. When it fails,
  // the test body is skipped.
  void SetUp() override { ASSERT_TRUE(m_api && m_sdl.attach && m_sdl.attachEx) << "SDL2 is needed here"; }

  // A virtual joystick; answers the handle that sets its values.
  SDL_Joystick* AttachJoystick(int axes, int buttons, int hats) {
    const int device = m_sdl.attach(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
    return OpenHandle(device);
  }
  // Uses the extended attach because only the description can carry a rumble call-back. Six axes
  // and fifteen buttons cover SDL's controller axes up to the right trigger and its buttons up to
  // the d-pad's right, so a virtual index equals the SDL_CONTROLLER constant.
  SDL_Joystick* AttachPad() {
    VirtualDesc desc{};
    desc.version = 1;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Virtual pad";
    desc.userdata = &m_rumble;
    // SDL takes a plain C function, so the lambda captures nothing and reaches the fixture's
    // record through the user data. Returning 0 reports success.
    desc.Rumble = [](void* data, uint16_t low, uint16_t high) {
      auto* r = static_cast<Rumble*>(data);
      ++r->calls;
      r->low = low;
      r->high = high;
      return 0;
    };
    return OpenHandle(m_sdl.attachEx(&desc));
  }
  // SDL counts the opens of a device, so this handle lives beside the component's own and closing
  // one leaves the other usable. A bad index is only an EXPECT here, because a function that
  // returns a value cannot hold an ASSERT.
  SDL_Joystick* OpenHandle(int device) {
    EXPECT_GE(device, 0);
    SDL_Joystick* j = m_api->JoystickOpen(device);
    m_opened.push_back(j);
    return j;
  }
  CFloatValue* FeedFloat(CInst* to, int in) {
    auto* value = m_bench->Add<CFloatValue>(kFloatValueId);
    Link(value, 0, to, in);
    return value;
  }

  const qm::SdlApi* m_api = nullptr;
  VirtualSdl m_sdl;
  std::vector<SDL_Joystick*> m_opened;
  Rumble m_rumble;
  qm::MessageBoxRecorder m_boxes;
};

// ---- the joystick ----

class Joystick : public GameBench {
 protected:
  // The position in watches equals the output number, which the index comparisons in the tests
  // depend on.
  void SetUp() override {
    GameBench::SetUp();
    stick = Make<CInstDirectInputJoystick>(1091);
    inputs = FeedAll(stick);
    for (int out = 0; out < CInstDirectInputJoystick::OUT_COUNT; ++out) watches.push_back(Watch(stick, out));
  }
  // The flag is set before the trigger because the component reads its input while it handles the
  // trigger.
  void Enable(bool on) {
    inputs[CInstDirectInputJoystick::IN_ENABLE]->flag = on;
    Trigger(stick, CInstDirectInputJoystick::IN_ENABLE);
  }
  std::vector<int> Counts() const {
    std::vector<int> counts;
    for (CWatch* w : watches) counts.push_back(w->count);
    return counts;
  }
  CInstDirectInputJoystick* stick = nullptr;
  std::vector<CValue*> inputs;
  std::vector<CWatch*> watches;
};

TEST_F(Joystick, AxesHatsAndButtonsReachTheirOutputsAndOnlyChangesFire) {
  SDL_Joystick* j = AttachJoystick(8, 32, 4);
  Enable(true);
  EXPECT_TRUE(stick->R2L_GetBoolean(0, 0));
  EXPECT_EQ(watches[0]->count, 1);
  Enable(true);
  EXPECT_EQ(watches[0]->count, 1) << "a second enable does nothing";

  stick->OnTick();  // the first record: every axis moved from 0
  const std::vector<int> before = Counts();

  m_sdl.setAxis(j, 0, 32767);
  m_sdl.setAxis(j, 1, -32768);
  // Up and right together are one diagonal, expected as 45 degrees; right alone is 90. An
  // untouched hat reads -1, which keeps it apart from 0 degrees.
  m_sdl.setHat(j, 0, SDL_HAT_UP | SDL_HAT_RIGHT);
  m_sdl.setHat(j, 1, SDL_HAT_RIGHT);
  m_sdl.setButton(j, 3, 1);
  stick->OnTick();
  std::vector<int> fired = Counts();
  for (size_t i = 0; i < fired.size(); ++i) fired[i] -= before[i];
  // By index: 0 is the connection, 1 the button array, 2 to 9 the eight axes and 10 to 13 the four
  // hats. Two axes, two hats and one button were changed, so exactly outputs 1, 2, 3, 10 and 11
  // fire.
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 2), 1.0f);
  // Dividing -32768 by 32767 would give about -1.00003, too far off for EXPECT_FLOAT_EQ, so the
  // lower end must come out as -1 itself.
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 3), -1.0f);
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 10), 45.0f);
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 11), 90.0f);
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 12), -1.0f) << "centred";
  IntArrayRef buttons = stick->R2L_GetIntArray(0, 1);
  ASSERT_TRUE(buttons);
  ASSERT_EQ(buttons->size(), 32u);
  EXPECT_EQ((*buttons)[3], 1);
  EXPECT_EQ((*buttons)[2], 0);

  const std::vector<int> steady = Counts();
  stick->OnTick();
  EXPECT_EQ(Counts(), steady) << "nothing changed, nothing fires";

  Enable(false);
  EXPECT_FALSE(stick->R2L_GetBoolean(0, 0));
  // The virtual axis still stands at 32767, so this 0 comes from disabling and not from the
  // device.
  EXPECT_FLOAT_EQ(stick->R2L_GetFloat(0, 2), 0.0f);
}

TEST_F(Joystick, IdTextsOpenExactlyTheirDeviceAndBadTextsOpenNothing) {
  AttachJoystick(2, 4, 0);
  SDL_Joystick* second = AttachJoystick(2, 4, 0);
  auto* list = Make<CInstDirectInputJoystickList>(1092);
  Trigger(list, 0);
  StringArrayRef ids = list->R2L_GetStringArray(0, 1);
  ASSERT_TRUE(ids);
  // Needs a machine with no other joystick attached, as does the test for the empty list.
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_NE((*ids)[0], (*ids)[1]) << "identical devices get different texts";
  ASSERT_TRUE(list->R2L_GetStringArray(0, 0));

  inputs[0]->text = (*ids)[1];
  Enable(true);
  ASSERT_TRUE(stick->R2L_GetBoolean(0, 0));
  // Only the second device has a button down, so a 1 in the array proves which of the two was
  // opened.
  m_sdl.setButton(second, 0, 1);
  stick->OnTick();
  EXPECT_EQ((*stick->R2L_GetIntArray(0, 1))[0], 1) << "the second device was opened";
  // An enable while a device is open does nothing, so the stick must be disabled before another id
  // text can take effect.
  Enable(false);

  for (const char* bad : {"not a guid", "00000000-0000-0000-0000-000000000000", "{1234}"}) {
    // A failed open still sends output 0 once, with false. The stick stays closed after it, so the
    // next text needs no disable in between.
    const int sent = watches[0]->count;
    inputs[0]->text = bad;
    Enable(true);
    EXPECT_FALSE(stick->R2L_GetBoolean(0, 0)) << bad;
    EXPECT_EQ(watches[0]->count, sent + 1) << bad;
  }
  inputs[0]->text = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  Enable(true);
  EXPECT_FALSE(stick->R2L_GetBoolean(0, 0)) << "no such device";
}

TEST_F(Joystick, ListWithoutDevicesGivesNullArrays) {
  auto* list = Make<CInstDirectInputJoystickList>(1092);
  Trigger(list, 0);
  // With no devices the outputs answer a null reference rather than an empty array, so users must
  // test it before they read from it.
  EXPECT_FALSE(list->R2L_GetStringArray(0, 0));
  EXPECT_FALSE(list->R2L_GetStringArray(0, 1));
  EXPECT_EQ(list->GetDllDependencies(), DLL_GAME_CONTROLLERS);
}

// ---- the game pad ----

class Pad : public GameBench {
 protected:
  void SetUp() override {
    GameBench::SetUp();
    pad = Make<CInstXBox360>(1093);
    user = Feed(pad, CInstXBox360::IN_USER);
    enable = Feed(pad, CInstXBox360::IN_ENABLE);
    left = FeedFloat(pad, CInstXBox360::IN_LEFT_MOTOR);
    right = FeedFloat(pad, CInstXBox360::IN_RIGHT_MOTOR);
    for (int out = 0; out < CInstXBox360::OUT_COUNT; ++out) watches.push_back(Watch(pad, out));
  }
  void Enable(bool on) {
    enable->flag = on;
    Trigger(pad, CInstXBox360::IN_ENABLE);
  }
  CInstXBox360* pad = nullptr;
  CValue* user = nullptr;
  CValue* enable = nullptr;
  CFloatValue* left = nullptr;
  CFloatValue* right = nullptr;
  std::vector<CWatch*> watches;
};

TEST_F(Pad, ButtonsSticksTriggersAndRumble) {
  SDL_Joystick* j = AttachPad();
  user->number = 0;
  Enable(true);
  ASSERT_TRUE(pad->R2L_GetBoolean(0, 0));
  EXPECT_EQ(watches[0]->count, 1);

  // SDL's button (virtual button index) and the output it reaches.
  const struct {
    int button, out;
  } kCases[] = {{SDL_CONTROLLER_BUTTON_A, 1},           {SDL_CONTROLLER_BUTTON_B, 2},
                {SDL_CONTROLLER_BUTTON_X, 3},           {SDL_CONTROLLER_BUTTON_Y, 4},
                {SDL_CONTROLLER_BUTTON_DPAD_UP, 5},     {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 9},
                {SDL_CONTROLLER_BUTTON_START, 11},      {SDL_CONTROLLER_BUTTON_BACK, 12},
                {SDL_CONTROLLER_BUTTON_LEFTSTICK, 13}};
  // Counts are taken anew for each button because the release tick of the round before has added
  // to them. The release also leaves the next press as the only change.
  for (const auto& c : kCases) {
    std::vector<int> before;
    for (CWatch* w : watches) before.push_back(w->count);
    m_sdl.setButton(j, c.button, 1);
    pad->OnTick();
    for (int out = 1; out <= 14; ++out)
      EXPECT_EQ(watches[(size_t)out]->count - before[(size_t)out], out == c.out ? 1 : 0) << c.button << " " << out;
    // Only a button moved, yet outputs 15 to 20, the stick and trigger values among them, are each
    // sent once: they are not held back when their own value is unchanged.
    for (int out = 15; out <= 20; ++out) EXPECT_EQ(watches[(size_t)out]->count - before[(size_t)out], 1);
    EXPECT_TRUE(pad->R2L_GetBoolean(0, c.out));
    m_sdl.setButton(j, c.button, 0);
    pad->OnTick();
    EXPECT_FALSE(pad->R2L_GetBoolean(0, c.out));
  }

  m_sdl.setAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  m_sdl.setAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  pad->OnTick();
  EXPECT_FLOAT_EQ(pad->R2L_GetFloat(0, 15), -1.0f);
  EXPECT_FLOAT_EQ(pad->R2L_GetFloat(0, 19), 1.0f);
  m_sdl.setAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  // SDL counts downwards as positive, so the component turns the sign: -32768 must arrive as 1,
  // without overshooting.
  m_sdl.setAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  pad->OnTick();
  EXPECT_FLOAT_EQ(pad->R2L_GetFloat(0, 15), 1.0f);
  EXPECT_FLOAT_EQ(pad->R2L_GetFloat(0, 16), 1.0f) << "up is positive";

  // Both values lie outside 0 to 1 and must be limited first: 1.5 becomes full strength, 65535,
  // and -0.2 becomes 0. Unlimited, 1.5 would scale to about 98302, which does not fit 16 bits.
  // Triggering the left motor alone sends both strengths.
  left->value = 1.5f;
  right->value = -0.2f;
  Trigger(pad, CInstXBox360::IN_LEFT_MOTOR);
  EXPECT_GE(m_rumble.calls, 1);
  EXPECT_EQ(m_rumble.low, 65535);
  EXPECT_EQ(m_rumble.high, 0);

  // Removed: the next tick disconnects and sends every output once.
  std::vector<int> before;
  for (CWatch* w : watches) before.push_back(w->count);
  for (SDL_Joystick* h : m_opened) m_api->JoystickClose(h);
  // Emptied so that the fixture's destructor does not close the same handles again.
  m_opened.clear();
  for (int i = m_api->NumJoysticks() - 1; i >= 0; --i) m_sdl.detach(i);
  pad->OnTick();
  EXPECT_FALSE(pad->R2L_GetBoolean(0, 0));
  for (int out = 0; out < CInstXBox360::OUT_COUNT; ++out)
    EXPECT_EQ(watches[(size_t)out]->count - before[(size_t)out], 1) << out;
  pad->OnTick();
  EXPECT_EQ(watches[0]->count - before[0], 1) << "once";
}

// A pad is attached, so the refusal comes from the index alone, and the component keeps -1 as its
// user index.
TEST_F(Pad, UserIndexMinusOneNeverConnects) {
  AttachPad();
  user->number = -1;
  Enable(true);
  EXPECT_FALSE(pad->R2L_GetBoolean(0, 0));
  EXPECT_EQ(watches[0]->count, 1) << "output 0 is still sent";
  EXPECT_EQ(pad->GetPad().GetUserIndex(), -1);
}

TEST_F(Pad, WithoutSdlTheMessageShowsOnceAndOutputZeroStaysFalse) {
  qm::OverrideLibraryCheck(LibraryCheck::XInput, "");
  Enable(true);
  Enable(true);
  EXPECT_FALSE(pad->R2L_GetBoolean(0, 0));
  // Each failed enable sends output 0, making two, while the message box is recorded for the first
  // one only.
  EXPECT_EQ(watches[0]->count, 2);
  ASSERT_EQ(m_boxes.Texts().size(), 1u);
  EXPECT_EQ(m_boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::XInput));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::XInput), 11218);
  qm::OverrideLibraryCheck(LibraryCheck::XInput, nullptr);
}

}  // namespace
