// libftdi1 resolved by soname on first use: without it the DMX output stays idle and
// the rest of the plug-in works.
#include "platform/ftdi_flat.h"

#include "platform/runtime_library.h"

namespace qm {

const FtdiApi* GetFtdiApi() {
  return ResolveFeatureApi<FtdiApi>(
      "libftdi1.so.2", "QM_FTDI_LIBRARY", "DMX output", [](FtdiApi& a, CLibraryResolver& get) {
        get(a.new_context, "ftdi_new");
        get(a.free_context, "ftdi_free");
        get(a.usb_find_all, "ftdi_usb_find_all");
        get(a.list_free, "ftdi_list_free");
        get(a.usb_open_dev, "ftdi_usb_open_dev");
        get(a.usb_close, "ftdi_usb_close");
        get(a.usb_reset, "ftdi_usb_reset");
        get(a.set_baudrate, "ftdi_set_baudrate");
        get(a.set_line_property, "ftdi_set_line_property");
        get(a.set_line_property2, "ftdi_set_line_property2");
        get(a.setflowctrl, "ftdi_setflowctrl");
        get(a.setrts, "ftdi_setrts");
        get(a.usb_purge_buffers, "ftdi_usb_purge_buffers");
        get(a.write_data, "ftdi_write_data");
        return true;
      });
}

}  // namespace qm
