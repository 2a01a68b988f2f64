// phidget21 resolved by soname on first use: without it the Phidgets components stay
// idle and the rest of the plug-in works.
#include "platform/phidget21_flat.h"

#include "platform/runtime_library.h"

namespace qm {

// The table pairs each field with the exported C name it is looked up by. The compiler cannot
// check a name against its field, so a wrong pairing between functions of the same signature would
// build and then call the wrong function. When adding an entry, compare both sides: several differ
// in more than their prefix, such as destroy with CPhidget_delete, and rfidSetOnTag and
// rfidSetOnTagLost with the handlers whose names carry a 2.
const PhidgetsApi* GetPhidgetsApi() {
  // The soname, the QM_ name and the feature's label come in the same order as in the
  // LoadFeatureLibrary call for libmpg123. The lambda receives the table to fill and the resolver
  // that does the lookups, and it only fills in pointers: it calls none of the board functions, so
  // no device is opened here.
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
        get(a.servoCreate, "CPhidgetAdvancedServo_create");
        get(a.servoSetOnPositionChange, "CPhidgetAdvancedServo_set_OnPositionChange_Handler");
        get(a.servoSetOnVelocityChange, "CPhidgetAdvancedServo_set_OnVelocityChange_Handler");
        get(a.servoSetServoType, "CPhidgetAdvancedServo_setServoType");
        get(a.servoSetEngaged, "CPhidgetAdvancedServo_setEngaged");
        get(a.servoSetSpeedRampingOn, "CPhidgetAdvancedServo_setSpeedRampingOn");
        get(a.servoSetPosition, "CPhidgetAdvancedServo_setPosition");
        get(a.servoSetVelocityLimit, "CPhidgetAdvancedServo_setVelocityLimit");
        get(a.servoSetAcceleration, "CPhidgetAdvancedServo_setAcceleration");
        get(a.servoSetPositionMin, "CPhidgetAdvancedServo_setPositionMin");
        get(a.servoSetPositionMax, "CPhidgetAdvancedServo_setPositionMax");
        get(a.servoGetVelocityMin, "CPhidgetAdvancedServo_getVelocityMin");
        get(a.servoGetVelocityMax, "CPhidgetAdvancedServo_getVelocityMax");
        get(a.servoGetAccelerationMin, "CPhidgetAdvancedServo_getAccelerationMin");
        get(a.servoGetAccelerationMax, "CPhidgetAdvancedServo_getAccelerationMax");
        get(a.servoGetPositionMin, "CPhidgetAdvancedServo_getPositionMin");
        get(a.servoGetPositionMax, "CPhidgetAdvancedServo_getPositionMax");
        get(a.servoGetStopped, "CPhidgetAdvancedServo_getStopped");
        get(a.servoGetMotorCount, "CPhidgetAdvancedServo_getMotorCount");
        get(a.stepperCreate, "CPhidgetStepper_create");
        get(a.stepperSetOnPositionChange, "CPhidgetStepper_set_OnPositionChange_Handler");
        get(a.stepperSetOnVelocityChange, "CPhidgetStepper_set_OnVelocityChange_Handler");
        get(a.stepperSetOnInputChange, "CPhidgetStepper_set_OnInputChange_Handler");
        get(a.stepperSetEngaged, "CPhidgetStepper_setEngaged");
        get(a.stepperSetTargetPosition, "CPhidgetStepper_setTargetPosition");
        get(a.stepperSetVelocityLimit, "CPhidgetStepper_setVelocityLimit");
        get(a.stepperSetAcceleration, "CPhidgetStepper_setAcceleration");
        get(a.stepperSetCurrentLimit, "CPhidgetStepper_setCurrentLimit");
        get(a.stepperSetCurrentPosition, "CPhidgetStepper_setCurrentPosition");
        get(a.stepperGetStopped, "CPhidgetStepper_getStopped");
        get(a.stepperGetCurrentPosition, "CPhidgetStepper_getCurrentPosition");
        get(a.stepperGetVelocity, "CPhidgetStepper_getVelocity");
        get(a.stepperGetVelocityMin, "CPhidgetStepper_getVelocityMin");
        get(a.stepperGetVelocityMax, "CPhidgetStepper_getVelocityMax");
        get(a.stepperGetAccelerationMin, "CPhidgetStepper_getAccelerationMin");
        get(a.stepperGetAccelerationMax, "CPhidgetStepper_getAccelerationMax");
        get(a.stepperGetCurrentMin, "CPhidgetStepper_getCurrentMin");
        get(a.stepperGetCurrentMax, "CPhidgetStepper_getCurrentMax");
        get(a.stepperGetPositionMin, "CPhidgetStepper_getPositionMin");
        get(a.stepperGetPositionMax, "CPhidgetStepper_getPositionMax");
        get(a.stepperGetMotorCount, "CPhidgetStepper_getMotorCount");
        get(a.motorCreate, "CPhidgetMotorControl_create");
        get(a.motorSetOnVelocityChange, "CPhidgetMotorControl_set_OnVelocityChange_Handler");
        get(a.motorSetOnInputChange, "CPhidgetMotorControl_set_OnInputChange_Handler");
        get(a.motorSetOnSensorUpdate, "CPhidgetMotorControl_set_OnSensorUpdate_Handler");
        get(a.motorSetOnEncoderPositionChange, "CPhidgetMotorControl_set_OnEncoderPositionChange_Handler");
        get(a.motorSetOnBackEMFUpdate, "CPhidgetMotorControl_set_OnBackEMFUpdate_Handler");
        get(a.motorSetVelocity, "CPhidgetMotorControl_setVelocity");
        get(a.motorSetAcceleration, "CPhidgetMotorControl_setAcceleration");
        get(a.motorSetBraking, "CPhidgetMotorControl_setBraking");
        get(a.motorSetBackEMFSensingState, "CPhidgetMotorControl_setBackEMFSensingState");
        get(a.motorSetEncoderPosition, "CPhidgetMotorControl_setEncoderPosition");
        get(a.motorGetVelocity, "CPhidgetMotorControl_getVelocity");
        get(a.motorGetAccelerationMin, "CPhidgetMotorControl_getAccelerationMin");
        get(a.motorGetAccelerationMax, "CPhidgetMotorControl_getAccelerationMax");
        get(a.motorGetEncoderPosition, "CPhidgetMotorControl_getEncoderPosition");
        get(a.motorGetMotorCount, "CPhidgetMotorControl_getMotorCount");
        get(a.encoderCreate, "CPhidgetEncoder_create");
        get(a.encoderSetOnPositionChange, "CPhidgetEncoder_set_OnPositionChange_Handler");
        get(a.encoderSetOnInputChange, "CPhidgetEncoder_set_OnInputChange_Handler");
        get(a.encoderSetEnabled, "CPhidgetEncoder_setEnabled");
        get(a.encoderSetPosition, "CPhidgetEncoder_setPosition");
        get(a.encoderGetPosition, "CPhidgetEncoder_getPosition");
        get(a.encoderGetIndexPosition, "CPhidgetEncoder_getIndexPosition");
        get(a.encoderGetEncoderCount, "CPhidgetEncoder_getEncoderCount");
        get(a.ledCreate, "CPhidgetLED_create");
        get(a.ledGetLEDCount, "CPhidgetLED_getLEDCount");
        get(a.ledGetBrightness, "CPhidgetLED_getBrightness");
        get(a.ledSetBrightness, "CPhidgetLED_setBrightness");
        get(a.ledSetVoltage, "CPhidgetLED_setVoltage");
        get(a.ledSetCurrentLimit, "CPhidgetLED_setCurrentLimit");
        get(a.rfidCreate, "CPhidgetRFID_create");
        get(a.rfidSetOnTag, "CPhidgetRFID_set_OnTag2_Handler");
        get(a.rfidSetOnTagLost, "CPhidgetRFID_set_OnTagLost2_Handler");
        get(a.rfidSetAntennaOn, "CPhidgetRFID_setAntennaOn");
        get(a.rfidSetLEDOn, "CPhidgetRFID_setLEDOn");
        get(a.rfidSetOutputState, "CPhidgetRFID_setOutputState");
        get(a.rfidGetAntennaOn, "CPhidgetRFID_getAntennaOn");
        get(a.irCreate, "CPhidgetIR_create");
        get(a.irSetOnCode, "CPhidgetIR_set_OnCode_Handler");
        get(a.irSetOnLearn, "CPhidgetIR_set_OnLearn_Handler");
        get(a.irTransmit, "CPhidgetIR_Transmit");
        // The lambda has no start-up call of its own that could fail, unlike the libmpg123 table,
        // which must run mpg123_init before use. This answer is therefore constant and says
        // nothing about whether the names above were found; a start-up step added here would have
        // to give its own result instead.
        return true;
      });
}

}  // namespace qm
