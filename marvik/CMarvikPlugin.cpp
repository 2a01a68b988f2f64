#include "marvik/CMarvikPlugin.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "app/CEngineUiService.h"
#include "app/ModuleEntry.h"
#include "app/PluginSchematicLoad.h"
#include "engine/CInst.h"
#include "engine/CMidiMessage.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CPlayState.h"
#include "marvik/CMarvikEditor.h"
#include "window/CSchematicWnd.h"
#include "marvik/CMarvikFactory.h"
#include "marvik/HostMidi.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/HostInfoComponents.h"
#include "stream/PluginShellComponents.h"

using namespace vst3;

namespace {

constexpr int kAuxChannelsType = 1094;

constexpr ParamID kProgramParameter = 0;
constexpr ParamID kPresetParameterBase = 0x100000;
constexpr ParamID kMidiParameterBase = 0x200000;
constexpr ParamID kPresetIndexMask = 0xFFFFF;
bool IsPresetParameter(ParamID id) { return (id & kPresetParameterBase) && !(id & kMidiParameterBase); }
constexpr int kMidiChannels = 16;
constexpr int kMidiControllers = 130;  // 128 controllers, channel pressure, pitch bend
constexpr size_t kMidiOutCapacity = 1024;

bool HasInterface(const char* iid, const Iid& id) { return IidEquals(iid, id); }

// Holds the plug-in's busy flag for one round trip between host and engine, and
// lets it go however the trip ends; Taken is false when another trip holds it.
class CBusyScope {
 public:
  explicit CBusyScope(std::atomic<bool>& busy) : m_busy(busy), m_taken(!busy.exchange(true)) {}
  ~CBusyScope() {
    if (m_taken) m_busy.store(false);
  }
  CBusyScope(const CBusyScope&) = delete;
  CBusyScope& operator=(const CBusyScope&) = delete;
  bool Taken() const { return m_taken; }

 private:
  std::atomic<bool>& m_busy;
  bool m_taken;
};

// The aux channel counts that the schematic's aux-channels component gives.
int GetAuxChannelCount(CInst* inst, bool output) {
  auto* aux = dynamic_cast<CInstVst3AuxChannels*>(inst);
  if (!aux) return 0;
  return output ? aux->GetAuxOutputCount() : aux->GetAuxInputCount();
}

}  // namespace

FUnknown* CMarvikPlugin::Create() {
  auto* plugin = new CGuardedMarvikPlugin;
  return static_cast<IComponent*>(plugin);
}

CMarvikPlugin::CMarvikPlugin() : m_window(std::make_unique<CSchematicWnd>()) {
  m_midiOut.reserve(kMidiOutCapacity);
  CMarvikApp& app = GetMarvikApp();
  if (!app.m_schematicFile) throw std::runtime_error("File corrupted!");
  ReadLibrarySchematic([&](CArchive& ar) { LoadPluginSchematic(ar); });

  MapPluginModulePins(*m_engine, *m_pluginModule, m_audioInNames, m_audioOutNames);
  FinishPluginSchematicLoad(*m_engine, [&] {
    if (m_presets) m_presets->BuildParameterTable();
  });
  m_auxComponent = m_pluginModule->FindInstByType(kAuxChannelsType);

  // The window that shows the front panel takes the engine now; its native window,
  // sized from the module's GUI area, comes with the editor.
  CVstEditorBase::BindPluginWindow(*m_window, *m_engine, m_pluginModule);
  m_uiService = std::make_unique<CEngineUiService>(*m_window, *m_engine);
  m_loadRedraws.reset();
  m_engine->GetMidiDevices().ReopenMidiDevices();
}

CMarvikPlugin::~CMarvikPlugin() {
  // The window's timers and the service reach the engine: they go first.
  m_uiService.reset();
  CVstEditorBase::DestroyPluginWindow(m_window.get());
  if (m_engine) {
    m_engine->WaitAboutToClose();
    std::unique_ptr<CSynth> engine = TakeEngine(m_engine);
    m_presets.reset();
    engine.reset();
  }
  m_pluginModule = nullptr;
  m_window.reset();
  if (m_handler) m_handler->release();
  if (m_hostContext) m_hostContext->release();
}

void CMarvikPlugin::LoadPluginSchematic(CArchive& ar) {
  const CPluginSchematicParts parts = ReadPluginSchematic(ar, m_engine, this, m_latency, [&](CSynth& engine) {
    m_loadRedraws.emplace(&engine.GetWindowState());
  });
  m_pluginModule = parts.module;
  if (parts.presetManager) {
    m_presetManagerComponent = parts.presetManager;
    AttachPresets(MakeMarvikPresets(parts.presetManager));
  }
}

void CMarvikPlugin::AttachPresets(std::unique_ptr<IMarvikPresets> presets) { m_presets = std::move(presets); }

// ---- FUnknown ----

