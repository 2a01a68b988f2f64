// Racing simulator telemetry (CInstRacing 1090): while enabled, a worker waits for the
// simulator's samples and turns each into one text listing every telemetry variable with
// its value; the text reaches the schematic through sync events. The simulator publishes
// its telemetry only on Windows, so the source of this build always reports it absent;
// the worker, the formatter and start and stop run against any source. Saves nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/root/SyncEvents.h"

// One telemetry variable as the sample's header describes it: its type (0 characters,
// 1 bool, 2 int, 3 bit field, 4 float, 5 double), its byte offset in the sample and its
// element count.
struct CTelemetryVar {
  int type = 0;
  int offset = 0;
  int count = 0;
  std::string name;
};

// The simulator's telemetry interface, used from the worker thread only.
class ITelemetrySource {
 public:
  virtual ~ITelemetrySource() = default;
  // Waits up to timeoutMs for a sample newer than the last one; true when one came. It
  // is copied into buffer when size is the sample length (a null buffer copies nothing).
  virtual bool WaitForData(int timeoutMs, uint8_t* buffer, int size) = 0;
  virtual int GetSampleLength() = 0;
  virtual std::vector<CTelemetryVar> GetVars() = 0;
  // The simulator runs and its last sample is less than 30 seconds old.
  virtual bool IsConnected() = 0;
  virtual void Shutdown() = 0;
};

class CInstRacing : public CInstSync {
 public:
  enum Input { IN_ENABLE };
  enum Output { OUT_CONNECTED, OUT_TEXT };
  enum EventKind { EVENT_TEXT = 2, EVENT_GONE = 3 };
  static constexpr int kPassMs = 16;
  static constexpr int kShortWaitMs = 100;
  static constexpr int kLongWaitMs = 3000;

  CInstRacing(int typeId, CInstCustom* parent, const float* position);
  ~CInstRacing() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override { return "iRacing"; }
  CString GetDescription() override { return "Allows you to collect live data from an iRacing Simulator"; }
  bool IsInputLinked(int) override { return false; }
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == OUT_CONNECTED && m_connected; }
  CString R2L_GetString(int stamp, int out) override { return out == OUT_TEXT ? m_outputText : CString(); }

  bool HasWorker() const { return m_worker.joinable(); }

 private:
  void Start();
  void Stop();
  void StopWorker();
  void Worker(int generation);

  bool m_connected = false;
  std::thread m_worker;
  std::atomic<bool> m_stopRequest{false};
  CString m_workerText;
  CString m_outputText;
  std::mutex m_startStop;
  // Counts the workers started, so that an event of an earlier worker still queued
  // when a new one starts changes nothing.
  int m_generation = 0;
  std::vector<uint8_t> m_sample;
};

namespace qm::devices {
// The text of one sample: "{\r\n", the entries "\"name\"=>value" joined by ",\r\n", then
// "\r\n}\r\n". A variable of an unknown type, or whose values reach outside the sample,
// is left out.
CString FormatTelemetry(const uint8_t* sample, int length, const std::vector<CTelemetryVar>& vars);
// Makes the source each worker reads; null restores this build's own (never connected).
void SetTelemetrySourceFactory(std::function<std::unique_ptr<ITelemetrySource>()> factory);
}  // namespace qm::devices
