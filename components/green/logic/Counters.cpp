/*
 * Turns incoming triggers into counts, thinned-out triggers or random numbers. Each component
 * keeps its result in a member: a trigger updates it first and then fires an output, and whoever
 * receives that pulls the value through R2L_GetInt, so the member must be stored before the
 * firing. Settings such as limits, mode and divisor are copied from their inputs when those are
 * triggered or relinked, not on each count. The small helpers at the top let all of them cope with
 * a missing pin.
 */
#include "components/green/logic/Counters.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/clock.h"
#include "platform/crand.h"

namespace {

void Fire(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

int ReadInt(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}

// Calls the base version by name, past the overrides. CInstCounterUpDown's override answers false
// for every input, and CInstTriggerDiv's calls this function, so a virtual call would recurse
// without end.
bool Linked(CInst* inst, int in) { return inst->GetInput(in) && inst->CInst::IsInputLinked(in); }

// The upper limit is applied last and wins when the limits are crossed: Clamp(5, 10, 3) gives 3.
int Clamp(int64_t v, int low, int high) { return (int)std::min<int64_t>(high, std::max<int64_t>(v, low)); }

}  // namespace

// ---- CInstCounter ----

CInstCounter::CInstCounter(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstCounter::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCounter(typeId, parent, position);
}

void CInstCounter::LoadData(CArchive& ar, int version) { ar >> m_count; }
void CInstCounter::SaveData(CArchive& ar) { ar << m_count; }

void CInstCounter::L2R_TriggerId(int stamp, int in) {
  if (in == 0) {
    // Past the largest count the counter starts again at 0.
    m_count = m_count == INT32_MAX ? 0 : m_count + 1;
  } else if (in == 1) {
    // A reset fires the output even when the count was 0 already.
    m_count = 0;
  } else {
    return;
  }
  Fire(this, 0, NextStamp());
}

// ---- CInstCounterUpDown ----

CInstCounterUpDown::CInstCounterUpDown(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

CInst* CInstCounterUpDown::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCounterUpDown(typeId, parent, position);
}

void CInstCounterUpDown::LoadData(CArchive& ar, int version) {
  ar >> m_value >> m_countingUp;
  // Data this old ends after the direction, so reading on would take bytes that belong to
  // something else. Initialise fetches the other four settings from the inputs instead.
  if (version <= 101) {
    m_rereadOnInitialise = true;
    return;
  }
  ar >> m_maximum >> m_minimum >> m_mode >> m_resetValue;
}

void CInstCounterUpDown::SaveData(CArchive& ar) {
  ar << m_value << m_countingUp << m_maximum << m_minimum << m_mode << m_resetValue;
}

void CInstCounterUpDown::Initialise() {
  if (!m_rereadOnInitialise) return;
  const int stamp = NextStamp();
  m_maximum = ReadInt(this, 2, stamp);
  m_minimum = ReadInt(this, 3, stamp);
  m_mode = ReadInt(this, 4, stamp);
  // Needs both limits, so it comes after they are read.
  m_resetValue = Clamp(ReadInt(this, 5, stamp), m_minimum, m_maximum);
}

void CInstCounterUpDown::InputLinkChanged(int in) {
  // Handles a relinked setting like a trigger at that input. Inputs 0 and 1 are left out because
  // linking them would count or reset.
  if (in >= 2) L2R_TriggerId(NextStamp(), in);
}

int CInstCounterUpDown::ReadResetInput(int stamp) { return Linked(this, 5) ? ReadInt(this, 5, stamp) : m_minimum; }

void CInstCounterUpDown::ReapplyResetValue(int stamp) {
  m_value = Clamp(m_value, m_minimum, m_maximum);
  m_resetValue = Clamp(ReadResetInput(stamp), m_minimum, m_maximum);
}

void CInstCounterUpDown::L2R_TriggerId(int, int in) {
  const int stamp = NextStamp();
  const int old = m_value;
  bool atMaximum = false, atMinimum = false;
  switch (in) {
    case 0: {
      // Counted in 64 bits: a limit at the end of the int range must hold, not wrap.
      int64_t v = m_value;
      // Mode 0 counts up, 1 down, and 2 follows m_countingUp; another mode leaves the value alone
      // apart from the limits below.
      const bool up = m_mode == 0 || (m_mode == 2 && m_countingUp);
      const bool down = m_mode == 1 || (m_mode == 2 && !m_countingUp);
      if (up) {
        ++v;
        if (v >= m_maximum) {
          v = m_maximum;
          // Reported on arrival only. With maximum 3 in mode 2, a step from 2 to 3 sets this and
          // turns the direction, so the next trigger gives 2. In mode 0 further triggers stay at 3
          // and fire nothing.
          atMaximum = old != m_maximum;
          if (m_mode == 2) m_countingUp = false;
        }
      } else if (down) {
        --v;
        if (v <= m_minimum) {
          v = m_minimum;
          atMinimum = old != m_minimum;
          if (m_mode == 2) m_countingUp = true;
        }
      }
      // Catches a value outside the limit it is not moving towards, such as one counting up from
      // far below the minimum.
      if (v > m_maximum) v = m_maximum;
      if (v < m_minimum) v = m_minimum;
      m_value = (int)v;
      break;
    }
    case 1:
      m_value = m_resetValue;
      if (m_value != old) {
        // The minimum is tested first, so with equal limits only the minimum is reported.
        if (m_value == m_minimum)
          atMinimum = true;
        else if (m_value == m_maximum)
          atMaximum = true;
      }
      if (m_mode == 2) m_countingUp = true;
      break;
    case 2:
      m_maximum = Linked(this, 2) ? ReadInt(this, 2, stamp) : INT32_MAX - 1;
      // A new limit can move the value, which then fires output 0 but neither limit output.
      ReapplyResetValue(stamp);
      break;
    case 3:
      m_minimum = ReadInt(this, 3, stamp);
      ReapplyResetValue(stamp);
      break;
    case 4:
      m_mode = ReadInt(this, 4, stamp);
      return;
    case 5:
      m_resetValue = Clamp(ReadResetInput(stamp), m_minimum, m_maximum);
      return;
    default:
      return;
  }
  // The limit outputs fire before the value output, all with the one new stamp.
  if (atMaximum) Fire(this, 1, stamp);
  if (atMinimum) Fire(this, 2, stamp);
  if (m_value != old) Fire(this, 0, stamp);
}

// ---- CInstTriggerDiv ----

CInstTriggerDiv::CInstTriggerDiv(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

CInst* CInstTriggerDiv::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTriggerDiv(typeId, parent, position);
}

void CInstTriggerDiv::ReadDivisor() {
  m_divisor = ReadInt(this, 1, NextStamp());
  // A new divisor starts a new group; triggers counted so far are forgotten.
  m_count = 0;
}

void CInstTriggerDiv::InputLinkChanged(int in) {
  if (in == 1) ReadDivisor();
}

bool CInstTriggerDiv::IsInputLinked(int in) { return in == 1 && Linked(this, 1); }

void CInstTriggerDiv::L2R_TriggerId(int stamp, int in) {
  if (in == 1) {
    ReadDivisor();
  } else if (in == 0) {
    // With divisor 3 the first two triggers are held back and the third passes. A divisor of 1, 0
    // or less lets each trigger through.
    if (++m_count >= m_divisor) {
      Fire(this, 0, stamp);
      m_count = 0;
    }
  }
}

// ---- CInstIntRand ----

CInstIntRand::CInstIntRand(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_value(qm::Rand()) {}

CInst* CInstIntRand::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstIntRand(typeId, parent, position);
}

void CInstIntRand::L2R_TriggerId(int stamp, int in) {
  if (in == 1) {
    const int seed = ReadInt(this, 1, stamp);
    // Seed 0 means seeding from the clock. The current number stays as it is and no output fires
    // until input 0 is triggered.
    qm::Srand(seed ? (unsigned)seed : (unsigned)qm::WallClockSeconds());
  } else if (in == 0) {
    m_value = qm::Rand();
    Fire(this, 0, stamp);
  }
}
