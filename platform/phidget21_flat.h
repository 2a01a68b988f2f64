// Our declarations of the part of the phidget21 C interface (soname libphidget21.so.0)
// that the Phidgets components call, and the table of its functions looked up at run
// time. Only types and signatures: nothing is linked. Every device class's handle
// starts with the common device, so one opaque handle type serves them all.
#pragma once

extern "C" {

// Declared without a definition, so code here can hold, compare and pass pointers to it, while
// taking its size or reaching into it will not compile. The struct belongs to the library: a
// create call makes one and CPhidget_delete frees it.
struct _CPhidget;
typedef _CPhidget* CPhidgetHandle;

// Notification handlers: called on a library thread with the context given when set.
typedef int (*CPhidgetEventHandler)(CPhidgetHandle device, void* context);
// Shared by several sources: interface kit sensors and inputs, stepper and encoder inputs, and
// motor sensor updates. The compiler therefore accepts a sensor handler where an input handler is
// meant; only the setter used tells them apart. For inputs the value is a state, 0 or 1, for
// sensors it is a reading.
typedef int (*CPhidgetIndexedHandler)(CPhidgetHandle device, void* context, int index, int value);
// The index is a motor, a sensor input, a bridge channel or an acceleration axis, depending on
// which setter registered the handler.
typedef int (*CPhidgetIndexedDoubleHandler)(CPhidgetHandle device, void* context, int index, double value);
// Used for stepper positions, which the library keeps in 64 bits. Declaring the value as int would
// cut off large positions and, on some platforms, shift the arguments.
typedef int (*CPhidgetIndexedInt64Handler)(CPhidgetHandle device, void* context, int index, long long value);
// The last argument is a relative move, not a position: at position 100 a change of -4 means the
// encoder now stands at 96. A handler must add the changes up or ask the matching getPosition
// function for the absolute value. Index, time and change are all int, so swapping two of them
// still compiles.
typedef int (*CPhidgetEncoderMoveHandler)(CPhidgetHandle device, void* context, int index, int time, int change);
// A tag seen or lost: the tag's bytes.
typedef int (*CPhidgetTagHandler)(CPhidgetHandle device, void* context, unsigned char* tag);

// The infrared board's description of a code (the library's own layout: 176 bytes).
struct CPhidgetIR_CodeInfo {
  // Eleven separate int fields of the library's record, kept as one array. By position: 0 is the
  // bit count, 1 the encoding, 2 the length, 3 the gap, 4 the trail, 5 and 6 the header pair, 7
  // and 8 the pair for a one bit, 9 and 10 the pair for a zero bit. The single values take 5 slots
  // and the three pairs 6, which makes 11.
  int format[11];      // bit count, encoding, length, gap, trail, header, one and zero pairs
  // A sequence that fills all 26 entries has no terminating 0, so a reader must stop at the
  // array's end as well as at the first 0.
  int repeat[26];      // the repeat sequence, ended by a 0 when shorter
  int minRepeat;
  // The bits that flip between successive sends of the same code. It has room for 16 bytes, that
  // is codes of up to 128 bits.
  unsigned char toggleMask[16];
  int carrierFrequency;
  int dutyCycle;
};
// Checks the layout against the library, which reads and writes this record through a pointer: 11
// and 26 ints give 148 bytes, minRepeat makes 152, the mask 168, and the last two ints 176. No
// padding arises, since the mask's 16 bytes keep the following int aligned. The check catches a
// changed size but not two fields of equal size swapped.
static_assert(sizeof(CPhidgetIR_CodeInfo) == 176, "the library's code record");
typedef CPhidgetIR_CodeInfo* CPhidgetIR_CodeInfoHandle;
// A code received: its data bytes, their count, the bit count and whether it repeats the last code.
typedef int (*CPhidgetIRCodeHandler)(CPhidgetHandle device, void* context, unsigned char* data, int dataLength,
                                     int bitCount, int repeat);
// A code learned: its data bytes, their count and its description.
typedef int (*CPhidgetIRLearnHandler)(CPhidgetHandle device, void* context, unsigned char* data, int dataLength,
                                      CPhidgetIR_CodeInfoHandle codeInfo);

// One sample of the spatial board (the library's own layout: 80 bytes). A board without
// a compass reports magnetic values far out of range.
struct CPhidget_Timestamp {
  // The two parts add up: 2 seconds and 500000 microseconds mean 2.5 seconds. Differences between
  // samples must combine both fields, because the microseconds restart with each new second.
  int seconds;
  int microseconds;
};
struct CPhidgetSpatial_SpatialEventData {
  // Three slots per quantity whatever the board measures. How many of them carry data is told by
  // the matching axis count function, so a reader should ask for the counts before using the
  // arrays.
  double acceleration[3];
  double angularRate[3];
  double magneticField[3];
  CPhidget_Timestamp timestamp;
};
// Nine doubles take 72 bytes and the two ints of the timestamp 8 more, 80 in all. That is a
// multiple of 8, so the compiler adds no tail padding.
static_assert(sizeof(CPhidgetSpatial_SpatialEventData) == 80, "the library's spatial sample");
// The data handler below takes a pointer to this pointer type, so its array holds pointers to
// records, not the records side by side. Sample i is reached as data[i]->acceleration; treating
// the array as contiguous records would read pointer values as doubles.
typedef CPhidgetSpatial_SpatialEventData* CPhidgetSpatial_SpatialEventDataHandle;
// Samples gathered since the last call: an array of count records.
typedef int (*CPhidgetSpatialDataHandler)(CPhidgetHandle device, void* context,
                                          CPhidgetSpatial_SpatialEventDataHandle* data, int count);
// A frequency counter channel counted: its index, the time and the counts since the last call.
typedef int (*CPhidgetCountHandler)(CPhidgetHandle device, void* context, int index, int time, int counts);
// A GPS position (latitude, longitude, altitude) and a change of its fix (1: fixed).
typedef int (*CPhidgetGPSPositionHandler)(CPhidgetHandle device, void* context, double latitude, double longitude,
                                          double altitude);
// Carries one state for the whole device and so has no index, unlike the indexed handlers above.
typedef int (*CPhidgetStateHandler)(CPhidgetHandle device, void* context, int state);

// The functions report their outcome as an int code, 0 for success, and hand results back through
// pointer arguments. Opening only starts the search for a device: it returns without waiting for
// the board, and the attach handler tells when it is there. Calls that need the hardware belong
// after that moment.
int CPhidget_open(CPhidgetHandle device, int serialNumber);  // -1: any device
// Finds the board through a Phidget webservice on the network by the server's id, where the next
// function names the host and port directly. Both are asynchronous like the local open, and the
// serial number has the same meaning.
int CPhidget_openRemote(CPhidgetHandle device, int serialNumber, const char* serverId, const char* password);
int CPhidget_openRemoteIP(CPhidgetHandle device, int serialNumber, const char* address, int port,
                          const char* password);
// Ends what an open started but leaves the handle allocated. The order of teardown is close, then
// delete; after the delete the handle must not be used again.
int CPhidget_close(CPhidgetHandle device);
int CPhidget_delete(CPhidgetHandle device);
// The id names the model of board, not the individual one, which the serial number does. It is
// known only once a board is attached.
int CPhidget_getDeviceID(CPhidgetHandle device, int* deviceId);
// Register handlers after the create call and before the open, since the board may attach as soon
// as it is opened and an attach with no handler set goes unseen. The detach handler follows the
// same rule. A board can detach and attach again on the same handle, so settings applied on attach
// may have to be sent more than once.
int CPhidget_set_OnAttach_Handler(CPhidgetHandle device, CPhidgetEventHandler handler, void* context);
int CPhidget_set_OnDetach_Handler(CPhidgetHandle device, CPhidgetEventHandler handler, void* context);

// Like the other create functions below, fills in the handle that its caller passes by address.
// The handle type is common to all classes, so the compiler will not object when an interface kit
// handle reaches, say, an LCD function; keeping them apart is up to the caller.
int CPhidgetInterfaceKit_create(CPhidgetHandle* device);
int CPhidgetInterfaceKit_set_OnSensorChange_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler,
                                                    void* context);
