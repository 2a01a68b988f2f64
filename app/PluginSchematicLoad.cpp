#include "app/PluginSchematicLoad.h"

#include <stdexcept>

#include "app/CPluginHeader.h"
#include "app/CProgramHeader.h"
#include "app/CSchematicZip.h"
#include "app/ModuleEntry.h"
#include "asm/WaveTables.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/WirelessPaths.h"
#include "platform/archive.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/PluginShellComponents.h"

namespace {

constexpr int kSchematicVersion = 175;
constexpr int kPresetManagerType = 190;
constexpr int kDelayCompensationType = 453;

int32_t ReadInt(CArchive& ar) {
  int32_t v = 0;
  ar >> v;
  return v;
}

// A stored index path below the plug-in module (leaf first, as the exporter writes
// it); the component it leads to, or null for a broken path.
CInst* ReadIndexPath(CArchive& ar, CInstCustom* start) {
  const int32_t count = ReadInt(ar);
  if (count <= 0) return nullptr;
  if ((unsigned long long)count * 4 > ar.Remaining()) throw CArchiveException(CArchiveException::endOfFile);
  std::vector<int> path((size_t)count);
  for (int& index : path) index = ReadInt(ar);
  return FollowWirelessIndexPath(start, path);
}

// A plug-in module pin's name is the label of its partner inside the module.
template <class Partner>
CString PartnerLabel(const std::vector<Partner*>& partners, int index) {
  return index < (int)partners.size() && partners[(size_t)index] ? partners[(size_t)index]->GetLabel() : CString();
}

}  // namespace

void ReadLibrarySchematic(const std::function<void(CArchive&)>& read) {
  const CMemFile* shared = GetMarvikApp().m_schematicFile.get();
  if (!shared) throw std::runtime_error("File corrupted!");
  CMemFile own(shared->Data().data(), shared->Data().size());
  ReadSchematicStream(own, read);
}

namespace {

// The settings a stored header puts in force for every engine of the process.
void ApplyStoredSettings(int scriptTimeout, bool waveTableCache, int codeBufferSize) {
  // Instances may load on several threads at once; they store the same value.
  std::atomic_ref<int>(GetAppSettings().m_rubyTimeout).store(scriptTimeout);
  WaveTableCacheDisabled.store(!waveTableCache);
  SetCodeBufferSize(codeBufferSize);
}

// What follows the header: fonts, pictures and the module, into a new engine, and
// the preset path after it.
CPluginSchematicParts ReadStoredModule(CArchive& ar, std::unique_ptr<CSynth>& engine, IVstPlugin* plugin, float zoom,
                                       const std::function<void(CSynth&)>& onEngineMade) {
  engine = std::make_unique<CSynth>();
  engine->GetHostConnections().m_plugin = plugin;
  engine->GetRootModule()->m_zoom = zoom;
  engine->BeginBulkChange(true, false, false);
  if (onEngineMade) onEngineMade(*engine);

  // The runtimes never save: the font files need not be kept.
  engine->GetFontStore().Load(ar, kSchematicVersion, false);
  engine->GetBitmapPool().Load(ar);

  engine->GetLoadState().m_schematicPath = GetModulePath();
  // Components with mono or poly inputs (voice lists, poly sections) wait for the
  // whole schematic before they initialise.
  engine->GetLoadState().m_initAfterLoadFlag = true;
  engine->GetLoadState().m_loadingFlag.store(true);
  CInstCustom* root = engine->GetRootModule();
  // An exported module is written in the plug-in form (code components carry their
  // compiled code only) and read back alike.
  engine->GetLoadState().m_pluginArchive = true;
  CInst* read = nullptr;
  try {
    read = ReadComponent(ar, kSchematicVersion, root);
  } catch (...) {
    engine->GetLoadState().m_pluginArchive = false;
    throw;
  }
  engine->GetLoadState().m_pluginArchive = false;
  CPluginSchematicParts parts;
  parts.module = dynamic_cast<CInstCustom*>(read);
  if (!parts.module) {
    delete read;
    throw std::runtime_error("File corrupted!");
  }
  root->GetContents()->AddComponent(parts.module);

  if (CInst* found = ReadIndexPath(ar, parts.module)) {
    if (found->GetTypeId() == kPresetManagerType)
      parts.presetManager = found;
    else
      AfxMessageBox("Could not find preset manager", MB_OK);
  }
  return parts;
}

}  // namespace

