// runnel: the runtime of an exported stand-alone program. The export copies it and
// appends the program's payload; run, it reads that payload from its own file and
// plays the schematic.
//
//   NAME [--seconds N]                                    live until SIGINT (or N seconds), with
//                                                         its window when there is a display
//   NAME --offline FILE.wav --seconds N [--midi FILE.mid]  rendered offline
#include <atomic>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/CProgramHeader.h"
#include "base/ErrorBoundary.h"
#include "platform/CString.h"
#include "runnel/CProgramRuntime.h"
#include "app/OfflineAudio.h"

namespace {

// Set by SIGINT and SIGTERM, and by the window's quit.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStop(int) { g_stop.store(true); }

const char* const kUsage =
    "usage: %s [--seconds N]\n"
    "       %s --offline FILE.wav --seconds N [--midi FILE.mid]\n"
    "Plays the program's schematic: live through its audio devices until interrupted\n"
    "(or for N seconds), or offline into a 32-bit float WAV file at 48000 Hz, the\n"
    "module's outputs fed with the standard MIDI file's messages.\n";

CString OwnPath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? CString(std::string(buffer, (size_t)n).c_str()) : CString();
}

std::string AbsolutePath(const char* path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? std::string(path) : absolute.string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string offline, midiFile;
  double seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    const bool hasValue = i + 1 < argc;
    // Absolute at once: the script interpreter's start moves the working folder to the
    // program's own.
    if (opt == "--offline" && hasValue) {
      offline = AbsolutePath(argv[++i]);
    } else if (opt == "--midi" && hasValue) {
      midiFile = AbsolutePath(argv[++i]);
    } else if (opt == "--seconds" && hasValue) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (!end || *end || !(seconds >= 0) || seconds > 86400) seconds = -2;
    } else {
      std::fprintf(stderr, kUsage, argv[0], argv[0]);
      return 2;
    }
  }
  if (seconds == -2 || (!offline.empty() && seconds < 0)) {
    std::fprintf(stderr, kUsage, argv[0], argv[0]);
    return 2;
  }
  // The entry reports a bad payload itself ("File corrupted!").
  if (!CProgramRuntime::Enter(OwnPath())) return 1;
  int status = 0;
  CCaughtError error;
  const bool ran = CatchAtBoundary("Program", [&] {
    CProgramRuntime runtime([] { g_stop.store(true); });
    if (!offline.empty()) {
      constexpr double kRate = 48000.0;
      std::vector<qm::CTimedMidi> midi;
      std::string why;
      if (!midiFile.empty() && !qm::ReadMidiFile(midiFile, kRate, midi, why)) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], midiFile.c_str(), why.c_str());
        status = 1;
        return;
      }
      runtime.UseOfflineDrivers(kRate, 256);
      runtime.Load();
      qm::CRenderedAudio audio;
      if (!runtime.RenderOffline(seconds, midi, audio, why) || !qm::WriteWavFile(offline, audio, why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        status = 1;
        return;
      }
      const qm::CLevels levels = qm::MeasureLevels(audio);
      std::printf("%s: %d frames, %d channels at %.0f Hz; peak %.1f dBFS, RMS %.1f dBFS\n", offline.c_str(),
                  audio.Frames(), audio.channels, audio.sampleRate, qm::CLevels::Decibels(levels.peak),
                  qm::CLevels::Decibels(levels.rms));
      return;
    }
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    // With a display the program shows its front panel; without one it plays headless.
    const char* display = std::getenv("DISPLAY");
    const bool shown = display && *display;
    const int style = runtime.Header().m_windowStyle;
    runtime.Load(shown && (style & PROGRAM_STYLE_LOADING_SCREEN) != 0);
    if (style & PROGRAM_STYLE_START_AUDIO) runtime.StartAudio();
    if (shown) runtime.OpenWindow();
    // The engine's own threads and the audio drivers do the work; this thread waits
    // for the end in short steps.
    const long long steps = seconds >= 0 ? (long long)(seconds * 100.0 + 0.5) : -1;
    for (long long step = 0; !g_stop.load() && (steps < 0 || step < steps); ++step) ::usleep(10000);
    runtime.CloseWindow();
    runtime.StopAudio();
  }, &error);
  CProgramRuntime::Exit();
  if (!ran) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.text.GetString());
    return 1;
  }
  return status;
}
