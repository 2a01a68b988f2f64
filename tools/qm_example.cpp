// qm_example: writes the example schematic (what follows the plug-in header) that
// the README's main command packs into a plug-in.
#include <cstdio>

#include "tools/ExampleSchematic.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_example OUTPUT\n");
    return 2;
  }
  const std::vector<BYTE> bytes = BuildExampleSchematic();
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
