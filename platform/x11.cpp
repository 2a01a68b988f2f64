#include "platform/x11.h"

#include <dlfcn.h>

#include "platform/log.h"

namespace qm::x11 {

namespace {

const CX11Functions* Load() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    OutputDebugString("The window system library (libX11.so.6) is missing: the editor stays closed.");
    return nullptr;
  }
  static CX11Functions table;
  bool complete = true;
#define X11_FUNCTION(ret, name, params)                                      \
  table.name = reinterpret_cast<ret(*) params>(dlsym(lib, #name));          \
  complete = complete && table.name;
#include "platform/data/x11_functions.def"
#undef X11_FUNCTION
  if (!complete) {
    OutputDebugString("The window system library (libX11.so.6) lacks a function the editor needs: it stays closed.");
    return nullptr;
  }
  // Our connections are used from the host's thread and from ours.
  table.XInitThreads();
  return &table;
}

}  // namespace

const CX11Functions* GetX11() {
  static const CX11Functions* table = Load();
  return table;
}

}  // namespace qm::x11
