/*
 * Runs a counting loop inside one trigger call. L2R_TriggerId pulls step, start and end, rejects
 * empty ranges and hands over to Run, which publishes value and pass number in members before
 * firing output 2, so that components downstream can pull them during the pass. Inputs 0 to 2 and
 * output 0 share one type, settled by ApplyLoopType whenever a link, a choice or a load may alter
 * it.
 */
#include "components/green/logic/CInstLoop.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/ConnectorCodes.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/detail/StoredConnectorType.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/clock.h"

namespace {

// The system time of the deadline check, in units of 100 ns: the monotonic clock, so
// that a wall clock that jumps neither ends nor stretches a run.
int64_t SystemTime100ns() { return (int64_t)(qm::MonotonicNs() / 100u); }

// Clears a flag when it goes out of scope.
struct CFlagGuard {
  // Also sets the flag on entry; the destructor resets it even when a pass throws.
  explicit CFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CFlagGuard() { m_flag = false; }
  bool& m_flag;
};

}  // namespace

CInstLoop::CInstLoop(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstLoop::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstLoop(typeId, parent, position);
}

std::vector<int> CInstLoop::GetInputTypeChoices(int in) {
  return in >= 0 && in <= 2 ? std::vector<int>{CT_FLOAT, CT_INT, CT_TEMPLATE} : std::vector<int>{};
}

std::vector<int> CInstLoop::GetOutputTypeChoices(int out) {
  return out == 0 ? std::vector<int>{CT_FLOAT, CT_INT, CT_TEMPLATE} : std::vector<int>{};
}

// Links are consulted only while the type is still Template; a settled type stays until the user
// picks another. Inputs are asked in order, then the output: with input 0 unlinked, a Float source
// on 1 and an Int source on 2, Float wins.
void CInstLoop::ApplyLoopType() {
  if (m_type == CT_TEMPLATE) {
    int found = CT_TEMPLATE;
    for (int in = 0; in <= 2 && found == CT_TEMPLATE; ++in) {
      CConnectorIn* pin = GetInput(in);
      const int t = pin ? pin->GetLinkedSourceType() : 0;
      if (t != CT_TEMPLATE && IsInputTypeAllowed(in, t)) found = t;
    }
    if (found == CT_TEMPLATE) {
      if (CConnectorOut* pin = GetOutput(0)) {
        const int t = pin->L2R_GetInputType(NextStamp());
        if (t != CT_TEMPLATE && IsOutputTypeAllowed(0, t)) found = t;
      }
    }
    m_type = found;
  }
  for (int in = 0; in <= 2; ++in)
    if (CConnectorIn* pin = GetInput(in)) pin->SetType(m_type);
  // The shared pins are typed together, even if Template is all that was found.
  if (CConnectorOut* pin = GetOutput(0)) pin->SetType(m_type);
}

void CInstLoop::InputLinkChanged(int in) {
  if (in >= 0 && in <= 2) ApplyLoopType();
}

void CInstLoop::OutputLinkChanged(int out) {
  if (out == 0) ApplyLoopType();
}

CConnectorIn* CInstLoop::SetInputType(int in, int type) {
  if (in >= 0 && in <= 2 && IsInputTypeAllowed(in, type)) {
    m_type = type;
    ApplyLoopType();
  }
  return GetInput(in);
}

CConnectorOut* CInstLoop::SetOutputType(int out, int type) {
  if (out == 0 && IsOutputTypeAllowed(0, type)) {
    m_type = type;
    ApplyLoopType();
  }
  return GetOutput(out);
}

void CInstLoop::LoadData(CArchive& ar, int version) {
  int type = 0, floatBits = 0;
  ar >> type >> m_index >> floatBits >> m_intValue;
  m_type = qm::detail::ReadStoredConnectorType(ar, type);
  // The float travels as its bit pattern in an int, so it returns exactly: 1.0f is stored as
  // 1065353216. SaveData keeps the same field order.
  std::memcpy(&m_floatValue, &floatBits, sizeof m_floatValue);
  ApplyLoopType();
}

void CInstLoop::SaveData(CArchive& ar) {
  int floatBits = 0;
  std::memcpy(&floatBits, &m_floatValue, sizeof floatBits);
  ar << m_type << m_index << floatBits << m_intValue;
}

