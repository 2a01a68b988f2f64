/*
 * Runs the Phidgets boards that move or count: an advanced servo, a stepper, a DC motor controller
 * and an encoder reader. Library callbacks look up the component and post a SyncEvent; OnSyncEvent
 * stores the payload and fires the output, and the R2L getters return what was stored. One input
 * picks the servo, motor or encoder that the other inputs act on. On the three motor boards that
 * choice is the atomic m_selected, which the velocity callbacks also read to drop changes of other
 * motors. Several loops step through output numbers, so the order of the output enums is part of
 * the logic.
 */
#include "components/devices/phidgets/PhidgetsMotion.h"

#include <algorithm>
#include <climits>
#include <new>

#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"

using namespace qm::devices;

namespace {

// Event kinds of the servo and the stepper, which their OnSyncEvent maps to an output. Digital
// input events use the output number itself as their kind.
enum { EVENT_POSITION = 3, EVENT_VELOCITY = 4 };

// The context is the address of the component's m_self. FromSlotForHandlers turns it into the
// component or null, and null drops the call. The static_cast is valid only because
// CInstPhidgetsAdvServo::SetHandlers alone registers this function, so each handler here has to be
// registered by the class it casts to.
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

int OnStepperPositionHandler(CPhidgetHandle, void* context, int index, long long value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsStepper*>(self)->OnPositionChange(index, value);
  return 0;
}

int OnStepperVelocityHandler(CPhidgetHandle, void* context, int index, double value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsStepper*>(self)->OnVelocityChange(index, value);
  return 0;
}

int OnStepperInputHandler(CPhidgetHandle, void* context, int index, int state) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsStepper*>(self)->OnInputChange(index, state);
  return 0;
}

int OnMotorVelocityHandler(CPhidgetHandle, void* context, int index, double value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsMotorControl*>(self)->OnVelocityChange(index, value);
  return 0;
}

int OnMotorInputHandler(CPhidgetHandle, void* context, int index, int state) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsMotorControl*>(self)->OnInputChange(index, state);
  return 0;
}

int OnMotorSensorHandler(CPhidgetHandle, void* context, int index, int value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsMotorControl*>(self)->OnSensorUpdate(index, value);
  return 0;
}

int OnMotorEncoderHandler(CPhidgetHandle, void* context, int index, int time, int change) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsMotorControl*>(self)->OnEncoderPositionChange(index, time, change);
  return 0;
}

int OnMotorBackEMFHandler(CPhidgetHandle, void* context, int index, double value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsMotorControl*>(self)->OnBackEMFUpdate(index, value);
  return 0;
}

// Time and change are handed on as well, because the encoder reader shows both beside the
// position.
int OnEncoderMoveHandler(CPhidgetHandle, void* context, int index, int time, int change) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsEncoder*>(self)->OnPositionChange(index, time, change);
  return 0;
}

int OnEncoderInputHandler(CPhidgetHandle, void* context, int index, int state) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsEncoder*>(self)->OnInputChange(index, state);
  return 0;
}

// Stores a stopped state read from the library (1: stopped); whether it changed.
bool StoreStopped(bool& stored, int state) {
  // A state other than 1 counts as running. The result lets callers fire OUT_STOPPED only when the
  // state flips, although they ask after each velocity event.
  if ((state == 1) == stored) return false;
  stored = state == 1;
  return true;
}

// A 64-bit limit shown on an Int output: clamped to the output's range.
int Clamped(long long value) { return (int)std::clamp<long long>(value, INT_MIN, INT_MAX); }

}  // namespace

// Advanced servo.

CInstPhidgetsAdvServo::CInstPhidgetsAdvServo(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsAdvServo::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsAdvServo(typeId, parent, position);
}

void CInstPhidgetsAdvServo::CreateHandle() { m_api->servoCreate(&m_device); }

