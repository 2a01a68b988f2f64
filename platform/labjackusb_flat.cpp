// liblabjackusb resolved by file name on first use: without it the LabJack components
// find no device and the rest of the plug-in works.
#include "platform/labjackusb_flat.h"

#include <mutex>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const LabJackUsbApi* GetLabJackUsbApi() {
  static std::mutex mutex;
  static LabJackUsbApi api;
  static bool resolved = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (resolved) return &api;
  static const char* kFeature = "LabJack U3";
  void* lib = LoadFeatureLibrary("liblabjackusb.so", "QM_LABJACK_LIBRARY", kFeature);
  if (!lib) return nullptr;
  LabJackUsbApi a;
  bool ok = true;
  ResolveLibraryFunction(lib, a.get_dev_count, "LJUSB_GetDevCount", ok);
  ResolveLibraryFunction(lib, a.open_device, "LJUSB_OpenDevice", ok);
  ResolveLibraryFunction(lib, a.write, "LJUSB_Write", ok);
  ResolveLibraryFunction(lib, a.read, "LJUSB_Read", ok);
  ResolveLibraryFunction(lib, a.close_device, "LJUSB_CloseDevice", ok);
  if (!ok) {
    DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
    return nullptr;
  }
  api = a;
  resolved = true;
  return &api;
}

}  // namespace qm
