// The Phidgets motion boards. Each works on one servo or motor of its board at a time,
// chosen by input 2, and shows that one's values.
#pragma once
#include "components/devices/phidgets/CInstPhidgets.h"

// The advanced servo controller: servo type, engaged, speed ramping, position and
// velocity and acceleration settings of the selected servo; its position, velocity,
// stopped state and limits on the outputs.
class CInstPhidgetsAdvServo : public CInstPhidgets {
 public:
  enum {
    IN_SERVO = 2, IN_TYPE, IN_ENGAGED, IN_RAMPING, IN_POSITION, IN_VELOCITY_LIMIT, IN_ACCELERATION, IN_POSITION_MIN,
    IN_POSITION_MAX
  };
  enum {
    OUT_COUNT = 1, OUT_STOPPED, OUT_POSITION, OUT_VELOCITY, OUT_VELOCITY_MIN, OUT_VELOCITY_MAX, OUT_ACCELERATION_MIN,
    OUT_ACCELERATION_MAX, OUT_POSITION_MIN, OUT_POSITION_MAX
  };

  CInstPhidgetsAdvServo(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsAdvServo() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 130 || deviceId == 58; }
  // Library thread: an event of the selected servo posts its value.
  virtual void OnPositionChange(int index, double position);
  virtual void OnVelocityChange(int index, double velocity);

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  // Position, velocity and the six limits, by output index from OUT_POSITION.
  float& FloatOut(int out) { return m_floats[out - OUT_POSITION]; }

  int m_count = 0;
  float m_floats[OUT_POSITION_MAX - OUT_POSITION + 1] = {};
  std::atomic<int> m_selected{0};  // read by the handlers
  bool m_stopped = false;
};
