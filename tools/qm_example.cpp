// qm_example: writes an example schematic: the synthesiser by default, the gain
// effect, the pass-through module or the tone program; as the schematic stream that follows the
// plug-in header (what qm_pack packs), or with --document as a schematic document
// whose top module holds the example (what qm_export exports). With --modules it
// writes the front-panel modules the examples are made of (knob, level meter, label,
// program list) into a folder as the toolbox's stored-module files.
#include <cstdio>
#include <cstring>

#include "base/ErrorBoundary.h"
#include "tools/ExampleSchematic.h"
#include "tools/PanelModules.h"

int main(int argc, char** argv) {
  EExample example = EExample::Synth;
  bool document = false, modules = false;
  const char* path = nullptr;
  bool usage = false;
  static const char kUsage[] =
      "usage: qm_example [--pass-through | --gain | --tone] [--document] OUTPUT\n"
      "       qm_example --modules FOLDER\n"
      "  (the tone, a program's example, is written as a document only)\n";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--pass-through") == 0)
      example = EExample::PassThrough;
    else if (std::strcmp(arg, "--gain") == 0)
      example = EExample::Gain;
    else if (std::strcmp(arg, "--tone") == 0)
      example = EExample::Tone;
    else if (std::strcmp(arg, "--document") == 0)
      document = true;
    else if (std::strcmp(arg, "--modules") == 0)
      modules = true;
    // A lone argument that looks like an option is not taken for a file name.
    else if (arg[0] == '-' || path)
      usage = true;
    else
      path = arg;
  }
  if (usage || !path) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (modules) {
    CCaughtError error;
    std::vector<std::string> written;
    if (!CatchAtBoundary("qm_example", [&] { written = qm::tools::WritePanelModuleFiles(path); }, &error)) {
      std::fprintf(stderr, "qm_example: cannot write the modules into %s: %s\n", path, error.text.GetString());
      return 1;
    }
    for (const std::string& file : written) std::printf("%s\n", file.c_str());
    return 0;
  }
  if (document || example == EExample::Tone) {
    CCaughtError error;
    if (!CatchAtBoundary("qm_example", [&] { WriteExampleDocument(example, path); }, &error)) {
      std::fprintf(stderr, "qm_example: cannot write %s: %s\n", path, error.text.GetString());
      return 1;
    }
    return 0;
  }
  const std::vector<BYTE> bytes = example == EExample::PassThrough ? BuildPassThroughSchematic()
                                  : example == EExample::Gain      ? BuildGainEffectSchematic()
                                                                   : BuildExampleSchematic();
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
