// qm_play: plays a plug-in offline into a WAV file: a MIDI phrase into its MIDI
// input, a test tone into its audio inputs; prints where the file went and its
// peak and RMS levels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/COfflinePlayer.h"
#include "tools/detail/ToolPaths.h"
#include "tools/EditorShot.h"

namespace {

void Usage(FILE* to) {
  // The text is itself the format string, so a percent sign added to it has to be doubled.
  std::fprintf(to,
               "usage: qm_play [options] PLUGIN OUTPUT.wav\n"
               "       qm_play --editor-shot FILE.png [--editor-size WxH] [--own-ui-thread] PLUGIN\n"
               "       qm_play --save-chord FILE.mid [--seconds S]\n"
               "  PLUGIN           a VST 3 bundle folder (NAME.vst3) or its library file, or a\n"
               "                   VST 2 library (NAME.so)\n"
               "  OUTPUT.wav       the file written: every main output channel, 32-bit float\n"
               "  --seconds S      how long to play (default 3)\n"
               "  --rate R         sample rate (default 48000)\n"
               "  --block N        samples per block (default 512)\n"
               "  --tone HZ        the sine at half scale fed to every audio input; 0 for silence\n"
               "                   (default 440)\n"
               "  --midi FILE      play a standard MIDI file into the MIDI input\n"
               "  --parameter N=V  set host parameter N (from 0) to V (0 to 1) before the first block\n"
               "  --no-chord       no built-in phrase (by default a four-note chord sounds from\n"
               "                   0.25 s until half a second before the end)\n"
               "  --stop-at S, --play-at S\n"
               "                   the host's transport stops (plays) from the first block at or\n"
               "                   after S seconds; it is stopped for the first block and plays\n"
               "                   from the second unless told otherwise\n"
               "  --editor-shot F  open the plug-in's editor on the X display ($DISPLAY) and save\n"
               "                   its picture as the PNG file F; nothing is played\n"
               "  --editor-size WxH  the host's size for the editor before the picture (VST 3)\n"
               "  --save-chord F   write the built-in phrase of a play of S seconds as the\n"
               "                   standard MIDI file F (for players that take a MIDI file)\n"
               "  --own-ui-thread  the host offers no run loop: the plug-in's own thread draws\n"
               "example:\n"
               "  qm_play build/example/Example.vst3 build/example/example.wav\n");
}

// The whole text has to be a number: an empty text fails because end stays at the start, and "3s"
// because something is left over. NaN fails both range comparisons. value is written even on
// failure, so callers use it only after true.
bool Number(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && value >= low && value <= high;
}

// Why OUTPUT must not be written for PLUGIN (empty when it may): the plug-in's
// library is mapped while it plays, and a bundle is the plug-in's own folder.
std::string RefusedOutput(const std::string& plugin, const std::string& output, const std::string& midiFile) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so it
  // also works for an output that has not been written yet.
  const fs::path out = fs::weakly_canonical(output, ec);
  if (ec) return "";
  if (std::string same = qm::OutputIsAnInput(output, {plugin, midiFile}); !same.empty()) return same;
  // The bundle folder that holds the plug-in: the nearest folder at or above it whose
  // name ends in ".vst3", else the plug-in's path itself when it is a folder.
  const fs::path plug = fs::weakly_canonical(plugin, ec);
  if (ec) return "";
  fs::path bundle = qm::tools::BundleHolding(plug);
  // A folder without the ".vst3" ending still counts as the plug-in's own. A bare library file
  // outside any bundle leaves this empty, and the output may then lie beside it.
  if (bundle.empty() && fs::is_directory(plug, ec)) bundle = plug;
  if (bundle.empty()) return "";
  // Compares whole path components, so "/a/X.vst3/out.wav" lies inside "/a/X.vst3" but
  // "/a/X.vst3.wav" does not, as a plain text prefix test would claim. Reaching the end of bundle
  // means that each of its components matched.
  const auto [stop, rest] = std::mismatch(bundle.begin(), bundle.end(), out.begin(), out.end());
  if (stop == bundle.end()) return output + " lies inside the plug-in's bundle " + bundle.string();
  return "";
}

std::string Db(double level) {
  // Silence has no finite level in decibels, so it gets a fixed text instead of going through the
  // logarithm.
  if (level <= 0) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", qm::tools::CLevels::Decibels(level));
  return text;
}

}  // namespace

