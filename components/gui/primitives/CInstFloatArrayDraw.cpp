#include "components/gui/primitives/CInstFloatArrayDraw.h"

#include <algorithm>
#include <new>

#include "components/gui/ViewInputs.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"

using namespace qm::gui;

CInst* CInstFloatArrayDraw::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFloatArrayDraw(typeId, parent, position);
}

CInstFloatArrayDraw::CInstFloatArrayDraw(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// The count is the file's word only: values are read one at a time, so a count
// beyond the data ends in the archive's end-of-file error, never in an allocation.
void CInstFloatArrayDraw::LoadData(CArchive& ar, int) {
  int32_t count = 0;
  ar >> count;
  for (int32_t i = 0; i < count; ++i) {
    float v = 0;
    ar >> v;
    m_array.push_back(v);
  }
}

void CInstFloatArrayDraw::SaveData(CArchive& ar) {
  ar << (int32_t)m_array.size();
  for (float v : m_array) ar << v;
}

FloatArrayRef CInstFloatArrayDraw::R2L_GetFloatArray(int, int) { return LendArray(m_array); }

void CInstFloatArrayDraw::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_SIZE: Resize(stamp); break;
    case IN_APPLY: Apply(stamp); break;
    case IN_LOAD: Load(stamp); break;
    default: break;
  }
}

void CInstFloatArrayDraw::Resize(int stamp) {
  // A negative size counts as none; a size that cannot be had leaves the array.
  const int wanted = std::max(IntOr(this, IN_SIZE, stamp, 0), 0);
  if (wanted > kMaxSize || (size_t)wanted == m_array.size()) return;
  try {
    m_array.resize((size_t)wanted, 0.0f);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

int CInstFloatArrayDraw::LimitIndex(int index) const {
  const int size = (int)m_array.size();
  return size == 0 ? 0 : std::clamp(index, 0, size - 1);
}

void CInstFloatArrayDraw::Apply(int stamp) {
  const bool down = BoolIn(this, IN_PEN_DOWN, stamp);
  if (m_penDown && !down) {
    m_active = m_penDown = false;
  } else if (!m_penDown && down) {
    m_lastIndex = LimitIndex(IntOr(this, IN_INDEX, stamp, 0));
    m_lastValue = FloatOr(this, IN_VALUE, stamp, 0.0f);
    m_active = m_penDown = true;
  }
  if (!m_active) return;
  const float h = FloatOr(this, IN_VALUE, stamp, 0.0f);
  const int stop = LimitIndex(IntOr(this, IN_INDEX, stamp, 0));
  // Limited again: the array may have been cut since the last apply while the pen
  // stayed down (a table whose size follows a control or a preset).
  const int i = LimitIndex(m_lastIndex);
  std::vector<float> copy = m_array;
  // An empty array has no place to paint; every index is limited into the array.
  if (!copy.empty()) {
    if (i < stop) {
      const float slope = (h - m_lastValue) / (float)(stop - i);
      for (int k = i; k < stop; ++k) copy[(size_t)k] = (float)(k - i) * slope + m_lastValue;
    } else if (stop < i) {
      // From the last index down to just above the new one; the new end point is
      // written by the next apply, as that segment's start.
      const float slope = (h - m_lastValue) / (float)(stop - i);
      for (int m = 0; m < i - stop; ++m) copy[(size_t)(i - m)] = m_lastValue - (float)m * slope;
    } else {
      copy[(size_t)stop] = h;
    }
  }
  if (copy != m_array) {
    m_array.swap(copy);
    if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
  }
  m_lastIndex = stop;
  m_lastValue = h;
}

void CInstFloatArrayDraw::Load(int stamp) {
  CConnectorIn* in = GetInput(IN_LOAD);
  FloatArrayRef values = in ? in->R2L_GetFloatArray(stamp) : nullptr;
  if (!values || values->empty()) return;
  std::vector<float> loaded(values->begin(), values->begin() + (ptrdiff_t)std::min(values->size(), m_array.size()));
  loaded.resize(m_array.size(), 0.0f);
  m_array.swap(loaded);
}
