#include "app/ModuleEntry.h"

#include "drawing/CBitmapPool.h"
#include "factory/Catalogue.h"
#include "factory/ScriptValueReaders.h"
#include "engine/root/SyncEvents.h"
#include "engine/root/WindowTimers.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "app/CFontTextMeasurer.h"
#include "app/CMemoryModuleLoader.h"
#include "app/CPluginUiThread.h"
#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/SchematicStringList.h"
#include "app/export/ExportWithDialogs.h"
#include "base/ErrorBoundary.h"
#include "base/Files.h"
#include "base/FolderTree.h"
#include "components/devices/files/FileDialogs.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "editor/CMessageBoxDialog.h"
#include "editor/CMultiLineEditor.h"
#include "window/CSchematicWnd.h"
#include "base/RunMode.h"
#include "asm/WaveTableLink.h"
#include "asm/WaveTables.h"
#include "engine/EngineHooks.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "components/green/logic/CInstTriggerThread.h"
#include "components/gui/properties/ColorChoice.h"
#include "components/media/midi/MidiDevices.h"
#include "components/media/sequencer/CDlgSeqExportWave.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "stream/audio/StandaloneAudio.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyScriptHost.h"

namespace {

constexpr const char* kFileCorrupted = "File corrupted!";

// Payload roles of memory blocks.
enum : int { ROLE_SCHEMATIC = 0, ROLE_EMBEDDED_MODULE = 1 };

struct SEntryStep {
  const char* name;
  void (*install)();
};

}  // namespace

CMarvikApp::CMarvikApp() = default;
CMarvikApp::~CMarvikApp() = default;

CMarvikApp& GetMarvikApp() {
  static CMarvikApp app;
  return app;
}

const CString& CMarvikApp::GetTempFolder() {
  if (m_tempFolder.IsEmpty()) {
    CString folder = CreateTempFolder();
    // Without a folder, file entries would land relative to the host's working
    // directory.
    if (folder.IsEmpty() || !IsFolder(folder)) throw std::runtime_error("Could not create the temporary folder");
    m_tempFolder = folder;
  }
  return m_tempFolder;
}

void CMarvikApp::LoadEmbeddedPayload() {
  CString libraryPath = GetModulePath();
  CString folder = GetTempFolder();

  CPayloadContainer container;
  {
    // The images loaded so far are kept even when a later entry fails, so that the
    // exit frees them.
    struct KeepImages {
      CMarvikApp& app;
      CPayloadContainer& container;
      ~KeepImages() {
        for (CPayloadModule& m : container.Modules())
          if (m.handle) app.m_moduleImages.push_back(std::exchange(m.handle, nullptr));
      }
    } keep{*this, container};
    if (!container.Read(libraryPath, folder)) throw std::runtime_error(kFileCorrupted);
  }
  CSdkModuleList::Instance().SetTempFolder(folder);

  bool haveSchematic = false;
  for (CPayloadBlock& block : container.Blocks()) {
    if (block.role == ROLE_SCHEMATIC) {
      // The schematic entry handled last wins; the block's bytes move into the file.
      auto file = std::make_unique<CMemFile>();
      file->Data() = std::move(block.bytes);
      m_schematicFile = std::move(file);
      haveSchematic = true;
    } else if (block.role == ROLE_EMBEDDED_MODULE) {
      // A refused module keeps its bytes in the block, freed with the container.
      CSdkModuleList::Instance().AddEmbeddedModule(block.name, std::move(block.bytes));
    }
  }
  // Without a schematic entry of its own, a payload would leave the header to a
  // schematic that does not exist (or to an earlier entry's).
  if (!haveSchematic) throw std::runtime_error(kFileCorrupted);

  CRubyThread::Instance().SetFolder(folder);
  CRubyThread::Instance().Start();

  if (GetRunMode() == RUNMODE_PROGRAM) {
    CProgramHeader header;
    ReadSchematicStreamStart(*m_schematicFile, [&](CArchive& ar) { ReadProgramHeader(ar, header); });
    m_programHeader = header;
  } else {
    CPluginHeader header;
    ReadSchematicStreamStart(*m_schematicFile, [&](CArchive& ar) { ReadPluginHeader(ar, header); });
    m_header = header;
  }
  m_schematicFile->SeekToBegin();
}

void CMarvikApp::FreeModuleImages() {
  while (!m_moduleImages.empty()) {
    FreeDllFromMemory(m_moduleImages.back());
    m_moduleImages.pop_back();
  }
}

