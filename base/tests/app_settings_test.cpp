/*
 * Tests how CAppSettings reads and writes the settings store and how the export options build
 * their paths. The Settings tests start with a fresh store file in authoring mode: they put values
 * in through ProductKey, construct a CAppSettings to read them, and call SaveToRegistry to write
 * them back. Order matters, because the constructor does the reading: a value must be stored, and
 * the run mode set, before the object is made. The other tests run outside that fixture and check
 * the row table, the sub-category texts, the export paths and the shared settings object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "base/AppSettings.h"
#include "base/CRegistryKey.h"
#include "base/SystemFolders.h"
#include "base/TextHelpers.h"
#include "base/tests/TestSandbox.h"

namespace {

using qm::detail::SettingKind;
using qm::test::ReadFile;

TEST(SettingsTable, RowsMatchTheirFields) {
  ASSERT_EQ(qm::detail::kSettingRowCount, 121);
  CAppSettings s;
  std::set<std::string> names;
  std::set<const void*> fields;
  for (int i = 0; i < qm::detail::kSettingRowCount; ++i) {
    const qm::detail::SettingRow& row = qm::detail::kSettingRows[i];
    SCOPED_TRACE(row.name);
    // insert reports false for a value it already holds, so a repeated name fails here and a field
    // used by two rows fails below. Either mistake would make two settings overwrite each other.
    EXPECT_TRUE(names.insert(row.name).second);
    qm::detail::SettingField f = row.field(s);
    std::visit([&](auto* p) { EXPECT_TRUE(fields.insert(p).second); }, f);
    // Works out the kind from the C++ type the row's field points to, so a row whose declared kind
    // does not fit its field is caught. bool and BYTE both count as flags; a type not listed must
    // be a placement.
    SettingKind expected = std::visit(
        [](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, BYTE>) return SettingKind::Flag;
          else if constexpr (std::is_same_v<T, int>) return SettingKind::Int;
          else if constexpr (std::is_same_v<T, float>) return SettingKind::Real;
          else if constexpr (std::is_same_v<T, CString>) return SettingKind::Text;
          else if constexpr (std::is_same_v<T, GUID>) return SettingKind::Guid;
          else return SettingKind::Placement;
        },
        f);
    EXPECT_EQ(row.kind, expected);
  }
  EXPECT_STREQ(qm::detail::kSettingRows[10].name, "Show Filter Pane");
  // This is the placement's position in the table, ahead of "Show Ximea in Toolbox". The saved
  // file has it after that flag, as SavedValuesComeBackAndLongTextsAreSkipped checks.
  EXPECT_STREQ(qm::detail::kSettingRows[11].name, "Window Position");
  // The toolbox rows fill the flag array in its order, from "Show Experimental Components" on.
  int first = 0;
  while (std::strcmp(qm::detail::kSettingRows[first].name, "Show Experimental Components")) ++first;
  // Compares addresses, not values: all the flags may hold the same value, and two swapped rows
  // would then go unnoticed.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(std::get<BYTE*>(qm::detail::kSettingRows[first + i].field(s)), &s.m_toolboxFlags[i]);
  EXPECT_STREQ(qm::detail::kSettingRows[first + 11].name, "Show Ximea in Toolbox");
}

class Settings : public qm::test::StoreFixture {
 protected:
  // Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  CRegistryKey ProductKey() {
    CRegistryKey key;
    EXPECT_TRUE(key.OpenOrCreate(kSettingsKey, true, false));
    return key;
  }
};

TEST_F(Settings, PluginModesSeeDefaultsAndWriteNothing) {
  // Both stored values differ from the defaults checked below (on, and 8.0), so a mode that read
  // the store would be noticed.
  ProductKey().WriteBinaryDword("Show Toolbox", 0);
  ProductKey().WriteDouble("Default Zoom", 3.0);
  std::string before = ReadFile(m_storeFile);

  for (int mode : {RUNMODE_PROGRAM, RUNMODE_VST2, RUNMODE_VST3}) {
    SCOPED_TRACE(mode);
    SetRunMode(mode);
    CAppSettings s;
    EXPECT_TRUE(s.m_showToolbox);
    EXPECT_EQ(s.m_defaultZoom, 8.0f);
    EXPECT_EQ(s.m_exeOptions[0].m_folder, CString());  // no documents folder outside authoring
    // The folder part is empty in these modes, which leaves the path starting at its backslash.
    EXPECT_EQ(s.m_exeOptions[0].m_iconPath, CString("\\emblet.png"));
    // Changed so that saving would have something new to write; the store file must still match
    // the earlier copy byte for byte.
    s.m_showToolbox = false;
    s.m_rubyTimeout = 1;
    s.SaveToRegistry();
    EXPECT_EQ(ReadFile(m_storeFile), before);
    EXPECT_EQ(ReadUserSetting("Style Name", "dflt"), CString("dflt"));
    EXPECT_FALSE(WriteUserSetting("Style Name", "x"));
  }
}

TEST_F(Settings, DefaultsFollowTheTable) {
  // A plug-in mode does not read the store, so what the object holds is its defaults alone.
  SetRunMode(RUNMODE_VST3);
  CAppSettings s;
  EXPECT_TRUE(s.m_showStatusbar);
  EXPECT_EQ(s.m_toolboxSize, 400);
  EXPECT_EQ(s.m_toolboxScale, 4.75f);
  EXPECT_EQ(s.m_toolboxScrollBraking, 0.7f);
  EXPECT_EQ(s.m_rubyTimeout, 8000);
  EXPECT_EQ(s.m_lastMaxCodeSize, 500000);
  EXPECT_EQ(s.m_filterTypes, CString("1111111111111110100100100100100000"));
  EXPECT_EQ(s.m_styleName, CString("(default)"));
  // Length 0 stands for no placement, and the valid flag agrees with it.
  EXPECT_EQ(s.m_windowPlacement.length, 0u);
  EXPECT_FALSE(s.m_windowPlacementValid);
  for (BYTE f : s.m_toolboxFlags) EXPECT_EQ(f, 0);
  // What the engine reads right now.
  EXPECT_FALSE(s.m_savePositionsAsBytes);
  EXPECT_FALSE(s.m_displayExactFloats);
  EXPECT_EQ(s.m_linkCurvature, 0.5f);
  EXPECT_TRUE(s.m_animateModules);
  EXPECT_EQ(s.m_moduleAnimationSpeed, 3);
  EXPECT_TRUE(s.m_warnOverwrites);
  EXPECT_FALSE(s.m_arrayWarningShown);

  EXPECT_EQ(s.m_exeOptions[0].m_name, CString("Quillmere Application"));
  EXPECT_EQ(s.m_exeOptions[1].m_name, CString("Quillmere Application"));
  // Of the four export flags checked here, only the first executable entry is on by default.
  EXPECT_TRUE(s.m_exeOptions[0].m_export);
  EXPECT_FALSE(s.m_exeOptions[1].m_export);
  EXPECT_FALSE(s.m_vstOptions[1].m_export);
  EXPECT_FALSE(s.m_marvikOptions[1].m_export);
  EXPECT_EQ(s.m_vstOptions[1].m_name, CString("Quillmere VST"));
  EXPECT_EQ(s.m_vstOptions[0].m_folder, GetVstPluginsFolder());
  EXPECT_EQ(s.m_vstOptions[1].m_folder, GetVstPluginsFolder());
  EXPECT_EQ(s.m_marvikOptions[1].m_folder, GetVst3PluginsFolder());
  EXPECT_EQ(s.m_marvikOptions[1].m_rubyLibraryMode, 16);
  EXPECT_EQ(s.m_marvikOptions[0].m_classId, GUID{});
  EXPECT_EQ(s.m_marvikOptions[0].m_version, 1);
}

TEST_F(Settings, AuthoringModeReadsStoredValues) {
  CRegistryKey key = ProductKey();
  key.WriteBinaryDword("Show Statusbar", 2);  // only exactly 1 is on
  key.WriteBinaryDword("Show Navigator", 1);
  key.WriteBinaryDword("Show Sequencer", 1);
  key.WriteDouble("Toolbox Scale", 1.25);
  // Stored as the unsigned 0xFFFFFFFB and expected back as -5, so the sign must survive the trip.
  key.WriteBinaryDword("Toolbox Size", (DWORD)-5);
  key.WriteString("Style Name", "(default_dark)");
  key.WriteString("Last VST3 GUID", "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  key.WriteString("Last VST3 Plugin Name", "Synth");
  key.WriteBinaryDword("Last VST3 Plugin Version", 7);
  key.WriteString("VST3 Plugins Folder (64)", "/x64/vst3");
  key.WriteBinaryDword("Export VST3 (64)", 1);
  key.WriteBinaryDword("Show Ximea in Toolbox", 1);
  key.WriteBinaryDword("Ruby timeout", 1234);
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  DWORD dw = 1;
  // Written with the raw call to give the value the type REG_DWORD; flags stored this way must be
  // read as well as those from WriteBinaryDword.
  RegSetValueExA(h, "Show Tag Bar", 0, REG_DWORD, (const BYTE*)&dw, 4);
  dw = 0;
  RegSetValueExA(h, "Show Filter Pane", 0, REG_DWORD, (const BYTE*)&dw, 4);
  RegSetValueExA(h, "Link Curvature", 0, REG_BINARY, (const BYTE*)&dw, 4);  // wrong size: default stays
  RegCloseKey(h);

  CAppSettings s;
  EXPECT_FALSE(s.m_showStatusbar);
  EXPECT_TRUE(s.m_showNavigator);
  EXPECT_TRUE(s.m_showSequencer);
  EXPECT_TRUE(s.m_showTagBar);
  EXPECT_FALSE(s.m_showFilterPane);
  EXPECT_EQ(s.m_toolboxScale, 1.25f);
  EXPECT_EQ(s.m_toolboxScrollBraking, 0.7f);
  EXPECT_EQ(s.m_toolboxSize, -5);
  EXPECT_EQ(s.m_linkCurvature, 0.5f);
  EXPECT_EQ(s.m_styleName, CString("(default_dark)"));
  EXPECT_EQ(s.m_toolboxFlags[11], 1);
  EXPECT_EQ(s.m_rubyTimeout, 1234);
  EXPECT_EQ(s.m_exeOptions[0].m_folder.str(), qm::test::SandboxRoot() + "/documents");

  // The same digits as the stored text, split into fields: the fourth group, 0123, supplies the
  // first two bytes of the last array.
  GUID expected{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // The class id, name and version are stored once and must reach both entries.
  for (const CMarvikExportOptions& m : s.m_marvikOptions) {
    EXPECT_EQ(m.m_classId, expected);
    EXPECT_EQ(m.m_name, CString("Synth"));
    EXPECT_EQ(m.m_version, 7);
  }
  // Entry 1 takes its export flag and folder from the names ending in "(64)". Nothing was stored
  // for entry 0, so it shows its defaults.
  EXPECT_TRUE(s.m_marvikOptions[0].m_export);
  EXPECT_TRUE(s.m_marvikOptions[1].m_export);
  EXPECT_EQ(s.m_marvikOptions[1].m_folder, CString("/x64/vst3"));
  EXPECT_EQ(s.m_marvikOptions[0].m_folder, GetVst3PluginsFolder());

  // A text that is no GUID must give the zero GUID in both entries, not the one read before.
  key.WriteString("Last VST3 GUID", "not a guid");
  CAppSettings bad;
  EXPECT_EQ(bad.m_marvikOptions[0].m_classId, GUID{});
  EXPECT_EQ(bad.m_marvikOptions[1].m_classId, GUID{});
}

TEST_F(Settings, SavedValuesComeBackAndLongTextsAreSkipped) {
  CRegistryKey key = ProductKey();
  // Stored first so that a skipped write can be told from an empty or shortened one: after the
  // 300-character folder is refused, this value must still be there.
  key.WriteString("Exe Folder", "/stored/folder");
  CAppSettings s;
  EXPECT_EQ(s.m_exeOptions[0].m_folder, CString("/stored/folder"));
  s.m_exeOptions[0].m_folder = CString(std::string(300, 'f'));
  s.m_showToolbox = false;
  s.m_toolboxFlags[3] = 1;
  s.m_toolboxScale = 2.5f;
  // Neither 0 nor 1, so the test fails if the value is reduced to on or off.
  s.m_hideDllWarning = 0x15;
  s.m_gripnodePort = "/dev/ttyUSB0";
  // Set on entry 0 only, yet expected on entry 1 after reading back, because one stored id serves
  // both. The class id below works the same way.
  s.m_vstOptions[0].m_pluginId = "Qm01";
  s.m_vstOptions[1].m_folder = "/vst64";
  s.m_marvikOptions[0].m_classId = GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The size in bytes of the Windows WINDOWPLACEMENT structure: three 4-byte fields, two points
  // and a rectangle, 12 + 16 + 16. With the length left at 0 the placement would not be written.
  s.m_windowPlacement.length = 44;
  s.m_windowPlacement.normalPosition[2] = 640;
  s.SaveToRegistry();

  CAppSettings back;
  EXPECT_EQ(back.m_exeOptions[0].m_folder, CString("/stored/folder"));
  EXPECT_FALSE(back.m_showToolbox);
  EXPECT_EQ(back.m_toolboxFlags[3], 1);
  EXPECT_EQ(back.m_toolboxScale, 2.5f);
  EXPECT_EQ(back.m_hideDllWarning, 0x15);
  EXPECT_EQ(back.m_gripnodePort, CString("/dev/ttyUSB0"));
  EXPECT_EQ(back.m_vstOptions[1].m_pluginId, CString("Qm01"));
  EXPECT_EQ(back.m_vstOptions[1].m_folder, CString("/vst64"));
  EXPECT_EQ(back.m_marvikOptions[1].m_classId, (GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}));
  EXPECT_TRUE(back.m_windowPlacementValid);
  EXPECT_EQ(back.m_windowPlacement.normalPosition[2], 640);

  // Every row is written; the placement goes after the last toolbox flag.
  std::string file = ReadFile(m_storeFile);
  // The quotes and the equals sign are part of the search, so a name that is only a piece of a
  // longer one does not count as found.
  for (int i = 0; i < qm::detail::kSettingRowCount; ++i)
    EXPECT_NE(file.find(std::string("\"") + qm::detail::kSettingRows[i].name + "\"="), std::string::npos)
        << qm::detail::kSettingRows[i].name;
  size_t ximea = file.find("\"Show Ximea in Toolbox\"");
  size_t placement = file.find("\"Window Position\"");
  size_t next = file.find("\"Middle-click ResetView\"");
  // These are offsets in the file, so they check the order of writing. A missing placement gives
  // npos, the largest offset, and fails the second comparison.
  EXPECT_LT(ximea, placement);
  EXPECT_LT(placement, next);
}

// A new object has placement length 0, so saving must leave the entry out altogether, and the next
// object must then report no valid placement.
TEST_F(Settings, PlacementIsWrittenOnlyWhenWhole) {
  CAppSettings s;
  s.SaveToRegistry();
  EXPECT_EQ(ReadFile(m_storeFile).find("Window Position"), std::string::npos);
  CAppSettings back;
  EXPECT_FALSE(back.m_windowPlacementValid);
}

TEST_F(Settings, UserSettingTexts) {
  EXPECT_EQ(ReadUserSetting("Multi-Line Editor folder", "none"), CString("none"));
  EXPECT_TRUE(WriteUserSetting("Multi-Line Editor folder", "/code"));
  EXPECT_EQ(ReadUserSetting("Multi-Line Editor folder", "none"), CString("/code"));
  // 255 characters are already too many. The refused write must leave the earlier text in place,
  // which the next line checks.
  EXPECT_FALSE(WriteUserSetting("Multi-Line Editor folder", CString(std::string(255, 'x'))));
  EXPECT_EQ(ReadUserSetting("Multi-Line Editor folder", "none"), CString("/code"));
}

TEST(SubCategory, IndexGivesItsText) {
  // Covers both sides of the step from the "Fx" group to "Instrument" (18 and 19), the last entry
  // (25), and numbers past the end, which fall back to the text of index 0. 0xFFFFFFFF is what -1
  // becomes as an unsigned index.
  struct Row {
    unsigned index;
    const char* text;
  } rows[] = {{0, "Fx"},           {1, "Fx|Analyzer"},      {9, "Fx|Instrument|External"},
              {18, "Fx|Tools"},    {19, "Instrument"},      {25, "Instrument|Synth|Sampler"},
              {26, "Fx"},          {0xFFFFFFFFu, "Fx"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(GetMarvikSubCategory(r.index), CString(r.text));
  }
}

TEST(ExportPath, NamesAreCleanedAndNonameFillsTheGap) {
  struct Row {
    const char* folder;
    const char* name;
    const char* suffix;
    const char* exe;
    const char* vst;
    const char* vst3;
  } rows[] = {
      {"C:\\out", "My/Plug:in", " (64)", "C:\\out\\MyPlugin (64)", "C:\\out\\MyPlugin (64).so",
       "C:\\out\\MyPlugin (64).vst3\\Contents\\x86_64-linux\\MyPlugin (64).so"},
      {"/home/u/.vst3", "", "", "/home/u/.vst3\\noname", "/home/u/.vst3\\noname.so",
       "/home/u/.vst3\\noname.vst3\\Contents\\x86_64-linux\\noname.so"},
      {"D:", "\\/:*?\"<>|", "", "D:\\noname", "D:\\noname.so", "D:\\noname.vst3\\Contents\\x86_64-linux\\noname.so"},
      {"D:\\", "a", " (6|4)", "D:\\\\a (64)", "D:\\\\a (64).so", "D:\\\\a (64).vst3\\Contents\\x86_64-linux\\a (64).so"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CExeExportOptions e;
    CVstExportOptions v;
    CMarvikExportOptions m;
    e.m_folder = v.m_folder = m.m_folder = r.folder;
    e.m_name = v.m_name = m.m_name = r.name;
    EXPECT_EQ(e.GetExportPath(r.suffix), CString(r.exe));
    EXPECT_EQ(v.GetExportPath(r.suffix), CString(r.vst));
    // The VST3 path uses the cleaned name twice, for the bundle folder and for the library inside
    // it.
    EXPECT_EQ(m.GetExportPath(r.suffix), CString(r.vst3));
  }
}

TEST(SettingsObject, OneForTheProcess) {
  // Compares addresses, since two separate objects with equal values would not be one shared
  // instance.
  EXPECT_EQ(&GetAppSettings(), &GetAppSettings());
}

}  // namespace
