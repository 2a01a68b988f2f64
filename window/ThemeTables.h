// The theme tables: every colour, line width and size of the schematic, the editor's
// panels and the tool tip, read by entry number from the schematic table (1000
// entries) or the user-interface table (926 entries). Each table is a pair of style
// sheets: a default sheet and a current sheet that falls back to it entry by entry.
// A lookup never fails: an unset entry reads as colour 0xFF000000 and number 0.
//
// The tables are process-wide and shared by every plug-in instance; two editors may be
// served by two threads (a host's run loop and our UI thread), so each table loads
// once under std::call_once and is only read afterwards.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"

// One theme entry. Set when it is a reference or has a value kind.
struct CStyleEntry {
  enum Kind : int { kNone = 0, kFlag = 1, kNumber = 2, kText = 3, kColour = 4 };
  CStyleEntry() = default;
  // An entry of kind colour, everything else fresh.
  CStyleEntry(uint32_t colour, const CString& name) : m_name(name), m_kind(kColour), m_colour(colour) {}
  bool IsSet() const { return m_reference || m_kind != kNone; }

  CString m_name;
  bool m_reference = false;
  int m_kind = kNone;
  int m_flag = 0;  // flag or integer value
  float m_number = 0.0f;
  CString m_text;
  uint32_t m_colour = 0xFF000000u;
  int m_referenceNumber = -1;
  CString m_referenceName;
  std::vector<CString> m_operations;  // applied to a referenced value
  int m_pass = -1;                    // resolving pass
  CString m_source;                   // the theme text it came from
};

class CStyleSheet;
// Parses a theme text into a sheet (the ".setting" reader); false when it cannot.
using StyleTextReader = bool (*)(CStyleSheet& sheet, const CString& text);
// The reader that the sheets load with; without one, loading a text leaves the sheet
// empty (and the authoring mode's default sheets take the compiled defaults).
void SetStyleTextReader(StyleTextReader reader);
StyleTextReader GetStyleTextReader();

class CStyleSheet {
 public:
  CStyleSheet(const std::vector<CString>* names, const CStyleSheet* parent) : m_names(names), m_parent(parent) {}

  void Clear() { m_entries.clear(); }
  // The entry at the number, else the fallback; when unset, the same in the parent.
  const CStyleEntry& ResolveEntry(int number) const;
  // Grows the entries to the number, copies the entry in and fills an empty name from
  // this sheet, its parent or the name table. References are resolved by the reader.
  void SetEntry(int number, const CStyleEntry& entry, bool propagate);
  // A built-in theme text (12000 to 12003) through the reader; false when missing.
  bool LoadFromResource(int id, const char* type);
  // A theme file through the reader; a file that cannot be read leaves the sheet empty.
  bool LoadFromFile(const CString& path);
  int GetEntryCount() const { return (int)m_entries.size(); }
  const CStyleEntry& GetFallback() const { return m_fallback; }

 private:
  CStyleEntry m_fallback;
  const std::vector<CString>* m_names;
  std::vector<CStyleEntry> m_entries;
  const CStyleSheet* m_parent;
};

// The name tables; a name's position is its entry number.
const std::vector<CString>& SchematicStyleNames();
const std::vector<CString>& UiStyleNames();
// The text of a built-in theme (12000 to 12003); null for another id.
const char* GetBuiltInThemeText(int id);

// The resolved entry of the current sheet; the table loads on first use. Drawing code
// reads the schematic table through the engine's GetSchematicStyle (colour and size),
// which these tables answer once installed.
const CStyleEntry& GetSchematicStyleEntry(int number);
const CStyleEntry& GetUiStyle(int number);
// The theme files of a user theme: the product data folder, "\Styles\", the name, then
// "\schematic.setting" or "\ui.setting".
CString GetSchematicStylePath(const CString& themeName);
CString GetUiStylePath(const CString& themeName);

// Installs the schematic table as the engine's theme lookup.
void InstallThemeTables();
// For tests that change the run mode or the theme setting: the next lookup of each
// table loads it again. Not while lookups run on other threads.
void ReloadThemeTables();