// Needs the handle made by CreateHandle. Each registration passes &m_self, the slot that the free
// functions above resolve, and not the component's own address.
void CInstPhidgetsAdvServo::SetHandlers() {
  m_api->servoSetOnPositionChange(m_device, OnServoPositionHandler, &m_self);
  m_api->servoSetOnVelocityChange(m_device, OnServoVelocityHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Called from the library's side while the engine side may be changing the selection, hence the
// atomic load. Relaxed order is enough because the index is the only shared value read here.
// Movements of other servos are dropped before anything is posted.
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
  // The outputs from OUT_POSITION to OUT_POSITION_MAX are one run of floats kept behind FloatOut,
  // so an output added inside that run has to be a float too.
  if (out >= OUT_POSITION && out <= OUT_POSITION_MAX) return FloatOut(out);
  return CInstPhidgets::R2L_GetFloat(stamp, out);
}

void CInstPhidgetsAdvServo::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_SERVO) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (in == IN_SERVO) {
    // Stored ahead of the library check below, so a choice made while there is no device still
    // holds for later writes.
    m_selected = ReadNumber(this, in, stamp);
    return;
  }
  // The servo board takes writes whenever the library is there; the library itself
  // refuses them while no board is attached.
  if (!Library() || !m_device) return;
  const int servo = m_selected;
  switch (in) {
    case IN_TYPE: {
      // A pin without a link selects type 1; a linked 0 is passed on as 0.
      m_api->servoSetServoType(m_device, servo, HasLink(this, in) ? ReadNumber(this, in, stamp) : 1);
      // A new servo type brings its own limits.
      using Getter = int (*)(CPhidgetHandle, int, double*);
      // The getters stand in the order of the outputs: k = 0 fills OUT_VELOCITY_MIN and k = 5
      // fills OUT_POSITION_MAX. Changing one order without the other would show limits on the
      // wrong outputs.
      const Getter getters[] = {m_api->servoGetVelocityMin,     m_api->servoGetVelocityMax,
                                m_api->servoGetAccelerationMin, m_api->servoGetAccelerationMax,
                                m_api->servoGetPositionMin,     m_api->servoGetPositionMax};
      for (int k = 0; k < 6; ++k) {
        // Starts at 0, so a getter that writes nothing shows 0 rather than a limit of the former
        // servo type.
        double value = 0;
        getters[k](m_device, servo, &value);
        FloatOut(OUT_VELOCITY_MIN + k) = (float)value;
      }
      // A loop of its own, so that whatever reacts to the first output already finds all six new
      // limits stored.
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
      // Starts from 0, so the output shows no servos when the library cannot give a count.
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
      // No callback is registered for the stopped state, so it is asked for after each velocity
      // change. Without a library or device, state stays 0, which counts as running.
      int state = 0;
      if (Library() && m_device) m_api->servoGetStopped(m_device, m_selected, &state);
      if (StoreStopped(m_stopped, state)) Fire(this, OUT_STOPPED);
      break;
    }
    // Kinds other than the four above end here and are not passed to the base class.
    default: break;
  }
}

// Stepper.

CInstPhidgetsStepper::CInstPhidgetsStepper(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsStepper::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsStepper(typeId, parent, position);
}

void CInstPhidgetsStepper::CreateHandle() { m_api->stepperCreate(&m_device); }

