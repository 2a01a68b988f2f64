/*
 * Holds the user's settings in one object for the whole process and moves them to and from the
 * registry. A single list of settings is expanded twice, once into a table of rows for loading and
 * saving and once into the default assignments. Construction sets the defaults, copies the shared
 * export options from the 32-bit to the 64-bit records and then loads the stored values. The
 * registry is used only in authoring mode; otherwise the defaults stand and saving does nothing.
 * The rest builds export paths from user text and looks up plug-in subcategories.
 */
#include "base/AppSettings.h"

#include <cstring>

#include "base/CRegistryKey.h"
#include "base/ExportPaths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "base/TextHelpers.h"
#include "platform/registry.h"

namespace {

constexpr const char kProductName[] = "Quillmere";
constexpr const char kPlaceholderEmail[] = "info@example.com";
constexpr const char kPlaceholderUrl[] = "https://www.example.com";
// The placement is loaded in its table place but saved after this row.
constexpr const char kPlacementSavedAfter[] = "Show Ximea in Toolbox";

CString DefaultExeFolder() {
  return GetRunMode() == RUNMODE_AUTHORING ? GetDocumentsFolder() : CString();
}

GUID GuidOfEmptyText() {
  GUID g;
  GuidFromString(CString(), g);
  return g;
}

// The nine characters that a file name may not hold, as the export removes them.
CString CleanName(const CString& text) {
  CString out = text;
  RemoveChars(out, "\\/:*?\"<>|");
  return out;
}

// The cleaned name (or "noname") with the cleaned suffix.
CString ExportFileName(const CString& name, const CString& suffix) {
  CString clean = CleanName(name);
  if (clean.IsEmpty()) clean = "noname";
  return clean + CleanName(suffix);
}

// Only the name and the suffix are cleaned. The folder and the extension go in as they are, since
// the folder needs its separators.
CString ExportPath(const CString& folder, const CString& name, const CString& suffix, const char* ext) {
  return folder + "\\" + ExportFileName(name, suffix) + ext;
}

// The settings key, created where it is missing, opened raw for `access`; null when
// either step fails. The key object stays open while the raw handle is in use.
HKEY OpenSettingsKey(CRegistryKey& key, REGSAM access) {
  HKEY h = nullptr;
  if (!key.OpenOrCreate(kSettingsKey, true, false)) return nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, access, &h) != ERROR_SUCCESS) return nullptr;
  return h;
}

bool ReadPlacement(WindowPlacementRecord& placement) {
  CRegistryKey key;
  HKEY h = OpenSettingsKey(key, KEY_READ);
  if (!h) return false;
  // Reads into a local record, so the caller's placement is unchanged after any failure.
  WindowPlacementRecord read;
  // Goes in as the room in the buffer and comes back as the number of bytes stored.
  DWORD size = sizeof read;
  LSTATUS st = RegQueryValueExA(h, "Window Position", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size);
  RegCloseKey(h);
  // Only a whole record is taken: a shorter value would leave half the old one in place.
  if (st != ERROR_SUCCESS || size != sizeof read) return false;
  placement = read;
  return true;
}

void WritePlacement(const WindowPlacementRecord& placement) {
  CRegistryKey key;
  HKEY h = OpenSettingsKey(key, KEY_WRITE);
  if (!h) return;
  RegSetValueExA(h, "Window Position", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement), sizeof placement);
  RegCloseKey(h);
}

// Copies the named members of the 32-bit record into the 64-bit one.
template <typename T, typename... M>
void CopyShared(T (&records)[2], M T::*... members) {
  ((records[1].*members = records[0].*members), ...);
}

// Joins several lambdas into one object with all their call operators, so std::visit picks the one
// that fits the pointer type of the field.
template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

}  // namespace

namespace qm::detail {
// Each row pairs a registry name with a captureless lambda that returns a pointer to the member in
// the object it is given, so one table serves any settings object. Rows keep the order of the
// list, and saving depends on that order for the window placement.
const SettingRow kSettingRows[] = {
#define SETTING(name, kind, member, def) \
  {name, SettingKind::kind, [](CAppSettings& s) -> SettingField { return &s.member; }},
#include "base/data/settings.def"
#undef SETTING
};
const int kSettingRowCount = (int)(sizeof kSettingRows / sizeof kSettingRows[0]);
}  // namespace qm::detail

CString CExeExportOptions::GetExportPath(const CString& suffix) const {
  return ExportPath(m_folder, m_name, suffix, "");
}

