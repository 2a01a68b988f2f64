// A small shared library that asks where its own code was loaded from, as a plug-in does.
#include <string>

#include "base/SystemFolders.h"

extern "C" __attribute__((visibility("default"))) const char* QmProbeOwnModulePath() {
  static std::string path;
  path = FindOwnModulePath().str();
  return path.c_str();
}
