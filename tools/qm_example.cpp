// qm_example: writes an example schematic: the synthesiser by default, the gain
// effect or the pass-through module; as the schematic stream that follows the
// plug-in header (what qm_pack packs), or with --document as a schematic document
// whose top module holds the example (what qm_export exports).
#include <cstdio>
#include <cstring>

#include "base/ErrorBoundary.h"
#include "tools/ExampleSchematic.h"

int main(int argc, char** argv) {
  EExample example = EExample::Synth;
  bool document = false;
  const char* path = nullptr;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--pass-through") == 0)
      example = EExample::PassThrough;
    else if (std::strcmp(arg, "--gain") == 0)
      example = EExample::Gain;
    else if (std::strcmp(arg, "--document") == 0)
      document = true;
    // A lone argument that looks like an option is not taken for a file name.
    else if (arg[0] == '-' || path)
      usage = true;
    else
      path = arg;
  }
  if (usage || !path) {
    std::fprintf(stderr, "usage: qm_example [--pass-through | --gain] [--document] OUTPUT\n");
    return 2;
  }
  if (document) {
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
