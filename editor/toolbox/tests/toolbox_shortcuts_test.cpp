// Shortcut texts read and written, the key name table, and the bindings of the quick
// settings file in the authoring run mode and the plug-in modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/RunMode.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "platform/tests/ScratchFiles.h"

namespace {

constexpr int kPlusKey = 0xBB;  // the '=' key: Shift gives '+'

CToolboxShortcut Keys(int key, bool shift = false, bool ctrl = false, bool alt = false) {
  CToolboxShortcut s;
  s.key = key, s.shift = shift, s.ctrl = ctrl, s.alt = alt;
  return s;
}

}  // namespace

TEST(ToolboxShortcuts, ShortcutTextsParse) {
  const struct {
    const char* text;
    CToolboxShortcut expected;
  } cases[] = {
      {"CTRL+SHIFT+D", Keys('D', true, true)},
      {"CTRL++", Keys(kPlusKey, false, true)},
      {"+", Keys(kPlusKey)},
      {"CTRL+A+B", Keys(-1, false, true)},
      {"", Keys(-1)},
      {"A+", Keys('A')},
      {"HANGUL", Keys('H')},  // shares its code with KANA, which the table keeps
      {"KANA", Keys(0x15)},
      {"F4", Keys(0x73)},
      {"ALT+F", Keys('F', false, false, true)},
      {"alt+f", Keys(-1)},    // lower-case "alt" is no modifier: the key A, then a second key
      {"shift+a", Keys(-1)},
      {"shift", Keys('S')},
      {"SHIFT", Keys(-1, true)},
      {"ALT + SPACE", Keys(0x20, false, false, true)},
      {"1", Keys('1')},
      {"*", Keys('8')},
      {"\xE9", Keys(-1)},  // a character that no key types: no key
      {"CTRL+\xA3", Keys(-1, false, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseShortcut(c.text), c.expected) << "\"" << c.text << "\"";
}

TEST(ToolboxShortcuts, ShortcutsFormat) {
  const struct {
    CToolboxShortcut shortcut;
    const char* text;
  } cases[] = {
      {Keys(16, true), "SHIFT"},
      {Keys(160, true, true), "CTRL+LSHIFT"},
      {Keys(65, false, true, true), "ALT+CTRL+A"},
      {Keys(65, true, true, true), "ALT+CTRL+SHIFT+A"},
      {Keys(0x15), "KANA"},
      {Keys(0x73, false, true), "CTRL+F4"},
      {Keys('1'), "1"},
      {Keys(0x07, true), "SHIFT+"},  // unnamed and typing nothing: only the prefixes
      {Keys(-1, true), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatShortcut(c.shortcut), c.text) << c.shortcut.key;
  EXPECT_EQ(ParseShortcut(FormatShortcut(Keys('D', true, true))), Keys('D', true, true));
}

TEST(ToolboxShortcuts, TheKeyNameTableKeepsTheFirstNameOfEachCode) {
  const auto& names = GetKeyNameTable();
  // 160 names; KANA, HANJA and OEM_NEC_EQUAL keep their codes from the four names after them.
  EXPECT_EQ(names.size(), 156u);
  EXPECT_EQ(names.at(0x15), "KANA");
  EXPECT_EQ(names.at(0x19), "HANJA");
  EXPECT_EQ(names.at(0x92), "OEM_NEC_EQUAL");
  EXPECT_EQ(names.at(0xFE), "OEM_CLEAR");
  EXPECT_EQ(names.count('A'), 0u);
}

TEST(ToolboxShortcuts, QuickSettingsLinesBindTypesAndUserModules) {
  const std::vector<CQuickSetting> bindings = ParseQuickSettings(
      "12 = CTRL+SHIFT+D\r\n"
      "-1 \"{USER}\\Pads.zqd\"=alt+f\n"
      "\n"
      "-1 \"{USER}\\Keys.zqd\" = F4\n"
      "-1 \"{SYSTEM}\\Sys.zqd\" = F5\n"
      "1500 = F1\n"
      "-1 = F2\n"
      "this line means nothing\n"
      "7 = CTRL+A+B\n"
      "8 = CTRL+\xA7\n");  // no key types the character: no shortcut
  ASSERT_EQ(bindings.size(), 4u);
  EXPECT_EQ(bindings[0].typeId, 12);
  EXPECT_EQ(bindings[0].shortcut, Keys('D', true, true));
  EXPECT_EQ(bindings[0].location.m_kind, MODULE_FOLDER_NONE);
  EXPECT_EQ(bindings[1].location.m_kind, MODULE_FOLDER_USER);
  EXPECT_EQ(bindings[1].location.m_fileName, "Pads.zqd");
  EXPECT_EQ(bindings[1].shortcut, Keys('F', false, false, true));
  EXPECT_EQ(bindings[2].location.m_fileName, "Keys.zqd");
  EXPECT_EQ(bindings[2].shortcut, Keys(0x73));
  EXPECT_EQ(bindings[3].location.m_kind, MODULE_FOLDER_INSTALLED);
}

TEST(ToolboxShortcuts, TheFileIsReadOnceAndOnlyInTheAuthoringMode) {
  qm::test::ScratchFolder data("qm-quick");
  setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  const int savedMode = GetRunMode();
  std::filesystem::create_directories(data / "Quillmere/Settings");
  qm::test::WriteText(data / "Quillmere/Settings/quick.setting",
                      "12 = CTRL+SHIFT+D\n-1 \"{USER}\\Pads.zqd\"=alt+f\n-1 \"{USER}\\Keys.zqd\" = F4\n"
                      "1500 = F1\n-1 = F2\nmalformed\n");
  UnloadQuickSettings();

  SetRunMode(3);
  EXPECT_TRUE(GetKeysForShortcut(Keys('D', true, true)).empty());
  EXPECT_TRUE(GetShortcutsForKey({12, {}}).empty());

  SetRunMode(0);
  const std::vector<CToolboxItemKey> keys = GetKeysForShortcut(Keys('F', false, false, true));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].typeId, -1);
  EXPECT_EQ(keys[0].location.m_fileName, "Pads.zqd");
  EXPECT_EQ(GetShortcutsForKey({-1, {MODULE_FOLDER_USER, "pads.ZQD"}}),
            std::vector<CToolboxShortcut>{Keys('F', false, false, true)});
  EXPECT_TRUE(GetShortcutsForKey({-1, {MODULE_FOLDER_INSTALLED, "Pads.zqd"}}).empty());
  EXPECT_EQ(GetShortcutsForKey({12, {}}), std::vector<CToolboxShortcut>{Keys('D', true, true)});
  EXPECT_TRUE(GetKeysForShortcut(Keys(0x70)).empty());
  EXPECT_TRUE(GetKeysForShortcut(Keys(0x71)).empty());

  // Read once: a changed file is not read again.
  qm::test::WriteText(data / "Quillmere/Settings/quick.setting", "40 = F9\n");
  EXPECT_TRUE(GetKeysForShortcut(Keys(0x78)).empty());
  EXPECT_EQ(GetKeysForShortcut(Keys('D', true, true)).size(), 1u);

  UnloadQuickSettings();
  SetRunMode(savedMode);
}
