// The ring-buffer sound device that the stand-alone DirectSound host services: output
// and capture rings with cursors, device lists, a high-resolution tick count and the
// periodic service timer. Backends: ALSA (resolved by soname at run time; no devices
// without it) and an offline device with simulated cursors that tests pump by hand
// or pace on a thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct DsDeviceInfo {
  std::string name;
  bool isDefault = false;  // the device that has no identifier of its own
  int inputChannels = 0;
  int outputChannels = 0;
};

// One ring of 16-bit interleaved frames. Output: the device plays from the play
// cursor; bytes between it and the write cursor are committed and must not be
// written. Capture: the device records up to the capture cursor; bytes before it
// may be read.
class IDsRing {
 public:
  virtual ~IDsRing() = default;
  virtual uint8_t* Data() = 0;
  virtual uint32_t Size() = 0;
  // Output: play and write cursor. Capture: capture and read cursor.
  virtual void GetPositions(uint32_t* cursor, uint32_t* safe) = 0;
  virtual void SetPosition(uint32_t position) = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

using DsTickFn = void (*)(void* user);

class IDsBackend {
 public:
  virtual ~IDsBackend() = default;
  virtual std::vector<DsDeviceInfo> ListOutputs() = 0;
  virtual std::vector<DsDeviceInfo> ListCaptures() = 0;
  // Index into the list of that direction; null when the device cannot be had.
  virtual IDsRing* OpenOutput(int index, int rate, int channels, uint32_t ringBytes) = 0;
  virtual IDsRing* OpenCapture(int index, int rate, int channels, uint32_t ringBytes) = 0;
  virtual int64_t Ticks() = 0;
  virtual int64_t TickFrequency() = 0;
  // The periodic service: tick runs on the backend's service thread (or, offline, in
  // Pump). StopTimer returns once tick is not running and will not run again; it
  // must not be called from tick.
  virtual bool StartTimer(int periodMs, DsTickFn tick, void* user) = 0;
  virtual void StopTimer() = 0;
  // Lets the service run until done() holds or limitMs pass (offline: simulated).
  virtual void RunTimerUntil(bool (*done)(void* user), void* user, int limitMs) = 0;
};

// ALSA: outputs and captures from the PCM name hints, "default" first. A PCM name
// can also be asked for directly (AddAlsaPcm), e.g. "null" or a "file:" PCM.
IDsBackend* CreateAlsaDsBackend();
void AddAlsaPcm(IDsBackend* alsa, const std::string& name, bool output, bool capture);
// Frames that the ALSA backend handed to the PCM of its open output.
int64_t AlsaFramesWritten(IDsBackend* alsa);
// The PCM that the last output opened (device creation may fall back to another).
std::string AlsaLastOutputName(IDsBackend* alsa);

}  // namespace qm
