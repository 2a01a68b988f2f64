// DMX512 output through an FTDI USB serial adapter (libftdi1, loaded at run time): a
// writer thread sends one frame (break, start code, 512 channels) about every 30 ms
// while the owner hands it new channel values at any time. The settle wait after
// opening and the frame period read the installed clock, so tests drive them by hand.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/detail/clock_wait.h"

struct ftdi_context;
namespace qm {
struct FtdiApi;
}

class CDmxDriver : private qm::detail::IClockWaiter {
 public:
  static constexpr int kChannels = 512;
  using Frame = std::array<uint8_t, kChannels>;
  // What Open answers when a configuration step is refused; the adapter is closed again.
  enum : int { kResetFailed = -1, kBaudRateFailed = -2, kLinePropertiesFailed = -3, kFlowControlFailed = -4 };
  static constexpr int kBaudRate = 250000;
  static constexpr uint32_t kSettleMs = 1000;
  static constexpr uint32_t kFramePeriodMs = 30;

  CDmxDriver();
  ~CDmxDriver();
  CDmxDriver(const CDmxDriver&) = delete;
  CDmxDriver& operator=(const CDmxDriver&) = delete;

  // Opens the deviceIndex-th adapter, configures it, waits for it to settle and starts
  // the writer: 1; already open: the opened count; no adapter there (or no library): 0;
  // a refused configuration step: its negative code, with no thread and the adapter closed.
  int Open(int deviceIndex);
  // Any thread: the frames sent from now on carry these 512 values. They persist across
  // Close and Open.
  int SetChannels(const uint8_t* channels);
  // Stops and joins the writer, then closes the adapter; never writes afterwards.
  void Close();
  bool IsOpen() const { return m_open; }

 private:
  void Writer();
  void CloseDevice();
  void OnClockChanged() override;

  const qm::FtdiApi* m_api = nullptr;
  uint8_t m_startCode = 0;
  bool m_open = false;
  int m_openedCount = 0;
  ftdi_context* m_device = nullptr;
  std::thread m_writer;
  std::mutex m_waitMutex;  // the stop flag and the writer's timed waits
  std::condition_variable m_wake;
  bool m_stop = false;
  // The whole frame is handed over under the lock, so a frame on the wire is always
  // one complete SetChannels, the latest before the frame began.
  std::mutex m_channelsMutex;
  Frame m_channels{};
};
