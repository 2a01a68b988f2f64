// The process-wide settings object. Built with its defaults on first use; only the
// authoring run mode fills it from the user's settings store and writes it back, so
// the plug-in runtimes always see the built-in defaults (plus what code stores into
// it at run time). Values live directly under HKEY_CURRENT_USER\Software\Tovarin\Quillmere.
#pragma once
#include <variant>

#include "platform/CString.h"
#include "platform/types.h"

inline constexpr const char kSettingsKey[] = "Software\\Tovarin\\Quillmere";

// The 44-byte window placement record as stored; its first field is its own length.
struct WindowPlacementRecord {
  UINT length = 0;
  UINT flags = 0;
  UINT showCmd = 0;
  LONG minPosition[2] = {};
  LONG maxPosition[2] = {};
  LONG normalPosition[4] = {};  // left, top, right, bottom
};
static_assert(sizeof(WindowPlacementRecord) == 44);

// Export options of one program target.
class CExeExportOptions {
 public:
  // folder + "\" + cleaned name (or "noname") + cleaned suffix: the executable
  CString GetExportPath(const CString& suffix) const;

  CString m_name;
  CString m_iconPath;
  CString m_folder;
  bool m_export = false;
  bool m_launchWhenDone = false;
  bool m_fullScreen = false;
  bool m_devicesMenu = false;
  bool m_rightClickMenu = false;
  bool m_startAudioOnLaunch = false;
  bool m_escapeQuits = false;
  bool m_loadingScreen = false;
  bool m_packing = false;
  bool m_embedSdkModules = false;
  // Below 16: no interpreter library files; 17: only those loaded; 16 or above 17: all.
  int m_rubyLibraryMode = 0;
  bool m_createWavetableFiles = false;
};

// Export options of one VST 2 target.
class CVstExportOptions {
 public:
  CString GetExportPath(const CString& suffix) const;  // ... + ".so"

  int m_kind = 0;  // "VST Export Type"
  CString m_name;
  CString m_vendor;
  CString m_folder;
  CString m_pluginId;  // four characters
  int m_version = 0;
  bool m_export = false;
  bool m_embedSdkModules = false;
  int m_rubyLibraryMode = 0;
  bool m_createWavetableFiles = false;
  bool m_launchHostWhenDone = false;
};

// Export options of one VST 3 target.
class CMarvikExportOptions {
 public:
  // ... + ".vst3\Contents\x86_64-linux\" + cleaned name and suffix + ".so"
  CString GetExportPath(const CString& suffix) const;

  int m_subCategory = 0;  // index for GetMarvikSubCategory
  CString m_name;
  CString m_vendor;
  CString m_email;
  CString m_url;
  CString m_folder;
  GUID m_classId = {};
  int m_version = 0;
  bool m_export = false;
  bool m_embedSdkModules = false;
  int m_rubyLibraryMode = 0;
  bool m_hostEditorResizing = false;
  bool m_createWavetableFiles = false;
  bool m_launchHostWhenDone = false;
};

// The 64-bit record of a pair takes the options that both targets share from the
// 32-bit one (the dialogs exchange them with the 32-bit record only).
void MirrorSharedOptions(CExeExportOptions (&records)[2]);
void MirrorSharedOptions(CVstExportOptions (&records)[2]);
void MirrorSharedOptions(CMarvikExportOptions (&records)[2]);

class CAppSettings {
 public:
  // Defaults, then LoadFromRegistry.
  CAppSettings();

  // Both return at once outside the authoring run mode.
  void LoadFromRegistry();
  void SaveToRegistry();
  // The 64-bit records take the options that both targets share from the 32-bit ones.
  void MirrorSharedOptions();

  // [0] the 32-bit target, [1] the 64-bit one; the "(64)" values address [1].
  CExeExportOptions m_exeOptions[2];
  CVstExportOptions m_vstOptions[2];
  CMarvikExportOptions m_marvikOptions[2];

  // Toolbox family flags, in this order: experimental, DMX, Gripnode, iRacing,
  // LabJack, Measurement Computing, Netvox, OWL, Phidgets, Wii, XBox, Ximea.
  BYTE m_toolboxFlags[12] = {};

  WindowPlacementRecord m_windowPlacement;
  bool m_windowPlacementValid = false;  // set when the placement was read back

