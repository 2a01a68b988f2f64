/*
 * Opens optional libraries by name and looks up functions in them, with null for failure.
 */
#include "platform/runtime_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/log.h"

void* LoadFeatureLibrary(const char* soname, const char* overrideVariable, const char* feature) {
  const char* given = overrideVariable ? std::getenv(overrideVariable) : nullptr;
  const char* name = given && *given ? given : soname;
  // RTLD_NOW makes unresolved symbols fail here, not at a later call.
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!lib) DebugPrintf("%s off: %s could not be loaded\n", feature, name);
  return lib;
}

void* FindLibraryFunction(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }
