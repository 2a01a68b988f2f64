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
#include <vector>

#include "drawing/CStyleSheet.h"
#include "platform/CString.h"

// The name tables; a name's position is its entry number.
const std::vector<CString>& SchematicStyleNames();
const std::vector<CString>& UiStyleNames();

// The resolved entry of the current sheet; the table loads on first use. Drawing code
// reads the schematic table through the engine's GetSchematicStyle (colour and size),
// which these tables answer once installed.
const CStyleEntry& GetSchematicStyleEntry(int number);
const CStyleEntry& GetUiStyle(int number);
// The user-interface entry of a name; an unknown name reads as an unset entry.
const CStyleEntry& GetUiStyleByName(const char* name);
// The theme files of a user theme: the product data folder, "\Styles\", the name, then
// "\schematic.setting" or "\ui.setting".
CString GetSchematicStylePath(const CString& themeName);
CString GetUiStylePath(const CString& themeName);

// Installs the schematic table as the engine's theme lookup.
void InstallThemeTables();
// For tests that change the run mode or the theme setting: the next lookup of each
// table loads it again. Not while lookups run on other threads.
void ReloadThemeTables();