// Three modes share the option loop and are tried in this order: saving the chord, the editor
// picture, playing. Exit status 2 means the command line was refused, 1 that the work itself
// failed.
int main(int argc, char** argv) {
  qm::tools::CPlayOptions options;
  options.seconds = 3.0;
  std::string paths[2], midiFile;
  bool chord = true;
  int count = 0;
  std::string shot, saveChord;
  qm::tools::CEditorShotOptions shotOptions;
  std::vector<std::pair<double, bool>> transportAt;
  // An option whose value is missing or out of range matches none of its conditions and ends in
  // the last branch, so "--seconds abc" is reported there and stops the program. Each branch that
  // takes a value must also step i past it.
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
    } else if (arg == "--midi" && i + 1 < argc) {
      midiFile = argv[++i];
    } else if (arg == "--parameter" && i + 1 < argc && std::strchr(argv[i + 1], '=')) {
      const std::string spec = argv[++i];
      // The branch condition has already found an equals sign, so eq is valid. "3=0.5" gives index
      // 3 and value 0.5; "3=2" is refused because the value must lie between 0 and 1.
      const size_t eq = spec.find('=');
      double index = 0, value = 0;
      if (!Number(spec.substr(0, eq).c_str(), 0, 1e6, index) || !Number(spec.c_str() + eq + 1, 0, 1, value)) {
        std::fprintf(stderr, "qm_play: bad parameter '%s'\n", spec.c_str());
        return 2;
      }
      options.parameters.emplace_back((int)index, (float)value);
    } else if (arg == "--save-chord" && i + 1 < argc) {
      saveChord = argv[++i];
    } else if ((arg == "--stop-at" || arg == "--play-at") && i + 1 < argc && Number(argv[i + 1], 0, 3600, v)) {
      transportAt.emplace_back(v, arg == "--play-at");  // in seconds until the rate is known
      ++i;
    } else if (arg == "--no-chord") {
      chord = false;
    } else if (arg == "--editor-shot" && i + 1 < argc) {
      shot = argv[++i];
    } else if (arg == "--editor-size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &shotOptions.width, &shotOptions.height) == 2 &&
               shotOptions.width > 0 && shotOptions.height > 0 && shotOptions.width <= 32767 &&
               shotOptions.height <= 32767) {
      // sscanf has already stored both numbers by the time the range is tested. A size out of
      // range falls to the last branch, which exits, so it is not used.
      ++i;
    } else if (arg == "--own-ui-thread") {
      shotOptions.hostRunLoop = false;
    } else if (!arg.empty() && arg[0] != '-' && count < 2) {
      // A path that starts with a dash is taken for an option; written as "./-name.wav" it is
      // accepted. A third path is an error.
      paths[count++] = arg;
    } else {
      std::fprintf(stderr, "qm_play: unknown or incomplete option '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  std::string error;
  // Done after the loop because --rate may follow --stop-at or --play-at. At 48000 Hz, 1.5 seconds
  // becomes sample 72000. The entries keep the order of the command line.
  for (const auto& [seconds, playing] : transportAt)
    options.transport.push_back({std::llround(seconds * options.sampleRate), playing});
  // A plug-in named without a folder is the file here, not one the dynamic linker
  // searches its path for.
  if (count > 0) paths[0] = qm::tools::AbsolutePath(paths[0]);
  if (!saveChord.empty()) {
    // The same phrase a play of this length sounds.
    const auto phrase = qm::tools::ChordPhrase(options.sampleRate, 0.25, std::max(options.seconds - 0.5, 0.3));
    // The count is tested first, so a stray path stops the command before the MIDI file is
    // written. The same test then picks between usage with status 2 and the write error with
    // status 1.
    if (count != 0 || !qm::tools::WriteMidiFile(saveChord, phrase, options.sampleRate, error)) {
      if (count != 0) Usage(stderr);
      else std::fprintf(stderr, "qm_play: %s\n", error.c_str());
      return count != 0 ? 2 : 1;
    }
    return 0;
  }
  if (!shot.empty()) {
    // Exactly one path is wanted, the plug-in; an OUTPUT.wav beside it is refused because this
    // mode plays nothing.
    if (count != 1) {
      Usage(stderr);
      return 2;
    }
    if (!qm::tools::SaveEditorShot(paths[0], shot, shotOptions, error)) {
      std::fprintf(stderr, "qm_play: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: the editor's picture\n", shot.c_str());
    return 0;
  }
  if (count != 2) {
    Usage(stderr);
    return 2;
  }
  // Runs before the MIDI file is read or the plug-in is played, so a refused output costs no
  // rendering.
  if (const std::string refused = RefusedOutput(paths[0], paths[1], midiFile); !refused.empty()) {
    std::fprintf(stderr, "qm_play: %s; nothing written\n", refused.c_str());
    return 2;
  }
  // A MIDI file takes the place of the built-in phrase even without --no-chord. With --no-chord
  // and no file, options.midi stays empty.
  if (!midiFile.empty()) {
    if (!qm::tools::ReadMidiFile(midiFile, options.sampleRate, options.midi, error)) {
      std::fprintf(stderr, "qm_play: %s\n", error.c_str());
      return 1;
    }
  } else if (chord) {
    // For 3 seconds the chord ends at 2.5. For half a second the subtraction gives 0, and the
    // floor of 0.3 keeps the end after the start at 0.25. The --save-chord branch uses the same
    // expression, and the two must change together.
    options.midi = qm::tools::ChordPhrase(options.sampleRate, 0.25, std::max(options.seconds - 0.5, 0.3));
  }
  options.progress = options.seconds >= 30;
  qm::tools::CRenderedAudio audio;
  // The WAV file is written only after the whole play has succeeded, so a plug-in that fails to
  // play does not reach the writing step. Both calls report through the same error text.
  if (!qm::tools::PlayBundleOffline(paths[0], options, audio, error) ||
      !qm::tools::WriteWavFile(paths[1], audio, error)) {
    std::fprintf(stderr, "qm_play: %s\n", error.c_str());
    return 1;
  }
  // Measured on the audio in memory, so the printed levels do not depend on reading the file back.
  const qm::tools::CLevels levels = qm::tools::MeasureLevels(audio);
  std::printf("%s: %lld frames, %d channels at %.0f Hz; peak %s, RMS %s\n", paths[1].c_str(), audio.Frames(),
              audio.channels, audio.sampleRate, Db(levels.peak).c_str(), Db(levels.rms).c_str());
  return 0;
}
