/*
 * Forwards memory pulls to one input pin and answers as empty when there is no pin. Array entries
 * come from the pointer the last count call stored, so the count must be asked for first.
 */
#include "stream/primitives/detail/PinValueSource.h"

#include "engine/MemBuffer.h"
#include "engine/pins/CConnectorIn.h"

namespace qm::stream::detail {

int CPinValueSource::GetType() const { return m_pin ? m_pin->GetType() : 0; }

namespace {

bool Describe(const MemBuffer* mem, CVarMemValue& out) {
  if (!mem || !mem->m_samples) return false;
  out.data = mem->m_samples;
  out.byteSize = mem->m_byteLength > 0 ? mem->m_byteLength : 0;
  out.channels = mem->m_channels;
  return true;
}

}  // namespace

bool CPinValueSource::R2L_GetMem(int stamp, CVarMemValue& out) {
  return Describe(m_pin ? m_pin->R2L_GetMem(stamp) : nullptr, out);
}

int CPinValueSource::R2L_GetMemArrayCount(int stamp) {
  m_array = m_pin ? m_pin->R2L_GetMemArray(stamp) : nullptr;
  // -1 means no array at all, while 0 is an array without entries.
  return m_array ? (int)m_array->size() : -1;
}

bool CPinValueSource::GetMemArrayEntry(int index, CVarMemValue& out) {
  if (!m_array || index < 0 || index >= (int)m_array->size()) return false;
  return Describe((*m_array)[(size_t)index], out);
}

// A pulled float array lives only as long as its handle, so no variable may keep it.
bool CPinValueSource::R2L_GetFloatArray(int, const float*&, int&) { return false; }

}  // namespace qm::stream::detail
