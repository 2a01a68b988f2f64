// OWL wireless energy monitor (CInstOWL 1032): starts the monitor's receiver through
// its bridge, then on each read trigger asks whether the receiver is connected and
// takes the latest readings: a status text, the sensor ids and readings as arrays and
// the reading of one chosen sensor. The bridge sits behind IOwlBridge; on Linux no
// bridge exists and IsOwlAvailable answers false. Saves nothing.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "components/devices/bases/IOBases.h"

// The monitor bridge's methods, called without arguments: "init" and "available"
// answer an integer, "query" a text. False when the call fails.
class IOwlBridge {
 public:
  virtual ~IOwlBridge() = default;
  virtual bool CallInt(const char* method, int& result) = 0;
  virtual bool CallText(const char* method, CString& result) = 0;
};

namespace qm::devices {
// Makes the bridge; a null answer means it cannot be created. Null restores the
// default, which has no bridge to make.
using OwlBridgeFactory = std::function<std::unique_ptr<IOwlBridge>()>;
void SetOwlBridgeFactory(OwlBridgeFactory factory);

// The readings of a query text: n, then n pairs of sensor id and reading, reading
// stopping at n pairs or at the last complete pair. The chosen reading is that of the
// sensor `chosen`, or of the first pair when `chosen` is 0; 0 when none matches.
struct OwlReadings {
  std::vector<int> ids;
  std::vector<float> readings;
  float chosen = 0;
};
OwlReadings ParseOwlQuery(const CString& text, int chosen);
}  // namespace qm::devices

class CInstOWL : public CInstIOComponentBase {
 public:
  enum Input { IN_START, IN_READ, IN_SENSOR };
  enum Output { OUT_STARTED, OUT_STATUS, OUT_IDS, OUT_READINGS, OUT_READING };

  CInstOWL(int typeId, CInstCustom* parent, const float* position);
  ~CInstOWL() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

  bool IsStarted() const { return m_started; }
  bool IsConnected() const { return m_connected; }

 private:
  // Makes the bridge when there is none, then calls the method; a failed call drops
  // the bridge so that the next call makes it again.
  bool CallBridgeInt(const char* method, int& result);
  bool CallBridgeText(const char* method, CString& result);
  bool EnsureBridge();
  void CallFailed();
  void Poll(int stamp);
  void Clear();

  std::unique_ptr<IOwlBridge> m_bridge;
  bool m_connected = false;
  bool m_started = false;
  bool m_bridgeMissing = false;
  CString m_status = "Not Started";
  float m_reading = 0;
  std::vector<float> m_readings;
  std::vector<int> m_ids;
};
