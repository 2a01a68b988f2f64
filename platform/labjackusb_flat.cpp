// liblabjackusb resolved by file name on first use: without it the LabJack components
// find no device and the rest of the plug-in works.
#include "platform/labjackusb_flat.h"

#include "platform/runtime_library.h"

namespace qm {

const LabJackUsbApi* GetLabJackUsbApi() {
  return ResolveFeatureApi<LabJackUsbApi>(
      "liblabjackusb.so", "QM_LABJACK_LIBRARY", "LabJack U3", [](LabJackUsbApi& a, CLibraryResolver& get) {
        get(a.get_dev_count, "LJUSB_GetDevCount");
        get(a.open_device, "LJUSB_OpenDevice");
        get(a.write, "LJUSB_Write");
        get(a.read, "LJUSB_Read");
        get(a.close_device, "LJUSB_CloseDevice");
        return true;
      });
}

}  // namespace qm
