// runnel: the runtime of an exported stand-alone program. The export copies it and
// appends the program's payload; run, it reads that payload from its own file and
// plays the schematic.
//
//   NAME [--seconds N]                                    live until SIGINT (or N seconds), with
//                                                         its window when there is a display
//   NAME --offline FILE.wav --seconds N [--midi FILE.mid]  rendered offline
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "platform/modal_loop.h"
#include "platform/x11.h"
#include "runnel/CProgramRuntime.h"
#include "app/OfflineAudio.h"

namespace {

// Set by SIGINT and SIGTERM, and by the window's quit; each also writes a byte to the
// pipe the main thread sleeps on, so that an idle program wakes for nothing else.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_wake[2] = {-1, -1};

void RequestStop() {
  g_stop.store(true);
  if (g_wake[1] >= 0) {
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);  // async-signal-safe; a full pipe already wakes
  }
}
void OnStop(int) { RequestStop(); }
// The display went (the server ended, or a desktop killed the connection): the
// program ends as if asked, audio stopped and its unpacked files removed.
void OnDisplayLost() { RequestStop(); }

// Sleeps until a stop is asked for or `seconds` (below 0: no limit) have passed.
void WaitForStop(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds < 0 ? 0 : seconds);
  while (!g_stop.load()) {
    int timeout = -1;
    if (seconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      timeout = (int)std::min<long long>(left.count() + 1, 1 << 30);
    }
    pollfd wake{g_wake[0], POLLIN, 0};
    if (g_wake[0] < 0) {
      ::usleep(10000);  // no pipe: the old short steps
      continue;
    }
    if (::poll(&wake, 1, timeout) > 0) {
      char bytes[16];
      (void)!::read(g_wake[0], bytes, sizeof bytes);
    }
  }
}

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
    if (opt == "--help" || opt == "-h") {
      std::printf(kUsage, argv[0], argv[0]);
      return 0;
    }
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
  const CString self = OwnPath();
  if (!offline.empty()) {
    // As the player has it: the render never overwrites what it reads.
    if (const std::string same = qm::OutputIsAnInput(offline, {std::string(self.GetString()), midiFile});
        !same.empty()) {
      std::fprintf(stderr, "%s: %s; nothing written\n", argv[0], same.c_str());
      return 2;
    }
  }
  // The entry reports a bad payload itself ("File corrupted!").
  if (!CProgramRuntime::Enter(self)) return 1;
  int status = 0;
  CCaughtError error;
  const bool ran = CatchAtBoundary("Program", [&] {
    CProgramRuntime runtime([] { RequestStop(); });
    if (!offline.empty()) {
      constexpr double kRate = 48000.0;
      std::vector<qm::CTimedMidi> midi;
      std::string why;
      if (!midiFile.empty() && !qm::ReadMidiFile(midiFile, kRate, midi, why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        status = 1;
        return;
      }
      runtime.UseOfflineDrivers(kRate, 256);
      runtime.Load();
      // Written block by block as the render makes it.
      qm::CRenderedAudio block;
      qm::CWavFileStream wav;
      qm::CLevelMeter meter;
      int channels = 0;
      auto write = [&](const qm::CRenderedAudio& made, long long total) {
        if (!wav.IsOpen() && !wav.Open(offline, made.channels, made.sampleRate, (uint64_t)total, why)) return false;
        channels = made.channels;
        meter.Add(made.samples.data(), made.samples.size());
        return wav.Write(made.samples.data(), (size_t)made.Frames(), why);
      };
      const bool rendered = runtime.RenderOffline(seconds, midi, block, why, write);
      // A render of no frames still leaves a file.
      if (rendered && !wav.IsOpen()) wav.Open(offline, block.channels, block.sampleRate, 0, why);
      if (!rendered || !wav.Finish(why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        status = 1;
        return;
      }
      const qm::CLevels levels = meter.Levels();
      std::printf("%s: %llu frames, %d channels at %.0f Hz; peak %.1f dBFS, RMS %.1f dBFS\n", offline.c_str(),
                  (unsigned long long)wav.Frames(), channels ? channels : block.channels, block.sampleRate,
                  qm::CLevels::Decibels(levels.peak), qm::CLevels::Decibels(levels.rms));
      return;
    }
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    // A write to a connection the other end dropped (the display server's, JACK's)
    // fails with an error that ends the program in order through its handler; the
    // signal it also raises would kill it first, leaving its unpacked files behind.
    std::signal(SIGPIPE, SIG_IGN);
    qm::x11::SetConnectionLostHandler(&OnDisplayLost);
    // With a display the program shows its front panel; without one it plays headless.
    const char* display = std::getenv("DISPLAY");
    const bool shown = display && *display;
    const int style = runtime.Header().m_windowStyle;
    runtime.Load(shown && (style & PROGRAM_STYLE_LOADING_SCREEN) != 0);
    // A schematic that chooses no device of its own plays its module's pins through
    // the live back end's default device; without one the user is told, on standard
    // error and in the window's title, rather than left with a silent window.
    std::string noAudio;
    if ((style & PROGRAM_STYLE_START_AUDIO) && !runtime.StartAudio() && !runtime.ChoosesAudioDevice() &&
        !runtime.StartPinsAudio(noAudio))
      std::fprintf(stderr, "%s: no audio device: %s\n", argv[0], noAudio.c_str());
    if (shown && runtime.OpenWindow() && !noAudio.empty()) runtime.ShowNoAudioDevice();
    // The engine's own threads and the audio drivers do the work; this thread sleeps
    // until the end.
    WaitForStop(seconds);
    // A box or menu still open on the window's thread is closed unanswered, or the
    // window could not be closed.
    qm::EndModalLoops();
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