CPluginSchematicParts ReadPluginSchematic(CArchive& ar, std::unique_ptr<CSynth>& engine, IVstPlugin* plugin,
                                          std::atomic<int>& latency,
                                          const std::function<void(CSynth&)>& onEngineMade) {
  CLoadingInProgress loading;

  // The values in force are those the library's entry read; this copy is skipped.
  CPluginHeader stored;
  ReadPluginHeader(ar, stored);
  const CPluginHeader& header = GetMarvikApp().m_header;
  ApplyStoredSettings(header.m_scriptTimeout, header.m_waveTableCache, header.m_codeBufferSize);
  CPluginSchematicParts parts = ReadStoredModule(ar, engine, plugin, header.m_zoom, onEngineMade);
  if (CInst* found = ReadIndexPath(ar, parts.module)) {
    if (found->GetTypeId() != kDelayCompensationType)
      AfxMessageBox("Could not find delay compensation", MB_OK);
    else if (auto* delay = dynamic_cast<CInstVSTDelayCompensation*>(found))
      latency.store(delay->GetDelaySamples());
  }
  engine->RelinkWirelessOutputs();
  return parts;
}

CPluginSchematicParts ReadProgramSchematic(CArchive& ar, std::unique_ptr<CSynth>& engine, DWORD& colour,
                                           const std::function<void(CSynth&)>& onEngineMade) {
  CLoadingInProgress loading;
  CProgramHeader header;
  ReadProgramHeader(ar, header);
  ApplyStoredSettings(header.m_scriptTimeout, !header.m_noWaveTableFiles, header.m_codeBufferSize);
  CPluginSchematicParts parts = ReadStoredModule(ar, engine, nullptr, header.m_zoom, onEngineMade);
  BYTE rgb[3] = {};
  ar.ReadExact(rgb, 3);
  colour = 0xFF000000u | ((DWORD)rgb[0] << 16) | ((DWORD)rgb[1] << 8) | rgb[2];
  engine->RelinkWirelessOutputs();
  return parts;
}

void MapPluginModulePins(CSynth& engine, CInstCustom& module, std::vector<CString>& inputNames,
                         std::vector<CString>& outputNames) {
  for (int i = 0; i < module.GetInputCount(); ++i) {
    if (module.GetInput(i)->GetType() == CT_STREAM) module.SetInputType(i, CT_MONO);
    CConnectorIn* pin = module.GetInput(i);
    const CString label = PartnerLabel(module.m_inputList, i);
    if (pin->GetType() == CT_MONO) {
      engine.CreateAudioInPin(pin, label);
      inputNames.push_back(label);
    } else if (pin->GetType() == CT_MIDI) {
      engine.GetMidiDevices().CreateMidiInPin(pin, label);
    }
  }
  for (int i = 0; i < module.GetOutputCount(); ++i) {
    if (module.GetOutput(i)->GetType() == CT_STREAM) module.SetOutputType(i, CT_MONO);
    CConnectorOut* pin = module.GetOutput(i);
    const CString label = PartnerLabel(module.m_outputList, i);
    if (pin->GetType() == CT_MONO) {
      engine.CreateAudioOutPin(pin, label);
      outputNames.push_back(label);
    } else if (pin->GetType() == CT_MIDI) {
      engine.GetMidiDevices().CreateMidiOutPin(pin, label);
    }
  }
}

void FinishPluginSchematicLoad(CSynth& engine, const std::function<void()>& beforeBulkEnds) {
  engine.InitInstsAfterLoad();
  engine.GetLoadState().m_initAfterLoad.clear();
  engine.GetLoadState().m_initAfterLoadFlag = false;
  engine.GetLoadState().m_loadingFlag.store(false);
  // Pictures that no component took are freed.
  engine.GetBitmapPool().Purge(true);
  if (beforeBulkEnds) beforeBulkEnds();
  engine.EndBulkChange(true, false, false, false);
  engine.RebuildSound();
  engine.NotifyAfterLoad();
}

std::unique_ptr<CSynth> TakeEngine(std::unique_ptr<CSynth>& engine) {
  CSingleLock lock(&GetGlobalEngineMutex());
  return std::move(engine);
}
