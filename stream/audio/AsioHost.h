// The low-latency host of the stand-alone run modes: one driver for the whole
// process, opened by its index in the driver list, with float channel buffers for at
// most 32 inputs and 32 outputs that every block switch converts from and to the
// driver's sample types around the engine's driver callback. It counts suspends
// during bulk changes and passes the device between engines on focus.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/asio_driver.h"
#include "platform/timers.h"

class CSynth;
class IAsioInput;
class IAsioOutput;

// The list of drivers: JACK's, built once; tests put their own in its place (not owned),
// which closes the open driver and forgets outstanding suspends.
void CreateAsioDriverList();
void SetAsioDriverList(qm::IAsioDriverList* list);
void AsioGetDriverNames(std::vector<CString>& names);

bool AsioOpenDriver(int index, HWND window);
void AsioCloseDriver();
bool AsioStart();
void AsioSuspend();
void AsioResume();
bool AsioSetSampleRate(int rate);
float AsioGetSampleRate();
void AsioShowControlPanel();
int AsioGetInputCount();
int AsioGetOutputCount();
CString AsioGetInputName(int channel);
CString AsioGetOutputName(int channel);
int AsioMinBufferSize();
int AsioMaxBufferSize();
int AsioPreferredBufferSize();
int AsioBufferGranularity();
bool AsioIsOpen();
int AsioGetSuspendCount();
void AsioActivateSynth(CSynth* engine);
void AsioReleaseSynth(CSynth* engine);
CSynth* AsioGetOwner();
void AsioSetOwner(CSynth* engine);

// The components and the engine that the running driver serves; read by the block
// switch under the global engine mutex, so they are changed under it too.
void AsioRecordComponents(IAsioInput* input, IAsioOutput* output, CSynth* engine);
IAsioInput* AsioGetRecordedInput();
IAsioOutput* AsioGetRecordedOutput();
// A component that goes away drops itself from the record.
void AsioForgetComponent(const void* component);

// Driver callbacks (the driver's thread).
void AsioBufferSwitch(int32_t half, int32_t directProcess);
int32_t AsioMessageCallback(int32_t selector, int32_t value, void* message, double* opt);
// Blocks the block switch answered with silence because the engine was busy.
int AsioGetBusyBlockCount();
// Block switches since the library was loaded.
int AsioGetBlockCount();

void AsioConvertToFloat(float* destination, const void* source, int type, int count);
void AsioConvertFromFloat(const float* source, void* destination, int type, int count);

// The longest period a channel slot of the audio components holds.
constexpr int kAsioMaxPeriod = 32768;