int CInstLoop::R2L_GetInt(int stamp, int out) {
  // The pass number is an Int whatever the loop type.
  if (out == 1) return m_index;
  return out == 0 && m_type == CT_INT ? m_intValue : 0;
}

float CInstLoop::R2L_GetFloat(int stamp, int out) {
  // Template answers here too, matching L2R_TriggerId, which runs anything but Int as float.
  return out == 0 && m_type != CT_INT ? m_floatValue : 0.0f;
}

template <class T>
void CInstLoop::Run(T start, T step, T end, int64_t deadline) {
  {
    CFlagGuard running(m_running);
    // Integers step in 64 bits, so that a loop near the end of the int range ends at
    // its end instead of wrapping round.
    using Value = std::conditional_t<std::is_same_v<T, int>, int64_t, float>;
    const bool up = step > 0;
    int pass = 0;
    // Start 0, step 1, end 3 gives passes 0, 1 and 2, leaving value and index at 2. For ints,
    // start 2147483640 with step 10 and end 2147483647 makes one pass: the next value, 2147483650,
    // fits in 64 bits and ends the loop.
    for (Value v = start; up ? v < (Value)end : v > (Value)end; v += (Value)step, ++pass) {
      if constexpr (std::is_same_v<T, int>)
        m_intValue = (int)v;
      else
        m_floatValue = v;
      m_index = pass;
      // A fresh stamp per pass sets its pulls apart from those of the pass before.
      if (CConnectorOut* pin = GetOutput(2)) pin->L2R_TriggerId(NextStamp());
      // Checked after the trigger, so a started run makes at least one pass and a pass is not cut
      // short. It also ends float loops whose step is too small to change the value.
      if (SystemTime100ns() >= deadline) break;
    }
  }
  // Fires after a timeout as well. The guard's scope has closed by now, so a trigger coming back
  // from output 3 can start a new run.
  if (CConnectorOut* pin = GetOutput(3)) pin->L2R_TriggerId(NextStamp());
}

void CInstLoop::L2R_TriggerId(int stamp, int in) {
  // A trigger arriving from inside a pass is ignored, which prevents nested runs from overwriting
  // the index and value.
  if (in != 4 || m_running) return;
  m_index = 0;
  CConnectorIn* startPin = GetInput(0);
  CConnectorIn* stepPin = GetInput(1);
  CConnectorIn* endPin = GetInput(2);
  CConnectorIn* shortPin = GetInput(3);
  const bool stepLinked = stepPin && stepPin->GetLinkCount() > 0;
  // Evaluated only in the calls to Run, so the limit is pulled last and time spent pulling the
  // other inputs does not count. The short limit is 50000000 units of 100 ns, 5 seconds; the long
  // one is 300 seconds.
  auto deadline = [&] {
    const bool shortLimit = shortPin && shortPin->R2L_GetBoolean(stamp);
    return SystemTime100ns() + (shortLimit ? kShortLimit : kLongLimit);
  };
  if (m_type == CT_INT) {
    m_intValue = 0;
    // An unlinked step counts as 1; a linked step of 0 would not advance, so it returns without
    // firing any output.
    const int step = stepLinked ? stepPin->R2L_GetInt(stamp) : 1;
    if (step == 0) return;
    const int start = startPin ? startPin->R2L_GetInt(stamp) : 0;
    const int end = endPin ? endPin->R2L_GetInt(stamp) : 0;
    if ((step > 0 && start >= end) || (step < 0 && start <= end)) return;
    Run<int>(start, step, end, deadline());
  } else {
    m_floatValue = 0;
    const float step = stepLinked ? stepPin->R2L_GetFloat(stamp) : 1.0f;
    if (step == 0) return;
    const float start = startPin ? startPin->R2L_GetFloat(stamp) : 0.0f;
    const float end = endPin ? endPin->R2L_GetFloat(stamp) : 0.0f;
    // Written as negated comparisons so that a NaN start or end also counts as an empty range.
    if ((step > 0 && !(start < end)) || (step < 0 && !(start > end))) return;
    Run<float>(start, step, end, deadline());
  }
}
