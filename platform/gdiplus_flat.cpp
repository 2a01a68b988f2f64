/*
 * Loads the drawing library on first use, fills one table with its functions and supplies the lock
 * their callers share.
 */
#include "platform/gdiplus_flat.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/log.h"

namespace Gdiplus {
namespace detail {

const FlatApi* ResolveFlatApi(const char* soname) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    DebugPrintf("Drawing disabled: %s could not be loaded\n", soname);
    return nullptr;
  }
  static FlatApi api;
// A symbol not found leaves its member null, which FlatCall tests before calling.
#define GDIP_FN(ret, name, args) api.name = reinterpret_cast<ret(*) args>(dlsym(lib, #name));
#include "platform/data/gdiplus_functions.def"
#undef GDIP_FN
  // Without start-up and shut-down the library is of no use.
  if (!api.GdiplusStartup || !api.GdiplusShutdown) {
    DebugPrintf("Drawing disabled: %s lacks its start-up\n", soname);
    return nullptr;
  }
  return &api;
}

}  // namespace detail

const FlatApi* GetFlatApi() {
  // Initialised once, even under concurrent first calls; a null result is kept too, so a failed
  // load is not retried.
  static const FlatApi* api = detail::ResolveFlatApi("libgdiplus.so.0");
  return api;
}

std::recursive_mutex& FlatLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace Gdiplus
