// The Phidgets measuring boards: temperature, acceleration, the spatial board (with a
// tilt-compensated compass heading), the bridge (load cell), the frequency counter and
// the GPS receiver. Their library handlers post the readings; the components store them
// and announce them on the user-interface thread.
#pragma once
#include "components/devices/phidgets/CInstPhidgets.h"

// A board whose library reports float readings by channel index: channel k shows on
// output firstOut + k; the readings survive a detach.
class CInstPhidgetsReadings : public CInstPhidgets {
 public:
  static constexpr int kMaxChannels = 4;

  CInstPhidgetsReadings(int typeId, CInstCustom* parent, const float* position, int firstOut, int channels);
  // Library thread: a reading of a channel the board shows posts it.
  virtual void OnReading(int index, double value);

  float R2L_GetFloat(int stamp, int out) override;
  void OnSyncEvent(SyncEventBase* event) override;

 protected:
  // A change trigger input: an unlinked 0 is no setting and a negative trigger none at all.
  static bool IsTriggerToSend(float value, bool linked) { return value >= 0 && (value != 0 || linked); }
  bool IsReadingOut(int out) const { return out >= m_firstOut && out < m_firstOut + m_channels; }

  const int m_firstOut, m_channels;
  float m_readings[kMaxChannels] = {};
};

// The temperature board: the thermocouple type and change trigger of each of its four
// sensors; the ambient temperature and the four sensor temperatures.
class CInstPhidgetsTemp : public CInstPhidgetsReadings {
 public:
  enum { IN_TYPE0 = 2, IN_TRIGGER0 = 6 };
  enum { OUT_AMBIENT = 1, OUT_TEMPERATURE0 };
  static constexpr int kSensors = 4;

  CInstPhidgetsTemp(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsTemp() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 50 || deviceId == 60 || deviceId == 112; }

  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // The library's code of a thermocouple type text: "J" 2, "E" 3, "T" 4 (exactly), else 1.
  static int ThermocoupleCode(const CString& text);
};

// The accelerometer: the change trigger of each axis; the acceleration of each axis.
class CInstPhidgetsAccel : public CInstPhidgetsReadings {
 public:
  enum { IN_TRIGGER0 = 2 };
  enum { OUT_ACCELERATION0 = 1 };
  static constexpr int kAxes = 3;

  CInstPhidgetsAccel(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsAccel() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 126 || deviceId == 113; }

  void L2R_TriggerId(int stamp, int in) override;
};

// The spatial board: data rate and gyroscope zeroing; the axis counts, the last sample's
// acceleration, angular rate and magnetic field, and from them two tilt angles and a
// compass heading in degrees, each averaged over the last 20 samples.
class CInstPhidgetsSpatial : public CInstPhidgets {
 public:
  enum { IN_DATA_RATE = 2, IN_ZERO_GYRO };
  enum {
    OUT_ACCELERATION_AXES = 1, OUT_GYRO_AXES, OUT_COMPASS_AXES, OUT_ACCELERATION_X, OUT_RATE_X = 7, OUT_FIELD_X = 10,
    OUT_TILT1 = 13, OUT_TILT2, OUT_HEADING
  };
  enum { EVENT_SAMPLE = 4 };
  static constexpr int kSmoothing = 20;
  // A magnetic value this large means the sample has no compass reading.
  static constexpr double kNoField = 1000;

  CInstPhidgetsSpatial(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsSpatial() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 127 || deviceId == 51; }
  // Library thread: posts a copy of the first sample of the array.
  virtual void OnSpatialData(CPhidgetSpatial_SpatialEventDataHandle* data, int count);

  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  // Tilt angles and heading of the stored sample, added to the smoothing list; the
  // averages go to the tilt and heading outputs.
  void UpdateOrientation();

 private:
  struct Orientation {
    double heading, tilt1, tilt2;  // radians
  };
  void StoreSample(const CPhidgetSpatial_SpatialEventData& sample);

  int m_axes[3] = {};
  double m_acceleration[3] = {}, m_rate[3] = {}, m_field[3] = {};
  Orientation m_samples[kSmoothing] = {};
  int m_sampleCount = 0;
  double m_meanHeading = 0;
  float m_tilt1 = 0, m_tilt2 = 0, m_heading = 0;  // degrees
};

// The bridge (load cell) board: data rate, and per channel enabled and gain; the four
// bridge values.
class CInstPhidgetsBridge : public CInstPhidgetsReadings {
 public:
  enum { IN_DATA_RATE = 2, IN_ENABLED0 = 3 };
  enum { OUT_VALUE0 = 1 };
  static constexpr int kChannels = 4;

  CInstPhidgetsBridge(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsBridge() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 59; }

  void L2R_TriggerId(int stamp, int in) override;

  // The library's gain code (1 to 6 for gains 1, 8, 16, 32, 64, 128) nearest the requested
  // gain, a tie going to the larger gain.
  static int GainCode(int gain);
};

// The frequency counter: per channel enabled, filter, timeout and reset; per channel the
// frequency, total time and total count.
class CInstPhidgetsFreqCtr : public CInstPhidgets {
 public:
  enum { IN_ENABLED0 = 2 };
  enum { OUT_FREQUENCY0 = 1 };
  enum { ENABLED, FILTER, TIMEOUT, RESET, kChannelInputs };
  enum { FREQUENCY, TOTAL_TIME, TOTAL_COUNT, kChannelOutputs };
  static constexpr int kChannels = 2;
  // The timeout of an unlinked timeout input.
  static constexpr int kDefaultTimeout = 1000;

  CInstPhidgetsFreqCtr(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsFreqCtr() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 53; }
  // Library thread: a channel counted; reads its frequency and passes it on.
  void OnCountChange(int index, int time, int counts);
  // Reads the channel's totals and posts them with the frequency (channels 0 and 1 only).
  virtual void OnCount(int index, int time, int counts, float frequency);

  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  // The library's filter code: 1 below 1, 2 at 1, 3 above.
  static int FilterCode(int filter) { return filter == 1 ? 2 : filter < 1 ? 1 : 3; }

 private:
  static int Out(int channel, int what) { return OUT_FREQUENCY0 + kChannelOutputs * channel + what; }
  float m_frequency[kChannels] = {};
  int m_time[kChannels] = {}, m_count[kChannels] = {};
};

// The GPS receiver: whether it has a position fix; latitude, longitude, altitude,
// velocity and heading.
class CInstPhidgetsGPS : public CInstPhidgets {
 public:
  enum { OUT_FIX = 1, OUT_LATITUDE, OUT_LONGITUDE, OUT_ALTITUDE, OUT_VELOCITY, OUT_HEADING };
  enum { EVENT_FIX = 1, EVENT_POSITION };
  // A position handed from the library's thread.
  struct PositionRecord {
    double latitude, longitude, altitude, heading, velocity;
  };

  CInstPhidgetsGPS(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsGPS() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 121; }
  // Library thread: a position (with the heading and velocity read there) or a fix change.
  virtual void OnPositionChange(double latitude, double longitude, double altitude);
  virtual void OnPositionFixStatusChange(int status);

  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  bool m_fix = false;
  float m_position[OUT_HEADING - OUT_LATITUDE + 1] = {};  // by output from OUT_LATITUDE
};

namespace qm::devices {

// A requested data rate in milliseconds rounded to the nearest multiple of 8.
int RoundedDataRate(int milliseconds);

}  // namespace qm::devices
