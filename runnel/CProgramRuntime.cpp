/*
 * Loads an exported program's schematic into an engine, then plays it live, shows its window or
 * renders it into memory. Load must come first: the start, open and render methods refuse to work
 * while there is no engine. Sound takes one of two paths, the device that the schematic's
 * components open or, failing that, the module's own pins. The offline render chooses between them
 * itself; for live sound the caller does. Raw pointers to the frame, the window and the offline
 * drivers are handed out along the way, so teardown has to take them back before their owners go.
 */
#include "runnel/CProgramRuntime.h"

#include <algorithm>
#include <cmath>

#include "app/CPluginUiThread.h"
#include "app/CVstEditorBase.h"
#include "app/ModuleEntry.h"
#include "runnel/CProgramFrame.h"
#include "runnel/CProgramPinsAudio.h"
#include "runnel/CProgramWnd.h"
#include "platform/sync.h"
#include "app/PluginSchematicLoad.h"
#include "base/RunMode.h"
#include "engine/CMidiMessage.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "platform/asio_offline.h"
#include "platform/dsound_offline.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/AudioDeviceInfo.h"
#include "stream/audio/DirectSoundHost.h"
#include "stream/audio/StandaloneAudio.h"

namespace {
// The offline low-latency device's channels: two inputs, then two outputs.
constexpr int kOfflineInputs = 2, kOfflineOutputs = 2;
}  // namespace

CProgramRuntime::CProgramRuntime(std::function<void()> quit)
    : m_frame(std::make_unique<CProgramFrame>(std::move(quit))) {}

// Window and audio go first because both work on the engine. The engine's pointers to the frame
// are cleared before it is released, and it is released here rather than by member order, since
// the driver lists and the channels are declared after it and would otherwise be destroyed first.
CProgramRuntime::~CProgramRuntime() {
  CloseWindow();
  StopAudio();
  if (m_engine) {
    m_engine->GetHostConnections().m_programFrame = nullptr;
    m_engine->GetServices().m_applicationHost = nullptr;
    TakeEngine(m_engine).reset();
  }
  // The driver lists are registered by raw pointer and die with this object, so each one that was
  // installed is taken out again.
  if (m_asio) SetAsioDriverList(nullptr);
  if (m_ds) SetDirectSoundBackend(nullptr);
}

bool CProgramRuntime::Enter(const CString& programPath) { return PluginInitDll(programPath, RUNMODE_PROGRAM); }

void CProgramRuntime::Exit() { (void)MarvikExitDll(); }

// A reference into the application object's own header, not a copy kept by the runtime.
const CProgramHeader& CProgramRuntime::Header() const { return GetMarvikApp().m_programHeader; }

void CProgramRuntime::UseOfflineDrivers(double sampleRate, int blockSize) {
  m_sampleRate = sampleRate;
  m_blockSize = blockSize;
  qm::AsioOfflineConfig config;
  config.name = "Offline";
  config.inputs = kOfflineInputs;
  config.outputs = kOfflineOutputs;
  config.rate = sampleRate;
  config.preferred = blockSize;
  // A block larger than the configuration's default maximum raises that maximum, so the preferred
  // size never exceeds it.
  config.maximum = std::max(blockSize, config.maximum);
  config.rateFixed = true;
  m_asio = std::make_unique<qm::CAsioOfflineDriverList>(std::vector<qm::AsioOfflineConfig>{config});
  SetAsioDriverList(m_asio.get());
  // Both device lists are empty, so the fallback to DirectSound in StartAudio has no device to
  // open during an offline render.
  m_ds = std::make_unique<qm::CDsOfflineBackend>(std::vector<qm::CDsOfflineBackend::Device>{},
                                                 std::vector<qm::CDsOfflineBackend::Device>{});
  SetDirectSoundBackend(m_ds.get());
  // The components list the devices of the drivers now in place.
  ResetAudioDeviceLists();
}

void CProgramRuntime::Load(bool loadingWindow) {
  if (loadingWindow) m_frame->OpenLoadingWindow(Header().m_name.GetString());
  // The frame serves the engine from its first module on: it counts what the load
  // reads, and the quit component reaches it.
  const auto serve = [&](CSynth& engine) {
    engine.GetHostConnections().m_programFrame = m_frame.get();
    engine.GetServices().m_applicationHost = m_frame.get();
  };
  try {
    // The reader fills m_engine and m_colour through its arguments; the module pointer comes back
    // in the parts and is not owned here.
    ReadLibrarySchematic([&](CArchive& ar) {
      const CPluginSchematicParts parts = ReadProgramSchematic(ar, m_engine, m_colour, serve);
      m_module = parts.module;
    });
  } catch (...) {
    // A failed load must not leave the loading window on the screen; the caller still gets the
    // reader's error.
    m_frame->CloseLoadingWindow();
    throw;
  }
  m_frame->CloseLoadingWindow();
  // The name lists filled here also fix the channel counts: StartPinsAudio, RenderPins and
  // RenderOffline size their ports and buffers by them.
  MapPluginModulePins(*m_engine, *m_module, m_inputNames, m_outputNames);
  FinishPluginSchematicLoad(*m_engine, {});
  // The rate is 48000 unless UseOfflineDrivers set another, which is why that call belongs before
  // Load.
  m_engine->SetSampleRate((float)m_sampleRate, false);
}

