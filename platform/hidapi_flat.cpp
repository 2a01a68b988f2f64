// hidapi resolved by soname on first use: without it the HID components list no devices
// and the rest of the plug-in works.
#include "platform/hidapi_flat.h"

#include <mutex>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const HidApi* GetHidApi() {
  static std::mutex mutex;
  static HidApi api;
  static bool resolved = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (resolved) return &api;
  static const char* kFeature = "HID devices";
  void* lib = LoadFeatureLibrary("libhidapi-hidraw.so.0", "QM_HIDAPI_LIBRARY", kFeature);
  if (!lib) return nullptr;
  HidApi a;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
  get(a.init, "hid_init");
  get(a.enumerate, "hid_enumerate");
  get(a.free_enumeration, "hid_free_enumeration");
  get(a.open_path, "hid_open_path");
  get(a.close, "hid_close");
  get(a.write, "hid_write");
  get(a.read_timeout, "hid_read_timeout");
  if (!ok) {
    DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
    return nullptr;
  }
  // Once, before any thread uses the library.
  if (a.init() != 0) {
    DebugPrintf("%s off: the library could not be initialised\n", kFeature);
    return nullptr;
  }
  api = a;
  resolved = true;
  return &api;
}

}  // namespace qm
