/*
 * Repeats the draw of the chain on output 0 while stepping a value, and answers the chain's pulls
 * for that value and the pass index. L2R_Draw picks the integer or float form of Loop, which
 * stores the current value in a member before it triggers and draws; R2L_GetInt and R2L_GetFloat
 * read those members back. One value type is shared by the three range inputs and the value
 * output. Link changes, type choices and loading go through Retype, which keeps those four pins
 * alike.
 */
#include "components/gui/draw/CInstViewLoop.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/ConnectorCodes.h"
#include "catalogue/ConnectorTypes.h"
#include "components/gui/ViewInputs.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"
#include "platform/clock.h"

using namespace qm::gui;

namespace {
constexpr uint64_t kShortLimitNs = 5'000'000'000ull;
constexpr uint64_t kLongLimitNs = 60'000'000'000ull;

// The lists offered to the user and the checks before a type is accepted both use this one list,
// so they cannot drift apart.
const std::vector<int>& ValueChoices() {
  static const std::vector<int> choices = {CT_FLOAT, CT_INT, CT_TEMPLATE};
  return choices;
}
bool IsValueChoice(int type) {
  const std::vector<int>& c = ValueChoices();
  return std::find(c.begin(), c.end(), type) != c.end();
}

template <class T>
T ValueIn(const CInst* inst, int in, int stamp, T unlinked) {
  if constexpr (std::is_same_v<T, int>)
    return IntOr(inst, in, stamp, unlinked);
  else
    return FloatOr(inst, in, stamp, unlinked);
}
}  // namespace

CInst* CInstViewLoop::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstViewLoop(typeId, parent, position);
}

CInstViewLoop::CInstViewLoop(int typeId, CInstCustom* parent, const float* position)
    : CInstViewBase((uint16_t)typeId, parent, position), m_valueType(CT_TEMPLATE) {}

// ---- drawing ----

void CInstViewLoop::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int in) {
  // A chain that leads back here draws once, from the outer loop.
  if (in != 0 || m_busy) return;
  // Cleared here because Loop may return before its first pass, which would leave the index of an
  // earlier draw.
  m_index = 0;
  // A type still unsettled runs as float, which matches R2L_GetFloat answering for whatever is not
  // CT_INT.
  if (m_valueType == CT_INT)
    Loop<int>(stamp, g, origin, scale, update, flags);
  else
    Loop<float>(stamp, g, origin, scale, update, flags);
}

template <class T>
void CInstViewLoop::Loop(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                         DWORD flags) {
  const T step = ValueIn<T>(this, IN_STEP, stamp, (T)1);
  // A zero step would never reach the end. This return and the one for an empty range also skip
  // the OUT_FINISHED trigger.
  if (step == (T)0) return;
  const T start = ValueIn<T>(this, IN_START, stamp, (T)0), end = ValueIn<T>(this, IN_END, stamp, (T)0);
  if ((step > 0 && start >= end) || (step < 0 && end >= start)) return;
  const uint64_t limit = BoolIn(this, IN_SHORT_LIMIT, stamp) ? kShortLimitNs : kLongLimitNs;
  const uint64_t began = qm::MonotonicNs();
  m_busy = true;
  // Integers count in 64 bits, so that an end near the range's edge cannot wrap.
  using Wide = std::conditional_t<std::is_same_v<T, int>, int64_t, float>;
  int pass = 0;
  // The end is left out: 0 to 5 by 2 draws 0, 2 and 4, and 5 to 0 by -2 draws 5, 3 and 1. A float
  // step too small to change the value, such as 1 added to 16777216, never gets there, and the
  // time limit ends the loop.
  for (Wide v = start; step > 0 ? v < (Wide)end : v > (Wide)end; v += (Wide)step) {
    if constexpr (std::is_same_v<T, int>)
      m_int = (int)v;
    else
      m_float = v;
    m_index = pass++;
    const int passStamp = NextStamp();
    // Fires before the draw and with the same stamp, so what it sets off has run when the chain
    // draws this pass.
    if (CConnectorOut* out = GetOutput(OUT_PASS)) out->L2R_TriggerId(passStamp);
    if (CConnectorOut* out = GetOutput(0)) out->L2R_Draw(passStamp, g, origin, scale, update, flags);
    // Checked after the pass, so at least one is drawn and a slow one is not cut short.
    if (qm::MonotonicNs() - began > limit) break;
  }
  // Cleared before OUT_FINISHED fires, so a draw set off by that trigger is not turned away as a
  // loop back.
  m_busy = false;
  if (CConnectorOut* out = GetOutput(OUT_FINISHED)) out->L2R_TriggerId(NextStamp());
}

