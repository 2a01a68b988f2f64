/*
 * Turns the events of several sensor boards into output values and passes input values on to the
 * boards as settings. A library callback finds its object through the context slot and posts a
 * sync event whose kind is an output number or names a sort of record. OnSyncEvent then stores the
 * payload and announces the outputs, and the R2L getters return what was stored. Ambient
 * temperature, and frequency while a board is attached, are read from the board on request
 * instead. Stored values change in OnSyncEvent and not in the callbacks, so a new callback should
 * post its value rather than write a member.
 */
#include "components/devices/phidgets/PhidgetsSensors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "components/devices/PinReads.h"

using namespace qm::devices;

namespace {

// Shared by the temperature, acceleration and bridge boards. The static_cast is unchecked, so
// register this handler only from classes derived from CInstPhidgetsReadings.
int OnReadingHandler(CPhidgetHandle, void* context, int index, double value) {
  // The context is the address of the object's m_self slot, not the object itself. When the slot
  // yields no object, the event is dropped and the library still gets 0.
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsReadings*>(self)->OnReading(index, value);
  return 0;
}

int OnSpatialDataHandler(CPhidgetHandle, void* context, CPhidgetSpatial_SpatialEventDataHandle* data, int count) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsSpatial*>(self)->OnSpatialData(data, count);
  return 0;
}

int OnCountHandler(CPhidgetHandle, void* context, int index, int time, int counts) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsFreqCtr*>(self)->OnCountChange(index, time, counts);
  return 0;
}

int OnGpsPositionHandler(CPhidgetHandle, void* context, double latitude, double longitude, double altitude) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsGPS*>(self)->OnPositionChange(latitude, longitude, altitude);
  return 0;
}

int OnGpsFixHandler(CPhidgetHandle, void* context, int status) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsGPS*>(self)->OnPositionFixStatusChange(status);
  return 0;
}

// Announces the output with the given stamp.
void Announce(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// The orientation's constants, as the heading has always been computed with them.
constexpr double kPi = 3.14159, kTwoPi = 6.28318, kHalfPi = 1.570795, kThreeHalfPi = 4.712385;
// This is 180 divided by the shortened 3.14159 above, not by a more exact pi, so that a heading of
// kTwoPi converts to 360 degrees. Change these constants together or not at all.
constexpr double kDegreesPerRadian = 57.295827908797776;

}  // namespace

namespace qm::devices {

// Rounds to the nearest multiple of 8, halves upwards for positive input: 11 gives 8 and 12 gives
// 16. Inputs from 0 to 3 give 0 and negative ones can stay negative, so callers must apply their
// own lower limit.
int RoundedDataRate(int milliseconds) {
  const long long rate = 8LL * (long long)(milliseconds / 8.0 + 0.5);
  // Rounding up can leave the int range: INT_MAX rounds to 2147483648, which is brought back to
  // INT_MAX here.
  return (int)std::clamp<long long>(rate, INT_MIN, INT_MAX);
}

}  // namespace qm::devices

// Boards with float readings by channel.

CInstPhidgetsReadings::CInstPhidgetsReadings(int typeId, CInstCustom* parent, const float* position, int firstOut,
                                             int channels)
    : CInstPhidgets(typeId, parent, position), m_firstOut(firstOut), m_channels(std::min(channels, kMaxChannels)) {}

// The event's kind is the output number itself, first output plus channel, which lets OnSyncEvent
// find the array element without a separate channel field. An index outside the board's channels
// is ignored.
void CInstPhidgetsReadings::OnReading(int index, double value) {
  if (index >= 0 && index < m_channels) PostSyncEvent(new SyncEvent<float>((float)value, m_firstOut + index));
}

float CInstPhidgetsReadings::R2L_GetFloat(int stamp, int out) {
  return IsReadingOut(out) ? m_readings[out - m_firstOut] : CInstPhidgets::R2L_GetFloat(stamp, out);
}

