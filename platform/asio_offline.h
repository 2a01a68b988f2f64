// The offline low-latency driver: the same contract as the JACK driver, with its
// channels, sample types and sizes set by the test. Pump runs block switches on the
// calling thread; StartPaced runs them on a thread of its own at the block's pace
// (the stand-alone program's use without a sound server).
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio_driver.h"

namespace qm {

struct AsioOfflineConfig {
  std::string name = "Offline";
  int inputs = 2, outputs = 2;
  int inputType = kAsioFloat32, outputType = kAsioFloat32;
  int minimum = 64, maximum = 4096, preferred = 256, granularity = -1;
  double rate = 48000.0;
  bool initFails = false, startFails = false, rateFixed = false;
  bool paced = false;  // block switches on the driver's own thread at the block's pace
  std::vector<std::string> channelNames;  // inputs first; empty: "In n" / "Out n"
};

class CAsioOfflineDriver : public IAsioDriver {
 public:
  explicit CAsioOfflineDriver(AsioOfflineConfig config) : m_config(std::move(config)), m_paced(m_config.paced) {}
  ~CAsioOfflineDriver() override;

  bool init(void* window) override;
  int32_t getChannels(int32_t* inputs, int32_t* outputs) override;
  int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override;
  int32_t getSampleRate(double* rate) override;
  int32_t setSampleRate(double rate) override;
  int32_t createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize, const AsioCallbacks* callbacks) override;
  int32_t getChannelInfo(AsioChannelInfo* info) override;
  int32_t disposeBuffers() override;
  int32_t start() override;
  int32_t stop() override;
  int32_t outputReady() override { ++m_outputReady; return kAsioOk; }
  int32_t controlPanel() override { ++m_controlPanels; return kAsioOk; }

  // Runs n block switches on the calling thread while started; the number run.
  int Pump(int n);
  // Block switches on a thread of the driver at the block's pace, between start and stop.
  void SetPaced(bool paced) { m_paced = paced; }
  // Sends a driver message as the driver's thread would.
  int32_t SendMessage(int32_t selector, int32_t value);

  // The driver's side of the buffers: channel k's half h, in its sample type.
  void* GetBuffer(int channelRecord, int half) const;
  int GetLastHalf() const { return m_lastHalf; }
  bool IsStarted() const { return m_started.load(); }
  const AsioOfflineConfig& Config() const { return m_config; }
  int Starts() const { return m_starts; }
  int Stops() const { return m_stops; }
  int ControlPanels() const { return m_controlPanels; }
  int BlocksRun() const { return m_blocks.load(); }
  void* InitWindow() const { return m_window; }

 private:
  int SampleBytes(int type) const;
  void RunBlock();

  AsioOfflineConfig m_config;
  void* m_window = nullptr;
  std::vector<AsioBufferInfo> m_infos;
  std::vector<std::vector<uint8_t>> m_storage;
  AsioCallbacks m_callbacks{};
  int32_t m_bufferSize = 0;
  std::atomic<bool> m_started{false};
  bool m_paced = false;
  std::thread m_thread;
  std::mutex m_blockMutex;  // one block switch at a time; stop waits for the running one
  int m_half = 0, m_lastHalf = -1;
  int m_starts = 0, m_stops = 0, m_controlPanels = 0;
  std::atomic<int> m_blocks{0}, m_outputReady{0};
};

// A list of offline drivers, made from their configurations; the drivers stay
// owned by the list and are reachable for the test while open.
class CAsioOfflineDriverList : public IAsioDriverList {
 public:
  explicit CAsioOfflineDriverList(std::vector<AsioOfflineConfig> configs) : m_configs(std::move(configs)) {
    m_open.resize(m_configs.size());
  }
  ~CAsioOfflineDriverList() override;
  int GetCount() override { return (int)m_configs.size(); }
  std::string GetName(int index) override;
  IAsioDriver* Open(int index) override;
  void Close(int index) override;
  CAsioOfflineDriver* GetOpen(int index) const;
  int Opens() const { return m_opens; }

 private:
  std::vector<AsioOfflineConfig> m_configs;
  std::vector<CAsioOfflineDriver*> m_open;
  int m_opens = 0;
};

}  // namespace qm
