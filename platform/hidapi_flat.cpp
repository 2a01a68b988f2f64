// hidapi resolved by soname on first use: without it the HID components list no devices
// and the rest of the plug-in works.
#include "platform/hidapi_flat.h"

#include "platform/runtime_library.h"

namespace qm {

const HidApi* GetHidApi() {
  return ResolveFeatureApi<HidApi>(
      "libhidapi-hidraw.so.0", "QM_HIDAPI_LIBRARY", "HID devices", [](HidApi& a, CLibraryResolver& get) {
        get(a.init, "hid_init");
        get(a.enumerate, "hid_enumerate");
        get(a.free_enumeration, "hid_free_enumeration");
        get(a.open_path, "hid_open_path");
        get(a.close, "hid_close");
        get(a.write, "hid_write");
        get(a.read_timeout, "hid_read_timeout");
        // Once, before any thread uses the library.
        return get.Ok() && a.init() == 0;
      });
}

}  // namespace qm
