// libmpg123 resolved by soname on first use: without it, MP3 files give no reader; the
// rest of the plug-in works.
#include "platform/mpg123_flat.h"

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const Mpg123Api* GetMpg123Api() {
  static const Mpg123Api* api = []() -> const Mpg123Api* {
    static const char* kFeature = "MP3 files";
    void* lib = LoadFeatureLibrary("libmpg123.so.0", "QM_MPG123_LIBRARY", kFeature);
    if (!lib) return nullptr;
    static Mpg123Api a;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
    decltype(&mpg123_init) init = nullptr;
    get(init, "mpg123_init");
    get(a.create, "mpg123_new");
    get(a.destroy, "mpg123_delete");
    get(a.param, "mpg123_param");
    get(a.format_none, "mpg123_format_none");
    get(a.format, "mpg123_format");
    get(a.rates, "mpg123_rates");
    get(a.open, "mpg123_open");
    get(a.close, "mpg123_close");
    get(a.decode_frame, "mpg123_decode_frame");
    get(a.getformat, "mpg123_getformat");
    // Initialising is needed by older versions of the library and harmless in newer ones.
    if (!ok || init() != MPG123_OK) {
      DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
      return nullptr;
    }
    return &a;
  }();
  return api;
}

}  // namespace qm
