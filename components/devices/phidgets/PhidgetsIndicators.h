// The Phidgets boards that drive indicators.
#pragma once
#include "components/devices/phidgets/CInstPhidgets.h"

// The 64-LED driver: brightness of the LED chosen by input 2, the board's voltage and
// current-limit settings; the LED count and the selected LED's brightness on the outputs.
class CInstPhidgetsLED : public CInstPhidgets {
 public:
  enum { IN_LED = 2, IN_BRIGHTNESS, IN_VOLTAGE, IN_CURRENT_LIMIT };
  enum { OUT_COUNT = 1, OUT_BRIGHTNESS };
  // The library's voltage and current-limit codes run from 1 to 4; the inputs count from 0.
  static constexpr int kFirstCode = 1, kLastCode = 4;

  CInstPhidgetsLED(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsLED() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 74 || deviceId == 76; }

  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  int m_count = 0, m_selected = 0;
  double m_brightness = 0;
};
