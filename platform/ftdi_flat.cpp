// libftdi1 resolved by soname on first use: without it the DMX output stays idle and
// the rest of the plug-in works.
#include "platform/ftdi_flat.h"

#include <mutex>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const FtdiApi* GetFtdiApi() {
  static std::mutex mutex;
  static FtdiApi api;
  static bool resolved = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (resolved) return &api;
  static const char* kFeature = "DMX output";
  void* lib = LoadFeatureLibrary("libftdi1.so.2", "QM_FTDI_LIBRARY", kFeature);
  if (!lib) return nullptr;
  FtdiApi a;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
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
  if (!ok) {
    DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
    return nullptr;
  }
  api = a;
  resolved = true;
  return &api;
}

}  // namespace qm