bool CProgramRuntime::StartAudio() {
  if (!m_engine) return false;
  m_engine->StartAsio(false);
  // State 0 means that no driver runs. StopAudio tells the other two apart: 2 is the low-latency
  // driver, 1 the DirectSound one.
  if (GetAudioDriverState() == 0) m_engine->StartDirectSound();
  if (GetAudioDriverState() == 0) return false;
  // The output components took their channel pins back from the device: the sound is
  // built again over them, at the device's rate.
  m_engine->RebuildSound();
  m_engine->SyncSampleRate(false);
  return true;
}

// Looks at what the components ask for, not at what is open. When StartAudio has failed and this
// is true, a chosen device could not be started, and the caller does not fall back to the pins.
bool CProgramRuntime::ChoosesAudioDevice() const {
  if (!m_engine) return false;
  const CHostConnections& pins = m_engine->GetHostConnections();
  return pins.m_asioInput || pins.m_asioOutput || pins.m_directSoundInput || pins.m_directSoundOutput;
}

bool CProgramRuntime::StartPinsAudio(std::string& why) {
  if (!m_engine) return false;
  if (m_outputNames.empty() && m_inputNames.empty()) {
    why = "the program's module has no audio pins";
    return false;
  }
  auto pins = std::make_unique<CProgramPinsAudio>(*m_engine, (int)m_inputNames.size(), (int)m_outputNames.size());
  // The client is kept once it has started; a failed one is destroyed on return and m_pins stays
  // as it was.
  if (!pins->Start(why)) return false;
  m_pins = std::move(pins);
  return true;
}

void CProgramRuntime::StopAudio() {
  // The pins' client renders from the engine on the server's thread, so it goes before the drivers
  // are stopped.
  m_pins.reset();
  if (!m_engine) return;
  if (GetAudioDriverState() == 2) m_engine->StopAsio(true);
  if (GetAudioDriverState() == 1) m_engine->StopDirectSound(true);
}

bool CProgramRuntime::OpenWindow() {
  if (!m_engine || !m_module) return false;
  const CProgramHeader& header = Header();
  const int style = header.m_windowStyle;
  m_window = std::make_unique<CProgramWnd>(style, [this] { m_frame->Quit(); });
  bool opened = false;
  // Made on the thread that serves it, as the plug-in editors are.
  CPluginUiThread& thread = CPluginUiThread::Instance();
  thread.Start();
  thread.RunSync([&] {
    CSingleLock ui(&GetUiSideMutex());
    // The panel size is rounded to whole pixels and kept at 1 or more: a width of 0.3 rounds to 0
    // and becomes 1.
    opened = m_window->Open(*m_engine, *m_module, std::max(1, (int)std::lround(header.m_panelWidth)),
                            std::max(1, (int)std::lround(header.m_panelHeight)), header.m_name.GetString(),
                            (style & PROGRAM_STYLE_FULL_SCREEN) != 0);
  });
  if (!opened) {
    CloseWindow();
    return false;
  }
  thread.AddClient(m_window.get());
  m_frame->SetWindow(m_window.get(), m_engine.get(), m_module, (style & PROGRAM_STYLE_FULL_SCREEN) != 0);
  return true;
}

void CProgramRuntime::ShowNoAudioDevice() {
  if (!m_window) return;
  const std::string title = std::string(Header().m_name.GetString()) + " (no audio device)";
  CVstEditorBase::RunOnWindowThread(m_window.get(), [&] { m_window->SetTitle(title.c_str()); });
}

// Undoes OpenWindow from the outside in: the frame and the user-interface thread let go of the
// window before it is destroyed, and the object is freed last. A second call finds no window and
// returns, so the destructor may call it again.
void CProgramRuntime::CloseWindow() {
  if (!m_window) return;
  m_frame->SetWindow(nullptr, nullptr, nullptr, false);
  CPluginUiThread::Instance().RemoveClient(m_window.get());
  CVstEditorBase::DestroyPluginWindow(m_window.get());
  if (m_engine) m_engine->SetEditorOpen(false);
  m_window.reset();
}

