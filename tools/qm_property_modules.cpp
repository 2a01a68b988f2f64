// qm_property_modules: writes the built-in control modules of the property panels
// (4000.qmm to 4008.qmm) into a folder, from the components
// of this build: run it with engine/modules/data to refresh them.
#include <cstdio>
#include <string>

#include "base/ErrorBoundary.h"
#include "factory/Catalogue.h"
#include "tools/PropertyControls.h"

namespace {
const char* const kUsage =
    "usage: qm_property_modules FOLDER\n"
    "Writes the property panels' control modules (4000.qmm to 4008.qmm) into FOLDER, which\n"
    "must exist, from the components of this build.\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  InitCatalogue();
  for (int id : PropertyControlModuleIds()) {
    const std::string path = std::string(argv[1]) + "/" + std::to_string(id) + ".qmm";
    CCaughtError error;
    std::vector<BYTE> bytes;
    if (!CatchAtBoundary("qm_property_modules", [&] { bytes = BuildPropertyControlModule(id); }, &error)) {
      std::fprintf(stderr, "qm_property_modules: %d: %s\n", id, error.text.GetString());
      return 1;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "qm_property_modules: cannot write %s\n", path.c_str());
      if (f) std::fclose(f);
      return 1;
    }
    std::fclose(f);
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
