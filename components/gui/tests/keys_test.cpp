// The keyboard components through the engine's key entry: filters, repeats, the
// character, the disabled state that leaves a key to the host, key-up against
// key-down, and the key test's texts against the key state.
#include <gtest/gtest.h>

#include <vector>

#include "components/gui/keys/KeyComponents.h"
#include "components/gui/tests/GuiTestKit.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"

using namespace qm::test;

namespace {

// Sends keys straight into the engine and checks what the key components take, fire and report. A
// settings probe supplies the enabling boolean and the key filter, and a sink logs the index of
// each trigger it gets; output n is linked to sink input n, so the log shows which outputs fired
// and in what order. The engine's return value tells whether a component took the key. Key states
// are reset before and after a test, so a held key cannot carry over into the next one.
enum : int { kKeySourceId = 796, kKeySinkId = 797 };

class KeySink : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_TriggerId(int, int in) override { fired.push_back(in); }
  std::vector<int> fired;
};

class KeyComponents : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ResetKeyStates();
    MakeTypeDef(kKeySourceId, {}, {{CT_BOOLEAN}, {CT_INTARRAY}});
    MakeTypeDef(kKeySinkId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
    settings = Add<ProbeInst>(kKeySourceId);
    settings->boolValue = true;
    sink = Add<KeySink>(kKeySinkId);
  }
  void TearDown() override {
    ResetKeyStates();
    GuiTest::TearDown();
  }
  template <class T>
  T* Keys(int typeId, std::vector<int> filter = {}) {
    // The settings go in before the links, because the component keeps what it has read until a
    // trigger on input 0 makes it read them again.
    settings->intArray = std::move(filter);
    settings->hasIntArray = true;
    T* c = Component<T>(typeId);
    Link(settings, 0, c, 0);
    Link(settings, 1, c, 1);
    for (int out = 0; out < 4; ++out) Link(c, out, sink, out);
    // Drops whatever the linking itself may have triggered, so the log starts with the first key.
    sink->fired.clear();
    return c;
  }
  ProbeInst* settings = nullptr;
  KeySink* sink = nullptr;
};

TEST_F(KeyComponents, AnEmptyFilterTakesEveryKeyAFilledOneOnlyItsKeys) {
  auto* any = Keys<CInstKeyDown>(210);
  EXPECT_TRUE(engine->KeyDown('B', 1, 0));
  EXPECT_EQ(sink->fired, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(any->R2L_GetInt(0, 0), 'B');
  EXPECT_EQ(any->R2L_GetString(0, 3), CString("b"));
  // Still attached, this unfiltered component would take the 'B' that the filtered one has to
  // refuse below.
  any->Detach(nullptr);

  auto* onlyA = Keys<CInstKeyDown>(210, {65});
  EXPECT_FALSE(engine->KeyDown('B', 1, 0));
  EXPECT_TRUE(sink->fired.empty());
  EXPECT_TRUE(engine->KeyDown('A', 1, 0x1E));
  EXPECT_EQ(onlyA->R2L_GetInt(0, 2), 0x1E);
}

TEST_F(KeyComponents, EachAutoRepeatFiresWithItsRepeatCountAndFlagsKeepTheirLow15Bits) {
  auto* down = Keys<CInstKeyDown>(210);
  for (int repeat : {1, 1, 3}) {
    // The flags sent are 0x14000; bit 16 lies above the low 15 bits, so 0x4000 is what remains.
    engine->KeyDown('A', repeat, 0x4000 | 0x10000);
    EXPECT_EQ(down->R2L_GetInt(0, 1), repeat);
  }
  // Three key downs times four outputs.
  EXPECT_EQ(sink->fired.size(), 12u);
  EXPECT_EQ(down->R2L_GetInt(0, 2), 0x4000);
}

TEST_F(KeyComponents, ADisabledComponentOrTheOtherDirectionLeavesTheKeyUntaken) {
  settings->boolValue = false;
  auto* down = Keys<CInstKeyDown>(210);
  EXPECT_FALSE(engine->KeyDown('A', 1, 0));
  settings->boolValue = true;
  down->L2R_TriggerId(engine->NextStamp(), 0);  // the settings are read again
  EXPECT_TRUE(engine->KeyDown('A', 1, 0));
  EXPECT_FALSE(engine->KeyUp('A', 1, 0)) << "a key-down component refuses key ups";
  // It would otherwise take the 'A' that the key-up component has to leave.
  down->Detach(nullptr);
  auto* up = Keys<CInstKeyUp>(211);
  EXPECT_FALSE(engine->KeyDown('A', 1, 0));
  EXPECT_TRUE(engine->KeyUp(0x70, 1, 0));
  EXPECT_EQ(up->R2L_GetString(0, 3).GetLength(), 1) << "a key that types nothing gives one zero character";
  EXPECT_EQ(up->R2L_GetString(0, 3)[0], '\0');
}

TEST_F(KeyComponents, TheKeyTestNamesKeysByNumberModifierOrCharacter) {
  auto* test = Component<CInstIsKeyPressed>(253);
  Feed(test, 0, S_STRING);
  // A number is a key code, so "1" is the left button and " 65" is 'A' despite its space. In
  // "ctrl+shift" the control key wins, and "F1" counts by its first character.
  struct Case {
    const char* text;
    int key;  // the key that must be down for true; 0: never true
  } cases[] = {
      {"a", 'A'},       {"A", 'A'},          {"ctrl+shift", VK_CONTROL}, {"Shift", VK_SHIFT}, {"alt", VK_MENU},
      {"1", VK_LBUTTON}, {" 65", 'A'},       {"0", 0},                   {"", 0},             {"-5", 0},
      {"F1", 'F'},      {"112", 0x70}, {".", 0},                   {":", 0xBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source->strings[S_STRING] = c.text;
    EXPECT_EQ(CInstIsKeyPressed::KeyOfText(c.text), c.key);
    EXPECT_FALSE(test->R2L_GetBoolean(engine->NextStamp(), 0));
    if (c.key) SetKeyDown(c.key, true);
    EXPECT_EQ(test->R2L_GetBoolean(engine->NextStamp(), 0), c.key != 0);
    // Two cases in a row may use the same key, as "a" and "A" do; left down, it would fail the
    // next case's check for false.
    ResetKeyStates();
  }
}

}  // namespace
