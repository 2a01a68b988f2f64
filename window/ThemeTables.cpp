/*
 * Looks up style values for the user interface and the schematic, each from a table of two sheets.
 * The first lookup loads its table under a once flag: the defaults from a resource, then the sheet
 * of the chosen theme, which is constructed with the defaults behind it. InstallThemeTables hands
 * the lookups to the drawing and editor code as hooks, and ReloadThemeTables swaps in unloaded
 * tables, so that the next lookup reads the settings again.
 */
#include "window/ThemeTables.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "drawing/DrawingHooks.h"
#include "editor/EditorHooks.h"
#include "window/GuiFonts.h"

namespace {

constexpr const char* kSettingType = "SETTING";
enum : int { kUiDefault = 12000, kSchematicDefault = 12001, kUiDark = 12002, kSchematicDark = 12003 };

std::vector<CString> MakeNames(std::initializer_list<const char*> names) {
  std::vector<CString> table;
  table.reserve(names.size());
  for (const char* name : names) table.emplace_back(name);
  return table;
}

// One theme table: its two sheets, loaded once.
struct CThemeTable {
  // Members are constructed in the order of their declaration, so defaults exists before current
  // is given its address; keep that order.
  explicit CThemeTable(const std::vector<CString>& names) : defaults(&names, nullptr), current(&names, &defaults) {}
  CStyleSheet defaults;
  CStyleSheet current;
  std::once_flag loaded;
};

// Never destroyed: lookups may come from threads that outlive the statics.
CThemeTable* g_schematicTable = new CThemeTable(SchematicStyleNames());
CThemeTable* g_uiTable = new CThemeTable(UiStyleNames());

CThemeTable& SchematicTable() { return *g_schematicTable; }
CThemeTable& UiTable() { return *g_uiTable; }

CString ThemeName() {
  const CString& name = GetAppSettings().m_styleName;
  return name.IsEmpty() ? CString("(default)") : name;
}

CString StylePath(const CString& themeName, const char* file) {
  return GetProductDataFolder() + "\\Styles\\" + themeName + "\\" + file;
}

// Runs inside call_once, so it must not look up a schematic style itself: that would wait for the
// very flag it is completing.
void LoadSchematicStyles() {
  CThemeTable& table = SchematicTable();
  table.defaults.Clear();
  table.current.Clear();
  // In other run modes both sheets stay empty, and the once flag keeps them so until the tables
  // are replaced.
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  const CString name = ThemeName();
  table.defaults.LoadFromResource(kSchematicDefault, kSettingType);
  // The name is compared exactly: another case names a user theme folder.
  if (name == "(default_dark)")
    table.current.LoadFromResource(kSchematicDark, kSettingType);
  else if (name != "(default)")
    table.current.LoadFromFile(GetSchematicStylePath(name));
}

void LoadUiStyles() {
  CThemeTable& table = UiTable();
  table.defaults.Clear();
  table.current.Clear();
  if (GetRunMode() != RUNMODE_AUTHORING) {
    // Outside the authoring mode only the tool tip has colours of its own.
    const struct {
      int number;
      uint32_t colour;
    } tooltip[] = {{628, 0xFFF0F0F0u}, {629, 0xFF767676u}, {630, 0xFF202020u}, {631, 0xFF202020u}};
    // These numbers are the entries CToolTip paints with: background, border, text and title.
    for (const auto& t : tooltip) table.current.SetEntry(t.number, CStyleEntry(t.colour, CString()), false);
    return;
  }
  const CString name = ThemeName();
  table.defaults.LoadFromResource(kUiDefault, kSettingType);
  // "(default)" matches neither branch, so current stays empty and only the defaults sheet holds
  // entries.
  if (name == "(default_dark)")
    table.current.LoadFromResource(kUiDark, kSettingType);
  else if (name != "(default)")
    table.current.LoadFromFile(GetUiStylePath(name));
}

CStyleValue SchematicStyleValue(int number) {
  const CStyleEntry& entry = GetSchematicStyleEntry(number);
  return CStyleValue{entry.m_colour, entry.m_number};
}

}  // namespace

const std::vector<CString>& SchematicStyleNames() {
  // Built on the first call, so the global tables above can already use the names in their own
  // initialisers.
  static const std::vector<CString> names = MakeNames({
#define STYLE_NAME(name) name,
#include "window/data/schematic_styles.def"
#undef STYLE_NAME
  });
  return names;
}

const std::vector<CString>& UiStyleNames() {
  static const std::vector<CString> names = MakeNames({
#define STYLE_NAME(name) name,
#include "window/data/ui_styles.def"
#undef STYLE_NAME
  });
  return names;
}

const CStyleEntry& GetSchematicStyleEntry(int number) {
  CThemeTable& table = SchematicTable();
  std::call_once(table.loaded, LoadSchematicStyles);
  return table.current.ResolveEntry(number);
}

const CStyleEntry& GetUiStyle(int number) {
  CThemeTable& table = UiTable();
  std::call_once(table.loaded, LoadUiStyles);
  return table.current.ResolveEntry(number);
}

CString GetSchematicStylePath(const CString& themeName) { return StylePath(themeName, "schematic.setting"); }
CString GetUiStylePath(const CString& themeName) { return StylePath(themeName, "ui.setting"); }

namespace {
// The editor's panels name their entries; the numbers are the names' places (-1 for
// a name not in the table).
int UiStyleNumber(const char* name) {
  static const std::unordered_map<std::string, int> numbers = [] {
    std::unordered_map<std::string, int> map;
    const std::vector<CString>& names = UiStyleNames();
    // The place k is the number GetUiStyle takes; emplace keeps the first place if a name occurs
    // twice.
    for (int k = 0; k < (int)names.size(); ++k) map.emplace(names[k].GetString(), k);
    return map;
  }();
  const auto found = numbers.find(name ? name : "");
  return found == numbers.end() ? -1 : found->second;
}

uint32_t UiColourByName(const char* name) {
  const int number = UiStyleNumber(name);
  // A name that is not in the table gives opaque black, without loading the theme.
  return number < 0 ? 0xFF000000u : GetUiStyle(number).m_colour;
}
}  // namespace

const CStyleEntry& GetUiStyleByName(const char* name) {
  static const CStyleEntry unset;
  const int number = UiStyleNumber(name);
  return number < 0 ? unset : GetUiStyle(number);
}

void InstallThemeTables() {
  SetSchematicStyleHook(&SchematicStyleValue);
  SetUiColourLookup(&UiColourByName);
  SetGuiFontMaker(&GetGuiFont);
}

void ReloadThemeTables() {
  // The old tables stay allocated, and listed so they stay reachable: an entry read
  // before may still be referenced.
  static auto* retired = new std::vector<CThemeTable*>;
  retired->push_back(g_schematicTable);
  retired->push_back(g_uiTable);
  g_schematicTable = new CThemeTable(SchematicStyleNames());
  g_uiTable = new CThemeTable(UiStyleNames());
  // Comes last, when both pointers are in place, so that code reacting to the new generation finds
  // the new tables.
  BumpThemeGeneration();
}