int CPhidgetInterfaceKit_set_OnInputChange_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler,
                                                   void* context);
// States and switches travel as int, 0 for off and 1 for on, as the C interface has no bool.
int CPhidgetInterfaceKit_setOutputState(CPhidgetHandle device, int index, int state);
// Sets how far a sensor's value must move before its change handler is called again. With a
// trigger of 10, a drift from 500 to 505 stays silent. Raising it cuts the number of calls,
// lowering it lets noise through.
int CPhidgetInterfaceKit_setSensorChangeTrigger(CPhidgetHandle device, int index, int trigger);

int CPhidgetTextLCD_create(CPhidgetHandle* device);
// The text parameter is a plain char*, so a string literal or the result of c_str() does not
// convert to it; callers need a writable buffer or a cast. The row length depends on the display,
// and a string too long for it is refused through the return code.
int CPhidgetTextLCD_setDisplayString(CPhidgetHandle device, int row, char* text);
int CPhidgetTextLCD_setDisplayCharacter(CPhidgetHandle device, int row, int column, unsigned char character);
int CPhidgetTextLCD_setCursorOn(CPhidgetHandle device, int on);
int CPhidgetTextLCD_setCursorBlink(CPhidgetHandle device, int on);
int CPhidgetTextLCD_setBacklight(CPhidgetHandle device, int on);
int CPhidgetTextLCD_setContrast(CPhidgetHandle device, int contrast);
int CPhidgetTextLCD_setBrightness(CPhidgetHandle device, int brightness);
// Selects the screen that the other display calls then act on, for adaptors that drive more than
// one. The choice is state kept with the device, so it has to come before the text, cursor,
// contrast or size calls meant for that screen.
int CPhidgetTextLCD_setScreen(CPhidgetHandle device, int screen);
// Takes one of the library's size codes, not a number of rows or columns.
int CPhidgetTextLCD_setScreenSize(CPhidgetHandle device, int sizeCode);

