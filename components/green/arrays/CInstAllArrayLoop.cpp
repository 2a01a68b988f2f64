#include "components/green/arrays/CInstAllArrayLoop.h"

#include <new>

#include "drawing/PictureRecords.h"

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/clock.h"

using namespace qm::green;

namespace {

// The monotonic clock in 100-ns ticks: a wall clock that jumps must neither end
// nor stretch a loop.
long long Ticks() { return (long long)(qm::MonotonicNs() / 100); }

}  // namespace

CInst* CInstAllArrayLoop::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayLoop(typeId, parent, position);
}

CInstAllArrayLoop::CInstAllArrayLoop(int typeId, CInstCustom* parent, const float* position)
    : CInstElementTyped(typeId, parent, position) {}

void CInstAllArrayLoop::L2R_TriggerId(int stamp, int in) {
  if (in != IN_START) return;
  // A start sent back while the loop runs (through the components it drives) is
  // ignored. One sent back through the end trigger runs inside that send; the
  // links' depth cut bounds such nesting.
  if (m_running) return;
  m_running = true;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) { RunLoop<T>(stamp); });
  m_running = false;
  if (CConnectorOut* out = GetOutput(OUT_DONE)) out->L2R_TriggerId(NextStamp());
}

template <class T>
void CInstAllArrayLoop::RunLoop(int stamp) {
  ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(IN_ARRAY), stamp);
  if (!source || source->empty()) {
    m_index = 0;
    FreeValues();
    return;
  }
  std::vector<T>& current = m_value.Make<T>();
  if (current.empty()) current.resize(1);
  // The components the loop drives may change the source meanwhile.
  const std::vector<T> copy(*source);
  source.reset();
  const bool reverse = GetInput(IN_REVERSE)->R2L_GetBoolean(stamp);
  const bool shortLimit = GetInput(IN_SHORT_LIMIT)->R2L_GetBoolean(stamp);
  const long long deadline = Ticks() + (shortLimit ? kShortLimit : kLongLimit);
  const int count = (int)copy.size();
  for (int p = 0; p < count; ++p) {
    m_index = reverse ? count - 1 - p : p;
    // Re-fetched each time: a driven component may have changed the element type.
    if (std::vector<T>* v = m_value.Get<T>(); v && !v->empty()) (*v)[0] = copy[(size_t)m_index];
    if (CConnectorOut* out = GetOutput(OUT_EACH)) out->L2R_TriggerId(NextStamp());
    if (Ticks() >= deadline) break;
  }
}

template <class T>
T CInstAllArrayLoop::Current(int out) const {
  const std::vector<T>* v = m_value.Get<T>();
  return out == OUT_ELEMENT && v && !v->empty() ? v->front() : T{};
}

float CInstAllArrayLoop::R2L_GetFloat(int, int out) { return Current<float>(out); }
int CInstAllArrayLoop::R2L_GetInt(int, int out) { return out == OUT_INDEX ? m_index : Current<int>(out); }
CPointF CInstAllArrayLoop::R2L_GetPoint(int, int out) { return Current<CPointF>(out); }
CString CInstAllArrayLoop::R2L_GetString(int, int out) { return Current<CString>(out); }

void CInstAllArrayLoop::SaveData(CArchive& ar) {
  ar << m_elementType << m_index;
  const bool has = VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    const std::vector<T>* v = m_value.Get<T>();
    if (!v || v->empty()) {
      ar << (BYTE)0;
      return;
    }
    ar << (BYTE)1;
    if constexpr (std::is_same_v<T, float>)
      WriteFloat(ar, v->front());
    else
      ElementTraits<T>::Store(ar, v->front());
  });
  if (!has) ar << (BYTE)0;
}

void CInstAllArrayLoop::LoadData(CArchive& ar, int) {
  FreeValues();
  m_elementType = ReadStoredElementType(ar);
  ar >> m_index;
  ResolveElementType();
  BYTE has = 0;
  ar >> has;
  if (!has) return;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    T e{};
    ElementTraits<T>::Load(ar, e);
    m_value.Make<T>().assign(1, std::move(e));
  });
}
