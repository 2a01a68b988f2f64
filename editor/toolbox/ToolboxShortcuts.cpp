/*
 * Reads shortcut bindings from text, keeps them in one process-wide list and answers look-ups in
 * both directions. The list is filled on the first look-up or by LoadQuickSettings, built-in
 * bindings first and the user's after them, and stays until UnloadQuickSettings. A mutex guards
 * the list and its loaded flag, and the public functions that touch them take it before calling
 * LoadLocked. Parsing and formatting of shortcuts share the key name table and do not need the
 * lock.
 */
#include "editor/toolbox/ToolboxShortcuts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "base/Files.h"
#include "base/LibraryResources.h"
#include "base/RunMode.h"
#include "base/SplitByTokens.h"
#include "base/SystemFolders.h"
#include "base/TextHelpers.h"
#include "platform/keyboard.h"

namespace {

struct KeyName {
  const char* name;
  int code;
};
// The .def file is expanded here, with KEY_NAME turning each entry into a row of the name as a
// string and its code.
constexpr KeyName kKeyNames[] = {
#define KEY_NAME(name, code) {#name, code},
#include "editor/toolbox/data/key_names.def"
#undef KEY_NAME
};

// The built-in bindings: a "SETTING" resource of the library's own, when it carries one.
constexpr int kBuiltInQuickSettings = 12004;

// Guards the two variables below. std::mutex is not recursive, so LoadLocked relies on its caller
// holding it and must not lock it again.
std::mutex g_bindingsLock;
std::vector<CQuickSetting> g_bindings;
bool g_bindingsLoaded = false;

int KeyOfName(const CString& name) {
  for (const auto& [code, known] : GetKeyNameTable())
    if (known == name) return code;
  return -1;
}

// The key that types the character, as the system's translation gives it (its low byte);
// -1, the record's "none", for a character that no key types.
int KeyOfCharacter(char c) {
  const int key = VirtualKeyOfCharacterUs(c);
  return key < 0 ? -1 : key & 0xFF;
}

void RemoveModifier(std::vector<CString>& pieces, const char* name, bool& flag) {
  // Takes out the first occurrence only; a second "CTRL" stays in the list and is read as the key
  // itself.
  const auto it = std::find(pieces.begin(), pieces.end(), CString(name));
  if (it == pieces.end()) return;
  flag = true;
  pieces.erase(it);
}

CModuleLocation LocationOf(const CString& text) {
  static const struct {
    const char* prefix;
    int kind;
  } kPrefixes[] = {{"{USER}\\", MODULE_FOLDER_USER}, {"{SYSTEM}\\", MODULE_FOLDER_INSTALLED}};
  for (const auto& p : kPrefixes) {
    const int length = (int)std::char_traits<char>::length(p.prefix);
    // "{USER}\Pads.zqd" loses its 7-character prefix and keeps "Pads.zqd". Text with neither
    // prefix gives a default location.
    if (text.Left(length) == p.prefix) return CModuleLocation(p.kind, text.Mid(length));
  }
  return {};
}

void TrimLeading(CString& text, char c) {
  int at = 0;
  while (at < text.GetLength() && text[at] == c) ++at;
  text = text.Mid(at);
}

// Under the bindings lock.
void LoadLocked() {
  // Outside run mode 0 the loaded flag stays unset, so a look-up after a switch to mode 0 still
  // reads the bindings.
  if (g_bindingsLoaded || GetRunMode() != 0) return;
  if (const CLibraryResource* builtIn = FindLibraryResource(kBuiltInQuickSettings, "SETTING"))
    g_bindings = ParseQuickSettings(CString((const char*)builtIn->data, (int)builtIn->size));
  CString text;
  if (ReadTextFile(GetQuickSettingsPath(), text)) {
    std::vector<CQuickSetting> user = ParseQuickSettings(text);
    g_bindings.insert(g_bindings.end(), user.begin(), user.end());
  }
  // Set even when the user's file could not be read, so it is not tried again until
  // UnloadQuickSettings.
  g_bindingsLoaded = true;
}

}  // namespace

bool SameToolboxItemKey(const CToolboxItemKey& a, const CToolboxItemKey& b) {
  return a.typeId == b.typeId && a.location.m_kind == b.location.m_kind &&
         a.location.GetFullPath().CompareNoCase(b.location.GetFullPath()) == 0;
}

const std::map<int, CString>& GetKeyNameTable() {
  static const std::map<int, CString> table = [] {
    std::map<int, CString> m;
    for (const KeyName& k : kKeyNames) m.emplace(k.code, CString(k.name));  // first name wins
    return m;
  }();
  return table;
}

