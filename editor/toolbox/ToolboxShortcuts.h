// Shortcut keys of toolbox entries: the shortcut record, the key name table, shortcut texts
// ("CTRL+SHIFT+D") read and written, and the bindings of the built-in list and the user's
// "quick.setting" file with their two look-ups. Bindings exist only in the authoring run
// mode; the plug-ins answer none and read no file.
#pragma once
#include <map>
#include <vector>

#include "editor/CSchematicEditor.h"
#include "platform/CString.h"
#include "editor/ModuleLocation.h"

struct CToolboxShortcut {
  int key = -1;  // virtual-key code 0 .. 255; -1 = none or invalid
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const CToolboxShortcut&, const CToolboxShortcut&) = default;
};

// Names a toolbox entry: a primitive type (type id, no location), an external component
// module (700 and its module's location) or a stored module (-1 and its file's location).
struct CToolboxItemKey {
  int typeId = -1;
  CModuleLocation location;
};
// Equal type ids and folder kinds, and full paths equal ignoring case.
bool SameToolboxItemKey(const CToolboxItemKey& a, const CToolboxItemKey& b);

struct CQuickSetting {
  int typeId = -1;
  CModuleLocation location;
  CToolboxShortcut shortcut;
};

// Key code -> name; where names share a code the first listed wins.
const std::map<int, CString>& GetKeyNameTable();

CToolboxShortcut ParseShortcut(const CString& text);
CString FormatShortcut(const CToolboxShortcut& shortcut);

CString GetQuickSettingsPath();
std::vector<CQuickSetting> ParseQuickSettings(const CString& text);
// Reads the bindings once, in the authoring run mode only.
void LoadQuickSettings();
// Forgets the bindings so the next look-up reads them again (tests).
void UnloadQuickSettings();

std::vector<CToolboxShortcut> GetShortcutsForKey(const CToolboxItemKey& key);
std::vector<CToolboxItemKey> GetKeysForShortcut(const CToolboxShortcut& shortcut);
// What the editor places for an entry: its type id, and a module file by its full path.
CComponentDescriptor DescriptorOfToolboxKey(const CToolboxItemKey& key);