void CInstPhidgetsReadings::OnSyncEvent(SyncEventBase* event) {
  auto* reading = dynamic_cast<SyncEvent<float>*>(event);
  // Both the payload type and the kind must match, because the kind alone does not prove that the
  // event carries a float. Everything else belongs to the base class.
  if (!reading || !IsReadingOut(event->m_kind)) return CInstPhidgets::OnSyncEvent(event);
  // Stored before Fire, so that a receiver that asks for the output in response gets the new
  // value.
  m_readings[event->m_kind - m_firstOut] = reading->m_payload;
  Fire(this, event->m_kind);
}

// Temperature board.

CInstPhidgetsTemp::CInstPhidgetsTemp(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgetsReadings(typeId, parent, position, OUT_TEMPERATURE0, kSensors) {}

// Returns null when memory runs out instead of throwing, as do the other Create functions here.
CInst* CInstPhidgetsTemp::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsTemp(typeId, parent, position);
}

void CInstPhidgetsTemp::CreateHandle() { m_api->tempCreate(&m_device); }

// Registers the board's own handler and then lets the base class add the common ones. An override
// that leaves out the base call loses those.
void CInstPhidgetsTemp::SetHandlers() {
  m_api->tempSetOnTemperatureChange(m_device, OnReadingHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Any text other than J, E or T, including an empty one, selects code 1.
int CInstPhidgetsTemp::ThermocoupleCode(const CString& text) {
  if (text == "J") return 2;
  if (text == "E") return 3;
  if (text == "T") return 4;
  return 1;
}

float CInstPhidgetsTemp::R2L_GetFloat(int stamp, int out) {
  if (out != OUT_AMBIENT) return CInstPhidgetsReadings::R2L_GetFloat(stamp, out);
  // Read when asked: the board reports no ambient changes.
  double ambient = 0;
  // With no attached board the output reads 0, not the last known temperature.
  if (m_attached && m_device && Library()) m_api->tempGetAmbientTemperature(m_device, &ambient);
  return (float)ambient;
}

// Input numbers are split into ranges: below IN_TYPE0 for the base class, then one thermocouple
// type per sensor, then one change trigger per sensor. The distance from the start of a range is
// the sensor index. Settings that arrive while no board is attached are dropped, not kept for
// later.
void CInstPhidgetsTemp::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_TYPE0) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || !Library()) return;
  if (in < IN_TRIGGER0) {
    m_api->tempSetThermocoupleType(m_device, in - IN_TYPE0, ThermocoupleCode(ReadText(this, in, stamp)));
  } else if (in < IN_TRIGGER0 + kSensors) {
    const float trigger = ReadFloat(this, in, stamp);
    // IsTriggerToSend also needs to know whether the input is linked, since the value alone does
    // not tell a chosen trigger from an unconnected input.
    if (IsTriggerToSend(trigger, HasLink(this, in)))
      m_api->tempSetTemperatureChangeTrigger(m_device, in - IN_TRIGGER0, trigger);
  }
}

// Accelerometer.

CInstPhidgetsAccel::CInstPhidgetsAccel(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgetsReadings(typeId, parent, position, OUT_ACCELERATION0, kAxes) {}

CInst* CInstPhidgetsAccel::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsAccel(typeId, parent, position);
}

void CInstPhidgetsAccel::CreateHandle() { m_api->accelCreate(&m_device); }

void CInstPhidgetsAccel::SetHandlers() {
  m_api->accelSetOnAccelerationChange(m_device, OnReadingHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

void CInstPhidgetsAccel::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_TRIGGER0) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // The upper bound keeps the axis index passed to the library below kAxes.
  if (!m_attached || !Library() || in >= IN_TRIGGER0 + kAxes) return;
  const float trigger = ReadFloat(this, in, stamp);
  if (IsTriggerToSend(trigger, HasLink(this, in)))
    m_api->accelSetAccelerationChangeTrigger(m_device, in - IN_TRIGGER0, trigger);
}

// Spatial board.

CInstPhidgetsSpatial::CInstPhidgetsSpatial(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsSpatial::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsSpatial(typeId, parent, position);
}

void CInstPhidgetsSpatial::CreateHandle() { m_api->spatialCreate(&m_device); }

