/*
 * Connects a VST 2 host's C calls to one engine. The constructor fills the AEffect record, loads
 * the schematic, maps its pins and leaves the engine suspended until the host switches it on. Host
 * calls then enter through free functions that recover the instance from the record and call its
 * member inside an exception boundary. ProcessEvents queues incoming MIDI in m_midiIn, and
 * ProcessReplacing drains it, cutting the block at the events' frames; MIDI from the schematic
 * collects in m_midiOut and leaves after the block. Tempo, transport and sample rate are compared
 * with the m_last... fields, so that the engine hears of changes.
 */
#include "corvel/CVst2Plugin.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <stdexcept>

#include "app/CEngineUiService.h"
#include "app/ModuleEntry.h"
#include "app/PluginSchematicLoad.h"
#include "base/ErrorBoundary.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "components/media/presets/CInstPresetBase.h"
#include "components/media/presets/CInstPresetManager.h"
#include "corvel/CVst2Editor.h"
#include "engine/CInst.h"
#include "engine/CMidiMessage.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "window/CSchematicWnd.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/HostInfoComponents.h"
#include "stream/PluginShellComponents.h"

using namespace vst2;

namespace {

// The filter passed with audioMasterGetTime. Tempo, musical position, bar start and time signature
// are still taken only when the flags of the answer mark them valid.
constexpr int32_t kTimeInfoMask = 0x2E03;
// Characters without the terminating zero, hence the + 1 where it is passed to CopyText as a size.
constexpr int kProgramNameChars = 20;

// Writes at most `size` - 1 characters and the terminating zero.
void CopyText(char* to, const char* from, int size) {
  // With size 8, a text of 12 characters gives min(12, 7) = 7 bytes, and the zero lands in to[7].
  // Bytes after the zero stay as they were; `from` must not be null.
  if (!to || size <= 0) return;
  const size_t n = std::min(std::strlen(from), (size_t)size - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// Packed big-endian, each character widened as a signed byte (kept: ids with
// characters above 127 set the bits above their byte, as stored plug-ins expect).
int32_t PackUniqueId(const CString& text) {
  // Reads four characters unchecked, so the caller tests the length first. "ABCD" gives
  // 0x41424344. With 'A', 0x80, 'B', 'C' the second byte widens to 0xFFFFFF80 and covers the
  // first, and the result is 0xFF804243.
  uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id = (id << 8) | (uint32_t)(int32_t)(int8_t)text.GetString()[i];
  return (int32_t)id;
}

// The trampolines: nothing thrown inside reaches the host.
intptr DispatcherProcImpl(AEffect* e, int32_t opcode, int32_t index, intptr value, void* ptr, float opt) {
  CVst2Plugin* plugin = CVst2Plugin::From(e);
  if (!plugin) return 0;
  // Closing and deleting have a boundary each, so an exception while closing does not skip the
  // deletion.
  if (opcode == effClose) {
    // The host forgets the record now: the plug-in goes with it.
    (void)CatchAtBoundary("Plug-in close", [&] { plugin->Dispatch(opcode, index, value, ptr, opt); });
    (void)CatchAtBoundary("Plug-in deletion", [&] { delete plugin; });
    // The record is a member of the deleted object, so neither `e` nor `plugin` may be touched
    // from here on.
    return 1;
  }
  // Stays 0 when the dispatch throws, which is also the answer to an opcode that is not handled.
  intptr result = 0;
  (void)CatchAtBoundary("Plug-in dispatcher", [&] { result = plugin->Dispatch(opcode, index, value, ptr, opt); });
  return result;
}

// The last argument, true, makes the render overwrite the host's buffers; the adding entry below
// shares the whole path and passes false.
void ProcessReplacingImpl(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (CVst2Plugin* p = CVst2Plugin::From(e))
    (void)CatchAtBoundary("Plug-in process", [&] { p->ProcessReplacing(inputs, outputs, frames, true); });
}

void ProcessAddingImpl(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (CVst2Plugin* p = CVst2Plugin::From(e))
    (void)CatchAtBoundary("Plug-in process", [&] { p->ProcessReplacing(inputs, outputs, frames, false); });
}

void SetParameterImpl(AEffect* e, int32_t index, float value) {
  if (CVst2Plugin* p = CVst2Plugin::From(e))
    (void)CatchAtBoundary("Plug-in parameter", [&] { p->SetParameter(index, value); });
}

// The host gets 0.0 for a record that is not ours and when the read throws.
float GetParameterImpl(AEffect* e, int32_t index) {
  float value = 0.0f;
  if (CVst2Plugin* p = CVst2Plugin::From(e))
    (void)CatchAtBoundary("Plug-in parameter", [&] { value = p->GetParameter(index); });
  return value;
}

}  // namespace

// A null record or one with another magic gives null, and the trampolines then do nothing. The
// constructor sets magic and object before its first call to the host, so the record already
// resolves if the host calls back from there.
CVst2Plugin* CVst2Plugin::From(AEffect* effect) {
  return effect && effect->magic == kEffectMagic ? static_cast<CVst2Plugin*>(effect->object) : nullptr;
}

namespace {
// Shared by all instances of the process, which hosts may create and destroy on different threads;
// hence atomic.
std::atomic<int> g_liveInstances{0};
}  // namespace

// Counted by a member, not in the plug-in's constructor body: when that body throws, the members
// already built are still destroyed, and the count stays balanced.
CVst2Plugin::CLiveInstance::CLiveInstance() { ++g_liveInstances; }

// With two instances, the first to go brings the count from 2 to 1 and unloads nothing; the second
// reaches 0 and unloads.
CVst2Plugin::CLiveInstance::~CLiveInstance() {
  if (--g_liveInstances == 0) UnloadSdkModules();
}

// The order matters: the load sets m_engine, m_root and m_presets, the pins are read from the
// loaded root, and the window, service and editor are bound to all of these. If a step throws,
// ~CVst2Plugin does not run; the members clean up after themselves.
CVst2Plugin::CVst2Plugin(HostCallback host) : m_host(host) {
  const CPluginHeader& header = GetMarvikApp().m_header;
  m_effect.magic = kEffectMagic;
  m_effect.object = this;
  m_effect.dispatcher = &DispatcherProcImpl;
  m_effect.process = &ProcessAddingImpl;
  m_effect.processReplacing = &ProcessReplacingImpl;
  m_effect.setParameter = &SetParameterImpl;
  m_effect.getParameter = &GetParameterImpl;
  // A header without programs or parameters still reports one of each; the name queries then
  // answer with placeholder texts such as "<no programs>".
  m_effect.numPrograms = std::max<int>(header.m_programCount, 1);
  m_effect.numParams = std::max<int>(header.m_parameterCount, 1);
  m_effect.ioRatio = 1.0f;
  m_effect.version = header.m_version;
  m_effect.uniqueID = 0x51506C67;  // until the header gives one
  // The reserved capacity is also the limit that ProcessEvents and SendMidiOut test before they
  // append, so both queues keep their memory while audio runs.
  m_midiIn.reserve(kMidiInCapacity);
  m_midiOut.reserve(kMidiOutCapacity);
  m_sentEvents.resize(kMidiOutCapacity);
  // Room for the list's head and one pointer for each event of a full output queue, so that
  // SendMidiOutToHost builds its list without allocating.
  m_sentList.resize(sizeof(VstEvents) + kMidiOutCapacity * sizeof(VstEvent*));

  CMarvikApp& app = GetMarvikApp();
  if (!app.m_schematicFile) throw std::runtime_error("File corrupted!");
  m_window = std::make_unique<CSchematicWnd>();
  ReadLibrarySchematic([&](CArchive& ar) { LoadPluginSchematic(ar); });

  // Needs m_engine and m_root, which the load above has just set.
  MapRootPins();
  FinishPluginSchematicLoad(*m_engine, [&] {
    if (m_presets) m_presets->BuildParameterTable();
  });
  m_effect.flags |= effFlagsCanReplacing | effFlagsProgramChunks;

  // Calls the manager directly: SetProgram returns early when the program is already current, and
  // would load no values if 0 were.
  if (HasPrograms()) {
    m_presets->SelectProgram(0, true, false);
    m_engine->InvalidateViewArea(nullptr, nullptr, false);
  }
  char product[64] = {}, vendor[64] = {};
  CallHost(audioMasterGetProductString, 0, 0, product);
  CallHost(audioMasterGetVendorString, 0, 0, vendor);
  // The buffers start zeroed, so a host that does not answer leaves empty strings; the forced last
  // zero ends a text that fills all 64 bytes.
  product[63] = vendor[63] = 0;
  CInstVstHostInfo::SetHostInfo(product, vendor, (int)CallHost(audioMasterGetVendorVersion));

  CVstEditorBase::BindPluginWindow(*m_window, *m_engine, m_root);
  m_uiService = std::make_unique<CEngineUiService>(*m_window, *m_engine);
  // Without a front panel there is no editor and the flag stays clear. The editor requests
  // therefore test m_editor before they use it.
  if (m_root->HasFrontPanelGui()) {
    m_editor = std::make_unique<CVst2Editor>(m_window.get(), m_root, m_engine.get());
    m_effect.flags |= effFlagsHasEditor;
  }
  // Asked once and kept. An answer of -1 makes SendMidiOut drop everything; 0 and 1 both let
  // events through.
  m_hostTakesMidi = (int)CallHost(audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"));
  // m_lastSampleRate starts at 0 and m_sampleRate at 44100, so the engine gets a rate here even
  // when the host has sent none yet.
  if ((double)m_sampleRate != m_lastSampleRate) {
    m_engine->SetSampleRate(m_sampleRate, false);
    m_lastSampleRate = m_sampleRate;
  }
  // The load was handed m_latency itself, so a value stored there has to be copied into the record
  // the host reads.
  m_effect.initialDelay = m_latency.load();
  m_engine->GetMidiDevices().ReopenMidiDevices();
  // The instance starts as if suspended, because Resume does its work only when m_suspended is
  // set.
  m_suspended = m_stoppedSinceSuspend = true;
  if (m_engine->GetScheduler()) m_engine->GetScheduler()->SetAudioRunning(false);
}

CVst2Plugin::~CVst2Plugin() {
  m_editor.reset();
  // The window's timers and the service reach the engine: they go first.
  m_uiService.reset();
  // Runs while the engine still exists; the window object itself is freed last, after the engine.
  CVstEditorBase::DestroyPluginWindow(m_window.get());
  if (m_engine) TakeEngine(m_engine).reset();
  // Plain pointers that own nothing, obtained from the schematic load; they are cleared once the
  // engine is gone.
  m_root = nullptr;
  m_presets = nullptr;
  m_window.reset();
}

// Runs inside the constructor, as the callback of ReadLibrarySchematic. It passes `this` on as the
// engine's host interface, so reports can arrive before construction has ended.
void CVst2Plugin::LoadPluginSchematic(CArchive& ar) {
  const CPluginHeader& header = GetMarvikApp().m_header;
  if (header.m_kind != 0) {
    m_effect.flags |= effFlagsIsSynth;
    m_category = kPlugCategSynth;
  }
  // PackUniqueId reads four characters; with a shorter id the default set in the constructor
  // stays.
  if (header.m_uniqueId.GetLength() >= 4) m_effect.uniqueID = PackUniqueId(header.m_uniqueId);
  const CPluginSchematicParts parts = ReadPluginSchematic(ar, m_engine, this, m_latency);
  m_root = parts.module;
  // Null when the schematic has no preset manager or one of another type. Such a plug-in still
  // runs, so users of m_presets have to allow for null.
  m_presets = dynamic_cast<CInstPresetManager*>(parts.presetManager);
}

// The engine's counts and the record's start equal. SetSpeakerArrangement may later lower the
// record's alone, which is why RenderPiece passes on both.
void CVst2Plugin::MapRootPins() {
  MapPluginModulePins(*m_engine, *m_root, m_inputLabels, m_outputLabels);
  m_engineInputs = (int)m_inputLabels.size();
  m_engineOutputs = (int)m_outputLabels.size();
  m_effect.numInputs = m_engineInputs;
  m_effect.numOutputs = m_engineOutputs;
}

// Without a host callback every request answers 0, the same as a host that does not know the
// opcode.
intptr CVst2Plugin::CallHost(int32_t opcode, int32_t index, intptr value, void* ptr, float opt) {
  return m_host ? m_host(&m_effect, opcode, index, value, ptr, opt) : 0;
}

// Not the same as m_effect.numPrograms, which is at least 1 even when this is false.
bool CVst2Plugin::HasPrograms() const { return m_presets && GetMarvikApp().m_header.m_programCount > 0; }

// ---- dispatcher ----

intptr CVst2Plugin::Dispatch(int32_t opcode, int32_t index, intptr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      return 0;
    // Only closes; the dispatcher trampoline deletes the object afterwards.
    case effClose:
      Close();
      return 0;
    case effSetProgram:
      // The test is required: SetProgram uses m_presets without checking it.
      if (HasPrograms()) SetProgram((int)value);
      return 0;
    case effGetProgram:
      return HasPrograms() ? m_presets->GetCurrentProgram() : 0;
    case effSetProgramName:
      if (ptr && HasPrograms()) m_presets->RenameCurrentProgram(CString(static_cast<const char*>(ptr)), true);
      return 0;
    case effGetProgramName:
      GetProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
      GetParameterText(index, static_cast<char*>(ptr), opcode);
      return 0;
    // Only stored. The engine takes the new rate at the next Resume that ends a suspension; during
    // playback it follows the rate in the host's time info.
    case effSetSampleRate:
      m_sampleRate = opt;
      return 0;
    case effSetBlockSize:
      m_blockSize = (int)value;
      return 0;
    case effMainsChanged:
      if (value)
        Resume();
      else
        Suspend();
      return 0;
    case effEditGetRect:
      if (!ptr || !m_editor) return 0;
      *static_cast<ERect**>(ptr) = m_editor->GetRect();
      return 1;
    case effEditOpen:
      // The pointer argument is the window's id itself, not the address of one.
      return m_editor && m_editor->Open((unsigned long)reinterpret_cast<uintptr_t>(ptr)) ? 1 : 0;
    case effEditClose:
      if (m_editor) m_editor->Close();
      return 0;
    case effEditIdle:
      if (m_editor && m_editor->IsOpen()) m_editor->Idle();
      return 0;
    case effIdentify:
      return 0x4E764566;  // 'NvEf'
    // The host receives a pointer to the manager's data, not a copy, together with the length; a
    // negative length is answered as 0. In VST 2 a non-zero index asks for the current program
    // alone, zero for the whole bank.
    case effGetChunk: {
      if (!ptr || !HasPrograms()) return 0;
      const BYTE* data = nullptr;
      const int length = m_presets->GetChunk(data, index != 0);
      *static_cast<const void**>(ptr) = data;
      return length > 0 ? length : 0;
    }
    case effSetChunk:
      // The size is refused while still signed: cast to size_t, a value of -1 would become a huge
      // length.
      if (!ptr || !m_presets || value <= 0) return 0;
      return m_presets->SetChunk(static_cast<const BYTE*>(ptr), (size_t)value, index != 0) ? 1 : 0;
    case effProcessEvents:
      return ProcessEvents(static_cast<const VstEvents*>(ptr));
    case effCanBeAutomated:
      return index >= 0 && m_presets && index < m_presets->GetParameterCount() ? 1 : 0;
    case effString2Parameter:
      if (ptr) {
        // Host text is read in the C locale, whatever the host set.
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
        // In a locale with a decimal comma, strtod would stop "0.5" at the point and give 0. That
        // locale is used only if newlocale fails. Text without a number reads as 0, and that value
        // is set.
        const double v = c ? strtod_l(static_cast<const char*>(ptr), nullptr, c) : std::strtod(static_cast<const char*>(ptr), nullptr);
        if (c) freelocale(c);
        SetParameter(index, (float)v);
      }
      return 1;
    case effGetProgramNameIndexed:
      return GetProgramNameIndexed(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetInputProperties:
      return GetPinProperties(index, static_cast<VstPinProperties*>(ptr), false) ? 1 : 0;
    case effGetOutputProperties:
      return GetPinProperties(index, static_cast<VstPinProperties*>(ptr), true) ? 1 : 0;
    case effGetPlugCategory:
      return m_category;
    case effSetSpeakerArrangement:
      // VST 2 passes the input arrangement's address in the integer argument and the output's in
      // the pointer.
      return SetSpeakerArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                                   static_cast<const VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effSetBypass:
      return SetBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
    case effGetProductString:
    case effGetVendorString: {
      const CPluginHeader& header = GetMarvikApp().m_header;
      const CString& text = opcode == effGetVendorString ? header.m_vendor : header.m_name;
      if (!ptr || text.IsEmpty()) return 0;
      CopyText(static_cast<char*>(ptr), text.GetString(), opcode == effGetEffectName ? kEffectNameSize : kVendorTextSize);
      return 1;
    }
    case effGetVendorVersion:
      return GetMarvikApp().m_header.m_version;
    case effCanDo:
      return CanDo(static_cast<const char*>(ptr));
    case effGetParameterProperties:
      return GetParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
      return kVstVersion;
    case effEditKeyDown:
    case effEditKeyUp:
      return m_editor && m_editor->OnKey(index, (int)value, opcode == effEditKeyUp) ? 1 : 0;
    case effGetSpeakerArrangement: {
      auto** in = reinterpret_cast<VstSpeakerArrangement**>(value);
      auto** out = static_cast<VstSpeakerArrangement**>(ptr);
      // Both records are zero until SetSpeakerArrangement accepts a pair. Before that the host
      // gets null pointers and 0.
      const bool have = m_inputArrangement.numChannels >= 1 && m_outputArrangement.numChannels >= 1;
      if (in) *in = have ? &m_inputArrangement : nullptr;
      if (out) *out = have ? &m_outputArrangement : nullptr;
      return have ? 1 : 0;
    }
    case effGetCurrentMidiProgram:
      return -1;
    case effSetProcessPrecision:
      // Accepts only 0, the 32-bit precision: the process entries in the record take float
      // buffers.
      return value == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// The editor is detached before the engine is told to wait for its closing. The destructor follows
// as a separate step.
void CVst2Plugin::Close() {
  if (m_editor) m_editor->Close();
  if (m_engine) m_engine->WaitAboutToClose();
}

void CVst2Plugin::Suspend() {
  // m_stoppedSinceSuspend makes the next time info send one sound-off message if the transport
  // still stands.
  m_suspended = m_stoppedSinceSuspend = true;
  if (m_engine && m_engine->GetScheduler()) m_engine->GetScheduler()->SetAudioRunning(false);
}

void CVst2Plugin::Resume() {
  // An instrument, or one that takes MIDI, tells old hosts that it wants MIDI.
  if ((m_effect.flags & effFlagsIsSynth) || CanDo("receiveVstMidiEvent") == 1) CallHost(audioMasterWantMidi, 0, 1);
  // The MIDI request above is repeated on every call; the rest is done only when leaving the
  // suspended state.
  if (!m_suspended) return;
  m_suspended = false;
  if (m_engine && m_engine->GetScheduler()) m_engine->GetScheduler()->SetAudioRunning(true);
  // Picks up a rate the host set while the plug-in was suspended.
  if ((double)m_sampleRate != m_lastSampleRate && m_engine) {
    m_engine->SetSampleRate(m_sampleRate, false);
    m_lastSampleRate = m_sampleRate;
  }
}

// ---- audio and MIDI ----

void CVst2Plugin::UpdateTimeInfo() {
  // The host is asked outside the engine mutex: a host may block in its answer.
  const auto* info = reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime, 0, kTimeInfoMask));
  // Without an answer the engine and the remembered values stay as they are.
  if (!info) return;
  // The record belongs to the host, which is called again below; the copy keeps the values fixed
  // for the whole method.
  const VstTimeInfo time = *info;
  bool playing = m_lastPlaying;
  // The playing flag counts only when the host marks the transport as changed; otherwise the last
  // known state holds.
  if (time.flags & kVstTransportChanged) playing = (time.flags & kVstTransportPlaying) != 0;
  const bool offline = CallHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
  CPlaybackValues* values = m_engine ? m_engine->GetPlaybackValues() : nullptr;
  double tempo = m_lastTempo;
  if (time.flags & kVstTempoValid) {
    tempo = time.tempo;
    if (values) values->SetHostTempo(tempo);
  }
  if (m_engine) {
    m_engine->GetHostConnections().m_hostSamplePosition.store((int32_t)time.samplePos);
    // m_lastSampleRate keeps its old value until the end of the method, because the
    // beats-per-sample test below compares against it again.
    if (time.sampleRate != m_lastSampleRate && time.sampleRate > 0) m_engine->SetSampleRate((float)time.sampleRate, false);
    if (playing != m_lastPlaying) {
      if (m_engine->GetPlayState()) m_engine->GetPlayState()->SetPlaying(playing);
      if (values) values->SetHostPlaying(playing);
    } else if (!playing && m_stoppedSinceSuspend) {
      // Controller 120 is MIDI's All Sound Off, here on the first channel. It goes out at the
      // first time info after a suspension when the transport is stopped and has not just changed.
      m_engine->GetMidiDevices().ReceiveHostMidi(CMidiMessage::FromShortMessage(0xB0, 120, 0));
    }
    m_stoppedSinceSuspend = false;
    // At 120 beats a minute and 48000 Hz this is 120 / 2880000, about 0.0000417 beats per sample,
    // or one beat in 24000 samples. A rate of zero is kept out of the division.
    if ((tempo != m_lastTempo || time.sampleRate != m_lastSampleRate) && time.sampleRate > 0)
      m_engine->SetBeatsPerSample(tempo / (time.sampleRate * 60.0));
  }
  if (!values) return;
  values->SetHostOffline(offline);
  if (time.flags & kVstPpqPosValid) values->SetHostPpqPositionOnly(time.ppqPos);
  if (time.flags & kVstBarsValid) values->SetHostBarStart(time.barStartPos);
  if (time.flags & kVstTimeSigValid) {
    values->SetHostTimeSigDenominator((double)time.timeSigDenominator);
    values->SetHostTimeSigNumerator((double)time.timeSigNumerator);
  }
  // Remembered only now, after every comparison with the old values. The listeners are told last,
  // when the whole set is in place.
  if (time.sampleRate > 0) m_lastSampleRate = time.sampleRate;
  m_lastTempo = tempo;
  m_lastPlaying = playing;
  values->NotifyPlaybackInfoListeners();
}

int32_t CVst2Plugin::ProcessEvents(const VstEvents* events) {
  UpdateTimeInfo();
  if (!events) return 1;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    // Empty entries and events other than short MIDI are skipped.
    const VstEvent* e = events->events[i];
    if (!e || e->type != kVstMidiType) continue;
    VstMidiEvent m;
    // Copied out of the host's memory, since the event may wait here for a later block.
    std::memcpy(&m, e, sizeof m);
    const uint8_t status = (uint8_t)m.midiData[0];
    const int kind = status & 0xF0;
    // One value per controller, pressure, program or bend and sample: the last one,
    // in the place of the first.
    const bool byKey = kind == 0xA0 || kind == 0xB0;
    // Two values for controller 7 on one channel at frame 64, 90 and then 100, leave one event
    // with 100. Polyphonic pressure and controllers must also match in their first data byte.
    // Comparing the full status byte keeps channels apart, and notes are not merged, so no note on
    // or off is lost this way.
    const bool byStatus = kind == 0xC0 || kind == 0xD0 || kind == 0xE0;
    bool merged = false;
    if (byKey || byStatus) {
      for (VstMidiEvent& queued : m_midiIn) {
        if (queued.deltaFrames == m.deltaFrames && (uint8_t)queued.midiData[0] == status &&
            (!byKey || queued.midiData[1] == m.midiData[1])) {
          queued = m;
          merged = true;
          break;
        }
      }
    }
    // A full queue drops what does not fit: the audio thread never grows it.
    if (!merged && m_midiIn.size() < m_midiIn.capacity()) m_midiIn.push_back(m);
  }
  return 1;
}

void CVst2Plugin::RenderPiece(float** inputs, float** outputs, int first, int count, bool replace) {
  // An empty piece is dropped before the hook sees it.
  if (count <= 0 || !m_engine) return;
  if (m_pieceHook) m_pieceHook(m_pieceHookContext, first, count);
  // The host's channel counts may be fewer than the engine's after a layout change:
  // only the host's channels are touched.
  m_channels.Render(*m_engine, inputs, m_effect.numInputs, m_engineInputs, outputs, m_effect.numOutputs,
                    m_engineOutputs, first, count, replace);
}

void CVst2Plugin::ProcessReplacing(float** inputs, float** outputs, int32_t frames, bool replace) {
  // Stored at every block, as a host may change its rendering thread; SetParameter compares its
  // caller with it.
  m_audioThread.store(pthread_self(), std::memory_order_relaxed);
  UpdateTimeInfo();
  int pos = 0;
  // For 512 frames and events at 0, 100, 100 and 600: the first is delivered, frames 0 to 99 are
  // rendered, both events at 100 are delivered, 100 to 511 are rendered, and the last is rebased
  // to 88. Only the head is examined, so events are expected in ascending order; one that lies
  // before the current position is delivered at once.
  while (frames > 0 && pos != frames) {
    if (m_midiIn.empty()) {
      RenderPiece(inputs, outputs, pos, frames - pos, replace);
      break;
    }
    VstMidiEvent& head = m_midiIn.front();
    if (head.deltaFrames >= frames) {
      RenderPiece(inputs, outputs, pos, frames - pos, replace);
      // Every queued event belongs to a later block: all are rebased.
      for (VstMidiEvent& e : m_midiIn) e.deltaFrames = std::max(e.deltaFrames - frames, 0);
      break;
    }
    if (head.deltaFrames > pos) {
      RenderPiece(inputs, outputs, pos, head.deltaFrames - pos, replace);
      pos = head.deltaFrames;
    }
    // Built before the erase, because `head` refers into the vector and is invalid afterwards. The
    // masks keep the data bytes within MIDI's 0 to 127.
    const CMidiMessage message =
        CMidiMessage::FromShortMessage((uint8_t)head.midiData[0], head.midiData[1] & 0x7F, head.midiData[2] & 0x7F);
    m_midiIn.erase(m_midiIn.begin());
    if (m_engine) m_engine->GetMidiDevices().ReceiveHostMidi(message);
  }
  // After the loop, so that what the whole block produced leaves in one list; it runs for a block
  // of no frames too.
  SendMidiOutToHost();
}

void CVst2Plugin::SendMidiOut(const CMidiMessage& message) {
  if (m_hostTakesMidi == -1) return;
  const BYTE* bytes = message.GetBytes();
  const uint32_t length = message.GetLength();
  // System messages, from 0xF0 up, are dropped; the three data bytes filled below suit channel
  // messages.
  if (length > 0 && bytes[0] >= 0xF0) return;
  if (m_midiOut.size() >= m_midiOut.capacity()) return;  // bounded: never grows on the audio thread
  // Zeroed, so deltaFrames stays 0 and the host sees the event at the start of the block.
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = 24;
  e.midiData[0] = length > 0 ? (char)bytes[0] : 0;
  e.midiData[1] = length > 1 ? (char)bytes[1] : 0;
  e.midiData[2] = length > 2 ? (char)bytes[2] : 0;
  m_midiOut.push_back(e);
}

void CVst2Plugin::SendMidiOutToHost() {
  auto* list = reinterpret_cast<VstEvents*>(m_sentList.data());
  {
    // Queued from event dispatch, which holds the engine mutex on every thread.
    CSingleLock lock(&GetGlobalEngineMutex());
    if (m_midiOut.empty()) return;
    const size_t n = m_midiOut.size();
    std::copy(m_midiOut.begin(), m_midiOut.end(), m_sentEvents.begin());
    // clear() keeps the capacity, so the limit in SendMidiOut still holds for the next block.
    m_midiOut.clear();
    list->numEvents = (int32_t)n;
    list->reserved = 0;
    for (size_t i = 0; i < n; ++i) list->events[i] = reinterpret_cast<VstEvent*>(&m_sentEvents[i]);
  }
  // Called after the mutex is released, as the host may block or call back. The list points into
  // m_sentEvents, which is not rewritten before the next non-empty send.
  CallHost(audioMasterProcessEvents, 0, 0, list);
}

// ---- parameters and programs ----

void CVst2Plugin::SetParameter(int32_t index, float value) {
  // The guard is shared with SetParameterAutomated, so a value does not circle between host and
  // engine: while one direction is under way, calls in the other return at once. m_root is tested
  // first, so that an early return leaves the guard clear.
  if (!m_root || m_echoGuard.exchange(true)) return;
  // Hosts set automated values on the thread that renders, between its blocks: what
  // the value reaches defers its allocating work to the user-interface side there.
  const pthread_t audio = m_audioThread.load(std::memory_order_relaxed);
  if (audio != 0 && pthread_equal(audio, pthread_self())) {
    // Marks the thread as the audio thread only for this branch; the mark ends with the scope.
    const qm::engine::CAudioThreadScope mark;
    if (m_presets) m_presets->SetParameterValue(index, value);
  } else if (m_presets) {
    m_presets->SetParameterValue(index, value);
  }
  m_echoGuard.store(false);
}

float CVst2Plugin::GetParameter(int32_t index) { return m_presets ? m_presets->GetParameterValue(index) : 0.0f; }

// Requires HasPrograms(), which the dispatcher tests.
void CVst2Plugin::SetProgram(int program) {
  // Hosts set the current program again around chunk loads and on every project
  // open: selecting it again would reload every value for nothing.
  if (program == m_presets->GetCurrentProgram()) return;
  m_presets->SelectProgram(program, true, false);
  if (m_engine) m_engine->InvalidateViewArea(nullptr, nullptr, false);
}

void CVst2Plugin::GetProgramName(char* text) {
  if (!text) return;
  const CString name = HasPrograms() ? m_presets->GetProgramName(m_presets->GetCurrentProgram()) : CString("<no programs>");
  // The whole field is cleared first, so no old text remains after a shorter name.
  std::memset(text, 0, kProgramNameSize);
  CopyText(text, name.GetString(), kProgramNameChars + 1);
}

bool CVst2Plugin::GetProgramNameIndexed(int index, char* text) {
  if (!text) return false;
  const CString name = HasPrograms() ? m_presets->GetProgramName(index) : CString("<no programs>");
  std::memset(text, 0, kProgramNameSize);
  CopyText(text, name.GetString(), kProgramNameChars + 1);
  // The text is written even for an index out of range; the result tells the host whether it names
  // a program. With 8 programs, 0 to 7 are valid.
  return HasPrograms() && index >= 0 && index < GetMarvikApp().m_header.m_programCount;
}

namespace {
// Hosts show the label after the display: a readout that ends in the unit leaves it
// to the label, so that the unit shows once and the number fits the short field.
CString WithoutUnits(const CString& display, const CString& units) {
  const std::string text = display.GetString(), unit = units.GetString();
  // A readout that consists of the unit alone is returned whole, so the display does not become
  // empty.
  if (unit.empty() || text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0)
    return display;
  // "12.5 dB" with the unit "dB" is searched backwards from index 4, the blank, and ends at index
  // 3, giving "12.5". If only blanks stand before the unit, the readout stays unchanged.
  const size_t end = text.find_last_not_of(' ', text.size() - unit.size() - 1);
  return end == std::string::npos ? display : CString(text.substr(0, end + 1).c_str());
}
}  // namespace

void CVst2Plugin::GetParameterText(int index, char* text, int which) {
  if (!text) return;
  // The placeholder for a plug-in without a preset manager. When the manager returns an empty
  // text, nothing is written to the host's buffer.
  CString value = which == effGetParamDisplay ? CString("0.0") : CString("<no parameters>");
  if (m_presets) {
    value = which == effGetParamName    ? m_presets->GetParameterName(index)
            : which == effGetParamLabel ? m_presets->GetParameterUnits(index)
                                        : WithoutUnits(m_presets->GetParameterDisplay(index),
                                                       m_presets->GetParameterUnits(index));
  }
  // The interface's buffers hold 8 bytes: longer texts would write past them.
  if (!value.IsEmpty()) CopyText(text, value.GetString(), kParameterTextSize);
}

bool CVst2Plugin::GetParameterProperties(int index, VstParameterProperties* p) {
  if (!p) return false;
  p->stepFloat = 0.01f;
  p->smallStepFloat = 0.001f;
  p->largeStepFloat = 0.01f;
  p->flags = kVstParameterUsesFloatStep;
  p->minInteger = p->maxInteger = p->stepInteger = p->largeStepInteger = 0;
  p->category = 0;
  CString text("<no parameters>");
  if (m_presets) {
    text = m_presets->GetParameterName(index);
    const int kind = m_presets->GetParameterKind(index);
    // Replaces the float-step flag instead of adding to it, so these kinds are reported as
    // switches alone.
    if (kind == 3 || kind == 4) p->flags = kVstParameterIsSwitch;
  }
  if (!text.IsEmpty()) {
    CopyText(p->label, text.GetString(), 64);
    // Cut to 7 characters and the zero; the long label holds up to 63.
    CopyText(p->shortLabel, text.GetString(), 8);
  }
  return true;
}

bool CVst2Plugin::GetPinProperties(int index, VstPinProperties* p, bool output) {
  const std::vector<CString>& labels = output ? m_outputLabels : m_inputLabels;
  // The count the host currently sees, which may be lower than the number of labels after a layout
  // change; pins beyond it are refused.
  const int count = output ? m_effect.numOutputs : m_effect.numInputs;
  if (!p || index < 0 || index >= count || index >= (int)labels.size()) return false;
  // Only the fields every host's record has (some declare it without the tail).
  CopyText(p->label, labels[(size_t)index].GetString(), 64);
  p->flags = count < 2 ? kVstPinIsActive : kVstPinIsActive | kVstPinIsStereo;
  return true;
}

bool CVst2Plugin::SetSpeakerArrangement(const VstSpeakerArrangement* in, const VstSpeakerArrangement* out) {
  char product[64] = {};
  CallHost(audioMasterGetProductString, 0, 0, product);
  product[63] = 0;
  if (!std::strstr(product, "WaveLab") || !in || !out) return false;
  // Accepts a layout only when the engine has more channels than it offers in at least one
  // direction. An engine with 8 outputs accepts stereo; one with 2 and 2 answers false and keeps
  // its counts.
  if (!(m_engineInputs > in->numChannels || m_engineOutputs > out->numChannels)) return false;
  if (in->numChannels != 2 || out->numChannels != 2) return false;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The engine keeps its channels; the host's two are all that are rendered into.
    m_effect.numInputs = std::min(2, m_engineInputs);
    // An engine with a single channel in a direction keeps reporting 1, not 2.
    m_effect.numOutputs = std::min(2, m_engineOutputs);
    // Copies the head and exactly two speakers, the number checked above, and reads nothing of the
    // host's record beyond them.
    std::memcpy(&m_inputArrangement, in, offsetof(VstSpeakerArrangement, speakers) + 2 * sizeof(VstSpeakerProperties));
    std::memcpy(&m_outputArrangement, out, offsetof(VstSpeakerArrangement, speakers) + 2 * sizeof(VstSpeakerProperties));
  }
  // Sent once the new counts are in place and the mutex is free, because the host may read the
  // record or call back from here.
  CallHost(audioMasterIOChanged);
  return true;
}

bool CVst2Plugin::SetBypass(bool on) {
  CInstPresetBase* bypass = m_presets ? m_presets->GetBypassComponent() : nullptr;
  if (!bypass) return false;
  // The bypass component takes the state as its parameter 0, with 1.0 for on. Without such a
  // component the host is told that bypass is not supported.
  bypass->SetParameterValue(0, on ? 1.0f : 0.0f);
  return true;
}

// Answers 1 for yes and -1 for no, including for null and unknown texts. Resume also uses it to
// decide whether to ask the host for MIDI.
int32_t CVst2Plugin::CanDo(const char* text) {
  if (!text) return -1;
  const CMidiDeviceTables* midi = m_engine ? &m_engine->GetMidiDevices() : nullptr;
  if (!std::strcmp(text, "receiveVstTimeInfo")) return 1;
  // Hosts give a plug-in that takes or sends events a MIDI port: only a schematic
  // with the MIDI pin of that direction asks for one.
  if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent"))
    return midi && midi->HasMidiInput() ? 1 : -1;
  if (!std::strcmp(text, "sendVstEvents") || !std::strcmp(text, "sendVstMidiEvent"))
    return midi && midi->HasMidiOutput() ? 1 : -1;
  if (!std::strcmp(text, "bypass")) return m_presets && m_presets->GetBypassComponent() ? 1 : -1;
  return -1;
}

// ---- IVstPlugin ----

int CVst2Plugin::GetVersion() { return GetMarvikApp().m_header.m_version; }
void CVst2Plugin::UpdateDisplay() { CallHost(audioMasterUpdateDisplay); }

void CVst2Plugin::ResizeEditor() {
  if (!m_editor || !m_engine) return;
  const ERect* rect = m_editor->GetRect();
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  // The host resizes its frame first, then our window follows on its own thread with the same
  // size, already clamped by GetRect.
  CallHost(audioMasterSizeWindow, width, height);
  if (m_window && m_window->IsCreated())
    CVstEditorBase::RunOnWindowThread(m_window.get(), [&] { m_window->SetSize(width, height); });
}

void CVst2Plugin::BeginEndEdit(int index, bool begin) { CallHost(begin ? audioMasterBeginEdit : audioMasterEndEdit, index); }

void CVst2Plugin::SetParameterAutomated(int index, float value) {
  // The other half of the guard in SetParameter: a host that answers the automation by setting the
  // same parameter is stopped there. A value that came from the host is not reported back to it.
  if (m_echoGuard.exchange(true)) return;
  CallHost(audioMasterAutomate, index, 0, nullptr, value);
  m_echoGuard.store(false);
}

void CVst2Plugin::SetLatency(int samples) {
  // Kept in two places: the atomic that the schematic load also receives, and the record field
  // that the host reads.
  m_latency.store(samples);
  m_effect.initialDelay = samples;
}