int CPhidgetAnalog_create(CPhidgetHandle* device);
int CPhidgetAnalog_setEnabled(CPhidgetHandle device, int channel, int enabled);
// The voltage can be set on its own, but the channel drives its output only while enabled, so both
// calls are needed to get a signal out.
int CPhidgetAnalog_setVoltage(CPhidgetHandle device, int channel, double volts);

int CPhidgetAdvancedServo_create(CPhidgetHandle* device);
int CPhidgetAdvancedServo_set_OnPositionChange_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                       void* context);
int CPhidgetAdvancedServo_set_OnVelocityChange_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                       void* context);
// The type decides how degrees are turned into pulse widths, and with it the position and velocity
// ranges. It should therefore be set before limits are read or positions sent; values worked out
// under another type would no longer fit.
int CPhidgetAdvancedServo_setServoType(CPhidgetHandle device, int index, int servoType);
// Engaging powers the servo. A position set beforehand is where it heads once engaged, so setting
// the position first avoids a jump to some other place.
int CPhidgetAdvancedServo_setEngaged(CPhidgetHandle device, int index, int engaged);
// With ramping off, the servo moves as fast as it can, and the velocity limit and acceleration
// have no effect.
int CPhidgetAdvancedServo_setSpeedRampingOn(CPhidgetHandle device, int index, int on);
int CPhidgetAdvancedServo_setPosition(CPhidgetHandle device, int index, double position);
int CPhidgetAdvancedServo_setVelocityLimit(CPhidgetHandle device, int index, double limit);
int CPhidgetAdvancedServo_setAcceleration(CPhidgetHandle device, int index, double acceleration);
// Narrows the range that setPosition accepts, so a target outside it is refused with an error code
// instead of being clipped. Lower and upper bound are set one at a time.
int CPhidgetAdvancedServo_setPositionMin(CPhidgetHandle device, int index, double position);
int CPhidgetAdvancedServo_setPositionMax(CPhidgetHandle device, int index, double position);
// The range getters write to their out pointer only in a useful way when they return 0. A caller
// that scales or clamps a setting should check the code first, or it may work with a leftover
// value.
int CPhidgetAdvancedServo_getVelocityMin(CPhidgetHandle device, int index, double* value);
int CPhidgetAdvancedServo_getVelocityMax(CPhidgetHandle device, int index, double* value);
int CPhidgetAdvancedServo_getAccelerationMin(CPhidgetHandle device, int index, double* value);
int CPhidgetAdvancedServo_getAccelerationMax(CPhidgetHandle device, int index, double* value);
int CPhidgetAdvancedServo_getPositionMin(CPhidgetHandle device, int index, double* value);
int CPhidgetAdvancedServo_getPositionMax(CPhidgetHandle device, int index, double* value);
// Stopped is a snapshot: a motor given a new target afterwards may be moving by the time the
// answer is used.
int CPhidgetAdvancedServo_getStopped(CPhidgetHandle device, int index, int* stopped);
// Valid indexes run from 0 to one less than this count.
int CPhidgetAdvancedServo_getMotorCount(CPhidgetHandle device, int* count);

int CPhidgetStepper_create(CPhidgetHandle* device);
int CPhidgetStepper_set_OnPositionChange_Handler(CPhidgetHandle device, CPhidgetIndexedInt64Handler handler,
                                                 void* context);