void CInstPhidgetsSpatial::SetHandlers() {
  m_api->spatialSetOnSpatialData(m_device, OnSpatialDataHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

void CInstPhidgetsSpatial::OnSpatialData(CPhidgetSpatial_SpatialEventDataHandle* data, int count) {
  // Samples arrive in batches at high data rates; the latest heading needs only one.
  if (!data || count < 1 || !data[0]) return;
  PostSyncEvent(new SyncEvent<CPhidgetSpatial_SpatialEventData>(*data[0], EVENT_SAMPLE));
}

int CInstPhidgetsSpatial::R2L_GetInt(int stamp, int out) {
  // The three axis counts lie on consecutive outputs in the order of m_axes: acceleration, gyro,
  // compass.
  if (out >= OUT_ACCELERATION_AXES && out <= OUT_COMPASS_AXES) return m_axes[out - OUT_ACCELERATION_AXES];
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

float CInstPhidgetsSpatial::R2L_GetFloat(int stamp, int out) {
  // The vector outputs are consecutive, so the first output of the next group ends the one before.
  // Reordering the output enum would break these ranges and the index arithmetic.
  if (out >= OUT_ACCELERATION_X && out < OUT_RATE_X) return (float)m_acceleration[out - OUT_ACCELERATION_X];
  if (out >= OUT_RATE_X && out < OUT_FIELD_X) return (float)m_rate[out - OUT_RATE_X];
  if (out >= OUT_FIELD_X && out < OUT_TILT1) return (float)m_field[out - OUT_FIELD_X];
  switch (out) {
    case OUT_TILT1: return m_tilt1;
    case OUT_TILT2: return m_tilt2;
    case OUT_HEADING: return m_heading;
    default: return CInstPhidgets::R2L_GetFloat(stamp, out);
  }
}

void CInstPhidgetsSpatial::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_DATA_RATE) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // Needs the device handle and the library but does not test m_attached, so these two inputs also
  // act before a board is attached.
  if (!m_device || !Library()) return;
  if (in == IN_DATA_RATE) {
    const int rate = RoundedDataRate(ReadNumber(this, in, stamp));
    // A value that rounds to 0 or below is replaced by 8: an input of 3 rounds to 0 and is sent as
    // 8.
    m_api->spatialSetDataRate(m_device, rate > 0 ? rate : 8);
  } else if (in == IN_ZERO_GYRO) {
    m_api->spatialZeroGyro(m_device);
  }
}

void CInstPhidgetsSpatial::StoreSample(const CPhidgetSpatial_SpatialEventData& sample) {
  std::copy(std::begin(sample.acceleration), std::end(sample.acceleration), m_acceleration);
  std::copy(std::begin(sample.angularRate), std::end(sample.angularRate), m_rate);
  // A board without a compass reading reports values far out of range: the last field stays.
  const double* field = sample.magneticField;
  // All three components must pass before any is copied, so the stored field is never a mix of two
  // samples.
  if (field[0] < kNoField && field[1] < kNoField && field[2] < kNoField)
    std::copy(field, field + 3, m_field);
}

// Computes tilt and compass heading from the stored acceleration and magnetic field. The
// acceleration gives the up direction and from it two tilt angles; the field is rotated back by
// those angles, and its level part gives the heading. Heading and tilts are then averaged over the
// last kSmoothing samples. StoreSample must have run first.
void CInstPhidgetsSpatial::UpdateOrientation() {
  const double ax = m_acceleration[0], ay = m_acceleration[1], az = m_acceleration[2];
  const double length = std::sqrt(ax * ax + ay * ay + az * az);
  // Written as a negated comparison so that a NaN length is rejected as well as zero.
  if (!(length > 0) || !std::isfinite(length)) return;
  // The board's y axis points up when it lies flat: the normal is (x, z, y).
  const double n[3] = {ax / length, az / length, ay / length};
  // Rounding can leave a component slightly beyond 1, for which asin would return NaN; the clamp
  // prevents that.
  double t1 = std::asin(std::clamp(n[0], -1.0, 1.0)), t2 = std::asin(std::clamp(n[2], -1.0, 1.0));
  // A negative second component means the board is upside down. Both tilts change sign here, and
  // the heading is mirrored to match further down.
  if (n[1] < 0) t1 = -t1, t2 = -t2;

  // r1 turns about the third axis by the first tilt and r2 about the first axis by the second
  // tilt. The loop forms m as r2 times r1; the order matters, as rotations do not commute.
  const double c1 = std::cos(t1), s1 = std::sin(t1), c2 = std::cos(t2), s2 = std::sin(t2);
  const double r1[3][3] = {{c1, s1, 0}, {-s1, c1, 0}, {0, 0, 1}};
  const double r2[3][3] = {{1, 0, 0}, {0, c2, s2}, {0, -s2, c2}};
  double m[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += r2[i][k] * r1[k][j];
  // The field in the tilted board's frame, brought back to level.
  const double w[3] = {m_field[0], m_field[2], -m_field[1]};
  // The indices of m are swapped in the product below, which applies its transpose. For a rotation
  // that is the inverse, so this undoes the tilt.
  double h[3] = {};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) h[i] += m[k][i] * w[k];

  // Extends atan, which covers only half a turn, to a full turn from 0 to kTwoPi. For example,
  // h[0] = 1 and h[2] = -1 give r = -0.785 and a heading of 0.785, or 45 degrees; with h[2] = 1
  // the result is 3.14159 - 0.785 = 2.356, or 135 degrees. An h[2] of zero is handled apart to
  // avoid the division.
  double heading = 0;
  if (h[2] > 0) {
    heading = kPi - std::atan(h[0] / h[2]);
  } else if (h[2] < 0) {
    const double r = std::atan(h[0] / h[2]);
    heading = h[0] > 0 ? -r : h[0] < 0 ? kTwoPi - r : 0;
  } else {
    heading = h[0] > 0 ? kHalfPi : h[0] < 0 ? kThreeHalfPi : 0;
  }
  // Upside down, the sense of rotation is reversed: 90 degrees becomes 270.
  if (n[1] < 0) heading = std::fabs(heading - kTwoPi);

  // A heading across the 0/2pi seam from the mean moves the stored ones to its side, so
  // that the mean does not swing through the opposite direction.
  if (m_sampleCount > 0 && std::fabs(heading - m_meanHeading) > 2) {
    // With a mean of 0.1 and a new heading of 6.2, the difference of 6.1 exceeds 2, so a stored
    // 0.1 becomes 6.383. The new mean then lies between 6.2 and 6.383 instead of being pulled
    // towards 3.
    const double shift = heading > m_meanHeading ? kTwoPi : -kTwoPi;
    for (int i = 0; i < m_sampleCount; ++i) m_samples[i].heading += shift;
  }
  // When the window is full the oldest sample is dropped by moving the rest down one place. This
  // must come before the append below, which would otherwise write past the end of m_samples.
  if (m_sampleCount == kSmoothing) {
    std::copy(m_samples + 1, m_samples + kSmoothing, m_samples);
    --m_sampleCount;
  }
  // After this line the count is at least 1, so the divisions for the means cannot be by zero.
  m_samples[m_sampleCount++] = {heading, t1, t2};
  double sumHeading = 0, sumTilt1 = 0, sumTilt2 = 0;
  for (int i = 0; i < m_sampleCount; ++i) {
    sumHeading += m_samples[i].heading;
    sumTilt1 += m_samples[i].tilt1;
    sumTilt2 += m_samples[i].tilt2;
  }
  // The mean stays in radians, as the next call compares its new heading with it; only the outputs
  // are in degrees.
  m_meanHeading = sumHeading / m_sampleCount;
  m_tilt1 = (float)(sumTilt1 / m_sampleCount * kDegreesPerRadian);
  m_tilt2 = (float)(sumTilt2 / m_sampleCount * kDegreesPerRadian);
  m_heading = (float)(m_meanHeading * kDegreesPerRadian);
}

void CInstPhidgetsSpatial::OnSyncEvent(SyncEventBase* event) {
  if (event->m_kind == EVENT_ATTACHED) {
    // The base class handles the attachment first; the axis counts are then read from the device
    // and announced. Without a library or handle they are announced with the values they already
    // had.
    CInstPhidgets::OnSyncEvent(event);
    if (Library() && m_device) {
      m_api->spatialGetAccelerationAxisCount(m_device, &m_axes[0]);
      m_api->spatialGetGyroAxisCount(m_device, &m_axes[1]);
      m_api->spatialGetCompassAxisCount(m_device, &m_axes[2]);
    }
    for (int out = OUT_ACCELERATION_AXES; out <= OUT_COMPASS_AXES; ++out) Fire(this, out);
    return;
  }
  auto* sample = dynamic_cast<SyncEvent<CPhidgetSpatial_SpatialEventData>*>(event);
  if (event->m_kind != EVENT_SAMPLE || !sample) return CInstPhidgets::OnSyncEvent(event);
  // A sample without acceleration gives no direction to level the compass by: dividing
  // by its zero length would put NaN into the smoothing for the next 20 samples.
  const double* a = sample->m_payload.acceleration;
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  // Leaves before StoreSample, so the rate and field of such a sample are discarded too. All
  // outputs keep the previous sample's values and none is announced.
  if (!(length > 0) || !std::isfinite(length)) return;
  StoreSample(sample->m_payload);
  UpdateOrientation();
  // Fires only after the whole sample and the orientation are stored, so that the outputs belong
  // to the same sample whichever is read first.
  for (int out = OUT_ACCELERATION_X; out <= OUT_HEADING; ++out) Fire(this, out);
}

// Bridge board.

CInstPhidgetsBridge::CInstPhidgetsBridge(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgetsReadings(typeId, parent, position, OUT_VALUE0, kChannels) {}

CInst* CInstPhidgetsBridge::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsBridge(typeId, parent, position);
}

void CInstPhidgetsBridge::CreateHandle() { m_api->bridgeCreate(&m_device); }

void CInstPhidgetsBridge::SetHandlers() {
  m_api->bridgeSetOnBridgeData(m_device, OnReadingHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Picks the code, 1 to 6, of the nearest gain in the table. On a tie the larger gain wins because
// of the <= in the loop: 12 is 4 away from both 8 and 16 and gives code 3, for 16.
int CInstPhidgetsBridge::GainCode(int gain) {
  static constexpr int kGains[] = {1, 8, 16, 32, 64, 128};
  // Returning early for values at or beyond the ends also keeps the subtractions in the loop from
  // overflowing on extreme input.
  if (gain <= kGains[0]) return 1;
  if (gain >= kGains[5]) return 6;
  int code = 1;
  for (int i = 0; i < 6; ++i)
    if (std::abs(gain - kGains[i]) <= std::abs(gain - kGains[code - 1])) code = i + 1;
  return code;
}

void CInstPhidgetsBridge::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_DATA_RATE) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || !Library()) return;
  if (in == IN_DATA_RATE) {
    // Rounding comes before limiting: 3 rounds to 0 and is raised to 8, while 1004 rounds to 1008
    // and is lowered to 1000.
    m_api->bridgeSetDataRate(m_device, std::clamp(RoundedDataRate(ReadNumber(this, in, stamp)), 8, 1000));
    return;
  }
  // Each channel has two neighbouring inputs, enabled at the even offset and gain at the odd one.
  // Offset 5, for example, is the gain of channel 2.
  const int channel = (in - IN_ENABLED0) / 2;
  if (channel >= kChannels) return;
  if ((in - IN_ENABLED0) % 2 == 0)
    m_api->bridgeSetEnabled(m_device, channel, ReadFlag(this, in, stamp) ? 1 : 0);
  else
    m_api->bridgeSetGain(m_device, channel, GainCode(ReadNumber(this, in, stamp)));
}

