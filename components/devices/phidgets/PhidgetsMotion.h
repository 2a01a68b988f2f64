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

// The stepper controller: engaged, target position, velocity, acceleration and current
// limits of the selected motor; its stopped state, position, velocity, limits and the
// board's four digital inputs on the outputs.
class CInstPhidgetsStepper : public CInstPhidgets {
 public:
  enum { IN_MOTOR = 2, IN_ENGAGED, IN_TARGET, IN_VELOCITY_LIMIT, IN_ACCELERATION, IN_CURRENT_LIMIT, IN_ZERO };
  enum {
    OUT_COUNT = 1, OUT_STOPPED, OUT_POSITION, OUT_VELOCITY, OUT_VELOCITY_MIN, OUT_VELOCITY_MAX, OUT_ACCELERATION_MIN,
    OUT_ACCELERATION_MAX, OUT_CURRENT_MIN, OUT_CURRENT_MAX, OUT_POSITION_MIN, OUT_POSITION_MAX, OUT_INPUT0
  };
  static constexpr int kInputs = 4;

  CInstPhidgetsStepper(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsStepper() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 123 || deviceId == 122; }
  // Library thread: events of the selected motor and the digital inputs post their values.
  virtual void OnPositionChange(int index, long long position);
  virtual void OnVelocityChange(int index, double velocity);
  virtual void OnInputChange(int index, int state);

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  // Velocity and the six float limits, by output index from OUT_VELOCITY.
  float& FloatOut(int out) { return m_floats[out - OUT_VELOCITY]; }

  int m_count = 0, m_position = 0, m_positionMin = 0, m_positionMax = 0;
  float m_floats[OUT_CURRENT_MAX - OUT_VELOCITY + 1] = {};
  bool m_inputs[kInputs] = {};
  std::atomic<int> m_selected{0};  // read by the handlers
  bool m_stopped = false;
};

// The DC motor controller: velocity, acceleration, braking and back-EMF sensing of the
// selected motor and the position of encoder 0; the selected motor's velocity, the
// board's digital inputs, sensors, encoder position and back-EMF on the outputs.
class CInstPhidgetsMotorControl : public CInstPhidgets {
 public:
  enum { IN_MOTOR = 2, IN_VELOCITY, IN_ACCELERATION, IN_BRAKING, IN_ENCODER, IN_BACK_EMF_SENSING };
  enum {
    OUT_COUNT = 1, OUT_VELOCITY, OUT_ACCELERATION_MIN, OUT_ACCELERATION_MAX, OUT_INPUT0, OUT_SENSOR0 = 9,
    OUT_ENCODER = 11, OUT_BACK_EMF
  };
  static constexpr int kInputs = 4, kSensors = 2;

  CInstPhidgetsMotorControl(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsMotorControl() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 62 || deviceId == 88 || deviceId == 89; }
  // Library thread: each posts its value; the velocity only for the selected motor, an
  // encoder movement the position of encoder 0 read here.
  virtual void OnVelocityChange(int index, double velocity);
  virtual void OnInputChange(int index, int state);
  virtual void OnSensorUpdate(int index, int value);
  virtual void OnEncoderPositionChange(int index, int time, int change);
  virtual void OnBackEMFUpdate(int index, double voltage);

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  int m_count = 0, m_encoder = 0;
  int m_sensors[kSensors] = {};
  bool m_inputs[kInputs] = {};
  float m_velocity = 0, m_accelerationMin = 0, m_accelerationMax = 0, m_backEMF = 0;
  std::atomic<int> m_selected{0};  // read by the handlers
};

// The quadrature encoder reader: enables and sets the position of the selected encoder;
// shows its position, last change, time and index position and the board's digital
// inputs. A movement of any encoder makes it the selected one.
class CInstPhidgetsEncoder : public CInstPhidgets {
 public:
  enum { IN_ENCODER = 2, IN_ENABLED, IN_POSITION };
  enum { OUT_COUNT = 1, OUT_SELECTED, OUT_POSITION, OUT_CHANGE, OUT_TIME, OUT_INDEX_POSITION, OUT_INPUT0 };
  static constexpr int kInputs = 4;
  static constexpr int kUnknownIndexPosition = 9;  // the library's code for a value not yet known
  static constexpr int kLongestTime = 600000;      // a longer time between reports shows as 0

  CInstPhidgetsEncoder(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsEncoder() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 75 || deviceId == 79 || deviceId == 128; }
  // Library thread: a movement posts "index,time,change"; an input its state.
  virtual void OnPositionChange(int index, int time, int change);
  virtual void OnInputChange(int index, int state);

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  // Reads the selected encoder's position and index position with change and time 0.
  void RefreshPosition();
  // Reads the selected encoder's position and index position, announces outputs 2 to 6.
  void ShowSelected();

  int m_values[OUT_INDEX_POSITION + 1] = {};  // count to index position, by output
  bool m_inputs[kInputs] = {};
};
