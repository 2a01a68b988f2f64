// The low-latency driver interface that the stand-alone ASIO host drives, in the
// shapes that host expects: a process-wide list of drivers, each opened by index,
// with double buffers that the driver fills and a block-switch callback on its own
// thread. Backends: JACK (resolved by soname at run time; the list is empty without
// it) and an offline driver that tests pump by hand or pace on a thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// Sample types of a channel (the driver's numbering).
enum : int32_t { kAsioInt16 = 16, kAsioInt24 = 17, kAsioInt32 = 18, kAsioFloat32 = 19 };
// Error codes; 0 is success.
enum : int32_t { kAsioOk = 0, kAsioNotPresent = -1000, kAsioInvalidMode = -995, kAsioNoMemory = -994 };

struct AsioBufferInfo {
  int32_t isInput;
  int32_t channelNum;
  void* buffers[2];  // filled by the driver's createBuffers
};

struct AsioChannelInfo {
  int32_t channel;
  int32_t isInput;
  int32_t isActive;
  int32_t channelGroup;
  int32_t type;
  char name[32];
};

struct AsioCallbacks {
  void (*bufferSwitch)(int32_t half, int32_t directProcess);
  void (*sampleRateDidChange)(double rate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  void* (*bufferSwitchTimeInfo)(void* params, int32_t half, int32_t directProcess);
};

class IAsioDriver {
 public:
  virtual ~IAsioDriver() = default;
  virtual bool init(void* window) = 0;
  virtual int32_t getChannels(int32_t* inputs, int32_t* outputs) = 0;
  virtual int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
  virtual int32_t getSampleRate(double* rate) = 0;
  virtual int32_t setSampleRate(double rate) = 0;
  virtual int32_t createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                const AsioCallbacks* callbacks) = 0;
  virtual int32_t getChannelInfo(AsioChannelInfo* info) = 0;
  virtual int32_t disposeBuffers() = 0;
  virtual int32_t start() = 0;
  // Returns once no block switch runs and none will until the next start.
  virtual int32_t stop() = 0;
  virtual int32_t outputReady() = 0;
  virtual int32_t controlPanel() = 0;
};

class IAsioDriverList {
 public:
  virtual ~IAsioDriverList() = default;
  virtual int GetCount() = 0;
  virtual std::string GetName(int index) = 0;
  // Null when there is no such driver or it is open already.
  virtual IAsioDriver* Open(int index) = 0;
  virtual void Close(int index) = 0;
};

// The process's list of JACK drivers: one entry "JACK" when libjack.so.0 loads, none
// otherwise. Owned by the caller.
IAsioDriverList* CreateJackAsioDriverList();

}  // namespace qm
