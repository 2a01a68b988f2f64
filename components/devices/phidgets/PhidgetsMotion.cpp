#include "components/devices/phidgets/PhidgetsMotion.h"

#include <new>

#include "components/devices/PinReads.h"

using namespace qm::devices;

namespace {

enum { EVENT_POSITION = 3, EVENT_VELOCITY = 4 };

int OnServoPositionHandler(CPhidgetHandle, void* context, int index, double value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsAdvServo*>(self)->OnPositionChange(index, value);
  return 0;
}

int OnServoVelocityHandler(CPhidgetHandle, void* context, int index, double value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsAdvServo*>(self)->OnVelocityChange(index, value);
  return 0;
}

}  // namespace

// Advanced servo.

CInstPhidgetsAdvServo::CInstPhidgetsAdvServo(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsAdvServo::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsAdvServo(typeId, parent, position);
}

void CInstPhidgetsAdvServo::CreateHandle() { m_api->servoCreate(&m_device); }

void CInstPhidgetsAdvServo::SetHandlers() {
  m_api->servoSetOnPositionChange(m_device, OnServoPositionHandler, &m_self);
  m_api->servoSetOnVelocityChange(m_device, OnServoVelocityHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

void CInstPhidgetsAdvServo::OnPositionChange(int index, double position) {
  if (index == m_selected.load(std::memory_order_relaxed))
    PostSyncEvent(new SyncEvent<float>((float)position, EVENT_POSITION));
}

void CInstPhidgetsAdvServo::OnVelocityChange(int index, double velocity) {
  if (index == m_selected.load(std::memory_order_relaxed))
    PostSyncEvent(new SyncEvent<float>((float)velocity, EVENT_VELOCITY));
}

bool CInstPhidgetsAdvServo::R2L_GetBoolean(int stamp, int out) {
  return out == OUT_STOPPED ? m_stopped : CInstPhidgets::R2L_GetBoolean(stamp, out);
}

int CInstPhidgetsAdvServo::R2L_GetInt(int stamp, int out) {
  return out == OUT_COUNT ? m_count : CInstPhidgets::R2L_GetInt(stamp, out);
}

float CInstPhidgetsAdvServo::R2L_GetFloat(int stamp, int out) {
  if (out >= OUT_POSITION && out <= OUT_POSITION_MAX) return FloatOut(out);
  return CInstPhidgets::R2L_GetFloat(stamp, out);
}

void CInstPhidgetsAdvServo::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_SERVO) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (in == IN_SERVO) {
    m_selected = ReadNumber(this, in, stamp);
    return;
  }
  // The servo board takes writes whenever the library is there; the library itself
  // refuses them while no board is attached.
  if (!Library() || !m_device) return;
  const int servo = m_selected;
  switch (in) {
    case IN_TYPE: {
      m_api->servoSetServoType(m_device, servo, HasLink(this, in) ? ReadNumber(this, in, stamp) : 1);
      // A new servo type brings its own limits.
      using Getter = int (*)(CPhidgetHandle, int, double*);
      const Getter getters[] = {m_api->servoGetVelocityMin,     m_api->servoGetVelocityMax,
                                m_api->servoGetAccelerationMin, m_api->servoGetAccelerationMax,
                                m_api->servoGetPositionMin,     m_api->servoGetPositionMax};
      for (int k = 0; k < 6; ++k) {
        double value = 0;
        getters[k](m_device, servo, &value);
        FloatOut(OUT_VELOCITY_MIN + k) = (float)value;
      }
      for (int out = OUT_VELOCITY_MIN; out <= OUT_POSITION_MAX; ++out) Fire(this, out);
      break;
    }
    case IN_ENGAGED: m_api->servoSetEngaged(m_device, servo, ReadFlag(this, in, stamp)); break;
    case IN_RAMPING: m_api->servoSetSpeedRampingOn(m_device, servo, ReadFlag(this, in, stamp)); break;
    case IN_POSITION: m_api->servoSetPosition(m_device, servo, ReadFloat(this, in, stamp)); break;
    case IN_VELOCITY_LIMIT: m_api->servoSetVelocityLimit(m_device, servo, ReadFloat(this, in, stamp)); break;
    case IN_ACCELERATION: m_api->servoSetAcceleration(m_device, servo, ReadFloat(this, in, stamp)); break;
    case IN_POSITION_MIN: m_api->servoSetPositionMin(m_device, servo, ReadFloat(this, in, stamp)); break;
    case IN_POSITION_MAX: m_api->servoSetPositionMax(m_device, servo, ReadFloat(this, in, stamp)); break;
    default: break;
  }
}

void CInstPhidgetsAdvServo::OnSyncEvent(SyncEventBase* event) {
  switch (event->m_kind) {
    case EVENT_ATTACHED:
    case EVENT_DETACHED:
      CInstPhidgets::OnSyncEvent(event);
      m_count = 0;
      if (Library() && m_device) m_api->servoGetMotorCount(m_device, &m_count);
      Fire(this, OUT_COUNT);
      break;
    case EVENT_POSITION:
      FloatOut(OUT_POSITION) = static_cast<SyncEvent<float>*>(event)->m_payload;
      Fire(this, OUT_POSITION);
      break;
    case EVENT_VELOCITY: {
      FloatOut(OUT_VELOCITY) = static_cast<SyncEvent<float>*>(event)->m_payload;
      Fire(this, OUT_VELOCITY);
      int state = 0;
      if (Library() && m_device) m_api->servoGetStopped(m_device, m_selected, &state);
      if ((state == 1) != m_stopped) {
        m_stopped = state == 1;
        Fire(this, OUT_STOPPED);
      }
      break;
    }
    default: break;
  }
}
