#include "stream/primitives/detail/PinValueSource.h"

#include "engine/MemBuffer.h"
#include "engine/pins/CConnectorIn.h"

namespace qm::stream::detail {

int CPinValueSource::GetType() const { return m_pin ? m_pin->GetType() : 0; }

bool CPinValueSource::R2L_GetMem(int stamp, CVarMemValue& out) {
  MemBuffer* mem = m_pin ? m_pin->R2L_GetMem(stamp) : nullptr;
  if (!mem || !mem->m_samples) return false;
  out.data = mem->m_samples;
  out.byteSize = mem->m_byteLength > 0 ? mem->m_byteLength : 0;
  out.channels = mem->m_channels;
  return true;
}

// A pulled float array lives only as long as its handle, so no variable may keep it.
bool CPinValueSource::R2L_GetFloatArray(int, const float*&, int&) { return false; }

}  // namespace qm::stream::detail