  // Defaults come from the settings table (data/settings.def); the members that the engine
  // reads keep theirs here as well.
  bool m_showStatusbar = false;
  bool m_showToolbox = false;
  int m_toolboxSize = 0;
  bool m_showNavigator = false;
  int m_navigatorSize = 0;
  bool m_showSequencer = false;
  int m_sequencerSize = 0;
  int m_startupOption = 0;
  bool m_showTagBar = false;
  float m_toolboxScale = 0.0f;
  bool m_showFilterPane = false;
  bool m_middleClickResetView = false;
  bool m_mouseWheelScroll = false;
  bool m_sequencerMiddleClickResetView = false;
  bool m_sequencerMouseWheelScroll = false;
  bool m_enableAutoRecovery = false;
  int m_recoverySaveFrequency = 0;  // seconds
  bool m_enableAutoLink = false;
  bool m_autoComplete = false;
  int m_completeDelay = 0;
  float m_defaultZoom = 8.0f;  // "Default Zoom": pixels per grid unit of a new module
  int m_autoLinkProximity = 0;
  int m_outputDevice = 0;
  float m_linkCurvature = 0.5f;  // "Link Curvature"
  bool m_showMeasurementsInPixels = false;
  int m_mruListSize = 0;
  bool m_compileAsYouType = false;
  bool m_animateModules = true;  // "Animate modules"
  bool m_autoCloseProperties = false;
  int m_moduleAnimationSpeed = 3;  // "Module animation speed"
  bool m_linksOnTop = false;
  bool m_fileCompression = false;
  int m_recoveryCount = 0;
  bool m_warnOverwrites = true;  // "Warn Overwrites"
  bool m_displayExactFloats = false;  // "Display exact floats": "%.8g" rather than "%g"
  bool m_checkForUpdates = false;
  bool m_logActions = false;
  int m_lastUpdateChecked = 0;
  int m_lastMaxCodeSize = 0;  // bytes of a process code buffer when the engine sets none
  int m_recentToolboxItemsSize = 0;
  bool m_savePositionsAsBytes = false;  // "Save Positions as Bytes for conversion to V1"
  CString m_filterTypes;
  bool m_rubyInterpreterOn = false;
  bool m_allowStartAudio = false;
  bool m_forceOnAllRuby = false;
  bool m_forceOffAllRuby = false;
  bool m_allowSaveIoWhenRubyOff = false;
  float m_toolboxScrollBraking = 0.0f;
  float m_toolboxScrollSensitivity = 0.0f;
  bool m_toolboxDynamicScrolling = false;
  bool m_toolboxAutoCancelFilters = false;
  int m_rubyTimeout = 0;  // milliseconds; the plug-in load stores its header's value
  CString m_gripnodePort;  // "Gripnode": the robot board's last port
  CString m_lastSchematicFolder;
  int m_hideDllWarning = 0;  // bits of optional-library warnings not shown again
  bool m_exportedVst3Last = false;
  int m_tabIndent = 0;  // "Multi-Line Editor Tab Indent"
  CString m_styleName;

  bool m_arrayWarningShown = false;  // never stored
};

CAppSettings& GetAppSettings();

// Single texts under the settings key; the plug-in run modes neither read (the default
// comes back) nor write (false).
CString ReadUserSetting(const char* name, const CString& defaultValue);
[[nodiscard]] bool WriteUserSetting(const char* name, const CString& value);

// The VST 3 sub-category text of an index: 1 to 25 name one, any other gives "Fx".
CString GetMarvikSubCategory(unsigned index);
inline constexpr int kMarvikSubCategoryCount = 26;
inline constexpr int kMarvikInstrumentSubCategory = 19;  // "Instrument"
// The index of a sub-category text, compared without case and outer blanks; -1 when
// no text of the list is equal.
int FindMarvikSubCategory(CString text);
// "Instrument" and the texts below it (19 to 25).
bool IsMarvikInstrumentSubCategory(int index);

namespace qm::detail {
enum class SettingKind { None = 0, Flag, Int, Real, Text, Guid, Placement };
using SettingField =
    std::variant<bool*, BYTE*, int*, float*, CString*, GUID*, WindowPlacementRecord*>;
// One row of the settings table, in load and save order.
struct SettingRow {
  const char* name;
  SettingKind kind;
  SettingField (*field)(CAppSettings&);
};
extern const SettingRow kSettingRows[];
extern const int kSettingRowCount;
}  // namespace qm::detail