CToolboxShortcut ParseShortcut(const CString& text) {
  CToolboxShortcut result;
  std::vector<CString> pieces;
  SplitString(text, pieces, "+", false, false);
  // The modifiers must go before the loop, which accepts a single key. "CTRL++" splits into "CTRL"
  // and two empty pieces, and those select the '+' key.
  RemoveModifier(pieces, "SHIFT", result.shift);
  RemoveModifier(pieces, "CTRL", result.ctrl);
  RemoveModifier(pieces, "ALT", result.alt);
  bool taken = false;
  for (const CString& piece : pieces) {
    if (piece.IsEmpty()) {
      // An empty piece stands for the '+' key itself ("CTRL++"), but leaves room for a key.
      if (!taken) result.key = KeyOfCharacter('+');
      continue;
    }
    if (taken) {
      // Two keys, as in "A+B", make the shortcut invalid; modifier flags found before stay set.
      result.key = -1;
      return result;
    }
    const int named = KeyOfName(piece);
    result.key = named >= 0 ? named : KeyOfCharacter(piece[0]);
    taken = true;
  }
  return result;
}

CString FormatShortcut(const CToolboxShortcut& shortcut) {
  if (shortcut.key < 0) return CString();
  CString text;
  const auto& names = GetKeyNameTable();
  if (const auto it = names.find(shortcut.key); it != names.end()) {
    text = it->second;
  } else if (const int c = PlainCharacterOfKeyUs(shortcut.key); c != 0) {
    text = CString((char)std::toupper(c));
  }
  // A modifier's own key codes get no prefix, so that key is not named twice. Prefixes are put in
  // front one after the other, so a full text reads ALT, CTRL, SHIFT and then the key.
  const int key = shortcut.key;
  if (shortcut.shift && key != 16 && key != 160 && key != 161) text = "SHIFT+" + text;
  if (shortcut.ctrl && key != 17 && key != 162 && key != 163) text = "CTRL+" + text;
  if (shortcut.alt && key != 18 && key != 164 && key != 165) text = "ALT+" + text;
  return text;
}

CString GetQuickSettingsPath() { return GetProductDataFolder() + "\\Settings" + "\\" + "quick.setting"; }

std::vector<CQuickSetting> ParseQuickSettings(const CString& text) {
  std::vector<CQuickSetting> bindings;
  std::vector<CString> lines;
  SplitByTokens(text, lines, {"\r\n", "\n"}, true, false);
  for (const CString& line : lines) {
    if (line.IsEmpty()) continue;
    std::vector<CString> pieces;
    SplitString(line, pieces, "\"", false, false);
    if (pieces.size() == 3) {
      // '"path" = F4' and '"path"=F4' alike: blanks, then '=' signs, then blanks again.
      pieces[2].TrimLeft();
      TrimLeading(pieces[2], '=');
      pieces[2].TrimLeft();
    } else {
      pieces.clear();
      SplitString(line, pieces, "=", false, false);
      if (pieces.size() == 2) pieces.insert(pieces.begin() + 1, CString());
    }
    if (pieces.size() != 3) continue;
    CString keys = pieces[2];
    keys.MakeUpper();
    CQuickSetting binding;
    binding.shortcut = ParseShortcut(keys);
    if (binding.shortcut.key == -1) continue;
    binding.typeId = (int)std::strtol(pieces[0], nullptr, 10);
    binding.location = LocationOf(pieces[1]);
    // Type 12 may stand without a module file, while -1 or 1200 needs a path with a known folder
    // prefix or the line is dropped.
    const bool primitive = binding.typeId >= 0 && binding.typeId <= 1199;
    if (primitive || binding.location.m_kind != MODULE_FOLDER_NONE) bindings.push_back(binding);
  }
  return bindings;
}

void LoadQuickSettings() {
  std::lock_guard<std::mutex> hold(g_bindingsLock);
  LoadLocked();
}

void UnloadQuickSettings() {
  std::lock_guard<std::mutex> hold(g_bindingsLock);
  g_bindings.clear();
  g_bindingsLoaded = false;
}

std::vector<CToolboxShortcut> GetShortcutsForKey(const CToolboxItemKey& key) {
  std::lock_guard<std::mutex> hold(g_bindingsLock);
  LoadLocked();
  std::vector<CToolboxShortcut> found;
  // The results are copies in binding order, so they stay valid after the bindings are unloaded.
  for (const CQuickSetting& b : g_bindings)
    if (SameToolboxItemKey({b.typeId, b.location}, key)) found.push_back(b.shortcut);
  return found;
}

std::vector<CToolboxItemKey> GetKeysForShortcut(const CToolboxShortcut& shortcut) {
  std::lock_guard<std::mutex> hold(g_bindingsLock);
  LoadLocked();
  std::vector<CToolboxItemKey> found;
  for (const CQuickSetting& b : g_bindings)
    if (b.shortcut == shortcut) found.push_back({b.typeId, b.location});
  return found;
}

CComponentDescriptor DescriptorOfToolboxKey(const CToolboxItemKey& key) {
  CComponentDescriptor d;
  d.typeId = key.typeId;
  // Without a module folder the word and path keep their defaults, and the type id alone names
  // what to place.
  if (key.location.m_kind != MODULE_FOLDER_NONE) {
    d.word = 1;
    d.path = key.location.GetFullPath();
  }
  return d;
}
