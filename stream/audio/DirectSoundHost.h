// The ring-buffer host of the stand-alone run modes: a table of output and capture
// devices and one full-duplex stream of 16-bit stereo in blocks of 256 frames,
// serviced by a periodic timer that captures a block, hands it to the owning
// engine's callbacks and writes the rendered block into the output ring. The
// process-wide operations on top are what the engine and the components call.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/dsound_device.h"

class CSynth;

// Error codes of the stream operations.
enum : int {
  kDsErrDirectSound = -10000, kDsErrBadChannels = -9999, kDsErrBadRate = -9998, kDsErrBadDevice = -9997,
  kDsErrBadFlags = -9996, kDsErrBadFormat = -9995, kDsErrNoMemory = -9993, kDsErrRingTooLarge = -9992,
  kDsErrRingTooSmall = -9991, kDsErrNoCallback = -9990, kDsErrNoStream = -9989, kDsErrTooManyDevices = -9987,
};

using DsStreamCallback = int (*)(const int16_t* input, int16_t* output, int frames);

struct DsStreamRecord;

class CDirectSound {
 public:
  struct Device {
    CString name;
    bool hasId = true;
    bool isOutput = false;
    int backendIndex = -1;
    int maxInputs = 0;
    int maxOutputs = 0;
  };

  static void Initialize();
  static void Terminate();
  static int CountDevices();
  static const Device* GetDevice(int index);
  static int GetDefaultInputDevice();
  static int GetDefaultOutputDevice();
  // Formats: 2 is 16-bit integer; flags above 3 are refused.
  static int OpenStream(DsStreamRecord** stream, int inputDevice, int inputChannels, int inputFormat,
                        int outputDevice, int outputChannels, int outputFormat, double rate, int framesPerBuffer,
                        int numberOfBuffers, int flags, DsStreamCallback callback);
  static int StartStream(DsStreamRecord* stream);
  static void CloseStream(DsStreamRecord* stream);

  // Steps of the service, reachable for tests.
  static int64_t QueryOutputSpace(DsStreamRecord* stream);
  static int ServiceBuffers(DsStreamRecord* stream);
  static void TimerProc(void* stream);
};

// What a stream looks like from outside, for tests and the components.
struct DsStreamInfo {
  int numberOfBuffers = 0;
  uint32_t ringBytes = 0;
  int timerPeriodMs = 0;
  int underflows = 0;
  uint32_t writeOffset = 0;
  int64_t frameCounter = 0;
  bool hasInput = false, hasOutput = false;
};

// The backend: ALSA unless a test puts its own in place (not owned). Resets the
// device table.
void SetDirectSoundBackend(qm::IDsBackend* backend);
qm::IDsBackend* GetDirectSoundBackend();

bool DirectSoundOpen(int inputDevice, int outputDevice, int rate);
void DirectSoundClose();
bool DirectSoundIsOpen();
double DirectSoundGetSampleRate();
void DirectSoundSuspend();
void DirectSoundResume();
int DirectSoundGetSuspendCount();
void DirectSoundActivateSynth(CSynth* engine);
void DirectSoundReleaseSynth(CSynth* engine);
CSynth* DirectSoundGetOwner();
void DirectSoundSetOwner(CSynth* engine);
bool DirectSoundGetStreamInfo(DsStreamInfo* info);
// Blocks the service answered with silence because the engine was busy.
int DirectSoundGetBusyBlockCount();
void GetDirectSoundInputDevices(std::vector<CString>& names, std::vector<int>& indices);
void GetDirectSoundOutputDevices(std::vector<CString>& names, std::vector<int>& indices);
// The device-table index of an option of those lists; -1 for none or one out of range.
int DirectSoundDeviceOfOption(const std::vector<int>& indices, int option);
int DirectSoundStreamCallback(const int16_t* input, int16_t* output, int frames);

// The longest block a component's buffer holds.
constexpr int kDsMaxFramesPerBuffer = 8192;