CString CVstExportOptions::GetExportPath(const CString& suffix) const {
  return ExportPath(m_folder, m_name, suffix, ".so");
}

CString CMarvikExportOptions::GetExportPath(const CString& suffix) const {
  // The library inside its bundle: Name.vst3/Contents/x86_64-linux/Name.so.
  const CString file = ExportFileName(m_name, suffix);
  // The suffix goes into both names: "My:Synth" with "64" gives
  // MySynth64.vst3\Contents\x86_64-linux\MySynth64.so below the folder.
  return ExportPath(m_folder, m_name, suffix, ".vst3") + "\\Contents\\x86_64-linux\\" + file + ".so";
}

// The order matters. Loading uses the present value of a field as its fallback, so the defaults
// must be in place first. Mirroring comes before it because loading returns early outside
// authoring mode, and the records must agree then too.
CAppSettings::CAppSettings() {
#define SETTING(name, kind, member, def) member = def;
#include "base/data/settings.def"
#undef SETTING
  MirrorSharedOptions();
  LoadFromRegistry();
}

// m_folder is left out here and in the two overloads below, so the 32-bit and 64-bit exports keep
// their own folders. A new option that both should share must be added to the list.
void MirrorSharedOptions(CExeExportOptions (&records)[2]) {
  using E = CExeExportOptions;
  CopyShared(records, &E::m_name, &E::m_fullScreen, &E::m_devicesMenu, &E::m_rightClickMenu,
             &E::m_startAudioOnLaunch, &E::m_escapeQuits, &E::m_loadingScreen, &E::m_packing,
             &E::m_embedSdkModules, &E::m_rubyLibraryMode, &E::m_createWavetableFiles);
}

void MirrorSharedOptions(CVstExportOptions (&records)[2]) {
  using V = CVstExportOptions;
  CopyShared(records, &V::m_kind, &V::m_pluginId, &V::m_name, &V::m_vendor, &V::m_version,
             &V::m_embedSdkModules, &V::m_rubyLibraryMode, &V::m_createWavetableFiles);
}

void MirrorSharedOptions(CMarvikExportOptions (&records)[2]) {
  using M = CMarvikExportOptions;
  CopyShared(records, &M::m_subCategory, &M::m_name, &M::m_vendor, &M::m_email, &M::m_url,
             &M::m_classId, &M::m_version, &M::m_embedSdkModules, &M::m_rubyLibraryMode,
             &M::m_hostEditorResizing, &M::m_createWavetableFiles);
}

// The leading :: is needed: inside the class this method's own name hides the free functions.
void CAppSettings::MirrorSharedOptions() {
  ::MirrorSharedOptions(m_exeOptions);
  ::MirrorSharedOptions(m_vstOptions);
  ::MirrorSharedOptions(m_marvikOptions);
}

void CAppSettings::LoadFromRegistry() {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  CRegistryKey key;
  if (!key.OpenOrCreate(kSettingsKey, false, false)) return;
  using qm::detail::SettingKind;
  for (int i = 0; i < qm::detail::kSettingRowCount; ++i) {
    const qm::detail::SettingRow& row = qm::detail::kSettingRows[i];
    const char* name = row.name;
    // Every reader gets the current value as its default, so a setting that is not stored keeps
    // what the constructor gave it. Flags count as set only when exactly 1 is stored; a stored 2
    // reads as off. The placement also records whether a whole record was found.
    std::visit(Overload{
                   [&](bool* f) { *f = key.ReadBinaryDword(name, *f ? 1 : 0) == 1; },
                   [&](BYTE* f) { *f = key.ReadBinaryDword(name, *f ? 1 : 0) == 1 ? 1 : 0; },
                   [&](int* f) { *f = (int)key.ReadBinaryDword(name, (DWORD)*f); },
                   [&](float* f) { *f = (float)key.ReadDouble(name, (double)*f); },
                   [&](CString* f) { *f = key.ReadString(name, *f); },
                   [&](GUID* f) { GuidFromString(key.ReadString(name, GuidToString(*f)), *f); },
                   [&](WindowPlacementRecord* f) { m_windowPlacementValid = ReadPlacement(*f); },
               },
               row.field(*this));
  }
  // Whatever was loaded into the shared options of the 64-bit records is replaced by the 32-bit
  // values here.
  MirrorSharedOptions();
}