void CInstPhidgetsStepper::SetHandlers() {
  m_api->stepperSetOnPositionChange(m_device, OnStepperPositionHandler, &m_self);
  m_api->stepperSetOnVelocityChange(m_device, OnStepperVelocityHandler, &m_self);
  m_api->stepperSetOnInputChange(m_device, OnStepperInputHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// The library counts positions in 64 bits while the output is an int, so the value goes through
// LowBits before it is posted. The position limits take another route, through Clamped.
void CInstPhidgetsStepper::OnPositionChange(int index, long long position) {
  if (index == m_selected.load(std::memory_order_relaxed))
    PostSyncEvent(new SyncEvent<int>(LowBits(position), EVENT_POSITION));
}

void CInstPhidgetsStepper::OnVelocityChange(int index, double velocity) {
  if (index == m_selected.load(std::memory_order_relaxed))
    PostSyncEvent(new SyncEvent<float>((float)velocity, EVENT_VELOCITY));
}

void CInstPhidgetsStepper::OnInputChange(int index, int state) {
  // The index names a digital input here, not a motor, so the selection plays no part. The range
  // check is needed because the kind is built from the index: a larger one would name an output
  // that has no place in m_inputs.
  if (index >= 0 && index < kInputs) PostSyncEvent(new SyncEvent<bool>(state == 1, OUT_INPUT0 + index));
}

bool CInstPhidgetsStepper::R2L_GetBoolean(int stamp, int out) {
  if (out == OUT_STOPPED) return m_stopped;
  if (out >= OUT_INPUT0 && out < OUT_INPUT0 + kInputs) return m_inputs[out - OUT_INPUT0];
  return CInstPhidgets::R2L_GetBoolean(stamp, out);
}

int CInstPhidgetsStepper::R2L_GetInt(int stamp, int out) {
  switch (out) {
    case OUT_COUNT: return m_count;
    case OUT_POSITION: return m_position;
    case OUT_POSITION_MIN: return m_positionMin;
    case OUT_POSITION_MAX: return m_positionMax;
    default: return CInstPhidgets::R2L_GetInt(stamp, out);
  }
}

float CInstPhidgetsStepper::R2L_GetFloat(int stamp, int out) {
  // As on the servo, one unbroken run of float outputs is served by FloatOut; the integer outputs
  // are answered in R2L_GetInt.
  if (out >= OUT_VELOCITY && out <= OUT_CURRENT_MAX) return FloatOut(out);
  return CInstPhidgets::R2L_GetFloat(stamp, out);
}

void CInstPhidgetsStepper::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_MOTOR) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // Stricter than the servo: while no board is attached, even the choice of a motor is dropped.
  if (!m_attached || !Library()) return;
  // Read before the switch, so the write cases act on the motor chosen by an earlier trigger.
  // IN_MOTOR does not use it and works with the number it has just read.
  const int motor = m_selected;
  switch (in) {
    case IN_MOTOR: {
      // Choosing a motor reloads the values shown for it, because change events tell only of later
      // changes and a motor at rest might send none.
      const int selected = ReadNumber(this, in, stamp);
      // Set before the reads below, so changes of the new motor that come in meanwhile already
      // pass the filter in the callbacks.
      m_selected = selected;
      int stopped = 0;
      m_api->stepperGetStopped(m_device, selected, &stopped);
      m_stopped = stopped == 1;
      long long position = 0, positionMin = 0, positionMax = 0;
      m_api->stepperGetCurrentPosition(m_device, selected, &position);
      // The same conversion as in OnPositionChange, so a position read here and one from an event
      // agree.
      m_position = LowBits(position);
      using Getter = int (*)(CPhidgetHandle, int, double*);
      const Getter getters[] = {m_api->stepperGetVelocity,        m_api->stepperGetVelocityMin,
                                m_api->stepperGetVelocityMax,     m_api->stepperGetAccelerationMin,
                                m_api->stepperGetAccelerationMax, m_api->stepperGetCurrentMin,
                                m_api->stepperGetCurrentMax};
      // k = 0 is the present velocity; the minimum and maximum of velocity, acceleration and
      // current follow up to k = 6. The output numbers from OUT_VELOCITY on have to keep this
      // order.
      for (int k = 0; k < 7; ++k) {
        double value = 0;
        getters[k](m_device, selected, &value);
        FloatOut(OUT_VELOCITY + k) = (float)value;
      }
      m_api->stepperGetPositionMin(m_device, selected, &positionMin);
      m_api->stepperGetPositionMax(m_device, selected, &positionMax);
      // A limit of 3,000,000,000 shows as 2,147,483,647. Keeping only its low 32 bits would show
      // -1,294,967,296, a maximum below zero.
      m_positionMin = Clamped(positionMin);
      m_positionMax = Clamped(positionMax);
      // Fires the whole run after all values are stored, so a reader of one output never meets a
      // mix of the old motor and the new one.
      for (int out = OUT_STOPPED; out <= OUT_POSITION_MAX; ++out) Fire(this, out);
      break;
    }
    case IN_ENGAGED: m_api->stepperSetEngaged(m_device, motor, ReadFlag(this, in, stamp)); break;
    // The input is an int and is only widened for the call, so targets outside the int range
    // cannot be set from here.
    case IN_TARGET: m_api->stepperSetTargetPosition(m_device, motor, (long long)ReadNumber(this, in, stamp)); break;
    case IN_VELOCITY_LIMIT: m_api->stepperSetVelocityLimit(m_device, motor, ReadFloat(this, in, stamp)); break;
    case IN_ACCELERATION: m_api->stepperSetAcceleration(m_device, motor, ReadFloat(this, in, stamp)); break;
    case IN_CURRENT_LIMIT: m_api->stepperSetCurrentLimit(m_device, motor, ReadFloat(this, in, stamp)); break;
    case IN_ZERO:
      // Gives the place where the motor stands the number 0: the current position is written, not
      // the target. The output is announced at once with the trigger's stamp instead of waiting
      // for a change event.
      m_position = 0;
      m_api->stepperSetCurrentPosition(m_device, motor, 0);
      if (CConnectorOut* pin = GetOutput(OUT_POSITION)) pin->L2R_TriggerId(stamp);
      break;
    default: break;
  }
}

