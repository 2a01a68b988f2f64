// The theme tables in the plug-in and the authoring run modes, their first lookups from
// two threads at once, the GUI fonts and the module library's locations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "base/AppSettings.h"
#include "base/LibraryResources.h"
#include "base/RunMode.h"
#include "base/TextHelpers.h"
#include "cmake/MissingDependency.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

namespace {

// Fresh means the state of an entry nobody has filled: unset, opaque black, zero, flag clear, text
// empty. The name is not compared, so a numbered entry that has a name but no value still counts
// as fresh.
bool IsFresh(const CStyleEntry& e) {
  return !e.IsSet() && e.m_colour == 0xFF000000u && e.m_number == 0.0f && e.m_flag == 0 && e.m_text.IsEmpty();
}

// The style name, the run mode, the style hook and the loaded tables are process-wide, so each
// test starts by saving the name and ends by putting all four back. A test that skipped this would
// hand its theme to the next one.
class ThemeTables : public ::testing::Test {
 protected:
  void SetUp() override { m_savedName = GetAppSettings().m_styleName; }
  void TearDown() override {
    // The hook goes first, so that nothing drawn or looked up afterwards goes through the tables
    // while they are being switched back.
    SetSchematicStyleHook(nullptr);
    GetAppSettings().m_styleName = m_savedName;
    SetRunMode(RUNMODE_VST3);
    ReloadThemeTables();
  }
  // The reload follows the mode change, since tables filled under the former mode would otherwise
  // go on answering. A test that wants another theme sets the style name before it calls this, for
  // the same reason.
  void Mode(int runMode) {
    SetRunMode(runMode);
    ReloadThemeTables();
  }
  CString m_savedName;
};

// Entries 98 and 85 have real values in the authoring mode (0.375 and 0xFFF0F0F0), so zero and
// black here show that the schematic sheet was not consulted. Among the UI entries, 628 and 631
// carry colours while their neighbour 627 stays black.
TEST_F(ThemeTables, APluginReadsFreshEntriesButTheToolTipColours) {
  Mode(RUNMODE_VST3);
  EXPECT_EQ(GetSchematicStyleEntry(98).m_number, 0.0f);
  EXPECT_EQ(GetSchematicStyleEntry(98).m_colour, 0xFF000000u);
  for (int colour : {1, 85, 109, 776}) EXPECT_EQ(GetSchematicStyleEntry(colour).m_colour, 0xFF000000u) << colour;
  InstallThemeTables();
  EXPECT_EQ(GetSchematicStyle(98).size, 0.0f) << "what the engine's drawing reads";
  EXPECT_EQ(GetSchematicStyle(98).colour, 0xFF000000u);
  EXPECT_EQ(GetUiStyle(628).m_colour, 0xFFF0F0F0u);
  EXPECT_EQ(GetUiStyle(628).m_name, CString("ColorTooltipBackground"));
  EXPECT_EQ(GetUiStyle(631).m_colour, 0xFF202020u);
  EXPECT_EQ(GetUiStyle(627).m_colour, 0xFF000000u);
  // With 926 UI names the last valid number is 925; 5000 lies past the end. Both must come back
  // fresh rather than read outside the table.
  EXPECT_TRUE(IsFresh(GetUiStyle(925)));
  EXPECT_TRUE(IsFresh(GetUiStyle(5000)));
  EXPECT_TRUE(IsFresh(GetSchematicStyleEntry(-1)));
  // The addresses are compared, not the contents: two equal but separate entries would fail here.
  EXPECT_EQ(&GetSchematicStyleEntry(-1), &GetSchematicStyleEntry(-7)) << "one fallback entry";
}

// An entry's number is its position in the name table, so a name inserted or removed in the middle
// shifts all later numbers. The sizes are asserted first because the checks below index the
// vectors directly.
TEST_F(ThemeTables, BothNameTablesStartWithDummyAndHaveTheirSizes) {
  ASSERT_EQ(SchematicStyleNames().size(), 1000u);
  ASSERT_EQ(UiStyleNames().size(), 926u);
  EXPECT_EQ(SchematicStyleNames()[0], CString("Dummy"));
  EXPECT_EQ(UiStyleNames()[0], CString("Dummy"));
  EXPECT_EQ(SchematicStyleNames()[98], CString("FloatPrimitiveOutlineSize"));
}

// The exact built-in name, the same name in another case and a name without a theme must all end
// with the same values. For the last two that means a theme that cannot be found leaves the
// defaults readable instead of blank entries.
TEST_F(ThemeTables, TheAuthoringModeReadsTheDefaultSheetAndANameInAnotherCaseIsAUserTheme) {
  struct Row {
    const char* theme;
  };
  for (const char* theme : {"(default)", "(Default)", "No Such Theme"}) {
    SCOPED_TRACE(theme);
    // Set before the mode switch, whose reload makes the next lookup use this name.
    GetAppSettings().m_styleName = theme;
    Mode(RUNMODE_AUTHORING);
    // The current sheet stays empty: every entry resolves in the default sheet.
    EXPECT_EQ(GetSchematicStyleEntry(85).m_colour, 0xFFF0F0F0u);
    EXPECT_EQ(GetSchematicStyleEntry(98).m_number, 0.375f);
    EXPECT_EQ(GetSchematicStyleEntry(98).m_name, CString("FloatPrimitiveOutlineSize"));
    InstallThemeTables();
    EXPECT_EQ(GetSchematicStyle(85).colour, 0xFFF0F0F0u) << "what the engine's drawing reads";
  }
  // The path keeps the case of the name it was given, which is what sets "(Default)" apart from
  // the built-in "(default)". Find returns -1 when the text is absent.
  EXPECT_NE(GetSchematicStylePath("(Default)").Find("\\Styles\\(Default)\\schematic.setting"), -1);
  EXPECT_NE(GetUiStylePath("Dark").Find("\\Styles\\Dark\\ui.setting"), -1);
}

// The reload in Mode leaves the first lookups to the two threads, which ask the same UI table for
// different entries. Each thread writes its own element of seen, and seen[0] is read only after
// the join, so the test adds no race of its own.
TEST_F(ThemeTables, FirstLookupsFromTwoThreadsLoadOnce) {
  Mode(RUNMODE_VST3);
  uint32_t seen[2] = {};
  std::thread other([&] { seen[0] = GetUiStyle(628).m_colour; });
  seen[1] = GetUiStyle(629).m_colour;
  other.join();
  EXPECT_EQ(seen[0], 0xFFF0F0F0u);
  EXPECT_EQ(seen[1], 0xFF767676u);
}

// The four resources alternate between UI and schematic names, and each must be loaded against its
// own table.
TEST_F(ThemeTables, TheBuiltInThemesAreThereAndNameOnlyKnownEntries) {
  struct Row {
    int id;
    const std::vector<CString>& names;
  };
  const Row rows[] = {{12000, UiStyleNames()}, {12001, SchematicStyleNames()}, {12002, UiStyleNames()}, {12003, SchematicStyleNames()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CLibraryResource* resource = FindLibraryResource(row.id, "SETTING");
    ASSERT_NE(resource, nullptr);
    // The length is passed explicitly, so the resource data need not end in a zero byte. Finding "
    // = " shows that it is readable setting text.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(resource->data), resource->size).find(" = "), std::string::npos);
    CStyleSheet sheet(&row.names, nullptr);
    EXPECT_TRUE(sheet.LoadFromResource(row.id, "SETTING"));
    // Loading a name the table does not have would add an entry and push the count above the
    // number of names, so equality catches a misspelt setting.
    EXPECT_EQ(sheet.GetEntryCount(), (int)row.names.size()) << "a name the table lacks";
  }
  EXPECT_EQ(FindLibraryResource(12004, "SETTING"), nullptr);
}

// Entry 85 changes from the light 0xFFF0F0F0 to 0xFF0F0F0F, while 98 is not overridden and falls
// through to the sheet beneath.
TEST_F(ThemeTables, TheDarkThemeIsACurrentSheetOverTheLightOne) {
  GetAppSettings().m_styleName = "(default_dark)";
  Mode(RUNMODE_AUTHORING);
  EXPECT_EQ(GetSchematicStyleEntry(85).m_colour, 0xFF0F0F0Fu);
  EXPECT_EQ(GetSchematicStyleEntry(98).m_number, 0.375f) << "from the light sheet";
  EXPECT_EQ(GetUiStyle(628).m_colour, 0xFF2B2B2Bu);
}

// What the engine answers without the tables is the built-in light schematic theme.
TEST_F(ThemeTables, TheEngineDefaultsAreTheBuiltInSchematicTheme) {
  // Loaded straight from its resource, so neither the current style name nor the run mode can
  // influence the comparison.
  CStyleSheet sheet(&SchematicStyleNames(), nullptr);
  ASSERT_TRUE(sheet.LoadFromResource(12001, "SETTING"));
  struct Default {
    int number;
    uint32_t colour;
    float size;
  };
  // The included list expands through the macro into one row per engine default, so a default
  // added there is checked here without a change to this test.
  const Default defaults[] = {
#define STYLE_DEFAULT(number, colour, size) {number, colour, size},
#include "drawing/data/schematic_defaults.def"
#undef STYLE_DEFAULT
  };
  for (const Default& d : defaults) {
    SCOPED_TRACE(d.number);
    // A theme entry holds one value: the colour of a "Color" name, the number of a
    // "Float" name. The engine's table answers both for some; the other is not read.
    const CStyleEntry& entry = sheet.ResolveEntry(d.number);
    if (StartsWith(SchematicStyleNames()[(size_t)d.number], "Color")) {
      // A fresh entry is black as well, so the colour alone would not tell a black theme value
      // from a missing one; the kind does.
      EXPECT_EQ(entry.m_kind, CStyleEntry::kColour);
      EXPECT_EQ(entry.m_colour, d.colour);
    } else {
      EXPECT_EQ(entry.m_kind, CStyleEntry::kNumber);
      EXPECT_EQ(entry.m_number, d.size);
    }
  }
}

// The width of a sample text in a font: fonts of one face and style measure alike.
float Width(const Gdiplus::Font* font) {
  // Measuring needs a graphics object but draws nothing, so one pixel is enough.
  Gdiplus::Bitmap pixel(1, 1, Gdiplus::PixelFormat32bppPARGB);
  Gdiplus::Graphics graphics(&pixel);
  const std::u16string sample = u"Quillmere MW il 0123";
  Gdiplus::RectF bounds;
  // The layout rectangle is far wider than the sample, so the text stays on one line and the width
  // is that of the whole sample.
  graphics.MeasureString(sample.c_str(), (int)sample.size(), font, Gdiplus::RectF{0, 0, 10000, 1000}, nullptr, &bounds);
  return bounds.Width;
}

// The reference side of the comparisons. It is fixed at 12 pixels, so a font compared with it must
// be requested at 12 too, or the widths differ by size rather than by face.
float WidthOf(const char16_t* face, int style) {
  Gdiplus::FontFamily family(face);
  Gdiplus::Font font(&family, 12, style, Gdiplus::UnitPixel);
  return Width(&font);
}

TEST(GuiFonts, StylesFallBackAsTheTableSaysAndEachCallMakesItsOwnFont) {
  StartupGdiplus();
  if (!IsGdiplusStarted()) QM_MISSING << "no drawing library";
  // These two checks keep the rows below meaningful: if the system replaced both faces by one
  // font, or ignored bold, the widths would be equal and a wrong font would pass.
  ASSERT_NE(WidthOf(u"Arial", 0), WidthOf(u"Arial", 1));
  ASSERT_NE(WidthOf(u"Arial", 0), WidthOf(u"Times New Roman", 0));
  struct Row {
    int id;
    const char16_t* face;
    int style;
  };
  const Row rows[] = {
      {60, u"Arial", 0}, {1000, u"Arial", 0}, {-1, u"Arial", 0}, {1, u"Arial", 1},
      {0, u"Arial", 0},  // "Segoe UI" is not installed
      {38, u"Times New Roman", 0}, {39, u"Times New Roman", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<Gdiplus::Font> font(GetGuiFont(row.id, 12));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Width(font.get()), WidthOf(row.face, row.style));
  }
  // Sizes below one are raised to one: 0.5 gives 1.0.
  std::unique_ptr<Gdiplus::Font> tiny(GetGuiFont(60, 0.5f));
  EXPECT_EQ(tiny->GetSize(), 1.0f);
  // The caller owns each font and deletes it. Were the two calls to share one object, the reset
  // below would leave b pointing at freed memory.
  std::unique_ptr<Gdiplus::Font> a(GetGuiFont(6, 12)), b(GetGuiFont(6, 12));
  EXPECT_NE(a.get(), b.get());
  a.reset();
  EXPECT_EQ(b->GetSize(), 12.0f);
  EXPECT_EQ(Width(b.get()), WidthOf(u"Arial", 0)) << "the other font is still whole";
}

// Kind 1 takes the name as a complete path, kind 0 has no path at all, and an unknown kind such as
// 7 is treated like 2, the user folder.
TEST(ModuleLocations, FullPathsAndUniqueNamesByFolderKind) {
  const CString user = CModuleLocation(2, "").GetFullPath();
  // An empty file name becomes noname.zqd; the expected ending is exactly 24 characters long.
  EXPECT_EQ(user.Right(24), CString("\\Modules\\User\\noname.zqd"));
  EXPECT_EQ(CModuleLocation(1, "some\\where.zqd").GetFullPath(), CString("some\\where.zqd"));
  EXPECT_EQ(CModuleLocation(0, "where.zqd").GetFullPath(), CString());
  EXPECT_EQ(CModuleLocation(7, "a.zqd").GetFullPath(), CModuleLocation(2, "a.zqd").GetFullPath());
  CModuleLocation none(0, "same.zqd");
  // A location of kind 0 has no folder to search for clashes, so its name stays as it was.
  none.MakeUnique();
  EXPECT_EQ(none.m_fileName, CString("same.zqd"));
}

}  // namespace