void CAppSettings::SaveToRegistry() {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  CRegistryKey key;
  if (!key.OpenOrCreate(kSettingsKey, true, false)) return;
  for (int i = 0; i < qm::detail::kSettingRowCount; ++i) {
    const qm::detail::SettingRow& row = qm::detail::kSettingRows[i];
    const char* name = row.name;
    // Writes that fail (a text over 254 characters among them) leave the stored value.
    std::visit(Overload{
                   [&](bool* f) { key.WriteBinaryDword(name, *f ? 1 : 0); },
                   [&](BYTE* f) { key.WriteBinaryDword(name, *f ? 1 : 0); },
                   [&](int* f) { key.WriteBinaryDword(name, (DWORD)*f); },
                   [&](float* f) { key.WriteDouble(name, (double)*f); },
                   [&](CString* f) { key.WriteString(name, *f); },
                   [&](GUID* f) { key.WriteString(name, GuidToString(*f)); },
                   [&](WindowPlacementRecord*) {},
               },
               row.field(*this));
    // The placement has an empty handler above and is written here instead, once the named row has
    // been passed; without a row of that name it would not be saved. A record whose length field
    // is not its own size, such as one never filled in, is not written.
    if (!std::strcmp(name, kPlacementSavedAfter) && m_windowPlacement.length == sizeof(WindowPlacementRecord))
      WritePlacement(m_windowPlacement);
  }
}

// The object is built on the first call, and its constructor loads the registry. The run mode must
// therefore be set before that call, or the stored values are not picked up.
CAppSettings& GetAppSettings() {
  static CAppSettings settings;
  return settings;
}

// Goes straight to the registry, past the settings object. The default comes back outside
// authoring mode and when the key cannot be opened.
CString ReadUserSetting(const char* name, const CString& defaultValue) {
  if (GetRunMode() != RUNMODE_AUTHORING) return defaultValue;
  CRegistryKey key;
  if (!key.OpenOrCreate(kSettingsKey, false, false)) return defaultValue;
  return key.ReadString(name, defaultValue);
}

// Returns false when nothing was written, which includes every call outside authoring mode.
bool WriteUserSetting(const char* name, const CString& value) {
  if (GetRunMode() != RUNMODE_AUTHORING) return false;
  CRegistryKey key;
  if (!key.OpenOrCreate(kSettingsKey, true, false)) return false;
  return key.WriteString(name, value);
}

// An index out of range gives the first entry, "Fx". A negative int passed in turns into a large
// unsigned value and ends there too.
CString GetMarvikSubCategory(unsigned index) {
  static const char* const kTexts[] = {
      "Fx",                       "Fx|Analyzer",        "Fx|Delay",           "Fx|Distortion",
      "Fx|Dynamics",              "Fx|EQ",              "Fx|Filter",          "Fx|Generator",
      "Fx|Instrument",            "Fx|Instrument|External", "Fx|Mastering",   "Fx|Modulation",
      "Fx|Network",               "Fx|Pitch Shift",     "Fx|Restoration",     "Fx|Reverb",
      "Fx|Spatial",               "Fx|Surround",        "Fx|Tools",           "Instrument",
      "Instrument|Drum",          "Instrument|External", "Instrument|Piano",  "Instrument|Sampler",
      "Instrument|Synth",         "Instrument|Synth|Sampler"};
  // Stops the build when an entry is added without changing the count that the search and the
  // range test below use.
  static_assert(sizeof kTexts / sizeof kTexts[0] == kMarvikSubCategoryCount);
  return index < sizeof kTexts / sizeof kTexts[0] ? CString(kTexts[index]) : CString(kTexts[0]);
}

// Ignores case and outer spaces: " fx|eq " gives 5. The text is taken by value because it is
// changed for the comparison. Unknown text gives -1.
int FindMarvikSubCategory(CString text) {
  text.MakeLower();
  text.Trim();
  for (int i = 0; i < kMarvikSubCategoryCount; ++i) {
    CString entry = GetMarvikSubCategory((unsigned)i);
    entry.MakeLower();
    if (entry == text) return i;
  }
  return -1;
}

// A plain range test, which works because the entries that start with "Instrument" stand together
// at the end of the list, from 19 to 25. "Fx|Instrument" at 8 is an effect and lies outside that
// block.
bool IsMarvikInstrumentSubCategory(int index) {
  return index >= kMarvikInstrumentSubCategory && index < kMarvikSubCategoryCount;
}