int CPhidgetStepper_set_OnVelocityChange_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                 void* context);
int CPhidgetStepper_set_OnInputChange_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler, void* context);
int CPhidgetStepper_setEngaged(CPhidgetHandle device, int index, int engaged);
// The stepper moves towards this target at a speed set by the velocity limit and acceleration, and
// only while engaged. A limit of 0 keeps it still.
int CPhidgetStepper_setTargetPosition(CPhidgetHandle device, int index, long long position);
int CPhidgetStepper_setVelocityLimit(CPhidgetHandle device, int index, double limit);
int CPhidgetStepper_setAcceleration(CPhidgetHandle device, int index, double acceleration);
int CPhidgetStepper_setCurrentLimit(CPhidgetHandle device, int index, double limit);
// Renumbers the place where the motor stands without turning it, as when a home switch is reached.
// It differs from setTargetPosition, which causes motion, though both have the same signature and
// are easy to confuse.
int CPhidgetStepper_setCurrentPosition(CPhidgetHandle device, int index, long long position);
int CPhidgetStepper_getStopped(CPhidgetHandle device, int index, int* stopped);
// The out parameter is a long long: the library writes 8 bytes, so the variable behind the pointer
// must be that wide. The same holds for the position limits below.
int CPhidgetStepper_getCurrentPosition(CPhidgetHandle device, int index, long long* position);
int CPhidgetStepper_getVelocity(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getVelocityMin(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getVelocityMax(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getAccelerationMin(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getAccelerationMax(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getCurrentMin(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getCurrentMax(CPhidgetHandle device, int index, double* value);
int CPhidgetStepper_getPositionMin(CPhidgetHandle device, int index, long long* position);
int CPhidgetStepper_getPositionMax(CPhidgetHandle device, int index, long long* position);
int CPhidgetStepper_getMotorCount(CPhidgetHandle device, int* count);

int CPhidgetMotorControl_create(CPhidgetHandle* device);
int CPhidgetMotorControl_set_OnVelocityChange_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                      void* context);
int CPhidgetMotorControl_set_OnInputChange_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler,
                                                   void* context);
int CPhidgetMotorControl_set_OnSensorUpdate_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler,
                                                    void* context);
int CPhidgetMotorControl_set_OnEncoderPositionChange_Handler(CPhidgetHandle device, CPhidgetEncoderMoveHandler handler,
                                                             void* context);
// These updates come only while sensing is switched on for the motor by setBackEMFSensingState, so
// registering the handler is not enough.
int CPhidgetMotorControl_set_OnBackEMFUpdate_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                     void* context);
int CPhidgetMotorControl_setVelocity(CPhidgetHandle device, int index, double velocity);
int CPhidgetMotorControl_setAcceleration(CPhidgetHandle device, int index, double acceleration);
// Braking applies while the velocity is 0; with a non-zero velocity the motor is driven.
int CPhidgetMotorControl_setBraking(CPhidgetHandle device, int index, double braking);
int CPhidgetMotorControl_setBackEMFSensingState(CPhidgetHandle device, int index, int on);
// Encoder positions are plain ints here, unlike the stepper's 64-bit ones, so this function and
// its getter are not interchangeable with those.
int CPhidgetMotorControl_setEncoderPosition(CPhidgetHandle device, int index, int position);
int CPhidgetMotorControl_getVelocity(CPhidgetHandle device, int index, double* value);
int CPhidgetMotorControl_getAccelerationMin(CPhidgetHandle device, int index, double* value);
int CPhidgetMotorControl_getAccelerationMax(CPhidgetHandle device, int index, double* value);
int CPhidgetMotorControl_getEncoderPosition(CPhidgetHandle device, int index, int* position);
int CPhidgetMotorControl_getMotorCount(CPhidgetHandle device, int* count);

int CPhidgetEncoder_create(CPhidgetHandle* device);
int CPhidgetEncoder_set_OnPositionChange_Handler(CPhidgetHandle device, CPhidgetEncoderMoveHandler handler,
                                                 void* context);
int CPhidgetEncoder_set_OnInputChange_Handler(CPhidgetHandle device, CPhidgetIndexedHandler handler, void* context);
// A channel of an encoder board that supports switching reports moves only while enabled.
int CPhidgetEncoder_setEnabled(CPhidgetHandle device, int index, int enabled);
int CPhidgetEncoder_setPosition(CPhidgetHandle device, int index, int position);
int CPhidgetEncoder_getPosition(CPhidgetHandle device, int index, int* position);
// Gives the position recorded at the last index pulse. Before any pulse there is none, and only
// the return code tells that case from a real position of 0.
int CPhidgetEncoder_getIndexPosition(CPhidgetHandle device, int index, int* position);
int CPhidgetEncoder_getEncoderCount(CPhidgetHandle device, int* count);

int CPhidgetLED_create(CPhidgetHandle* device);
int CPhidgetLED_getLEDCount(CPhidgetHandle device, int* count);
int CPhidgetLED_getBrightness(CPhidgetHandle device, int index, double* brightness);
// Brightness is a percentage from 0 to 100 for one LED, while the voltage and current limit below
// take no index and hold for the whole board. Those two take the library's codes, not volts or
// milliamperes.
int CPhidgetLED_setBrightness(CPhidgetHandle device, int index, double brightness);
int CPhidgetLED_setVoltage(CPhidgetHandle device, int voltageCode);
int CPhidgetLED_setCurrentLimit(CPhidgetHandle device, int currentLimitCode);

int CPhidgetRFID_create(CPhidgetHandle* device);
int CPhidgetRFID_set_OnTag2_Handler(CPhidgetHandle device, CPhidgetTagHandler handler, void* context);
int CPhidgetRFID_set_OnTagLost2_Handler(CPhidgetHandle device, CPhidgetTagHandler handler, void* context);
// No tag is read while the antenna is off, so it must be switched on after attach before tag
// notifications can come.
int CPhidgetRFID_setAntennaOn(CPhidgetHandle device, int on);
int CPhidgetRFID_setLEDOn(CPhidgetHandle device, int on);
int CPhidgetRFID_setOutputState(CPhidgetHandle device, int index, int state);
int CPhidgetRFID_getAntennaOn(CPhidgetHandle device, int* on);

int CPhidgetIR_create(CPhidgetHandle* device);
int CPhidgetIR_set_OnCode_Handler(CPhidgetHandle device, CPhidgetIRCodeHandler handler, void* context);
int CPhidgetIR_set_OnLearn_Handler(CPhidgetHandle device, CPhidgetIRLearnHandler handler, void* context);
// There is no length argument: the library works it out from the bit count in the description,
// rounding up to whole bytes. A 12-bit code needs 2 bytes, so the buffer must hold at least that
// many and format[0] must agree with it.
int CPhidgetIR_Transmit(CPhidgetHandle device, unsigned char* data, CPhidgetIR_CodeInfoHandle codeInfo);

int CPhidgetTemperatureSensor_create(CPhidgetHandle* device);
int CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler(CPhidgetHandle device,
                                                              CPhidgetIndexedDoubleHandler handler, void* context);
int CPhidgetTemperatureSensor_setThermocoupleType(CPhidgetHandle device, int index, int type);
int CPhidgetTemperatureSensor_setTemperatureChangeTrigger(CPhidgetHandle device, int index, double trigger);
// Takes no index, as the board has one ambient sensor, while the thermocouple functions address
// one input each.
int CPhidgetTemperatureSensor_getAmbientTemperature(CPhidgetHandle device, double* value);

int CPhidgetAccelerometer_create(CPhidgetHandle* device);
int CPhidgetAccelerometer_set_OnAccelerationChange_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler,
                                                           void* context);
// The index is an axis, as in the handler's notification.
int CPhidgetAccelerometer_setAccelerationChangeTrigger(CPhidgetHandle device, int index, double trigger);

int CPhidgetSpatial_create(CPhidgetHandle* device);
int CPhidgetSpatial_set_OnSpatialData_Handler(CPhidgetHandle device, CPhidgetSpatialDataHandler handler,
                                              void* context);
// The interval holds for the whole board. When samples are taken faster than the handler is
// called, several arrive together, so the handler has to loop over its count.
int CPhidgetSpatial_setDataRate(CPhidgetHandle device, int milliseconds);
// Takes the present gyro readings as the zero level, so the board must lie still meanwhile; any
// motion would stay in later readings as an offset.
int CPhidgetSpatial_zeroGyro(CPhidgetHandle device);
int CPhidgetSpatial_getAccelerationAxisCount(CPhidgetHandle device, int* count);
int CPhidgetSpatial_getGyroAxisCount(CPhidgetHandle device, int* count);
// A count of 0 means that the board has no compass, which is a surer test than judging the
// magnetic values themselves.
int CPhidgetSpatial_getCompassAxisCount(CPhidgetHandle device, int* count);

int CPhidgetBridge_create(CPhidgetHandle* device);
int CPhidgetBridge_set_OnBridgeData_Handler(CPhidgetHandle device, CPhidgetIndexedDoubleHandler handler, void* context);
int CPhidgetBridge_setDataRate(CPhidgetHandle device, int milliseconds);
int CPhidgetBridge_setEnabled(CPhidgetHandle device, int index, int enabled);
// Gain is set per bridge input by code, not by factor, whereas the data rate above is common to
// all inputs.
int CPhidgetBridge_setGain(CPhidgetHandle device, int index, int gainCode);

int CPhidgetFrequencyCounter_create(CPhidgetHandle* device);
int CPhidgetFrequencyCounter_set_OnCount_Handler(CPhidgetHandle device, CPhidgetCountHandler handler, void* context);
int CPhidgetFrequencyCounter_setEnabled(CPhidgetHandle device, int index, int enabled);
int CPhidgetFrequencyCounter_setFilter(CPhidgetHandle device, int index, int filterCode);
// Sets how long a channel may go without a pulse before its frequency is taken to be 0. A slow
// signal needs a timeout longer than its period: at one pulse every 2 seconds, a 1 second timeout
// would report 0 between pulses.
int CPhidgetFrequencyCounter_setTimeout(CPhidgetHandle device, int index, int timeout);
// Clears the running totals of one channel, so differences taken against totals read earlier are
// meaningless afterwards.
int CPhidgetFrequencyCounter_reset(CPhidgetHandle device, int index);
int CPhidgetFrequencyCounter_getFrequency(CPhidgetHandle device, int index, double* frequency);
// Totals are 64 bits wide, while the handler's counts cover just the stretch since its last call
// and fit an int.
int CPhidgetFrequencyCounter_getTotalCount(CPhidgetHandle device, int index, long long* count);
int CPhidgetFrequencyCounter_getTotalTime(CPhidgetHandle device, int index, long long* time);

int CPhidgetGPS_create(CPhidgetHandle* device);
int CPhidgetGPS_set_OnPositionChange_Handler(CPhidgetHandle device, CPhidgetGPSPositionHandler handler, void* context);
int CPhidgetGPS_set_OnPositionFixStatusChange_Handler(CPhidgetHandle device, CPhidgetStateHandler handler,
                                                      void* context);
// Heading and velocity have no notification of their own in this interface; they are polled, for
// instance when a position arrives. Their values are unknown without a fix, so the return code
// decides whether the output may be used.
int CPhidgetGPS_getHeading(CPhidgetHandle device, double* heading);
int CPhidgetGPS_getVelocity(CPhidgetHandle device, double* velocity);
}

