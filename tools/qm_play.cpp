// qm_play: plays a VST 3 bundle offline into a WAV file, feeding a test tone to its
// audio inputs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/COfflinePlayer.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: qm_play [options] BUNDLE OUTPUT.wav\n"
               "  BUNDLE           a VST 3 bundle folder (NAME.vst3) or its library file\n"
               "  OUTPUT.wav       the file written: every main output channel, 32-bit float\n"
               "  --seconds S      how long to play (default 2)\n"
               "  --rate R         sample rate (default 48000)\n"
               "  --block N        samples per block (default 512)\n"
               "  --tone HZ        the sine at half scale fed to every audio input (default 440)\n"
               "example:\n"
               "  qm_play --seconds 1 build/example/Example.vst3 build/example/example.wav\n");
}

bool Number(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  qm::tools::CPlayOptions options;
  std::string paths[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    double v = 0;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--seconds" && i + 1 < argc && Number(argv[i + 1], 0, 3600, v)) {
      options.seconds = v;
      ++i;
    } else if (arg == "--rate" && i + 1 < argc && Number(argv[i + 1], 8000, 384000, v)) {
      options.sampleRate = v;
      ++i;
    } else if (arg == "--block" && i + 1 < argc && Number(argv[i + 1], 1, 8192, v)) {
      options.blockSize = (int)v;
      ++i;
    } else if (arg == "--tone" && i + 1 < argc && Number(argv[i + 1], 0, 20000, v)) {
      options.toneHz = v;
      ++i;
    } else if (!arg.empty() && arg[0] != '-' && count < 2) {
      paths[count++] = arg;
    } else {
      std::fprintf(stderr, "qm_play: unknown or incomplete option '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (count != 2) {
    Usage(stderr);
    return 2;
  }
  qm::tools::CRenderedAudio audio;
  std::string error;
  if (!qm::tools::PlayBundleOffline(paths[0], options, audio, error) ||
      !qm::tools::WriteWavFile(paths[1], audio, error)) {
    std::fprintf(stderr, "qm_play: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d frames, %d channels at %.0f Hz\n", paths[1].c_str(), audio.Frames(), audio.channels,
              audio.sampleRate);
  return 0;
}
