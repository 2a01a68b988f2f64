#include "platform/gdiplus_flat.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/log.h"

namespace Gdiplus {
namespace {

const FlatApi* Resolve() {
  void* lib = dlopen("libgdiplus.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    OutputDebugString("Drawing disabled: libgdiplus.so.0 could not be loaded\n");
    return nullptr;
  }
  static FlatApi api;
#define GDIP_FN(ret, name, args) api.name = reinterpret_cast<ret(*) args>(dlsym(lib, #name));
#include "platform/data/gdiplus_functions.def"
#undef GDIP_FN
  // Without start-up and shut-down the library is of no use.
  if (!api.GdiplusStartup || !api.GdiplusShutdown) {
    OutputDebugString("Drawing disabled: libgdiplus.so.0 lacks its start-up\n");
    return nullptr;
  }
  return &api;
}

}  // namespace

const FlatApi* GetFlatApi() {
  static const FlatApi* api = Resolve();
  return api;
}

std::recursive_mutex& FlatLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace Gdiplus