void CInstPhidgetsStepper::OnSyncEvent(SyncEventBase* event) {
  const int kind = event->m_kind;
  if (kind == EVENT_ATTACHED || kind == EVENT_DETACHED) {
    CInstPhidgets::OnSyncEvent(event);
    m_count = 0;
    if (Library() && m_device) m_api->stepperGetMotorCount(m_device, &m_count);
    Fire(this, OUT_COUNT);
  } else if (kind == EVENT_POSITION) {
    m_position = static_cast<SyncEvent<int>*>(event)->m_payload;
    Fire(this, OUT_POSITION);
  } else if (kind == EVENT_VELOCITY) {
    FloatOut(OUT_VELOCITY) = static_cast<SyncEvent<float>*>(event)->m_payload;
    Fire(this, OUT_VELOCITY);
    // Asked for the motor selected now. The output fires only if the state differs from the stored
    // one, so a run of velocity events does not repeat it.
    int state = 0;
    if (Library() && m_device) m_api->stepperGetStopped(m_device, m_selected, &state);
    if (StoreStopped(m_stopped, state)) Fire(this, OUT_STOPPED);
  } else if (kind >= OUT_INPUT0 && kind < OUT_INPUT0 + kInputs) {
    // The kind is the output number, so the subtraction gives back the index that OnInputChange
    // added.
    m_inputs[kind - OUT_INPUT0] = static_cast<SyncEvent<bool>*>(event)->m_payload;
    Fire(this, kind);
  }
}

// DC motor controller.

CInstPhidgetsMotorControl::CInstPhidgetsMotorControl(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsMotorControl::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsMotorControl(typeId, parent, position);
}

void CInstPhidgetsMotorControl::CreateHandle() { m_api->motorCreate(&m_device); }

