/*
 * Writes a module as a plug-in or a program by joining a runtime template with the module's saved
 * schematic. RunExport drives all three kinds: it builds the schematic entry in memory, checks for
 * a Cancel and for the template, and only then creates the target. The Export functions differ in
 * the template, header, failure message and final step they pass to it. Inside the entry a header
 * comes first and WriteModuleBody follows, and the order of its items is the file format, so a
 * change there has to be matched by the readers. Progress and Cancel travel through a watcher
 * shared by the whole process.
 */
#include "app/export/ModuleExport.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/ExportPayload.h"
#include "app/export/ProgramFiles.h"
#include "app/export/SchematicDocument.h"
#include "base/ExportPaths.h"
#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "components/gui/CInstBackgroundColor.h"
#include "components/media/presets/CInstPresetManager.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/WirelessPaths.h"
#include "platform/archive.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"

namespace {

constexpr int kDelayCompensationType = 453;
constexpr int kBackgroundColourType = 1055;
constexpr int kZipLevel = 5;
// Goes into the program header as the grid. It is separate from the zoom, whose fallback happens
// to be 8 as well.
constexpr float kGrid = 8.0f;

// Guards g_watcher, which is only read or replaced under this lock.
std::mutex g_watcherMutex;
std::function<void(CProgressTracker&)> g_watcher;

// The watcher is copied under the lock and called after its release, so it may itself call
// SetExportProgressWatcher without a deadlock, and slow window work holds nobody up.
void Watch(CProgressTracker& tracker) {
  std::function<void(CProgressTracker&)> watcher;
  {
    std::lock_guard lock(g_watcherMutex);
    watcher = g_watcher;
  }
  if (watcher) watcher(tracker);
}

// What every header takes from the module alike.
struct CModuleFacts {
  int moduleCount = 0;
  bool hasColour = false;
  // Has a meaning of its own only when hasColour is set; otherwise it keeps this all-ones value.
  DWORD colour = 0xFFFFFFFFu;
  float width = 0, height = 0;  // the panel in grid units times the zoom
  // The fallback when the module has no parent or the parent's zoom is not positive.
  float zoom = 8.0f;
  // Both stay 0 for a module without a preset manager.
  WORD programs = 0, parameters = 0;
};

// A module without contents counts as 0.
int CountModules(const CInstCustom& module) {
  ModuleStatistics statistics;
  if (module.GetContents()) module.GetContents()->CountStatistics(statistics, true);
  return statistics.modules;
}

// Gathers the values from the live module at each call. A panel of 40 by 25 grid units under a
// zoom of 8 gives a width of 320 and a height of 200.
CModuleFacts ReadModuleFacts(CInstCustom& module) {
  CModuleFacts facts;
  facts.moduleCount = CountModules(module);
  // Found by type number and then checked by class; if either fails, the module counts as having
  // no colour.
  if (auto* colour = dynamic_cast<CInstBackgroundColor*>(module.FindInstByType(kBackgroundColourType))) {
    facts.hasColour = true;
    facts.colour = colour->GetBackgroundColour();
  }
  // The zoom is the parent's, not the module's own.
  if (module.GetParent() && module.GetParent()->m_zoom > 0) facts.zoom = module.GetParent()->m_zoom;
  // The module's box is the fallback size; the area of a front panel replaces it when there is
  // one.
  float w = module.GetBoxWidth(), h = module.GetBoxHeight();
  if (auto* panel = dynamic_cast<CInstModuleGui*>(module.GetFrontPanelGui())) {
    const CRectF area = panel->GetArea();
    w = area.w;
    h = area.h;
  }
  facts.width = w * facts.zoom;
  facts.height = h * facts.zoom;
  if (CInstPresetManager* manager = module.FindPresetManager()) {
    facts.programs = (WORD)manager->GetProgramCount();
    facts.parameters = (WORD)manager->GetParameterCount();
  }
  return facts;
}

// Fills what both plug-in formats share. The name, the identity and the format flag are left to
// MakeCorvelHeader and MakeMarvikHeader, which start from this result.
CPluginHeader PluginHeaderBase(CInstCustom& module, bool x64) {
  const CModuleFacts facts = ReadModuleFacts(module);
  CPluginHeader h;
  h.m_formatVersion = (WORD)GetFileFormatVersion();
  h.m_target64 = x64;
  h.m_reserved = false;
  h.m_moduleCount = facts.moduleCount;
  h.m_backgroundColour = facts.hasColour ? facts.colour : 0xFFFFFFFFu;
  h.m_zoom = facts.zoom;
  h.m_codeBufferSize = GetCodeBufferSize();
  h.m_scriptTimeout = GetAppSettings().m_rubyTimeout;
  h.m_editorWidth = facts.width;
  h.m_editorHeight = facts.height;
  h.m_programCount = facts.programs;
  h.m_parameterCount = facts.parameters;
  return h;
}

// The positions from `module` down to `target`, leaf first, counted as the written
// schematic counts them (modules left out of the export are not counted); empty when
// it is not inside.
std::vector<int32_t> IndexPath(const CInstCustom& module, const CInst* target) {
  std::vector<int> path;
  // The casts are needed because the path function takes non-const pointers. A null target, such
  // as a module without a preset manager, never reaches it and gives an empty path.
  if (!target || !MakeWirelessIndexPath(const_cast<CInstCustom*>(&module), const_cast<CInst*>(target), path))
    return {};
  return std::vector<int32_t>(path.begin(), path.end());
}

// The count goes first, so the reader knows how many indices follow: {2, 0, 5} is written as 3, 2,
// 0, 5, and an empty path as a single 0.
void WritePath(CArchive& ar, const std::vector<int32_t>& path) {
  ar << (int32_t)path.size();
  for (int32_t index : path) ar << index;
}

// Sets the engine's export flags for as long as it lives, and clears them again
// whatever way the save ends: the save leaves out sub-modules marked to be skipped
// and writes the plug-in form (code components with their compiled code only, no
// sequencer data), which the runtimes read.
class CExportSaving {
 public:
  explicit CExportSaving(CSynth* engine) : m_engine(engine) { Set(true); }
  // Sets the flags to false instead of restoring earlier values, so two of these must not overlap
  // on one engine: the inner one would end the export form for the outer.
  ~CExportSaving() { Set(false); }
  // A copy would clear the flags at its own end while the original is still saving.
  CExportSaving(const CExportSaving&) = delete;
  CExportSaving& operator=(const CExportSaving&) = delete;

