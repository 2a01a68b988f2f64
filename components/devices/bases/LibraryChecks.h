// Optional device and media libraries: the presence check of each family, which
// loads the family's libraries (never freed) and, when one is missing, shows the
// family's message once per process; the family bits that components answer from
// CInst::GetDllDependencies; and the export-time notice that tells the author which
// families an exported schematic depends on.
#pragma once
#include <functional>
#include <vector>

class CInstCustom;

// Library family bits (CInst::GetDllDependencies).
enum : int {
  DLL_OPENCV = 1, DLL_PHIDGETS = 2, DLL_GAME_CONTROLLERS = 4, DLL_VLC = 8, DLL_LABJACK = 16, DLL_XIMEA = 32,
  DLL_NETVOX = 64, DLL_OWL = 128, DLL_FTDI = 256, DLL_ALL_FAMILIES = 511
};

// The presence checks, one per message.
enum class LibraryCheck : int {
#define LIBRARY_CHECK(check, id, message, ...) check,
#include "components/devices/data/library_checks.def"
#undef LIBRARY_CHECK
};

// True when every library of the check loads. Otherwise, with `warn`, shows the
// check's message unless `once` is set and it was shown before in this process.
bool IsLibraryAvailable(LibraryCheck check, bool warn, bool once);
bool IsFtdiAvailable(bool warn, bool once);
bool IsLabJackAvailable(bool warn, bool once);
bool IsZbDeviceAvailable(bool warn, bool once);
bool IsOpenCvAvailable(bool warn, bool once);
bool IsOwlAvailable(bool warn, bool once);
bool IsPhidgetsAvailable(bool warn, bool once);
bool IsVlcStreamAvailable(bool warn, bool once);
bool IsVlcPlaybackAvailable(bool warn, bool once);
bool IsXInputAvailable(bool warn, bool once);
bool IsXimeaAvailable(bool warn, bool once);
// The handle of the check's last library once the check succeeded (null before): the
// library whose entry points the family's components look up.
void* GetLibraryCheckHandle(LibraryCheck check);
// The check's message number and text.
int GetLibraryCheckMessageId(LibraryCheck check);
const char* GetLibraryCheckMessage(LibraryCheck check);

// The export-time notice: for each family that the module tree needs and whose
// notice the author has not switched off ("Hide DLL Warning"), one warning dialog,
// in bit order, each family once; a ticked "don't show again" adds the bit to the
// setting, which is then stored. True when the tree needs any family (or all are
// hidden).
bool CheckSchematicLibraries(CInstCustom* module);
// The walk behind it: children in order, descending into modules, while not all
// families are collected.
void ScanLibraryNeeds(CInstCustom* module, int& collected, int& hide);
// The dialog template of a family bit; 0 for anything else.
int GetDllWarningTemplate(int bit);

// The missing-library warning of one family's dialog template; answers whether its
// "don't show again" box was ticked. The authoring environment installs its dialog;
// without one the notice goes to the log and the box counts as clear.
using DllWarningPresenter = std::function<bool(int templateId)>;
void SetDllWarningPresenter(DllWarningPresenter presenter);

namespace qm {
// Test seams of the presence checks: a library path loaded instead of the check's
// own libraries ("" forces the family absent; null restores the check), and the
// already-warned marks cleared.
void OverrideLibraryCheck(LibraryCheck check, const char* library);
void ResetLibraryCheckWarnings();
}  // namespace qm
