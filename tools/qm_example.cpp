// qm_example: writes an example schematic (what follows the plug-in header) that
// the README's main command packs into a plug-in: the synthesiser by default, the
// gain effect, or the pass-through module.
#include <cstdio>
#include <cstring>

#include "tools/ExampleSchematic.h"

int main(int argc, char** argv) {
  const char* kind = argc == 3 ? argv[1] : "";
  const bool passThrough = std::strcmp(kind, "--pass-through") == 0, gain = std::strcmp(kind, "--gain") == 0;
  // A lone argument that looks like an option is not taken for a file name.
  if ((argc != 2 && !passThrough && !gain) || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: qm_example [--pass-through | --gain] OUTPUT\n");
    return 2;
  }
  const std::vector<BYTE> bytes =
      passThrough ? BuildPassThroughSchematic() : gain ? BuildGainEffectSchematic() : BuildExampleSchematic();
  const char* path = argv[argc - 1];
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