void CInstPhidgetsMotorControl::SetHandlers() {
  m_api->motorSetOnVelocityChange(m_device, OnMotorVelocityHandler, &m_self);
  m_api->motorSetOnInputChange(m_device, OnMotorInputHandler, &m_self);
  m_api->motorSetOnSensorUpdate(m_device, OnMotorSensorHandler, &m_self);
  m_api->motorSetOnEncoderPositionChange(m_device, OnMotorEncoderHandler, &m_self);
  m_api->motorSetOnBackEMFUpdate(m_device, OnMotorBackEMFHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Velocity events carry the output number as their kind here, unlike those of the servo and the
// stepper. OnSyncEvent checks that number against the payload's type.
void CInstPhidgetsMotorControl::OnVelocityChange(int index, double velocity) {
  if (index == m_selected.load(std::memory_order_relaxed))
    PostSyncEvent(new SyncEvent<float>((float)velocity, OUT_VELOCITY));
}

void CInstPhidgetsMotorControl::OnInputChange(int index, int state) {
  if (index >= 0 && index < kInputs) PostSyncEvent(new SyncEvent<bool>(state == 1, OUT_INPUT0 + index));
}

void CInstPhidgetsMotorControl::OnSensorUpdate(int index, int value) {
  // The index is that of an analog sensor and does not depend on the selected motor. One outside
  // kSensors posts nothing, since its kind would name some other output.
  if (index >= 0 && index < kSensors) PostSyncEvent(new SyncEvent<int>(value, OUT_SENSOR0 + index));
}

void CInstPhidgetsMotorControl::OnEncoderPositionChange(int index, int, int) {
  int position = 0;
  m_api->motorGetEncoderPosition(m_device, 0, &position);
  PostSyncEvent(new SyncEvent<int>(position, OUT_ENCODER + index));
}

void CInstPhidgetsMotorControl::OnBackEMFUpdate(int, double voltage) {
  PostSyncEvent(new SyncEvent<float>((float)voltage, OUT_BACK_EMF));
}

bool CInstPhidgetsMotorControl::R2L_GetBoolean(int stamp, int out) {
  if (out >= OUT_INPUT0 && out < OUT_INPUT0 + kInputs) return m_inputs[out - OUT_INPUT0];
  return CInstPhidgets::R2L_GetBoolean(stamp, out);
}

int CInstPhidgetsMotorControl::R2L_GetInt(int stamp, int out) {
  if (out == OUT_COUNT) return m_count;
  if (out == OUT_ENCODER) return m_encoder;
  if (out >= OUT_SENSOR0 && out < OUT_SENSOR0 + kSensors) return m_sensors[out - OUT_SENSOR0];
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

float CInstPhidgetsMotorControl::R2L_GetFloat(int stamp, int out) {
  switch (out) {
    case OUT_VELOCITY: return m_velocity;
    case OUT_ACCELERATION_MIN: return m_accelerationMin;
    case OUT_ACCELERATION_MAX: return m_accelerationMax;
    case OUT_BACK_EMF: return m_backEMF;
    default: return CInstPhidgets::R2L_GetFloat(stamp, out);
  }
}

void CInstPhidgetsMotorControl::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_MOTOR) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || !Library()) return;
  // Holds the motor chosen earlier, for the write cases. IN_MOTOR uses its own freshly read number
  // instead.
  const int motor = m_selected;
  // Shows a written value at once, under the stamp of the trigger that wrote it. An output pin
  // that does not exist is passed over.
  auto announce = [this, stamp](int out) {
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
  };
  switch (in) {
    case IN_MOTOR: {
      const int selected = ReadNumber(this, in, stamp);
      // Set ahead of the reads, so velocity changes of the new motor are let through from this
      // point on.
      m_selected = selected;
      // All start at 0, so a getter that writes nothing shows 0 and not a value of the motor
      // selected before.
      double velocity = 0, minimum = 0, maximum = 0;
      m_api->motorGetVelocity(m_device, selected, &velocity);
      m_api->motorGetAccelerationMin(m_device, selected, &minimum);
      m_api->motorGetAccelerationMax(m_device, selected, &maximum);
      m_velocity = (float)velocity;
      m_accelerationMin = (float)minimum;
      m_accelerationMax = (float)maximum;
      // Covers the outputs from OUT_VELOCITY to OUT_ACCELERATION_MAX by number, so these have to
      // stay next to each other in the enum.
      for (int out = OUT_VELOCITY; out <= OUT_ACCELERATION_MAX; ++out) Fire(this, out);
      break;
    }
    case IN_VELOCITY:
      // The output first shows the velocity asked for; the events from OnVelocityChange then
      // replace it with what the library reports.
      m_velocity = ReadFloat(this, in, stamp);
      m_api->motorSetVelocity(m_device, motor, m_velocity);
      announce(OUT_VELOCITY);
      break;
    case IN_ACCELERATION: m_api->motorSetAcceleration(m_device, motor, ReadFloat(this, in, stamp)); break;
    case IN_BRAKING:
      // Held to the range 0 to 100 before the call: 130 is sent as 100 and -5 as 0.
      m_api->motorSetBraking(m_device, motor, std::clamp(ReadFloat(this, in, stamp), 0.0f, 100.0f));
      break;
    case IN_ENCODER:
      // Written to encoder 0 whichever motor is selected. The number is stored and shown at once,
      // without a read-back.
      m_encoder = ReadNumber(this, in, stamp);
      m_api->motorSetEncoderPosition(m_device, 0, m_encoder);
      announce(OUT_ENCODER);
      break;
    case IN_BACK_EMF_SENSING: m_api->motorSetBackEMFSensingState(m_device, motor, ReadFlag(this, in, stamp)); break;
    default: break;
  }
}