namespace qm {

// One pointer per function above. Each type is taken from the declaration by decltype, so
// signature and pointer cannot drift apart, and since decltype does not evaluate its operand no
// symbol is referenced and the linker needs no library. A new member stays null until the loader
// looks it up. The table is all or nothing: adding a function that an installed library lacks
// makes every Phidgets class unavailable there, so callers test the table's pointer once rather
// than each member.
struct PhidgetsApi {
  decltype(&CPhidget_open) open = nullptr;
  decltype(&CPhidget_openRemote) openRemote = nullptr;
  decltype(&CPhidget_openRemoteIP) openRemoteIP = nullptr;
  decltype(&CPhidget_close) close = nullptr;
  // Named destroy because delete is a C++ keyword. It frees any class of device, as the handles
  // share one type.
  decltype(&CPhidget_delete) destroy = nullptr;
  decltype(&CPhidget_getDeviceID) getDeviceID = nullptr;
  decltype(&CPhidget_set_OnAttach_Handler) setOnAttach = nullptr;
  decltype(&CPhidget_set_OnDetach_Handler) setOnDetach = nullptr;
  decltype(&CPhidgetInterfaceKit_create) ifKitCreate = nullptr;
  decltype(&CPhidgetInterfaceKit_set_OnSensorChange_Handler) ifKitSetOnSensorChange = nullptr;
  decltype(&CPhidgetInterfaceKit_set_OnInputChange_Handler) ifKitSetOnInputChange = nullptr;
  decltype(&CPhidgetInterfaceKit_setOutputState) ifKitSetOutputState = nullptr;
  decltype(&CPhidgetInterfaceKit_setSensorChangeTrigger) ifKitSetSensorChangeTrigger = nullptr;
  decltype(&CPhidgetTextLCD_create) lcdCreate = nullptr;
  decltype(&CPhidgetTextLCD_setDisplayString) lcdSetDisplayString = nullptr;
  decltype(&CPhidgetTextLCD_setDisplayCharacter) lcdSetDisplayCharacter = nullptr;
  decltype(&CPhidgetTextLCD_setCursorOn) lcdSetCursorOn = nullptr;
  decltype(&CPhidgetTextLCD_setCursorBlink) lcdSetCursorBlink = nullptr;
  decltype(&CPhidgetTextLCD_setBacklight) lcdSetBacklight = nullptr;
  decltype(&CPhidgetTextLCD_setContrast) lcdSetContrast = nullptr;
  decltype(&CPhidgetTextLCD_setBrightness) lcdSetBrightness = nullptr;
  decltype(&CPhidgetTextLCD_setScreen) lcdSetScreen = nullptr;
  decltype(&CPhidgetTextLCD_setScreenSize) lcdSetScreenSize = nullptr;
  decltype(&CPhidgetAnalog_create) analogCreate = nullptr;
  decltype(&CPhidgetAnalog_setEnabled) analogSetEnabled = nullptr;
  decltype(&CPhidgetAnalog_setVoltage) analogSetVoltage = nullptr;
  // The servo members stand for the AdvancedServo functions, not for the library's separate simple
  // servo class, whose handles they would not fit.
  decltype(&CPhidgetAdvancedServo_create) servoCreate = nullptr;
  decltype(&CPhidgetAdvancedServo_set_OnPositionChange_Handler) servoSetOnPositionChange = nullptr;
  decltype(&CPhidgetAdvancedServo_set_OnVelocityChange_Handler) servoSetOnVelocityChange = nullptr;
  decltype(&CPhidgetAdvancedServo_setServoType) servoSetServoType = nullptr;
  decltype(&CPhidgetAdvancedServo_setEngaged) servoSetEngaged = nullptr;
  decltype(&CPhidgetAdvancedServo_setSpeedRampingOn) servoSetSpeedRampingOn = nullptr;
  decltype(&CPhidgetAdvancedServo_setPosition) servoSetPosition = nullptr;
  decltype(&CPhidgetAdvancedServo_setVelocityLimit) servoSetVelocityLimit = nullptr;
  decltype(&CPhidgetAdvancedServo_setAcceleration) servoSetAcceleration = nullptr;
  decltype(&CPhidgetAdvancedServo_setPositionMin) servoSetPositionMin = nullptr;
  decltype(&CPhidgetAdvancedServo_setPositionMax) servoSetPositionMax = nullptr;
  decltype(&CPhidgetAdvancedServo_getVelocityMin) servoGetVelocityMin = nullptr;
  decltype(&CPhidgetAdvancedServo_getVelocityMax) servoGetVelocityMax = nullptr;
  decltype(&CPhidgetAdvancedServo_getAccelerationMin) servoGetAccelerationMin = nullptr;
  decltype(&CPhidgetAdvancedServo_getAccelerationMax) servoGetAccelerationMax = nullptr;
  decltype(&CPhidgetAdvancedServo_getPositionMin) servoGetPositionMin = nullptr;
  decltype(&CPhidgetAdvancedServo_getPositionMax) servoGetPositionMax = nullptr;
  decltype(&CPhidgetAdvancedServo_getStopped) servoGetStopped = nullptr;
  decltype(&CPhidgetAdvancedServo_getMotorCount) servoGetMotorCount = nullptr;
  decltype(&CPhidgetStepper_create) stepperCreate = nullptr;
  decltype(&CPhidgetStepper_set_OnPositionChange_Handler) stepperSetOnPositionChange = nullptr;
  decltype(&CPhidgetStepper_set_OnVelocityChange_Handler) stepperSetOnVelocityChange = nullptr;
  decltype(&CPhidgetStepper_set_OnInputChange_Handler) stepperSetOnInputChange = nullptr;
  decltype(&CPhidgetStepper_setEngaged) stepperSetEngaged = nullptr;
  decltype(&CPhidgetStepper_setTargetPosition) stepperSetTargetPosition = nullptr;
  decltype(&CPhidgetStepper_setVelocityLimit) stepperSetVelocityLimit = nullptr;
  decltype(&CPhidgetStepper_setAcceleration) stepperSetAcceleration = nullptr;
  decltype(&CPhidgetStepper_setCurrentLimit) stepperSetCurrentLimit = nullptr;
  decltype(&CPhidgetStepper_setCurrentPosition) stepperSetCurrentPosition = nullptr;
  decltype(&CPhidgetStepper_getStopped) stepperGetStopped = nullptr;
  decltype(&CPhidgetStepper_getCurrentPosition) stepperGetCurrentPosition = nullptr;
  decltype(&CPhidgetStepper_getVelocity) stepperGetVelocity = nullptr;
  decltype(&CPhidgetStepper_getVelocityMin) stepperGetVelocityMin = nullptr;
  decltype(&CPhidgetStepper_getVelocityMax) stepperGetVelocityMax = nullptr;
  decltype(&CPhidgetStepper_getAccelerationMin) stepperGetAccelerationMin = nullptr;
  decltype(&CPhidgetStepper_getAccelerationMax) stepperGetAccelerationMax = nullptr;
  decltype(&CPhidgetStepper_getCurrentMin) stepperGetCurrentMin = nullptr;
  decltype(&CPhidgetStepper_getCurrentMax) stepperGetCurrentMax = nullptr;
  decltype(&CPhidgetStepper_getPositionMin) stepperGetPositionMin = nullptr;
  decltype(&CPhidgetStepper_getPositionMax) stepperGetPositionMax = nullptr;
  decltype(&CPhidgetStepper_getMotorCount) stepperGetMotorCount = nullptr;
  decltype(&CPhidgetMotorControl_create) motorCreate = nullptr;
  decltype(&CPhidgetMotorControl_set_OnVelocityChange_Handler) motorSetOnVelocityChange = nullptr;
  decltype(&CPhidgetMotorControl_set_OnInputChange_Handler) motorSetOnInputChange = nullptr;
  decltype(&CPhidgetMotorControl_set_OnSensorUpdate_Handler) motorSetOnSensorUpdate = nullptr;
  decltype(&CPhidgetMotorControl_set_OnEncoderPositionChange_Handler) motorSetOnEncoderPositionChange = nullptr;
  decltype(&CPhidgetMotorControl_set_OnBackEMFUpdate_Handler) motorSetOnBackEMFUpdate = nullptr;
  decltype(&CPhidgetMotorControl_setVelocity) motorSetVelocity = nullptr;
  decltype(&CPhidgetMotorControl_setAcceleration) motorSetAcceleration = nullptr;
  decltype(&CPhidgetMotorControl_setBraking) motorSetBraking = nullptr;
  decltype(&CPhidgetMotorControl_setBackEMFSensingState) motorSetBackEMFSensingState = nullptr;
  decltype(&CPhidgetMotorControl_setEncoderPosition) motorSetEncoderPosition = nullptr;
  decltype(&CPhidgetMotorControl_getVelocity) motorGetVelocity = nullptr;
  decltype(&CPhidgetMotorControl_getAccelerationMin) motorGetAccelerationMin = nullptr;
  decltype(&CPhidgetMotorControl_getAccelerationMax) motorGetAccelerationMax = nullptr;
  decltype(&CPhidgetMotorControl_getEncoderPosition) motorGetEncoderPosition = nullptr;
  decltype(&CPhidgetMotorControl_getMotorCount) motorGetMotorCount = nullptr;
  decltype(&CPhidgetEncoder_create) encoderCreate = nullptr;
  decltype(&CPhidgetEncoder_set_OnPositionChange_Handler) encoderSetOnPositionChange = nullptr;
  decltype(&CPhidgetEncoder_set_OnInputChange_Handler) encoderSetOnInputChange = nullptr;
  decltype(&CPhidgetEncoder_setEnabled) encoderSetEnabled = nullptr;
  decltype(&CPhidgetEncoder_setPosition) encoderSetPosition = nullptr;
  decltype(&CPhidgetEncoder_getPosition) encoderGetPosition = nullptr;
  decltype(&CPhidgetEncoder_getIndexPosition) encoderGetIndexPosition = nullptr;
  decltype(&CPhidgetEncoder_getEncoderCount) encoderGetEncoderCount = nullptr;
  decltype(&CPhidgetLED_create) ledCreate = nullptr;
  decltype(&CPhidgetLED_getLEDCount) ledGetLEDCount = nullptr;
  decltype(&CPhidgetLED_getBrightness) ledGetBrightness = nullptr;
  decltype(&CPhidgetLED_setBrightness) ledSetBrightness = nullptr;
  decltype(&CPhidgetLED_setVoltage) ledSetVoltage = nullptr;
  decltype(&CPhidgetLED_setCurrentLimit) ledSetCurrentLimit = nullptr;
  decltype(&CPhidgetRFID_create) rfidCreate = nullptr;
  // The member names drop the 2 of the library's names, so a lookup must use the name in the
  // decltype, not one derived from the member.
  decltype(&CPhidgetRFID_set_OnTag2_Handler) rfidSetOnTag = nullptr;
  decltype(&CPhidgetRFID_set_OnTagLost2_Handler) rfidSetOnTagLost = nullptr;
  decltype(&CPhidgetRFID_setAntennaOn) rfidSetAntennaOn = nullptr;
  decltype(&CPhidgetRFID_setLEDOn) rfidSetLEDOn = nullptr;
  decltype(&CPhidgetRFID_setOutputState) rfidSetOutputState = nullptr;
  decltype(&CPhidgetRFID_getAntennaOn) rfidGetAntennaOn = nullptr;
  decltype(&CPhidgetIR_create) irCreate = nullptr;
  decltype(&CPhidgetIR_set_OnCode_Handler) irSetOnCode = nullptr;
  decltype(&CPhidgetIR_set_OnLearn_Handler) irSetOnLearn = nullptr;
  decltype(&CPhidgetIR_Transmit) irTransmit = nullptr;
  decltype(&CPhidgetTemperatureSensor_create) tempCreate = nullptr;
  decltype(&CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler) tempSetOnTemperatureChange = nullptr;
  decltype(&CPhidgetTemperatureSensor_setThermocoupleType) tempSetThermocoupleType = nullptr;
  decltype(&CPhidgetTemperatureSensor_setTemperatureChangeTrigger) tempSetTemperatureChangeTrigger = nullptr;
  decltype(&CPhidgetTemperatureSensor_getAmbientTemperature) tempGetAmbientTemperature = nullptr;
  decltype(&CPhidgetAccelerometer_create) accelCreate = nullptr;
  decltype(&CPhidgetAccelerometer_set_OnAccelerationChange_Handler) accelSetOnAccelerationChange = nullptr;
  decltype(&CPhidgetAccelerometer_setAccelerationChangeTrigger) accelSetAccelerationChangeTrigger = nullptr;
  decltype(&CPhidgetSpatial_create) spatialCreate = nullptr;
  decltype(&CPhidgetSpatial_set_OnSpatialData_Handler) spatialSetOnSpatialData = nullptr;
  decltype(&CPhidgetSpatial_setDataRate) spatialSetDataRate = nullptr;
  decltype(&CPhidgetSpatial_zeroGyro) spatialZeroGyro = nullptr;
  decltype(&CPhidgetSpatial_getAccelerationAxisCount) spatialGetAccelerationAxisCount = nullptr;
  decltype(&CPhidgetSpatial_getGyroAxisCount) spatialGetGyroAxisCount = nullptr;
  decltype(&CPhidgetSpatial_getCompassAxisCount) spatialGetCompassAxisCount = nullptr;
  decltype(&CPhidgetBridge_create) bridgeCreate = nullptr;
  decltype(&CPhidgetBridge_set_OnBridgeData_Handler) bridgeSetOnBridgeData = nullptr;
  decltype(&CPhidgetBridge_setDataRate) bridgeSetDataRate = nullptr;
  decltype(&CPhidgetBridge_setEnabled) bridgeSetEnabled = nullptr;
  decltype(&CPhidgetBridge_setGain) bridgeSetGain = nullptr;
  decltype(&CPhidgetFrequencyCounter_create) freqCreate = nullptr;
  decltype(&CPhidgetFrequencyCounter_set_OnCount_Handler) freqSetOnCount = nullptr;
  decltype(&CPhidgetFrequencyCounter_setEnabled) freqSetEnabled = nullptr;
  decltype(&CPhidgetFrequencyCounter_setFilter) freqSetFilter = nullptr;
  decltype(&CPhidgetFrequencyCounter_setTimeout) freqSetTimeout = nullptr;
  decltype(&CPhidgetFrequencyCounter_reset) freqReset = nullptr;
  decltype(&CPhidgetFrequencyCounter_getFrequency) freqGetFrequency = nullptr;
  decltype(&CPhidgetFrequencyCounter_getTotalCount) freqGetTotalCount = nullptr;
  decltype(&CPhidgetFrequencyCounter_getTotalTime) freqGetTotalTime = nullptr;
  decltype(&CPhidgetGPS_create) gpsCreate = nullptr;
  decltype(&CPhidgetGPS_set_OnPositionChange_Handler) gpsSetOnPositionChange = nullptr;
  decltype(&CPhidgetGPS_set_OnPositionFixStatusChange_Handler) gpsSetOnPositionFixStatusChange = nullptr;
  decltype(&CPhidgetGPS_getHeading) gpsGetHeading = nullptr;
  decltype(&CPhidgetGPS_getVelocity) gpsGetVelocity = nullptr;
};

// The library's functions, or null while it cannot be loaded or lacks one of them;
// asked again after a failure. QM_PHIDGETS_LIBRARY names another library file.
const PhidgetsApi* GetPhidgetsApi();

}  // namespace qm
