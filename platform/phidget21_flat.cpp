// phidget21 resolved by soname on first use: without it the Phidgets components stay
// idle and the rest of the plug-in works.
#include "platform/phidget21_flat.h"

#include <mutex>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const PhidgetsApi* GetPhidgetsApi() {
  static std::mutex mutex;
  static PhidgetsApi api;
  static bool resolved = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (resolved) return &api;
  static const char* kFeature = "Phidgets boards";
  void* lib = LoadFeatureLibrary("libphidget21.so.0", "QM_PHIDGETS_LIBRARY", kFeature);
  if (!lib) return nullptr;
  PhidgetsApi a;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
  get(a.open, "CPhidget_open");
  get(a.openRemote, "CPhidget_openRemote");
  get(a.openRemoteIP, "CPhidget_openRemoteIP");
  get(a.close, "CPhidget_close");
  get(a.destroy, "CPhidget_delete");
  get(a.getDeviceID, "CPhidget_getDeviceID");
  get(a.setOnAttach, "CPhidget_set_OnAttach_Handler");
  get(a.setOnDetach, "CPhidget_set_OnDetach_Handler");
  get(a.ifKitCreate, "CPhidgetInterfaceKit_create");
  get(a.ifKitSetOnSensorChange, "CPhidgetInterfaceKit_set_OnSensorChange_Handler");
  get(a.ifKitSetOnInputChange, "CPhidgetInterfaceKit_set_OnInputChange_Handler");
  get(a.ifKitSetOutputState, "CPhidgetInterfaceKit_setOutputState");
  get(a.ifKitSetSensorChangeTrigger, "CPhidgetInterfaceKit_setSensorChangeTrigger");
  get(a.lcdCreate, "CPhidgetTextLCD_create");
  get(a.lcdSetDisplayString, "CPhidgetTextLCD_setDisplayString");
  get(a.lcdSetDisplayCharacter, "CPhidgetTextLCD_setDisplayCharacter");
  get(a.lcdSetCursorOn, "CPhidgetTextLCD_setCursorOn");
  get(a.lcdSetCursorBlink, "CPhidgetTextLCD_setCursorBlink");
  get(a.lcdSetBacklight, "CPhidgetTextLCD_setBacklight");
  get(a.lcdSetContrast, "CPhidgetTextLCD_setContrast");
  get(a.lcdSetBrightness, "CPhidgetTextLCD_setBrightness");
  get(a.lcdSetScreen, "CPhidgetTextLCD_setScreen");
  get(a.lcdSetScreenSize, "CPhidgetTextLCD_setScreenSize");
  get(a.analogCreate, "CPhidgetAnalog_create");
  get(a.analogSetEnabled, "CPhidgetAnalog_setEnabled");
  get(a.analogSetVoltage, "CPhidgetAnalog_setVoltage");
  if (!ok) {
    DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
    return nullptr;
  }
  api = a;
  resolved = true;
  return &api;
}

}  // namespace qm
