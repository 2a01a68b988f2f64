// libsndfile resolved by soname on first use: without it, WAV, AIFF, FLAC and Ogg files
// give no reader and WAV files are not written; the rest of the plug-in works.
#include "platform/sndfile_flat.h"

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const SndFileApi* GetSndFileApi() {
  static const SndFileApi* api = []() -> const SndFileApi* {
    static const char* kFeature = "Audio files (WAV, AIFF, FLAC, Ogg)";
    void* lib = LoadFeatureLibrary("libsndfile.so.1", "QM_SNDFILE_LIBRARY", kFeature);
    if (!lib) return nullptr;
    static SndFileApi a;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
    get(a.open, "sf_open");
    get(a.close, "sf_close");
    get(a.command, "sf_command");
    get(a.read_raw, "sf_read_raw");
    get(a.write_raw, "sf_write_raw");
    get(a.read_float, "sf_read_float");
    get(a.write_float, "sf_write_float");
    if (!ok) {
      DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
      return nullptr;
    }
    return &a;
  }();
  return api;
}

}  // namespace qm
