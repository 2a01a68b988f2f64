// libcwiid resolved by soname on first use: without it no Wii remote is found and the rest
// of the plug-in works.
#include "platform/cwiid_flat.h"

#include "platform/runtime_library.h"

namespace qm {

const CwiidApi* GetCwiidApi() {
  return ResolveFeatureApi<CwiidApi>(
      "libcwiid.so.1", "QM_CWIID_LIBRARY", "Wii remotes", [](CwiidApi& a, CLibraryResolver& get) {
        get(a.open, "cwiid_open");
        get(a.close, "cwiid_close");
        get(a.set_data, "cwiid_set_data");
        get(a.get_data, "cwiid_get_data");
        get(a.enable, "cwiid_enable");
        get(a.set_mesg_callback, "cwiid_set_mesg_callback");
        get(a.get_state, "cwiid_get_state");
        get(a.get_acc_cal, "cwiid_get_acc_cal");
        get(a.set_led, "cwiid_set_led");
        get(a.set_rumble, "cwiid_set_rumble");
        get(a.set_rpt_mode, "cwiid_set_rpt_mode");
        return true;
      });
}

}  // namespace qm