tresult CMarvikPlugin::queryInterface(const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  void* face = nullptr;
  if (HasInterface(iid, kFUnknownIid) || HasInterface(iid, kIPluginBaseIid) || HasInterface(iid, kIComponentIid))
    face = static_cast<IComponent*>(this);
  else if (HasInterface(iid, kIAudioProcessorIid))
    face = static_cast<IAudioProcessor*>(this);
  else if (HasInterface(iid, kIEditControllerIid))
    face = static_cast<IEditController*>(this);
  else if (HasInterface(iid, kIEditController2Iid))
    face = static_cast<IEditController2*>(this);
  else if (HasInterface(iid, kIUnitInfoIid))
    face = static_cast<IUnitInfo*>(this);
  else if (HasInterface(iid, kIMidiMappingIid))
    face = static_cast<IMidiMapping*>(this);
  else if (HasInterface(iid, kIConnectionPointIid))
    face = static_cast<IConnectionPoint*>(this);
  *obj = face;
  if (!face) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 CMarvikPlugin::addRef() { return ++m_refs; }

uint32 CMarvikPlugin::release() {
  const uint32 left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// ---- IPluginBase ----

tresult CMarvikPlugin::initialize(FUnknown* context) {
  if (m_hostContext) return kResultFalse;  // one object serves both faces: once is enough
  if (context) {
    context->addRef();
    m_hostContext = context;
  }
  m_unitRegistered = true;
  PublishPresetParameters();
  PublishControllerParameters();
  DeclareBuses();

  IHostApplication* host = nullptr;
  if (context && context->queryInterface(reinterpret_cast<const char*>(kIHostApplicationIid.bytes),
                                         reinterpret_cast<void**>(&host)) == kResultOk && host) {
    String128 name{};
    if (host->getName(name) == kResultOk) {
      name[127] = 0;
      // Process-wide: the host-information components of every instance hear of it.
      m_hostName = CString(qm::Utf16ToCp1252(name).c_str());
      CInstVstHostInfo::SetHostInfo(m_hostName, CString(), 0);
    }
    host->release();
  }
  m_initialized = true;
  return kResultOk;
}

tresult CMarvikPlugin::terminate() {
  m_unitRegistered = false;
  m_initialized = false;
  if (m_hostContext) {
    m_hostContext->release();
    m_hostContext = nullptr;
  }
  return kResultOk;
}

void CMarvikPlugin::PublishPresetParameters() {
  m_parameters.Clear();
  m_programNames.clear();
  if (!m_presets) return;
  for (int p = 0; p < m_presets->GetProgramCount(); ++p) m_programNames.push_back(m_presets->GetProgramName(p));
  if (!m_programNames.empty()) {
    CParameter& program = m_parameters.AddList(
        kProgramParameter, "Programs", m_programNames,
        ParameterInfo::kCanAutomate | ParameterInfo::kIsProgramChange | ParameterInfo::kIsList, kRootUnitId);
    program.value = program.ToNormalized(m_presets->GetCurrentProgram());
  }
  for (int i = 0; i < m_presets->GetParameterCount(); ++i) {
    const int kind = m_presets->GetParameterKind(i);
    int32 flags = ParameterInfo::kCanAutomate;
    if (kind == 4) flags |= ParameterInfo::kIsBypass;
    m_parameters.Add(kPresetParameterBase | (ParamID)i, m_presets->GetParameterName(i),
                     m_presets->GetParameterUnits(i), (kind == 3 || kind == 4) ? 1 : 0,
                     m_presets->GetParameterValue(i), flags, kRootUnitId);
  }
}

// Hosts turn MIDI controllers into changes of these parameters through the MIDI
// mapping, which answers only for a plug-in with an event input: the list and the
// mapping must name the same ids, or the host sends changes to unknown ids.
bool CMarvikPlugin::HasEventInput() const { return m_engine && m_engine->GetMidiDevices().HasMidiInput(); }

void CMarvikPlugin::PublishControllerParameters() {
  if (!HasEventInput()) return;
  for (int channel = 0; channel < kMidiChannels; ++channel)
    for (int controller = 0; controller < kMidiControllers; ++controller)
      m_parameters.Add(kMidiParameterBase + (ParamID)(channel * kMidiControllers + controller),
                       FormatString("MIDI CH%d CC#%d", channel, controller), "", 0, 0.0,
                       ParameterInfo::kIsHidden, kRootUnitId);
}

void CMarvikPlugin::AddAudioBuses(std::vector<CMarvikBus>& buses, const std::vector<CString>& names, int aux) {
  const int n = (int)names.size();
  const int main = std::max(n - std::max(aux, 0), 0);
  auto add = [&](int from, int end, bool isMain) {
    for (int k = from; k < end; k += 2) {
      CMarvikBus bus;
      bus.name = names[(size_t)k];
      if (end - k > 1) {
        bus.name += "+";
        bus.name += names[(size_t)k + 1];
        bus.channels = 2;
        bus.arrangement = kSpeakerStereo;
      } else {
        bus.channels = 1;
        bus.arrangement = kSpeakerMono;
      }
      bus.busType = isMain ? kMain : kAux;
      bus.active = isMain;
      buses.push_back(bus);
    }
  };
  add(0, main, true);
  add(main, n, false);
}

void CMarvikPlugin::DeclareBuses() {
  for (auto& byType : m_buses)
    for (auto& list : byType) list.clear();
  const int auxIn = m_auxComponent ? GetAuxChannelCount(m_auxComponent, false) : 0;
  const int auxOut = m_auxComponent ? GetAuxChannelCount(m_auxComponent, true) : 0;
  AddAudioBuses(m_buses[kAudio][kInput], m_audioInNames, auxIn);
  AddAudioBuses(m_buses[kAudio][kOutput], m_audioOutNames, auxOut);
  const CMidiDeviceTables& midi = m_engine->GetMidiDevices();
  if (midi.HasMidiInput()) m_buses[kEvent][kInput].push_back({midi.GetMidiInBusName(), 1, 0, kMain, true});
  if (midi.HasMidiOutput()) m_buses[kEvent][kOutput].push_back({midi.GetMidiOutBusName(), 1, 0, kMain, true});
}

const std::vector<CMarvikBus>& CMarvikPlugin::GetBuses(int32 type, int32 dir) const {
  static const std::vector<CMarvikBus> kNone;
  if ((type != kAudio && type != kEvent) || (dir != kInput && dir != kOutput)) return kNone;
  return m_buses[type][dir];
}

// ---- IComponent ----

tresult CMarvikPlugin::getControllerClassId(char*) { return kNotImplemented; }
tresult CMarvikPlugin::setIoMode(int32) { return kNotImplemented; }

int32 CMarvikPlugin::getBusCount(int32 type, int32 dir) { return (int32)GetBuses(type, dir).size(); }

tresult CMarvikPlugin::getBusInfo(int32 type, int32 dir, int32 index, BusInfo* info) {
  const std::vector<CMarvikBus>& buses = GetBuses(type, dir);
  if (!info || index < 0 || index >= (int32)buses.size()) return kInvalidArgument;
  const CMarvikBus& bus = buses[(size_t)index];
  info->mediaType = type;
  info->direction = dir;
  info->channelCount = bus.channels;
  ToString128(bus.name, info->name);
  info->busType = bus.busType;
  info->flags = bus.busType == kMain ? BusInfo::kDefaultActive : 0;
  return kResultOk;
}

tresult CMarvikPlugin::getRoutingInfo(RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

tresult CMarvikPlugin::activateBus(int32 type, int32 dir, int32 index, TBool state) {
  if ((type != kAudio && type != kEvent) || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  std::vector<CMarvikBus>& buses = m_buses[type][dir];
  if (index < 0 || index >= (int32)buses.size()) return kInvalidArgument;
  buses[(size_t)index].active = state != 0;
  // An aux bus's channels tell the schematic whether the host feeds or reads them.
  auto* aux = dynamic_cast<CInstVst3AuxChannels*>(m_auxComponent);
  if (type == kAudio && aux) {
    const bool output = dir == kOutput;
    const int total = (int)(output ? m_audioOutNames : m_audioInNames).size();
    const int mainChannels = std::max(total - GetAuxChannelCount(aux, output), 0);
    const int mainBuses = (mainChannels + 1) / 2;
    if (index >= mainBuses) {
      const int channel = 2 * (index - mainBuses);
      aux->SetChannelActive(output, channel, state != 0);
      if (channel + 1 < total) aux->SetChannelActive(output, channel + 1, state != 0);
    }
  }
  return kResultOk;
}

tresult CMarvikPlugin::setActive(TBool state) {
  if (m_engine && m_engine->GetScheduler()) m_engine->GetScheduler()->SetAudioRunning(state != 0);
  if (state) m_freshlyActivated = true;
  return kResultOk;
}

// A plug-in without presets has an empty state: nothing written, and an empty
// stream restores it.
tresult CMarvikPlugin::GetComponentState(IBStream* stream) {
  if (!stream) return kResultFalse;
  if (!m_presets || m_presets->GetProgramCount() <= 0) return kResultOk;
  std::vector<BYTE> chunk = m_presets->GetChunk();
  if (chunk.empty() || chunk.size() > 0x7FFFFFFF) return kResultFalse;
  const int32_t length = (int32_t)chunk.size();
  BYTE header[4];
  qm::StoreLe32(header, (uint32_t)length);
  int32 written = 0;
  if (stream->write(header, 4, &written) != kResultOk || written != 4) return kResultFalse;
  if (stream->write(chunk.data(), length, &written) != kResultOk || written != length) return kResultFalse;
  return kResultOk;
}

tresult CMarvikPlugin::SetComponentState(IBStream* stream) {
  if (!stream) return kResultFalse;
  BYTE header[4] = {};
  int32 got = 0;
  if (!m_presets || m_presets->GetProgramCount() <= 0)
    return stream->read(header, 1, &got) == kResultOk && got == 0 ? kResultOk : kResultFalse;
  if (stream->read(header, 4, &got) != kResultOk || got != 4) return kResultFalse;
  const int32_t length = (int32_t)qm::LoadLe32(header);
  if (length <= 0) return kResultFalse;
  // The length comes from outside: never believe more than the stream holds.
  int64 position = 0, end = 0;
  if (stream->tell(&position) == kResultOk && stream->seek(0, IBStream::kIBSeekEnd, &end) == kResultOk) {
    stream->seek(position, IBStream::kIBSeekSet, nullptr);
    if (end - position < length) return kResultFalse;
  }
  std::vector<BYTE> chunk;
  constexpr int32 kPiece = 1 << 16;
  while ((int32)chunk.size() < length) {
    const int32 want = std::min(kPiece, length - (int32)chunk.size());
    const size_t at = chunk.size();
    chunk.resize(at + (size_t)want);
    if (stream->read(chunk.data() + at, want, &got) != kResultOk || got != want) return kResultFalse;
  }
  if (!m_presets->SetChunk(chunk.data(), length)) return kResultFalse;
  RefreshParametersFromPresets();
  return kResultOk;
}

// ---- IAudioProcessor ----

tresult CMarvikPlugin::setBusArrangements(uint64* inputs, int32 numIns, uint64* outputs, int32 numOuts) {
  // The buses are what the schematic declares; a host may only confirm them.
  auto matches = [](const std::vector<CMarvikBus>& buses, const uint64* given, int32 count) {
    if (count != (int32)buses.size() || (count > 0 && !given)) return false;
    // The channel tables hold 64 channels per direction; a schematic with more
    // cannot be played in full, so no arrangement of it is confirmed.
    int channels = 0;
    for (const CMarvikBus& bus : buses) channels += bus.channels;
    if (channels > kChannelTableSize) return false;
    for (int32 i = 0; i < count; ++i)
      if (given[i] != buses[(size_t)i].arrangement) return false;
    return true;
  };
  return matches(GetBuses(kAudio, kInput), inputs, numIns) && matches(GetBuses(kAudio, kOutput), outputs, numOuts)
             ? kResultTrue
             : kResultFalse;
}

tresult CMarvikPlugin::getBusArrangement(int32 dir, int32 index, uint64* arr) {
  const std::vector<CMarvikBus>& buses = GetBuses(kAudio, dir);
  if (!arr || index < 0 || index >= (int32)buses.size()) return kInvalidArgument;
  *arr = buses[(size_t)index].arrangement;
  return kResultOk;
}

tresult CMarvikPlugin::canProcessSampleSize(int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; }
uint32 CMarvikPlugin::getLatencySamples() { return (uint32)m_latency.load(); }

tresult CMarvikPlugin::setupProcessing(ProcessSetup* setup) {
  if (!setup) return kInvalidArgument;
  // A set-up in a sample size the plug-in cannot process is not taken.
  const tresult result = canProcessSampleSize(setup->symbolicSampleSize) == kResultTrue ? kResultOk : kResultFalse;
  if (result == kResultOk) m_setup = *setup;
  if (!m_engine) return result;
  // Offline renders let a schematic switch to its offline quality.
  m_engine->GetPlaybackValues()->SetHostOffline(setup->processMode == kOffline);
  if ((float)m_setup.sampleRate != m_engine->GetSampleRate()) {
    m_engine->SetSampleRate((float)m_setup.sampleRate, false);
    m_sampleRateChanged = true;
  }
  return result;
}

tresult CMarvikPlugin::setProcessing(TBool) { return kNotImplemented; }

tresult CMarvikPlugin::process(ProcessData* data) {
  if (!data) return kInvalidArgument;
  if (data->processContext) ApplyTransport(*data->processContext);
  if (data->inputParameterChanges) {
    // The host's values are set on its audio thread: what they reach defers its
    // allocating work to the user-interface side.
    const qm::engine::CAudioThreadScope audio;
    ApplyParameterChanges(*data->inputParameterChanges);
  }

  // The block is rendered in pieces that end at each event's offset, so every event
  // takes effect at its own sample. Offsets outside the block are clamped to it: a
  // piece never runs past the block, and an event at or beyond its end takes effect
  // at the end, before the next block.
  const int32 count = std::max(data->numSamples, 0);
  int32 position = 0;
  const int32 events = data->inputEvents ? data->inputEvents->getEventCount() : 0;
  for (int32 next = 0; next < events; ++next) {
    Event e{};
    if (data->inputEvents->getEvent(next, &e) != kResultOk) continue;
    const int32 offset = std::clamp(e.sampleOffset, 0, count);
    if (offset > position) {
      ProcessSubBlock(*data, position, offset - position);
      position = offset;
    }
    SendHostMidi(HostEventToMidi(e));
  }
  if (position < count) ProcessSubBlock(*data, position, count - position);

  // The schematic's MIDI for the host is queued from event dispatch, which holds the
  // engine mutex on the audio thread and in the scheduler's idle dispatch alike.
  CSingleLock lock(&GetGlobalEngineMutex());
  if (data->outputEvents)
    for (Event& e : m_midiOut) data->outputEvents->addEvent(&e);
  m_midiOut.clear();
  return kResultOk;
}

void CMarvikPlugin::ApplyTransport(const ProcessContext& context) {
  CPlaybackValues* values = m_engine->GetPlaybackValues();
  m_engine->GetHostConnections().m_hostSamplePosition.store((int32_t)context.projectTimeSamples);
  bool changed = false;
  const bool playing = (context.state & ProcessContext::kPlaying) != 0;
  if (playing != m_lastPlaying) {
    if (m_engine->GetPlayState()) m_engine->GetPlayState()->SetPlaying(playing);
    values->SetHostPlaying(playing);
    changed = true;
  } else if (!playing && m_freshlyActivated) {
    SendHostMidi(CMidiMessage::FromShortMessage(0xB0, 120, 0));  // all sound off, once
  }
  m_lastPlaying = playing;
  m_freshlyActivated = false;

  double tempo = m_lastTempo;
  if (context.state & ProcessContext::kTempoValid) {
    tempo = context.tempo;
    values->SetHostTempo(tempo);
    changed = true;
  }
  if (tempo != m_lastTempo || m_sampleRateChanged) {
    if (context.sampleRate > 0) m_engine->SetBeatsPerSample(tempo / (context.sampleRate * 60.0));
    m_lastTempo = tempo;
    m_sampleRateChanged = false;
  }
  if (context.state & ProcessContext::kProjectTimeMusicValid) {
    values->SetHostPpqPositionOnly(context.projectTimeMusic);
    changed = true;
  }
  if (context.state & ProcessContext::kBarPositionValid) {
    values->SetHostBarStart(context.barPositionMusic);
    changed = true;
  }
  if (context.state & ProcessContext::kTimeSigValid) {
    values->SetHostTimeSigDenominator((double)context.timeSigDenominator);
    values->SetHostTimeSigNumerator((double)context.timeSigNumerator);
    values->NotifyPlaybackInfoListeners();
  } else if (changed) {
    values->NotifyPlaybackInfoListeners();
  }
}

void CMarvikPlugin::ApplyParameterChanges(IParameterChanges& changes) {
  const int32 queues = changes.getParameterCount();
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes.getParameterData(q);
    if (!queue) continue;
    // Only the block's last value counts.
    int32 offset = 0;
    ParamValue value = 0;
    const int32 points = queue->getPointCount();
    if (points <= 0 || queue->getPoint(points - 1, &offset, &value) != kResultOk) continue;
    const ParamID id = queue->getParameterId();
    if (id & kPresetParameterBase) {
      CParameter* parameter = m_parameters.Find(id);
      if (!m_presets || !parameter) continue;
      parameter->pendingValue = value;
      parameter->pending = true;
      m_automationPending.store(true);
    } else if (id & kMidiParameterBase) {
      SendHostMidi(ControllerParameterToMidi(id, value));
    }
  }
  ApplyPendingAutomation();
}

// Host automation is applied by whichever thread may: the audio thread at once, or,
// while the user-interface thread selects a program, that thread once the selection
// has ended, so that a change arriving meanwhile follows the program's values
// instead of being lost. Each side marks its work before it looks at the other's.
void CMarvikPlugin::ApplyPendingAutomation() {
  while (m_automationPending.load()) {
    CBusyScope busy(m_busy);
    if (!busy.Taken() || !m_presets) return;
    m_automationPending.store(false);
    for (int i = 0; i < m_presets->GetParameterCount(); ++i) {
      CParameter* parameter = m_parameters.Find(kPresetParameterBase | (ParamID)i);
      if (!parameter || !parameter->pending.Exchange(false)) continue;
      const ParamValue value = parameter->pendingValue;
      parameter->value = value;
      m_presets->SetParameterValue(i, (float)value);
    }
  }
}

void CMarvikPlugin::ProcessSubBlock(const ProcessData& data, int32 first, int32 count) {
  if (count <= 0) return;
  if (m_pieceHook) m_pieceHook(m_pieceHookContext, first, count);
  // The buses' channels in declaration order are the engine's channels in order.
  auto flatten = [](float** table, const AudioBusBuffers* buses, int32 busCount) {
    int filled = 0;
    for (int32 b = 0; b < busCount && filled < kChannelTableSize; ++b)
      for (int32 c = 0; c < buses[b].numChannels && filled < kChannelTableSize; ++c)
        table[filled++] = buses[b].channelBuffers32 ? buses[b].channelBuffers32[c] : nullptr;
    return filled;
  };
  const int ins = flatten(m_inputTable, data.inputs, data.inputs ? data.numInputs : 0);
  const int outs = flatten(m_outputTable, data.outputs, data.outputs ? data.numOutputs : 0);
  m_channels.Render(*m_engine, m_inputTable, ins, (int)m_audioInNames.size(), m_outputTable, outs,
                    (int)m_audioOutNames.size(), first, count, true);
}

void CMarvikPlugin::SendHostMidi(const CMidiMessage& message) {
  if (!message.IsEmpty()) m_engine->GetMidiDevices().ReceiveHostMidi(message);
}

uint32 CMarvikPlugin::getTailSamples() { return 0; }

// ---- IEditController ----

tresult CMarvikPlugin::setComponentState(IBStream*) { return kNotImplemented; }
int32 CMarvikPlugin::getParameterCount() { return m_parameters.Count(); }

tresult CMarvikPlugin::getParameterInfo(int32 index, ParameterInfo* info) {
  CParameter* p = m_parameters.At(index);
  if (!p || !info) return kInvalidArgument;
  *info = p->info;
  return kResultOk;
}

// A preset parameter's text is the readout its panel shows (the same text the VST 2
// display and the panel give); a parameter whose panel cannot tell shows its number.
CString CMarvikPlugin::ParameterText(ParamID id, ParamValue value) {
  if (m_presets && IsPresetParameter(id)) {
    const CString readout = m_presets->GetParameterDisplayFor((int)(id & kPresetIndexMask), (float)value);
    if (!readout.IsEmpty()) return readout;
  }
  return FormatString("%.2f", value);
}

tresult CMarvikPlugin::getParamStringByValue(ParamID id, ParamValue value, char16* string) {
  CParameter* p = m_parameters.Find(id);
  if (!p || !string) return kInvalidArgument;
  if (!p->entries.empty()) {
    const int entry = std::clamp((int)p->ToPlain(value), 0, (int)p->entries.size() - 1);
    ToString128(p->entries[(size_t)entry], string);
  } else {
    ToString128(ParameterText(id, std::clamp(value, 0.0, 1.0)), string);
  }
  return kResultOk;
}

namespace {

// The first number a text holds ("2064 Hz", "Q 0.80"), in the C locale's notation.
bool FirstNumber(const CString& text, double& number) {
  // Host text is read in the C locale, whatever the host set.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  for (const char* p = text.GetString(); *p; ++p) {
    if (!std::isdigit((unsigned char)*p) && !std::strchr("+-.", *p)) continue;
    char* end = nullptr;
    number = c ? strtod_l(p, &end, c) : std::strtod(p, &end);
    if (end != p && !std::isnan(number)) return true;
  }
  return false;
}

// The value in 0 ... 1 whose readout shows the text's number: readouts run one way
// over the range, so the values that show it lie in one stretch, whose middle is
// taken (the readout rounds), or an end of it whose readout is the very text (a "0.0"
// shown at the end of a stretch of "-0.0"). False when the readouts carry no number.
bool ValueForText(const std::function<CString(double)>& readout, const CString& text, double& value) {
  double number = 0;
  if (!FirstNumber(text, number)) return false;
  double low = 0, high = 0;
  if (!FirstNumber(readout(0.0), low) || !FirstNumber(readout(1.0), high)) return false;
  const double sign = low <= high ? 1.0 : -1.0;
  const auto at = [&](double v) {
    double n = 0;
    return FirstNumber(readout(v), n) ? sign * n : -HUGE_VAL;
  };
  const double wanted = sign * number;
  // The first value whose readout reaches (or, `past`, passes) the number.
  const auto edge = [&](bool past) {
    const auto reached = [&](double v) { return past ? at(v) > wanted : at(v) >= wanted; };
    if (reached(0.0)) return 0.0;
    if (!reached(1.0)) return 1.0;
    double lo = 0.0, hi = 1.0;
    for (int step = 0; step < 32; ++step) {
      const double mid = (lo + hi) / 2;
      (reached(mid) ? hi : lo) = mid;
    }
    return hi;
  };
  const double first = edge(false), last = edge(true);
  value = std::clamp((first + last) / 2, 0.0, 1.0);
  if (readout(value) != text)
    for (double end : {first, last})
      if (readout(end) == text) value = end;
  return true;
}

}  // namespace

tresult CMarvikPlugin::getParamValueByString(ParamID id, char16* string, ParamValue* value) {
  CParameter* p = m_parameters.Find(id);
  if (!p || !string || !value) return kInvalidArgument;
  const std::string text = qm::Utf16ToCp1252(string);
  for (size_t i = 0; i < p->entries.size(); ++i)
    if (p->entries[i] == text.c_str()) {
      *value = p->ToNormalized((ParamValue)i);
      return kResultOk;
    }
  double number = 0;
  if (!FirstNumber(CString(text.c_str()), number)) return kResultFalse;
  const auto readout = [&](double v) {
    return m_presets ? m_presets->GetParameterDisplayFor((int)(id & kPresetIndexMask), (float)v) : CString();
  };
  if (p->entries.empty() && IsPresetParameter(id) && ValueForText(readout, CString(text.c_str()), *value)) return kResultOk;
  *value = std::clamp(number, 0.0, 1.0);
  return kResultOk;
}

ParamValue CMarvikPlugin::normalizedParamToPlain(ParamID id, ParamValue v) {
  CParameter* p = m_parameters.Find(id);
  return p ? p->ToPlain(v) : v;
}

ParamValue CMarvikPlugin::plainParamToNormalized(ParamID id, ParamValue v) {
  CParameter* p = m_parameters.Find(id);
  return p ? p->ToNormalized(v) : v;
}

ParamValue CMarvikPlugin::getParamNormalized(ParamID id) {
  CParameter* p = m_parameters.Find(id);
  return p ? p->value : 0.0;
}

tresult CMarvikPlugin::setParamNormalized(ParamID id, ParamValue value) {
  if (id != kProgramParameter) {
    // Preset parameter values arrive through process.
    return IsPresetParameter(id) ? kResultTrue : kResultFalse;
  }
  CParameter* program = m_parameters.Find(kProgramParameter);
  if (!m_presets || !program) return kResultFalse;
  {
    CBusyScope busy(m_busy);
    if (!busy.Taken()) return kResultFalse;
    // A host's value outside the list (or no number at all) means its nearest end:
    // what the host reads back is the program the plug-in plays.
    const ParamValue clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    program->value = clamped;
    const int selected = (int)program->ToPlain(clamped);
    if (selected != m_presets->GetCurrentProgram()) {
      m_presets->SelectProgram(selected);
      for (int i = 0; i < m_presets->GetParameterCount(); ++i)
        if (CParameter* p = m_parameters.Find(kPresetParameterBase | (ParamID)i)) p->value = m_presets->GetParameterValue(i);
      if (m_engine) m_engine->InvalidateViewArea(nullptr, nullptr, false);
      AskHostRestart(kParamValuesChanged);
    }
  }
  ApplyPendingAutomation();
  return kResultTrue;
}

tresult CMarvikPlugin::setComponentHandler(IComponentHandler* handler) {
  if (handler == m_handler) return kResultTrue;
  if (handler) handler->addRef();
  if (m_handler) m_handler->release();
  m_handler = handler;
  return kResultTrue;
}

IPlugView* CMarvikPlugin::createView(const char* name) {
  if (!name || std::strcmp(name, "editor") != 0 || !m_engine) return nullptr;
  return new CGuardedMarvikEditor(this, m_window.get(), m_pluginModule, m_engine.get());
}

// ---- IEditController2 ----

tresult CMarvikPlugin::setKnobMode(int32) { return kResultFalse; }
tresult CMarvikPlugin::openHelp(TBool) { return kResultFalse; }
tresult CMarvikPlugin::openAboutBox(TBool) { return kResultFalse; }

// ---- IUnitInfo: one unit "Root" with one program list "Programs" ----

int32 CMarvikPlugin::getUnitCount() { return m_unitRegistered ? 1 : 0; }

tresult CMarvikPlugin::getUnitInfo(int32 index, UnitInfo* info) {
  if (!m_unitRegistered || index != 0 || !info) return kResultFalse;
  info->id = kRootUnitId;
  info->parentUnitId = kNoParentUnitId;
  ToString128("Root", info->name);
  info->programListId = 0;
  return kResultTrue;
}

int32 CMarvikPlugin::getProgramListCount() { return m_unitRegistered ? 1 : 0; }

tresult CMarvikPlugin::getProgramListInfo(int32 index, ProgramListInfo* info) {
  if (!m_unitRegistered || index != 0 || !info) return kResultFalse;
  info->id = 0;
  ToString128("Programs", info->name);
  info->programCount = (int32)m_programNames.size();
  return kResultTrue;
}

tresult CMarvikPlugin::getProgramName(int32 listId, int32 index, char16* name) {
  if (listId != 0 || index < 0 || index >= (int32)m_programNames.size() || !name) return kResultFalse;
  ToString128(m_programNames[(size_t)index], name);
  return kResultTrue;
}

tresult CMarvikPlugin::getProgramInfo(int32, int32, const char*, char16*) { return kResultFalse; }
tresult CMarvikPlugin::hasProgramPitchNames(int32, int32) { return kResultFalse; }
tresult CMarvikPlugin::getProgramPitchName(int32, int32, int16, char16*) { return kResultFalse; }
int32 CMarvikPlugin::getSelectedUnit() { return kRootUnitId; }
tresult CMarvikPlugin::selectUnit(int32) { return kResultTrue; }
tresult CMarvikPlugin::getUnitByBus(int32, int32, int32, int32, int32*) { return kResultFalse; }
tresult CMarvikPlugin::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

// ---- IMidiMapping ----

tresult CMarvikPlugin::getMidiControllerAssignment(int32, int16 channel, int16 controller, ParamID* id) {
  if (!id) return kInvalidArgument;
  // Only the controller parameters that getParameterInfo lists are answered; the
  // host's further controller numbers (program change, poly pressure) would
  // otherwise land on the next channel's controllers.
  if (!HasEventInput() || channel < 0 || channel >= kMidiChannels || controller < 0 ||
      controller >= kMidiControllers)
    return kResultFalse;
  *id = (ParamID)((int32)kMidiParameterBase + channel * kMidiControllers + controller);
  return kResultTrue;
}

// ---- IConnectionPoint ----

tresult CMarvikPlugin::connect(IConnectionPoint*) { return kResultTrue; }
tresult CMarvikPlugin::disconnect(IConnectionPoint*) { return kResultTrue; }
tresult CMarvikPlugin::notify(IMessage*) { return kResultFalse; }

// ---- IVstPlugin ----

int CMarvikPlugin::GetVersion() { return GetMarvikApp().m_header.m_version; }

void CMarvikPlugin::RefreshParametersFromPresets() {
  if (!m_presets) return;
  if (CParameter* program = m_parameters.Find(kProgramParameter))
    program->value = program->ToNormalized(m_presets->GetCurrentProgram());
  for (int i = 0; i < m_presets->GetParameterCount(); ++i)
    if (CParameter* p = m_parameters.Find(kPresetParameterBase | (ParamID)i)) p->value = m_presets->GetParameterValue(i);
}

void CMarvikPlugin::AskHostRestart(int32 flags) {
  if (m_handler) m_handler->restartComponent(flags);
}

void CMarvikPlugin::UpdateDisplay() {
  if (!m_initialized || !m_presets) return;
  {
    CBusyScope busy(m_busy);
    if (!busy.Taken()) return;
    RefreshParametersFromPresets();
    if (m_engine) m_engine->InvalidateViewArea(nullptr, nullptr, false);
    AskHostRestart(kParamValuesChanged);
  }
  ApplyPendingAutomation();
}

void CMarvikPlugin::ResizeEditor() {
  if (m_currentEditor) m_currentEditor->ResizeToContent();
}

void CMarvikPlugin::BeginEndEdit(int index, bool begin) {
  if (!m_initialized || !m_handler) return;
  const ParamID id = kPresetParameterBase | (ParamID)index;
  if (begin)
    m_handler->beginEdit(id);
  else
    m_handler->endEdit(id);
}

void CMarvikPlugin::SetParameterAutomated(int index, float value) {
  if (!m_initialized) return;
  CBusyScope busy(m_busy);
  if (busy.Taken() && m_handler) m_handler->performEdit(kPresetParameterBase | (ParamID)index, (double)value);
}

void CMarvikPlugin::SendMidiOut(const CMidiMessage& message) {
  if (!m_engine || !m_engine->GetMidiDevices().HasMidiOutput() || m_midiOut.size() >= m_midiOut.capacity()) return;
  const BYTE* bytes = message.GetBytes();
  const uint32_t length = message.GetLength();
  const int status = length > 0 ? bytes[0] : 0;
  const int data1 = length > 1 ? bytes[1] : 0;
  const int data2 = length > 2 ? bytes[2] : 0;
  const int kind = status < 0xF0 ? (status & 0xF0) : status;
  Event e{};
  e.busIndex = 0;
  e.sampleOffset = 0;
  e.ppqPosition = 0.0;
  e.flags = Event::kIsLive;
  const float velocity = ((float)data2 - 0.4999999f) / 127.0f;
  switch (kind) {
    case 0x80:
      e.type = Event::kNoteOffEvent;
      e.noteOff = {(int16)(status & 0x0F), (int16)data1, velocity, -1, 0.0f};
      break;
    case 0x90:
      if (data2 == 0) {
        // A note-on without velocity ends the note, as MIDI has it; hosts would
        // otherwise see a note-on with a negative velocity.
        e.type = Event::kNoteOffEvent;
        e.noteOff = {(int16)(status & 0x0F), (int16)data1, 0.0f, -1, 0.0f};
        break;
      }
      e.type = Event::kNoteOnEvent;
      e.noteOn = {(int16)(status & 0x0F), (int16)data1, 0.0f, velocity, 0, -1};
      break;
    case 0xB0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {(uint8)data1, (int8)(status & 0x0F), (int8)data2, 0};
      break;
    default:
      return;
  }
  m_midiOut.push_back(e);
}

void CMarvikPlugin::SetLatency(int samples) {
  m_latency.store(samples);
  AskHostRestart(kLatencyChanged);
}

int ScaleEditorSize(float units, float zoom) { return (int)(units * zoom); }
