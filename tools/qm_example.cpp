// qm_example: writes an example schematic (what follows the plug-in header) that
// the README's main command packs into a plug-in: the synthesiser by default, or
// the pass-through module.
#include <cstdio>
#include <cstring>

#include "tools/ExampleSchematic.h"

int main(int argc, char** argv) {
  const bool passThrough = argc == 3 && std::strcmp(argv[1], "--pass-through") == 0;
  if (argc != 2 && !passThrough) {
    std::fprintf(stderr, "usage: qm_example [--pass-through] OUTPUT\n");
    return 2;
  }
  const std::vector<BYTE> bytes = passThrough ? BuildPassThroughSchematic() : BuildExampleSchematic();
  const char* path = argv[argc - 1];
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
