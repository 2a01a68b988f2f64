/*
 * Takes an export command from its dialog to the finished files. The dialog yields a pair of
 * records indexed by x64, and that index (0 or 1) runs through the flags, paths and callbacks that
 * follow. Both commands settle everything that needs an answer before ExportEachTarget writes
 * anything; it gets the export itself and the follow-up as callbacks. The editor reaches the
 * commands through the exporter object that InstallExportDialogs registers.
 */
#include "app/export/ExportWithDialogs.h"

#include <functional>

#include "app/export/ModuleExport.h"
#include "base/ExportPaths.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/Processes.h"
#include "base/RunMode.h"
#include "components/devices/bases/LibraryChecks.h"
#include "editor/EditorHooks.h"
#include "app/dialogs/ExportDialogs.h"
#include "app/dialogs/SmallDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "platform/CX11Window.h"
#include "platform/log.h"

namespace {

// The file name suffix of a target: the 64-bit file gets " (64)".
CString TargetSuffix(int x64) { return x64 ? CString(" (64)") : CString(); }

// Whether a ticked target is exported: this build has no 32-bit target, whose box the
// dialogs keep off, so a setting left on from elsewhere exports nothing there.
bool WantsTarget(bool ticked, int x64) { return ticked && (x64 == 1 || kHasX86Target); }

// Every existing file of the ticked targets is confirmed, 32-bit first; one refusal
// ends the whole export.
bool ConfirmTargets(const bool exported[2], const CString paths[2]) {
  // All questions come before the first export, so refusing the second file also leaves the first
  // one untouched.
  for (int x64 = 0; x64 < 2; ++x64) {
    if (!exported[x64] || !FileExists(paths[x64])) continue;
    if (!ConfirmOverwrite(FormatString("The file \"%s\" already exists. Do you want to overwrite it?",
                                       OsPathOf(paths[x64]).c_str())))
      return false;
  }
  return true;
}

// A missing host program is only logged: the plug-in is already written, and the export still
// counts as successful.
void StartHost(const CString& plugin, int x64) {
  const CString host = GetHostProgramPath(x64 != 0);
  if (host.IsEmpty() || !FileExists(host)) {
    DebugPrintf("export: no host program at %s; nothing started\n", OsPathOf(host).c_str());
    return;
  }
  RunProcess(host, {CString(OsPathOf(plugin).c_str())}, CString(), false, false);
}

// A plug-in kind's ticked targets, each started in the host program afterwards when
// its box asks for it.
template <class Record>
bool ExportPluginTargets(CInstCustom& module, const Record (&r)[2],
                         bool (*exportOne)(CInstCustom&, const CString&, const Record&, bool)) {
  const bool exported[2] = {WantsTarget(r[0].m_export, 0), WantsTarget(r[1].m_export, 1)};
  // With no target left the export ends quietly with false, just as after a cancelled dialog.
  if (!exported[0] && !exported[1]) return false;
  const CString paths[2] = {r[0].GetExportPath(TargetSuffix(0)), r[1].GetExportPath(TargetSuffix(1))};
  if (!ConfirmTargets(exported, paths)) return false;
  return ExportEachTarget(
      module, exported, r[0].m_name, [&](int x64) { return exportOne(module, paths[x64], r[x64], x64 != 0); },
      [&](int x64) {
        if (r[x64].m_launchHostWhenDone) StartHost(paths[x64], x64);
      });
}

// Holds no state and only passes the editor's calls on, so one instance serves every module.
class CModuleExporter : public IModuleExporter {
 public:
  bool ExportPlugin(CInstCustom& module) override { return ExportPluginWithDialog(module); }
  bool ExportExecutable(CInstCustom& module) override { return ExportExecutableWithDialog(module); }
};

}  // namespace

bool ExportEachTarget(CInstCustom& module, const bool exported[2], const CString& name,
                      const std::function<bool(int x64)>& exportOne, const std::function<void(int x64)>& after) {
  // These three act through their lifetime, so they cover both exports and the after calls, and
  // end on return.
  const CLoadingInProgress timersSuspended;
  const CSchematicFocusHeld focus;
  const CWaitCursor wait;
  bool written[2] = {false, false};
  for (int x64 = 0; x64 < 2; ++x64) {
    if (!exported[x64]) continue;
    // A new window for each target, so a Cancel of the 32-bit export does not carry over to the
    // 64-bit one.
    CProgressDlg progress(module.GetEngine());
    progress.m_text = "Exporting " + name + " ...";
    progress.Create();
    progress.UpdateData(false);
    progress.RunShownHook();
    // The tracker is made deep inside the export, and the watcher is the way it reaches this
    // window.
    SetExportProgressWatcher([&](CProgressTracker& tracker) { progress.Follow(tracker); });
    // A Cancel clicked before this point skips the export altogether.
    written[x64] = !progress.IsCancelled() && exportOne(x64);
    // The watcher refers to progress, so it has to go before the window does.
    SetExportProgressWatcher({});
    progress.DestroyWindow();
  }
  // A separate loop, so nothing is started while a target is still being exported. If 32-bit was
  // cancelled and 64-bit written, only after(1) runs.
  for (int x64 = 0; x64 < 2; ++x64)
    if (written[x64] && after) after(x64);
  return written[0] || written[1];
}

// Both commands keep the window timers still from their dialogs to their end.
bool ExportExecutableWithDialog(CInstCustom& module) {
  const CLoadingInProgress timersSuspended;
  CExportExecutableDlg dialog(&module);
  if (dialog.DoModal() != IDOK) return false;
  // The result is not used: the warnings inform the user but do not stop the export.
  CheckSchematicLibraries(&module);
  // Points into the dialog, which therefore has to live until the export has finished.
  const CExeExportOptions* r = dialog.m_settings;
  const bool exported[2] = {WantsTarget(r[0].m_export, 0), WantsTarget(r[1].m_export, 1)};
  if (!exported[0] && !exported[1]) return false;
  const CString paths[2] = {r[0].GetExportPath(TargetSuffix(0)), r[1].GetExportPath(TargetSuffix(1))};
  if (!ConfirmTargets(exported, paths)) return false;
  return ExportEachTarget(
      module, exported, r[0].m_name, [&](int x64) { return ExportExecutable(module, paths[x64], r[x64], x64 != 0); },
      [&](int x64) {
        if (r[x64].m_launchWhenDone) RunProcess(paths[x64], {}, CString(), false, false);
      });
}

bool ExportPluginWithDialog(CInstCustom& module) {
  const CLoadingInProgress timersSuspended;
  CExportVst dialog(&module);
  if (dialog.DoModal() != IDOK) return false;
  CheckSchematicLibraries(&module);
  // The choice selects the record pair together with the matching export function; with any other
  // value nothing is exported.
  switch (dialog.GetExportChoice()) {
    case EXPORT_CHOICE_VST2:
      return ExportPluginTargets(module, dialog.m_vst2, &ExportCorvelPlugin);
    case EXPORT_CHOICE_VST3:
      return ExportPluginTargets(module, dialog.m_vst3, &ExportMarvikPlugin);
    default:
      return false;
  }
}

void InstallExportDialogs() {
  // Static because its address is handed over and has to stay valid after this function returns.
  static CModuleExporter exporter;
  SetModuleExporter(&exporter);
  InstallDllWarningDialog();
}
