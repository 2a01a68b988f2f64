// Virtual keys into characters on the US layout, under Shift, Caps Lock and Control.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

class Keyboard : public ::testing::Test {
 protected:
  // Key states are shared by the tests, so they are cleared before and after each one, even if an
  // assertion ended it early.
  void SetUp() override { ResetKeyStates(); }
  void TearDown() override {
    ResetKeyStates();
    InstallKeyTranslator(nullptr);
  }
};

TEST_F(Keyboard, TranslatesUnderModifiers) {
  struct Row { bool shift, caps, control; int vk; int expected; };
  // An expected 0 means no character. Shift and Caps Lock cancel out for letters, so both give
  // 'a', while Caps Lock leaves digits alone and '0' still becomes ')'. Control maps 'C', the
  // third letter, to 3.
  const Row rows[] = {
      {false, false, false, 'A', 'a'},  {true, false, false, 'A', 'A'},   {false, true, false, 'A', 'A'},
      {true, true, false, 'A', 'a'},    {false, false, true, 'C', 3},     {false, false, false, '1', '1'},
      {true, false, false, '1', '!'},   {true, true, false, '0', ')'},    {false, false, false, 0xBA, ';'},
      {true, false, false, 0xDE, '"'},  {false, false, false, VK_SPACE, ' '}, {false, false, false, VK_RETURN, '\r'},
      {false, false, false, 0x63, '3'}, {false, false, false, VK_SHIFT, 0}, {false, false, false, 0x70, 0},
      {false, false, true, '1', 0},     {false, false, false, 300, 0},    {false, false, false, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vk);
    // Every row sets all three keys, so nothing carries over from the row before.
    SetKeyDown(VK_LSHIFT, row.shift);
    SetKeyToggled(VK_CAPITAL, row.caps);
    SetKeyDown(VK_CONTROL, row.control);
    EXPECT_EQ(TranslateVirtualKey(row.vk), row.expected);
  }
}

TEST_F(Keyboard, InstalledTranslatorTakesOver) {
  InstallKeyTranslator([](int vk) { return vk + 1; });
  EXPECT_EQ(TranslateVirtualKey('A'), 'B');
  // Null brings the built-in layout back.
  InstallKeyTranslator(nullptr);
  EXPECT_EQ(TranslateVirtualKey('A'), 'a');
  EXPECT_FALSE(IsKeyDown(300));
}

}  // namespace
}  // namespace qm::test