 private:
  void Set(bool on) {
    if (!m_engine) return;
    m_engine->GetLoadState().m_exportSaveFlag = on;
    m_engine->GetLoadState().m_pluginArchive = on;
  }
  // Not owned, and may be null, in which case nothing is set.
  CSynth* m_engine;
};

// Items 2 to 5 of the schematic entry, and for plug-ins item 6.
void WriteModuleBody(CInstCustom& module, CArchive& ar, bool program) {
  CSynth* engine = module.GetEngine();
  // The media come before the module in the entry and are written before the engine lock is taken.
  SaveEngineMedia(engine, ar);
  std::vector<int32_t> presetPath, delayPath;
  {
    // The audio thread may be rendering this module: it is saved, and its paths
    // resolved, while the audio waits.
    CSingleLock lock(&GetGlobalEngineMutex());
    // Declared after the lock, so it is destroyed first: the flags are cleared again before the
    // audio thread can go on.
    CExportSaving saving(engine);
    module.Save(ar);
    // Resolved under the same lock as the save, so the indices describe the tree just written. The
    // paths are written after the lock is released, which keeps the audio's wait shorter.
    presetPath = IndexPath(module, module.FindPresetManager());
    if (!program) delayPath = IndexPath(module, module.FindInstByType(kDelayCompensationType));
  }
  WritePath(ar, presetPath);
  // Here the two forms part: a program ends with its background colour, a plug-in with the path of
  // its delay compensation component.
  if (program) {
    if (engine) engine->GetBitmapPool().EndSave();
    const CModuleFacts facts = ReadModuleFacts(module);
    const DWORD c = facts.hasColour ? facts.colour : 0xFFFFFFFFu;
    // Three bytes from the high end down, without the top byte: 0x00112233 is written as 11 22 33,
    // and a module without a colour gives FF FF FF.
    ar << (BYTE)(c >> 16) << (BYTE)(c >> 8) << (BYTE)c;
  } else {
    WritePath(ar, delayPath);
    if (engine) engine->GetBitmapPool().EndSave();
  }
}

CString FolderOf(const CString& path) { return GetFolderPart(path); }

// Our image-processing bridge sits beside the runtime template; an exported plug-in or
// program looks for it beside itself first. Without it the image components show their
// library message, so a failed copy is only logged.
void CopyLibrariesBeside(const CString& runtime, const CString& target) {
  static const char* const kBesideRuntime[] = {"libqm_cvbridge.so"};
  namespace fs = std::filesystem;
  for (const char* name : kBesideRuntime) {
    const fs::path from = fs::path(OsPathOf(runtime)).parent_path() / name;
    // With an error code these calls report failure instead of throwing, so a problem here cannot
    // break off a finished export.
    std::error_code error;
    // An installation without the bridge simply has nothing to copy.
    if (!fs::is_regular_file(from, error)) continue;
    const fs::path to = fs::path(OsPathOf(target)).parent_path() / name;
    // When the export goes into the template's own folder, source and destination are the same
    // file, and copying it onto itself would be an error.
    if (fs::equivalent(from, to, error)) continue;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error))
      DebugPrintf("export: could not copy %s beside the export (%s)\n", name, error.message().c_str());
  }
}