// Frequency counter.

CInstPhidgetsFreqCtr::CInstPhidgetsFreqCtr(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsFreqCtr::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsFreqCtr(typeId, parent, position);
}

void CInstPhidgetsFreqCtr::CreateHandle() { m_api->freqCreate(&m_device); }

void CInstPhidgetsFreqCtr::SetHandlers() {
  m_api->freqSetOnCount(m_device, OnCountHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// The event brings counts but no frequency, so the frequency is read here and handed to OnCount,
// which adds the totals.
void CInstPhidgetsFreqCtr::OnCountChange(int index, int time, int counts) {
  if (index < 0 || index >= kChannels) return;
  double frequency = 0;
  m_api->freqGetFrequency(m_device, index, &frequency);
  OnCount(index, time, counts, (float)frequency);
}

// Posts frequency, total time and total count as three events, each with its output number as the
// kind. The time and counts arguments are unused; the totals come from the board. It is also
// called after a reset, when there is no library event to report the change.
void CInstPhidgetsFreqCtr::OnCount(int index, int, int, float frequency) {
  if (index < 0 || index >= kChannels) return;
  long long count = 0, time = 0;
  m_api->freqGetTotalCount(m_device, index, &count);
  m_api->freqGetTotalTime(m_device, index, &time);
  PostSyncEvent(new SyncEvent<float>(frequency, Out(index, FREQUENCY)));
  PostSyncEvent(new SyncEvent<int>(LowBits(time), Out(index, TOTAL_TIME)));
  PostSyncEvent(new SyncEvent<int>(LowBits(count), Out(index, TOTAL_COUNT)));
}

int CInstPhidgetsFreqCtr::R2L_GetInt(int stamp, int out) {
  // The outputs are grouped by channel, so k divided by kChannelOutputs is the channel and the
  // remainder tells which of its values is meant. OnSyncEvent and R2L_GetFloat split the number in
  // the same way.
  const int k = out - OUT_FREQUENCY0;
  if (k < 0 || k >= kChannels * kChannelOutputs) return CInstPhidgets::R2L_GetInt(stamp, out);
  switch (k % kChannelOutputs) {
    case TOTAL_TIME: return m_time[k / kChannelOutputs];
    case TOTAL_COUNT: return m_count[k / kChannelOutputs];
    default: return CInstPhidgets::R2L_GetInt(stamp, out);
  }
}

float CInstPhidgetsFreqCtr::R2L_GetFloat(int stamp, int out) {
  const int k = out - OUT_FREQUENCY0;
  if (k < 0 || k >= kChannels * kChannelOutputs || k % kChannelOutputs != FREQUENCY)
    return CInstPhidgets::R2L_GetFloat(stamp, out);
  const int channel = k / kChannelOutputs;
  // Read when asked while the board is there; the last reported value otherwise.
  if (!m_attached || !m_device || !Library()) return m_frequency[channel];
  // The value read is returned but not stored in m_frequency, which only posted events update.
  double frequency = 0;
  m_api->freqGetFrequency(m_device, channel, &frequency);
  return (float)frequency;
}

void CInstPhidgetsFreqCtr::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_ENABLED0) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || !Library()) return;
  const int channel = (in - IN_ENABLED0) / kChannelInputs;
  if (channel >= kChannels) return;
  switch ((in - IN_ENABLED0) % kChannelInputs) {
    case ENABLED: m_api->freqSetEnabled(m_device, channel, ReadFlag(this, in, stamp) ? 1 : 0); break;
    case FILTER: m_api->freqSetFilter(m_device, channel, FilterCode(ReadNumber(this, in, stamp))); break;
    case TIMEOUT:
      // An unlinked timeout input sends kDefaultTimeout rather than whatever an unconnected input
      // reads as.
      m_api->freqSetTimeout(m_device, channel, HasLink(this, in) ? ReadNumber(this, in, stamp) : kDefaultTimeout);
      break;
    case RESET:
      m_api->freqReset(m_device, channel);
      // Posts a frequency of 0 and the totals read after the reset, so the outputs follow at once
      // without waiting for the next count event.
      OnCount(channel, 0, 0, 0.0f);
      break;
  }
}