void CProgramRuntime::RenderPins(int frames, const std::vector<qm::CTimedMidi>& midi, long long& nextMidi,
                                 long long start, qm::CRenderedAudio& out) {
  const int outputs = (int)m_outputNames.size(), inputs = (int)m_inputNames.size();
  // Made once for the render and cleared for each block: a long render allocates no
  // more than a short one.
  m_renderOut.resize((size_t)std::max(outputs, 1));
  m_renderIn.resize((size_t)std::max(inputs, 1));
  // The pointers are collected anew for each block, since resizing or assigning the buffers may
  // move their storage.
  m_renderOutPointers.clear();
  m_renderInPointers.clear();
  for (auto& b : m_renderOut) {
    b.assign((size_t)frames, 0.0f);
    m_renderOutPointers.push_back(b.data());
  }
  // The inputs stay at zero: an offline render feeds the module silence.
  for (auto& b : m_renderIn) {
    b.assign((size_t)frames, 0.0f);
    m_renderInPointers.push_back(b.data());
  }
  const std::vector<std::vector<float>>& outBuffers = m_renderOut;
  int pos = 0;
  // Splits the block at its messages. With start 512, 256 frames and a message at frame 612, the
  // first pass renders samples 0 to 99, the second hands the message over and renders 100 to 255.
  while (pos < frames) {
    // Each message reaches the engine at its own sample, as a host's would.
    int end = frames;
    while (nextMidi < (long long)midi.size() && midi[(size_t)nextMidi].frame < start + frames) {
      const qm::CTimedMidi& m = midi[(size_t)nextMidi];
      // A message dated before the current position is delivered at that position instead of being
      // dropped. Several on one sample all go in before the next piece is rendered.
      const int at = (int)std::max<long long>(m.frame - start, pos);
      if (at > pos) {
        end = at;
        break;
      }
      m_engine->GetMidiDevices().ReceiveHostMidi(CMidiMessage::FromShortMessage(m.status, m.data1 & 0x7F, m.data2 & 0x7F));
      ++nextMidi;
    }
    m_channels.Render(*m_engine, m_renderInPointers.data(), inputs, inputs, m_renderOutPointers.data(), outputs,
                      outputs, pos, end - pos, true);
    pos = end;
  }
  // Interleaves the channels frame by frame. A module without outputs still yields one channel, of
  // zeros.
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < out.channels; ++c)
      out.samples.push_back(c < outputs ? outBuffers[(size_t)c][(size_t)f] : 0.0f);
}

bool CProgramRuntime::RenderOffline(double seconds, const std::vector<qm::CTimedMidi>& midi,
                                    qm::CRenderedAudio& out, std::string& error, const BlockSink& sink) {
  if (!m_engine || !m_asio) {
    error = "no schematic loaded for an offline render";
    return false;
  }
  // Rounds to the nearest frame: 0.01 s at 48000 Hz is 480 frames, made as blocks of 256 and 224.
  const long long total = (long long)(seconds * m_sampleRate + 0.5);
  out.sampleRate = m_sampleRate;
  out.samples.clear();
  // A block made goes to the sink, which takes it away; without one it stays.
  auto deliver = [&] {
    if (!sink) return true;
    const bool more = sink(out, total);
    out.samples.clear();
    // The sink may already have put its own reason in the same string, as the program's file
    // writer does, and that one is kept.
    if (!more && error.empty()) error = "the render was stopped";
    return more;
  };
  // On the device path `midi` is not used; the messages reach the module on the pins path alone.
  qm::CAsioOfflineDriver* driver = StartAudio() ? m_asio->GetOpen(0) : nullptr;
  if (driver) {
    // The schematic's own output device: its two channels, block by block.
    out.channels = kOfflineOutputs;
    for (long long done = 0; done < total; done += m_blockSize) {
      if (driver->Pump(1) != 1) {
        error = "the offline device stopped";
        StopAudio();
        return false;
      }
      // The driver is pumped for a whole block even at the end, and just the frames still wanted
      // are copied.
      const int frames = (int)std::min<long long>(m_blockSize, total - done);
      const int half = driver->GetLastHalf();
      // The driver numbers its inputs before its outputs, so with two inputs the outputs are
      // buffers 2 and 3.
      const auto* left = static_cast<const float*>(driver->GetBuffer(kOfflineInputs, half));
      const auto* right = static_cast<const float*>(driver->GetBuffer(kOfflineInputs + 1, half));
      for (int f = 0; f < frames; ++f) {
        out.samples.push_back(left[f]);
        out.samples.push_back(right[f]);
      }
      if (!deliver()) {
        StopAudio();
        return false;
      }
    }
    StopAudio();
    return true;
  }
  // No device chosen: the module's own outputs, as a plug-in host would play them.
  out.channels = std::max(1, (int)m_outputNames.size());
  CTimedEventQueue* scheduler = m_engine->GetScheduler();
  // The scheduler is told that audio runs for the length of the render. A sink that stops it ends
  // the loop rather than returning, so the flag is cleared on that way out too.
  if (scheduler) scheduler->SetAudioRunning(true);
  long long nextMidi = 0;
  bool delivered = true;
  for (long long done = 0; done < total && delivered; done += m_blockSize) {
    RenderPins((int)std::min<long long>(m_blockSize, total - done), midi, nextMidi, done, out);
    delivered = deliver();
  }
  if (scheduler) scheduler->SetAudioRunning(false);
  return delivered;
}
