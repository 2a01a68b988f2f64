// libcurl resolved by soname on first use: without it, HTTP requests fail with an
// error text and the rest of the plug-in works.
#include "platform/curl_flat.h"

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const CurlApi* GetCurlApi() {
  static const CurlApi* api = []() -> const CurlApi* {
    static const char* kFeature = "HTTP requests";
    void* lib = LoadFeatureLibrary("libcurl.so.4", "QM_CURL_LIBRARY", kFeature);
    if (!lib) return nullptr;
    static CurlApi a;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
    get(a.global_init, "curl_global_init");
    get(a.easy_init, "curl_easy_init");
    get(a.easy_setopt, "curl_easy_setopt");
    get(a.easy_perform, "curl_easy_perform");
    get(a.easy_cleanup, "curl_easy_cleanup");
    get(a.easy_strerror, "curl_easy_strerror");
    get(a.mime_init, "curl_mime_init");
    get(a.mime_addpart, "curl_mime_addpart");
    get(a.mime_name, "curl_mime_name");
    get(a.mime_data, "curl_mime_data");
    get(a.mime_free, "curl_mime_free");
    if (!ok) {
      DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
      return nullptr;
    }
    // Once, before any transfer thread starts: the global set-up is not thread-safe.
    if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      DebugPrintf("%s off: the library could not be initialised\n", kFeature);
      return nullptr;
    }
    return &a;
  }();
  return api;
}

}  // namespace qm