// A float payload is accepted only for a frequency output and an int only for total time or total
// count. An event in the channel range with any other pairing is dropped without firing an output.
void CInstPhidgetsFreqCtr::OnSyncEvent(SyncEventBase* event) {
  const int k = event->m_kind - OUT_FREQUENCY0;
  if (k < 0 || k >= kChannels * kChannelOutputs) return CInstPhidgets::OnSyncEvent(event);
  const int channel = k / kChannelOutputs;
  if (auto* real = dynamic_cast<SyncEvent<float>*>(event)) {
    if (k % kChannelOutputs != FREQUENCY) return;
    m_frequency[channel] = real->m_payload;
  } else if (auto* number = dynamic_cast<SyncEvent<int>*>(event)) {
    if (k % kChannelOutputs == TOTAL_TIME) m_time[channel] = number->m_payload;
    else if (k % kChannelOutputs == TOTAL_COUNT) m_count[channel] = number->m_payload;
    else return;
  } else {
    return;
  }
  Fire(this, event->m_kind);
}

// GPS receiver.

CInstPhidgetsGPS::CInstPhidgetsGPS(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsGPS::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsGPS(typeId, parent, position);
}

void CInstPhidgetsGPS::CreateHandle() { m_api->gpsCreate(&m_device); }

void CInstPhidgetsGPS::SetHandlers() {
  m_api->gpsSetOnPositionChange(m_device, OnGpsPositionHandler, &m_self);
  m_api->gpsSetOnPositionFixStatusChange(m_device, OnGpsFixHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Heading and velocity are not part of the library's event, so they are read here and sent with
// the position in one record. Both start at 0, which is what is posted if a call does not fill
// them in.
void CInstPhidgetsGPS::OnPositionChange(double latitude, double longitude, double altitude) {
  PositionRecord record{latitude, longitude, altitude, 0, 0};
  m_api->gpsGetHeading(m_device, &record.heading);
  m_api->gpsGetVelocity(m_device, &record.velocity);
  PostSyncEvent(new SyncEvent<PositionRecord>(record, EVENT_POSITION));
}

void CInstPhidgetsGPS::OnPositionFixStatusChange(int status) {
  // Only status 1 counts as a fix; every other value shows as no fix.
  PostSyncEvent(new SyncEvent<bool>(status == 1, EVENT_FIX));
}

bool CInstPhidgetsGPS::R2L_GetBoolean(int stamp, int out) {
  return out == OUT_FIX ? m_fix : CInstPhidgets::R2L_GetBoolean(stamp, out);
}

float CInstPhidgetsGPS::R2L_GetFloat(int stamp, int out) {
  if (out >= OUT_LATITUDE && out <= OUT_HEADING) return m_position[out - OUT_LATITUDE];
  return CInstPhidgets::R2L_GetFloat(stamp, out);
}

void CInstPhidgetsGPS::OnSyncEvent(SyncEventBase* event) {
  if (auto* fix = dynamic_cast<SyncEvent<bool>*>(event); fix && event->m_kind == EVENT_FIX) {
    m_fix = fix->m_payload;
    Fire(this, OUT_FIX);
  } else if (auto* position = dynamic_cast<SyncEvent<PositionRecord>*>(event);
             position && event->m_kind == EVENT_POSITION) {
    const PositionRecord& p = position->m_payload;
    // The order must follow the outputs from OUT_LATITUDE to OUT_HEADING, where velocity comes
    // before heading. The loop below copies by position, so a new output in that range needs an
    // entry here as well.
    const double shown[] = {p.latitude, p.longitude, p.altitude, p.velocity, p.heading};
    for (int i = 0; i <= OUT_HEADING - OUT_LATITUDE; ++i) m_position[i] = (float)shown[i];
    // One stamp: a receiver of several outputs sees one position.
    const int stamp = NextStamp();
    for (int out = OUT_LATITUDE; out <= OUT_HEADING; ++out) Announce(this, out, stamp);
  } else {
    CInstPhidgets::OnSyncEvent(event);
  }
}