// The schematic entry of an export, written by `writeHeader` into a ZIP over `file`.
void WriteSchematicEntry(CMemFile& file, const std::function<void(CArchive&)>& writeHeader) {
  CSchematicZip zip(&file, false, kZipLevel);
  writeHeader(zip.Archive());
  // Closes the ZIP before the caller rewinds the file and packs it.
  zip.Close();
}

// The common steps of the three exports. False without a message for a Cancel.
bool RunExport(CInstCustom& module, const CString& runtime, const CString& target, const char* failure,
               const std::function<void(CArchive&)>& writeHeader, bool embedSdkModules, int rubyLibraryMode,
               bool x64, const std::function<void()>& afterWrite = {}) {
  CSynth* engine = module.GetEngine();
  // The total is the module count of the whole schematic, not just of the exported module; without
  // an engine or a root it is 0.
  CInstCustom* root = engine ? engine->GetRootModule() : nullptr;
  CProgressTracker tracker(engine, root ? CountModules(*root) : 0);
  // Connects the progress window before the save starts, so the save's steps show in it.
  Watch(tracker);
  CMemFile entry;
  WriteSchematicEntry(entry, writeHeader);
  // Offers the tracker once more, because a window that follows it hands on a Cancel it has
  // already received, and the check below then sees it.
  Watch(tracker);
  // The last question about a Cancel in this function. Up to here the entry exists only in memory,
  // so leaving needs no clean-up on disk.
  if (tracker.IsCancelled()) return false;
  // Checked before the target's folder is created, so a missing template leaves no empty folder
  // behind.
  if (runtime.IsEmpty() || !FileExists(runtime)) {
    DebugPrintf("export: no runtime template at %s\n", runtime.GetString());
    AfxMessageBox(failure, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  CreateFolderPath(FolderOf(target));
  // The entry was just written through this file, so it is rewound to be packed from its
  // beginning.
  entry.SeekToBegin();
  const int result = AppendSchematicPayload(runtime, target, entry, [&](CPayloadContainer& writer) {
    EmbedExportPayload(&module, writer, embedSdkModules, rubyLibraryMode, x64);
    return (int)PACK_OK;
  });
  tracker.Finish();
  // Only a target that was written gets the library beside it. The final step comes last because
  // it works on the finished file.
  if (result == PACK_OK) CopyLibrariesBeside(runtime, target);
  if (result == PACK_OK && afterWrite) afterWrite();
  if (result != PACK_OK) {
    AfxMessageBox(failure, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace

int AppendSchematicPayload(const CString& runtime, const CString& target, CMemFile& schematicEntry,
                           const std::function<int(CPayloadContainer&)>& queueMore) {
  // Working space for the container. Without it nothing is attempted and the target stays
  // untouched.
  const CString temp = CreateTempFolder();
  if (temp.IsEmpty()) return PACK_NO_TEMP_FOLDER;
  int result = PACK_OK;
  {
    // The inner block ends the writer's life before its temporary folder is deleted.
    CPayloadContainer writer(runtime, temp);
    // The container is given the address of the entry, so the caller's file must stay alive and
    // unchanged until AppendToFile is done.
    writer.AddMemoryEntry("mod.qms", 0, PAYLOAD_KIND_MEMORY, &schematicEntry);
    // Any result other than PACK_OK skips AppendToFile and is returned as it is; the temporary
    // folder is still removed.
    if (queueMore) result = queueMore(writer);
    if (result == PACK_OK) result = writer.AppendToFile(target);
  }
  DeleteFolderRecursive(temp);
  return result;
}

CPluginHeader MakeCorvelHeader(CInstCustom& module, const CVstExportOptions& options, bool x64) {
  CPluginHeader h = PluginHeaderBase(module, x64);
  h.m_vst3Target = false;
  h.m_waveTableCache = options.m_createWavetableFiles;
  h.m_kind = (BYTE)options.m_kind;
  // This format is identified by the plug-in id, the other one by m_classId.
  h.m_uniqueId = options.m_pluginId;
  h.m_name = options.m_name;
  h.m_vendor = options.m_vendor;
  h.m_version = options.m_version;
  return h;
}

CPluginHeader MakeMarvikHeader(CInstCustom& module, const CMarvikExportOptions& options, bool x64) {
  CPluginHeader h = PluginHeaderBase(module, x64);
  h.m_vst3Target = true;
  h.m_waveTableCache = options.m_createWavetableFiles;
  h.m_editorResizable = options.m_hostEditorResizing;
  // The same header field as in MakeCorvelHeader, but filled from the sub-category; m_vst3Target
  // tells a reader which of the two it holds.
  h.m_kind = (BYTE)options.m_subCategory;
  h.m_name = options.m_name;
  h.m_vendor = options.m_vendor;
  h.m_email = options.m_email;
  h.m_webAddress = options.m_url;
  h.m_version = options.m_version;
  h.m_classId = options.m_classId;
  return h;
}

CProgramHeader MakeExeHeader(CInstCustom& module, const CExeExportOptions& options, bool x64) {
  (void)x64;
  const CModuleFacts facts = ReadModuleFacts(module);
  CProgramHeader h;
  h.m_name = options.m_name;
  h.m_panelWidth = facts.width;
  h.m_panelHeight = facts.height;
  // Pairs each option with its style bit. With only the devices menu and the escape key ticked,
  // those two bits are added and the other four are not.
  const std::pair<bool, int> bits[] = {
      {options.m_devicesMenu, PROGRAM_STYLE_DEVICES_MENU},    {options.m_rightClickMenu, PROGRAM_STYLE_RIGHT_CLICK_MENU},
      {options.m_startAudioOnLaunch, PROGRAM_STYLE_START_AUDIO}, {options.m_escapeQuits, PROGRAM_STYLE_ESCAPE_QUITS},
      {options.m_fullScreen, PROGRAM_STYLE_FULL_SCREEN},      {options.m_loadingScreen, PROGRAM_STYLE_LOADING_SCREEN},
  };
  for (const auto& [on, bit] : bits)
    if (on) h.m_windowStyle |= bit;
  h.m_zoom = facts.zoom;
  h.m_grid = kGrid;
  h.m_moduleCount = facts.moduleCount;
  // Stored the other way round: the option asks for the files, the header says there are none.
  h.m_noWaveTableFiles = !options.m_createWavetableFiles;
  h.m_codeBufferSize = GetCodeBufferSize();
  h.m_scriptTimeout = GetAppSettings().m_rubyTimeout;
  return h;
}

void WriteCorvelHeader(CInstCustom& module, CArchive& ar, const CVstExportOptions& options, bool x64) {
  WritePluginHeader(ar, MakeCorvelHeader(module, options, x64));
  // The body follows the header directly in the same archive. false selects the plug-in ending
  // with the delay path.
  WriteModuleBody(module, ar, false);
}

void WriteMarvikHeader(CInstCustom& module, CArchive& ar, const CMarvikExportOptions& options, bool x64) {
  WritePluginHeader(ar, MakeMarvikHeader(module, options, x64));
  WriteModuleBody(module, ar, false);
}

void WriteExeHeader(CInstCustom& module, CArchive& ar, const CExeExportOptions& options, bool x64) {
  WriteProgramHeader(ar, MakeExeHeader(module, options, x64));
  // true selects the program ending: the three colour bytes and no delay path.
  WriteModuleBody(module, ar, true);
}

bool ExportCorvelPlugin(CInstCustom& module, const CString& target, const CVstExportOptions& options, bool x64) {
  return RunExport(
      module, GetCorvelRuntimePath(x64), target, kExportVstFailedMessage,
      [&](CArchive& ar) { WriteCorvelHeader(module, ar, options, x64); }, options.m_embedSdkModules,
      options.m_rubyLibraryMode, x64);
}

bool ExportMarvikPlugin(CInstCustom& module, const CString& target, const CMarvikExportOptions& options, bool x64) {
  return RunExport(
      module, GetMarvikRuntimePath(x64), target, kExportVst3FailedMessage,
      [&](CArchive& ar) { WriteMarvikHeader(module, ar, options, x64); }, options.m_embedSdkModules,
      options.m_rubyLibraryMode, x64);
}

bool ExportExecutable(CInstCustom& module, const CString& target, const CExeExportOptions& options, bool x64) {
  // A Linux program has no packer: the flag has no meaning here.
  if (options.m_packing) DebugPrintf("export: programs are not packed on Linux; the packing option is ignored\n");
  // An icon that is there but cannot serve fails the export before anything is written.
  if (!options.m_iconPath.IsEmpty() && FileExists(options.m_iconPath)) {
    // An empty text means the icon can be used. A path whose file does not exist skips this check
    // and does not stop the export here.
    const std::string problem = ExportIconProblem(options.m_iconPath);
    if (!problem.empty()) {
      DebugPrintf("export: the icon %s %s\n", OsPathOf(options.m_iconPath).c_str(), problem.c_str());
      AfxMessageBox(kExportExeFailedMessage, MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  // Starts as true because the final step runs only after a successful write. After a failure or a
  // Cancel it stays true, and no second message appears below.
  bool iconWritten = true;
  const bool written = RunExport(
      module, GetExeRuntimePath(x64), target, kExportExeFailedMessage,
      [&](CArchive& ar) { WriteExeHeader(module, ar, options, x64); }, options.m_embedSdkModules,
      options.m_rubyLibraryMode, x64, [&] {
        ::chmod(OsPathOf(target).c_str(), 0755);
        // Runs after the program has been written and marked executable. The result is kept aside,
        // since the final step itself returns nothing.
        iconWritten = WriteProgramDesktopFiles(target, options.m_name, options.m_iconPath);
      });
  // The program file exists by now, but the export still reports failure, so ExportEachTarget does
  // not launch it.
  if (written && !iconWritten) {
    AfxMessageBox(kExportExeFailedMessage, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return written;
}

// Replaces the watcher for the whole process; an empty function switches it off. Watch() works on
// its own copy, so a call already under way keeps the watcher it started with.
void SetExportProgressWatcher(std::function<void(CProgressTracker&)> watcher) {
  std::lock_guard lock(g_watcherMutex);
  g_watcher = std::move(watcher);
}