void CInstPhidgetsMotorControl::OnSyncEvent(SyncEventBase* event) {
  const int kind = event->m_kind;
  if (kind == EVENT_ATTACHED || kind == EVENT_DETACHED) {
    CInstPhidgets::OnSyncEvent(event);
    m_count = 0;
    if (Library() && m_device) m_api->motorGetMotorCount(m_device, &m_count);
    Fire(this, OUT_COUNT);
    return;
  }
  // Each value is stored only where its kind and payload agree: a movement of an encoder
  // past the first would otherwise land an integer on the back-EMF output.
  if (auto* real = dynamic_cast<SyncEvent<float>*>(event)) {
    // A float payload fits two outputs. With another kind the event is dropped here, before the
    // Fire at the end.
    if (kind == OUT_VELOCITY) m_velocity = real->m_payload;
    else if (kind == OUT_BACK_EMF) m_backEMF = real->m_payload;
    else return;
  } else if (auto* flag = dynamic_cast<SyncEvent<bool>*>(event)) {
    // The payload's type picks the member and the kind picks the place in it, so the kind is
    // checked before it is used as an index.
    if (kind < OUT_INPUT0 || kind >= OUT_INPUT0 + kInputs) return;
    m_inputs[kind - OUT_INPUT0] = flag->m_payload;
  } else if (auto* number = dynamic_cast<SyncEvent<int>*>(event)) {
    if (kind == OUT_ENCODER) m_encoder = number->m_payload;
    else if (kind >= OUT_SENSOR0 && kind < OUT_SENSOR0 + kSensors) m_sensors[kind - OUT_SENSOR0] = number->m_payload;
    else return;
  } else {
    return;
  }
  // Reached only after a branch has stored a value; each mismatch returned above, so a dropped
  // event fires nothing.
  Fire(this, kind);
}

// Encoder reader.

CInstPhidgetsEncoder::CInstPhidgetsEncoder(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsEncoder::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsEncoder(typeId, parent, position);
}

void CInstPhidgetsEncoder::CreateHandle() { m_api->encoderCreate(&m_device); }

