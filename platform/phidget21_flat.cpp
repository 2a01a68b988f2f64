// phidget21 resolved by soname on first use: without it the Phidgets components stay
// idle and the rest of the plug-in works.
#include "platform/phidget21_flat.h"

#include "platform/runtime_library.h"

namespace qm {

const PhidgetsApi* GetPhidgetsApi() {
  return ResolveFeatureApi<PhidgetsApi>(
      "libphidget21.so.0", "QM_PHIDGETS_LIBRARY", "Phidgets boards", [](PhidgetsApi& a, CLibraryResolver& get) {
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
        return true;
      });
}

}  // namespace qm