int CInstViewLoop::R2L_GetInt(int, int out) {
  // Nothing is reset after the loop, so a pull between draws gets the last pass: index 2 and value
  // 4 after 0 to 5 by 2.
  if (out == OUT_INDEX) return m_index;
  if (out == OUT_VALUE && m_valueType == CT_INT) return m_int;
  return 0;
}

float CInstViewLoop::R2L_GetFloat(int, int out) {
  return out == OUT_VALUE && m_valueType != CT_INT ? m_float : 0.0f;
}

// ---- types ----

std::vector<int> CInstViewLoop::GetInputTypeChoices(int in) {
  return CanChangeInputType(in) ? ValueChoices() : std::vector<int>{};
}

std::vector<int> CInstViewLoop::GetOutputTypeChoices(int out) {
  return CanChangeOutputType(out) ? ValueChoices() : std::vector<int>{};
}

void CInstViewLoop::Retype() {
  if (m_valueType == CT_TEMPLATE) {
    // The first usable source wins, in pin order: with an Int on the start and a Float on the end,
    // the loop becomes Int. The value output's link is asked only when no input decides, and a
    // type once settled is not changed by later links.
    for (int in = IN_START; in <= IN_END && m_valueType == CT_TEMPLATE; ++in) {
      CConnectorIn* pin = GetInput(in);
      const int t = pin ? pin->GetLinkedSourceType() : CT_NONE;
      if (t != CT_TEMPLATE && t != CT_NONE && IsValueChoice(t)) m_valueType = t;
    }
    if (m_valueType == CT_TEMPLATE)
      if (CConnectorOut* out = GetOutput(OUT_VALUE)) {
        const int t = out->L2R_GetInputType(NextStamp());
        if (t != CT_TEMPLATE && t != CT_NONE && IsValueChoice(t)) m_valueType = t;
      }
  }
  for (int in = IN_START; in <= IN_END; ++in)
    if (CConnectorIn* pin = GetInput(in)) pin->SetType(m_valueType);
  if (CConnectorOut* out = GetOutput(OUT_VALUE)) out->SetType(m_valueType);
}

void CInstViewLoop::InputLinkChanged(int in) {
  CInstViewBase::InputLinkChanged(in);
  if (CanChangeInputType(in)) Retype();
}

void CInstViewLoop::OutputLinkChanged(int out) {
  CInstViewBase::OutputLinkChanged(out);
  if (CanChangeOutputType(out)) Retype();
}

CConnectorIn* CInstViewLoop::SetInputType(int in, int type) {
  if (CanChangeInputType(in) && IsValueChoice(type)) {
    // Choosing CT_TEMPLATE unsettles the loop, and Retype then looks at the links afresh.
    m_valueType = type;
    Retype();
  }
  return GetInput(in);
}

CConnectorOut* CInstViewLoop::SetOutputType(int out, int type) {
  if (CanChangeOutputType(out) && IsValueChoice(type)) {
    m_valueType = type;
    Retype();
  }
  return GetOutput(out);
}

// ---- stored data ----

void CInstViewLoop::LoadData(CArchive& ar, int) {
  int32_t type = CT_TEMPLATE;
  ar >> type;
  // Mapped before the check, so that a type stored under an older code is not mistaken for an
  // unknown one.
  type = MapLegacyConnectorType(type);
  // A type no pin offers leaves the loop to settle from its links.
  m_valueType = IsValueChoice(type) ? type : CT_TEMPLATE;
  Retype();
}

// Stored in 32 bits, the width LoadData reads; the two must change together.
void CInstViewLoop::SaveData(CArchive& ar) { ar << (int32_t)m_valueType; }
