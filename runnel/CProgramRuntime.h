// The stand-alone program runtime (run mode 1): the schematic that an exported
// program carries in its own file, loaded into an engine whose module pins and
// audio components play it, offline into memory or live through the stand-alone
// audio drivers.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CPluginChannels.h"
#include "app/CProgramHeader.h"
#include "platform/CString.h"
#include "platform/types.h"
#include "app/OfflineAudio.h"

class CInstCustom;
class CProgramFrame;
class CProgramPinsAudio;
class CProgramWnd;
class CSynth;
namespace qm {
class CAsioOfflineDriverList;
class CDsOfflineBackend;
}  // namespace qm

class CProgramRuntime {
 public:
  // `quit` ends the program: the window's Escape, the quit component, the menu's Quit.
  explicit CProgramRuntime(std::function<void()> quit = {});
  ~CProgramRuntime();
  CProgramRuntime(const CProgramRuntime&) = delete;
  CProgramRuntime& operator=(const CProgramRuntime&) = delete;

  // The library entry of the program run mode on `programPath` (the payload read, the
  // interpreter and drawing started). False when the file carries no good payload;
  // the entry has shown "File corrupted!" then.
  static bool Enter(const CString& programPath);
  static void Exit();

  // The offline drivers in place of JACK and ALSA (before Load): one low-latency
  // device of two inputs and two outputs and one output device, at `sampleRate`.
  void UseOfflineDrivers(double sampleRate, int blockSize);
  // Builds the engine from the entry's schematic, the program's frame serving it.
  // Throws the reader's errors. With `loadingWindow` (and a display) a loading window
  // shows meanwhile.
  void Load(bool loadingWindow = false);
  // Starts the schematic's stand-alone audio: the low-latency driver its components
  // chose, else the ring-buffer one. False when no component chose a device.
  bool StartAudio();
  // Whether the schematic's components choose an audio device of their own.
  bool ChoosesAudioDevice() const;
  // A schematic that chooses none plays its module's pins through the live back end's
  // default device (a JACK client of the program's own); false with the reason when
  // there is none.
  bool StartPinsAudio(std::string& why);
  void StopAudio();
  // The program's window on the X display, served by the user-interface thread; false
  // without a display.
  bool OpenWindow();
  void CloseWindow();
  // The window's title says that the program plays through no audio device.
  void ShowNoAudioDevice();
  // Renders `seconds` offline: through the offline low-latency driver when the
  // schematic's components opened it, else through the module's own pins with
  // `midi` fed to its MIDI inputs. Needs UseOfflineDrivers before Load. With a
  // sink, each block goes to it as soon as it is made (with the render's whole
  // length in frames) and `out` holds only that block: a long render takes no more
  // memory than a short one. The sink answers false to stop the render.
  using BlockSink = std::function<bool(const qm::CRenderedAudio& block, long long totalFrames)>;
  bool RenderOffline(double seconds, const std::vector<qm::CTimedMidi>& midi, qm::CRenderedAudio& out,
                     std::string& error, const BlockSink& sink = nullptr);

  const CProgramHeader& Header() const;
  DWORD PanelColour() const { return m_colour; }
  CSynth* Engine() const { return m_engine.get(); }
  CProgramFrame& Frame() { return *m_frame; }

 private:
  void RenderPins(int frames, const std::vector<qm::CTimedMidi>& midi, long long& nextMidi, long long start,
                  qm::CRenderedAudio& out);

  std::unique_ptr<CProgramFrame> m_frame;  // outlives the engine, which refers to it
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CProgramWnd> m_window;  // declared after the engine it shows: goes first
  CInstCustom* m_module = nullptr;
  std::vector<CString> m_inputNames, m_outputNames;
  // The module pins' buffers of an offline render, kept from block to block.
  std::vector<std::vector<float>> m_renderOut, m_renderIn;
  std::vector<float*> m_renderOutPointers, m_renderInPointers;
  DWORD m_colour = 0xFFFFFFFFu;
  double m_sampleRate = 48000.0;
  int m_blockSize = 256;
  std::unique_ptr<qm::CAsioOfflineDriverList> m_asio;
  std::unique_ptr<qm::CDsOfflineBackend> m_ds;
  CPluginChannels m_channels;
  std::unique_ptr<CProgramPinsAudio> m_pins;  // declared after the engine it plays: stops first
};