// What the entry installs, in order: each library's hooks and shared tables before
// the payload is read, since reading it creates components.
constexpr SEntryStep kEntrySteps[] = {
    {"wave tables", &InstallWaveTables},
    {"catalogue", &InitCatalogue},
    {"MIDI devices", &InstallMidiDevices},
    {"sequencer", &InstallSequencer},
    {"sequencer export dialog", &InstallSeqExportDialog},
    {"audio drivers", &InstallAudioDrivers},
    {"sync-event pump", &InstallSyncEventPump},
    {"script host", &InstallRubyScriptHost},
    {"script goal reader", [] { qm::ruby::SetGoalListReader(&ReadSchematicStringList); }},
    {"script value readers", &InstallScriptValueReaders},
    {"schematic window", &InstallSchematicWindow},
    {"message box window", &InstallMessageBoxWindow},
    {"colour dialog", &qm::gui::InstallColourDialogWindow},
    {"SDK module loader", &InstallSdkModuleLoader},
    {"export dialogs", &InstallExportDialogs},
    {"code editor file chooser", &qm::files::InstallTextFileChooser},
};

std::vector<const char*> ListMissingEntryHooks() {
  struct Need {
    const char* name;
    bool set;
  } needs[] = {
      {"component factory table", GetComponentFactoryBuilder() != nullptr},
      {"type descriptor rows", GetTypeDefBuilder() != nullptr},
      {"wave tables", GetWaveTableResolver() != nullptr},
      {"sync-event pump", IsSyncEventPumpInstalled()},
      {"MIDI device layer", GetMidiDeviceHost() != nullptr},
      {"sequencer transport", GetSeqTransportFactory() != nullptr},
      {"audio driver host", GetAudioDriverHost() != nullptr},
      {"script host", GetScriptHost() != nullptr},
      {"code editor file chooser", HasTextFileChooser()},
  };
  std::vector<const char*> missing;
  for (const Need& need : needs)
    if (!need.set) missing.push_back(need.name);
  return missing;
}

bool MarvikInitDll(const CString& modulePath) noexcept { return PluginInitDll(modulePath, RUNMODE_VST3); }

bool PluginInitDll(const CString& modulePath, int runMode) noexcept {
  CCaughtError error;
  bool entered = CatchAtBoundary("Module entry", [&] {
    SetRunMode(runMode);
    SetModulePath(modulePath);
    // The plug-in's own UI thread serves the timers made on it (the sync-event pump
    // among them) whether or not an editor is open.
    CPluginUiThread::Instance().Start();
    for (const SEntryStep& step : kEntrySteps) CPluginUiThread::Instance().RunSync(step.install);
    GetMarvikApp().LoadEmbeddedPayload();
    StartupGdiplus();
    InstallFontTextMeasurer();
  }, &error);
  if (entered) return true;
  // A host that sees the entry fail may never call the exit: release now.
  (void)MarvikExitDll();
  if (error.corrupt) {
    (void)CatchAtBoundary("Module entry message", [] { AfxMessageBox(kFileCorrupted, MB_ICONERROR); });
  }
  return false;
}

bool MarvikExitDll() noexcept {
  (void)CatchAtBoundary("Module exit", [] {
    ExitRubyThread();
    // Trigger-thread workers still sending a wave end before the library goes.
    (void)qm::green::WaitForTriggerThreads(2000);
    CPluginUiThread::Instance().RunSync(&RemoveSyncEventPump);
    ShutdownWindowTimers();
    FreeMidiInDevices();
    FreeMidiOutDevices();
    FreeTypeDefTable();
    UnloadSdkModules();
    // The library goes: the payload's module bytes and its folder go with it.
    CSdkModuleList::Instance().ForgetEmbeddedModules();
    CMarvikApp& app = GetMarvikApp();
    app.FreeModuleImages();
    FreeConnectorSymbolTable();
    RemoveFontTextMeasurer();
    // Its bitmaps belong to the drawing library, which goes next.
    GetGlobalBitmapPool().Clear();
    ShutdownGdiplus();
    // The wave tables stay to the end of the process, as the library itself does (it is
    // never unloaded): their addresses are linked into code that outlives the exit (the
    // code cache's templates, the sound optimiser's kept results) and that a later
    // entry runs. Only a worker still filling one is waited for.
    WaitForWaveTableWorkers();
    app.m_schematicFile.reset();
    if (!app.m_tempFolder.IsEmpty()) {
      DeleteFolderRecursive(app.m_tempFolder);
      app.m_tempFolder.Empty();  // the next entry makes a fresh folder
    }
    CPluginUiThread::Instance().Stop();
  });
  return true;
}
