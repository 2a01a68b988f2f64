// The signal probe of a pin: the editor aims the sound process's probe area at a
// pin's place in the data block, and the compiled sound fills a ring of the recent
// four-lane values there, which the editor reads oldest first.
#include <cstring>

#include "engine/CInst.h"
#include "engine/pins/CConnectorBase.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"

namespace {
constexpr int kProbeArea = 4592;
constexpr int kTargetOffset = 0, kDoubleFlag = 4, kWritePosition = 8, kSummary1 = 16, kSummary2 = 48, kRing = 80;
constexpr int kRingEntries = 256;

int32_t ReadInt(const BYTE* area, int at) {
  int32_t v;
  std::memcpy(&v, area + at, 4);
  return v;
}

void WriteInt(BYTE* area, int at, int32_t v) { std::memcpy(area + at, &v, 4); }

// The probe area, when the block holds all of it for the given layout.
BYTE* ProbeArea(CMonoSoundProcess* process, bool doubles) {
  const int need = kProbeArea + kRing + kRingEntries * 4 * (doubles ? 8 : 4);
  if (!process || !process->GetData() || process->GetDataSize() < need) return nullptr;
  return process->GetData() + kProbeArea;
}

template <class T>
bool CopyRing(const BYTE* area, T* out, T* summary1, T* summary2) {
  // The sound code's write position names the newest entry; anything outside the
  // ring comes from a damaged or foreign block and reads nothing.
  const int32_t position = ReadInt(area, kWritePosition);
  if (position < 0 || position >= kRingEntries) return false;
  const BYTE* ring = area + kRing;
  for (int n = 0; n < kRingEntries; ++n) {
    const int entry = (position + 1 + n) % kRingEntries;
    T lanes[4];
    std::memcpy(lanes, ring + (size_t)entry * sizeof(lanes), sizeof(lanes));
    for (int k = 0; k < 4; ++k) out[k * kRingEntries + n] = lanes[k];
  }
  if (summary1) std::memcpy(summary1, area + kSummary1, 4 * sizeof(T));
  if (summary2) std::memcpy(summary2, area + kSummary2, 4 * sizeof(T));
  return true;
}

template <class T>
bool ReadProbe(CConnectorBase* pin, CMonoSoundProcess* process, T* out, T* summary1, T* summary2) {
  const bool doubles = sizeof(T) == 8;
  const BYTE* area = pin->SelectProbe(process, doubles);
  return area && out && CopyRing(area, out, summary1, summary2);
}
}  // namespace

BYTE* CConnectorBase::SelectProbe(CMonoSoundProcess* process, bool doubles) {
  if (!process || !UsesData(process)) return nullptr;
  BYTE* area = ProbeArea(process, doubles);
  if (!area) return nullptr;
  const int offset = R2L_GetOffset(NextStamp());
  if (offset < 0 || offset >= process->GetDataSize()) return nullptr;
  if (ReadInt(area, kTargetOffset) == offset && ReadInt(area, kDoubleFlag) == (doubles ? 1 : 0))
    return ReadInt(area, kWritePosition) >= 0 ? area : nullptr;
  WriteInt(area, kDoubleFlag, doubles ? 1 : 0);
  WriteInt(area, kWritePosition, -1);
  WriteInt(area, kTargetOffset, offset);
  return nullptr;
}

bool CConnectorBase::ReadProbeFloatFrom(CMonoSoundProcess* process, float* out, float* summary1, float* summary2) {
  return ReadProbe(this, process, out, summary1, summary2);
}

bool CConnectorBase::ReadProbeDoubleFrom(CMonoSoundProcess* process, double* out, double* summary1, double* summary2) {
  return ReadProbe(this, process, out, summary1, summary2);
}

bool CConnectorBase::ReadProbeFloat(float* out, float* summary1, float* summary2) {
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  if (!engine) return false;
  CSingleLock lock(&GetGlobalEngineMutex());
  return ReadProbeFloatFrom(engine->GetMainSoundProcess(), out, summary1, summary2);
}

bool CConnectorBase::ReadProbeDouble(double* out, double* summary1, double* summary2) {
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  if (!engine) return false;
  CSingleLock lock(&GetGlobalEngineMutex());
  return ReadProbeDoubleFrom(engine->GetMainSoundProcess(), out, summary1, summary2);
}
