// The offline ring device: lists set by the test, rings in memory whose cursors move
// only when the test advances time (Pump), and a service timer that Pump fires; or a
// thread of its own that advances time at the real pace (SetPaced).
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dsound_device.h"

namespace qm {

class CDsOfflineBackend : public IDsBackend {
 public:
  struct Device {
    std::string name;
    bool isDefault = false;
    int channels = 2;
    bool opens = true;
  };
  CDsOfflineBackend(std::vector<Device> outputs, std::vector<Device> captures)
      : m_outputs(std::move(outputs)), m_captures(std::move(captures)) {}
  ~CDsOfflineBackend() override;

  std::vector<DsDeviceInfo> ListOutputs() override;
  std::vector<DsDeviceInfo> ListCaptures() override;
  IDsRing* OpenOutput(int index, int rate, int channels, uint32_t ringBytes) override;
  IDsRing* OpenCapture(int index, int rate, int channels, uint32_t ringBytes) override;
  int64_t Ticks() override { return m_frames.load(); }
  int64_t TickFrequency() override { return m_rate.load() > 0 ? m_rate.load() : 1; }
  bool StartTimer(int periodMs, DsTickFn tick, void* user) override;
  void StopTimer() override;
  void RunTimerUntil(bool (*done)(void* user), void* user, int limitMs) override;

  // Moves time by n steps of the timer's period (in frames), each followed by one tick.
  void Pump(int n);
  // Moves time by frames without a tick (a stalled service).
  void Stall(int frames);
  void SetPaced(bool paced) { m_paced = paced; }
  void SetWriteGuard(uint32_t bytes) { m_guard = bytes; }
  int PeriodFrames() const { return m_periodFrames; }
  // The rings of the open stream; null when closed. Capture data is the sample value
  // it is filled with as time moves.
  IDsRing* GetOutput() const;
  IDsRing* GetCapture() const;
  void SetCaptureValue(int16_t value) { m_captureValue = value; }
  int OpenRings() const { return m_openRings.load(); }

 private:
  class Ring;
  friend class Ring;
  void Advance(int frames);

  std::vector<Device> m_outputs, m_captures;
  std::atomic<int64_t> m_frames{0};
  std::atomic<int> m_rate{0};
  uint32_t m_guard = 0;
  int16_t m_captureValue = 0;
  Ring* m_output = nullptr;
  Ring* m_capture = nullptr;
  std::atomic<int> m_openRings{0};
  std::mutex m_mutex;  // time moves one step at a time
  DsTickFn m_tick = nullptr;
  void* m_user = nullptr;
  int m_periodFrames = 256;
  bool m_paced = false;
  std::atomic<bool> m_timerRunning{false};
  std::thread m_thread;
};

}  // namespace qm