void CInstPhidgetsEncoder::SetHandlers() {
  m_api->encoderSetOnPositionChange(m_device, OnEncoderMoveHandler, &m_self);
  m_api->encoderSetOnInputChange(m_device, OnEncoderInputHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Packs the numbers into one text, so index, time and change travel in a single event and cannot
// be mixed with those of another movement. Encoder 1 moving by -4 with a time of 250 posts
// "1,250,-4", provided 250 is not above kLongestTime; a longer time is posted as 0.
void CInstPhidgetsEncoder::OnPositionChange(int index, int time, int change) {
  CString text;
  text.Format("%d,%d,%d", index, time > kLongestTime ? 0 : time, change);
  PostSyncEvent(new SyncEvent<CString>(text, OUT_POSITION));
}

void CInstPhidgetsEncoder::OnInputChange(int index, int state) {
  if (index >= 0 && index < kInputs) PostSyncEvent(new SyncEvent<bool>(state == 1, OUT_INPUT0 + index));
}

bool CInstPhidgetsEncoder::R2L_GetBoolean(int stamp, int out) {
  if (out >= OUT_INPUT0 && out < OUT_INPUT0 + kInputs) return m_inputs[out - OUT_INPUT0];
  return CInstPhidgets::R2L_GetBoolean(stamp, out);
}

int CInstPhidgetsEncoder::R2L_GetInt(int stamp, int out) {
  // m_values is indexed by the output number itself, with no offset, so the array has to reach as
  // far as OUT_INDEX_POSITION.
  if (out >= OUT_COUNT && out <= OUT_INDEX_POSITION) return m_values[out];
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

// Shows the encoder named by m_values[OUT_SELECTED] and makes no check of its own, so callers test
// for the library first. The position is read from the library rather than summed from the
// changes, so a lost event leaves no lasting error.
void CInstPhidgetsEncoder::ShowSelected() {
  const int selected = m_values[OUT_SELECTED];
  m_api->encoderGetPosition(m_device, selected, &m_values[OUT_POSITION]);
  int index = 0;
  m_api->encoderGetIndexPosition(m_device, selected, &index);
  // The marker for an unknown index position is shown as 0, so it does not appear on the output as
  // a real position.
  m_values[OUT_INDEX_POSITION] = index == kUnknownIndexPosition ? 0 : index;
  for (int out = OUT_SELECTED; out <= OUT_INDEX_POSITION; ++out) Fire(this, out);
}

void CInstPhidgetsEncoder::RefreshPosition() {
  // A new selection or a written position is not a movement, so the change and time of the last
  // one are cleared before the outputs are shown.
  m_values[OUT_CHANGE] = 0;
  m_values[OUT_TIME] = 0;
  ShowSelected();
}

void CInstPhidgetsEncoder::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_ENCODER) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || !Library()) return;
  // Read again on each trigger, not just on IN_ENCODER, because OnSyncEvent sets this value to
  // whichever encoder moved last. Without it, an enable or a position could go to that encoder
  // instead of the one chosen by the input.
  m_values[OUT_SELECTED] = ReadNumber(this, IN_ENCODER, stamp);
  switch (in) {
    case IN_ENCODER: RefreshPosition(); break;
    case IN_ENABLED: m_api->encoderSetEnabled(m_device, m_values[OUT_SELECTED], ReadFlag(this, in, stamp)); break;
    case IN_POSITION:
      m_api->encoderSetPosition(m_device, m_values[OUT_SELECTED], ReadNumber(this, in, stamp));
      // Reads the position back, so the output shows what the library holds after the write and
      // not merely the number asked for.
      RefreshPosition();
      break;
    default: break;
  }
}

void CInstPhidgetsEncoder::OnSyncEvent(SyncEventBase* event) {
  const int kind = event->m_kind;
  if (kind == EVENT_ATTACHED || kind == EVENT_DETACHED) {
    CInstPhidgets::OnSyncEvent(event);
    // Starts from 0, so no encoders are shown when the count cannot be read. The selection is
    // announced along with it.
    m_values[OUT_COUNT] = 0;
    if (Library() && m_device) m_api->encoderGetEncoderCount(m_device, &m_values[OUT_COUNT]);
    Fire(this, OUT_COUNT);
    Fire(this, OUT_SELECTED);
  } else if (kind == OUT_POSITION) {
    std::vector<CString> parts;
    // Undoes the packing of OnPositionChange: "1,250,-4" gives encoder 1, time 250 and change -4.
    // A text with fewer than three parts is dropped, and so is an event handled when the library
    // or the handle is gone.
    SplitString(static_cast<SyncEvent<CString>*>(event)->m_payload, parts, ",", false, true);
    if (parts.size() < 3 || !Library() || !m_device) return;
    // The outputs follow the encoder that moved, whatever IN_ENCODER says; the next trigger on an
    // encoder input goes back to the input's choice.
    m_values[OUT_SELECTED] = std::atoi(parts[0]);
    m_values[OUT_TIME] = std::atoi(parts[1]);
    m_values[OUT_CHANGE] = std::atoi(parts[2]);
    ShowSelected();
  } else if (kind >= OUT_INPUT0 && kind < OUT_INPUT0 + kInputs) {
    // The payload is read as a bool without a check, so only OnInputChange may post kinds in this
    // range.
    m_inputs[kind - OUT_INPUT0] = static_cast<SyncEvent<bool>*>(event)->m_payload;
    Fire(this, kind);
  }
}
