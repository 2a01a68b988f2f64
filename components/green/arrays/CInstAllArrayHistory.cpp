/*
 * Keeps a fixed number of recent values and offers them in either order. A trigger reads the value
 * and the length, runs ApplyCommand for the current element type and fires the output if the
 * command asks for it; pulls go through Offered. m_values is the history itself and m_reversed a
 * copy made from it on demand, so code that changes m_values must also free m_reversed.
 */
#include "components/green/arrays/CInstAllArrayHistory.h"

#include <algorithm>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

CInst* CInstAllArrayHistory::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayHistory(typeId, parent, position);
}

CInstAllArrayHistory::CInstAllArrayHistory(int typeId, CInstCustom* parent, const float* position)
    : CInstElementArrayOwner(typeId, parent, position, OUT_HISTORY) {
  switch (typeId) {
    case 449: PresetElementType(CT_FLOAT); break;
    case 611: PresetElementType(CT_INT); break;
    case 612: PresetElementType(CT_STRING); break;
    default: break;
  }
}

// A new link at the length or the order input applies it at once.
bool CInstAllArrayHistory::IsInputLinked(int in) {
  CConnectorIn* pin = GetInput(in);
  return (in == IN_LENGTH || in == IN_OLDEST_FIRST) && pin && pin->GetLinkCount() > 0;
}

void CInstAllArrayHistory::L2R_TriggerId(int stamp, int in) {
  bool send = false;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) { send = ApplyCommand<T>(stamp, in); });
  // Sent after the command has finished, so targets that pull in response see the new history.
  // Without an element type to visit, send stays false.
  if (send)
    if (CConnectorOut* out = GetOutput(OUT_HISTORY)) out->L2R_TriggerId(stamp);
}

template <class T>
bool CInstAllArrayHistory::ApplyCommand(int stamp, int in) {
  T value = ElementTraits<T>::Read(GetInput(IN_VALUE), stamp);
  const int n = std::max(GetInput(IN_LENGTH)->R2L_GetInt(stamp), 0);
  // The length only matters where it sizes the history.
  const bool sizes = !m_values.Exists() || in == IN_LENGTH;
  // A refusal comes before any change, so the history keeps its length and nothing is sent.
  if (sizes && RefuseOversized(n, "Array history")) return false;
  // Whichever command comes first creates the history, filled with default values: with length 4,
  // a first push of 7 gives [7, 0, 0, 0].
  if (!m_values.Exists()) m_values.Make<T>().resize((size_t)n);
  std::vector<T>& v = m_values.Make<T>();
  switch (in) {
    case IN_LENGTH:
      m_reversed.Free();
      if ((int)v.size() == n) return false;
      // Newest values stand first, so shrinking from 5 to 3 drops the two oldest, and growing adds
      // default values at the old end.
      v.resize((size_t)n);
      return true;
    case IN_PUSH:
      // Dropping the oldest before inserting keeps the length: [5, 4, 3] with 6 pushed becomes [6,
      // 5, 4]. A history of length 0 stays empty, and the push is still sent on.
      if (!v.empty()) {
        v.pop_back();
        v.insert(v.begin(), std::move(value));
      }
      m_reversed.Free();
      return true;
    // The order is read at each pull, so the stored values stay as they are and targets just need
    // to pull again.
    case IN_OLDEST_FIRST: return true;
    default: return false;
  }
}

template <class T>
ArrayRef<T> CInstAllArrayHistory::Offered(int stamp, int out) {
  const std::vector<T>* v = m_values.Get<T>();
  if (out != OUT_HISTORY || !v) return nullptr;
  if (!GetInput(IN_OLDEST_FIRST)->R2L_GetBoolean(stamp)) return LendArray(v);
  // Reused by later pulls until a change to the history drops it.
  if (!m_reversed.Exists()) m_reversed.Make<T>().assign(v->rbegin(), v->rend());
  return m_reversed.Lend<T>();
}

FloatArrayRef CInstAllArrayHistory::R2L_GetFloatArray(int stamp, int out) { return Offered<float>(stamp, out); }
IntArrayRef CInstAllArrayHistory::R2L_GetIntArray(int stamp, int out) { return Offered<int>(stamp, out); }
StringArrayRef CInstAllArrayHistory::R2L_GetStringArray(int stamp, int out) {
  return Offered<CString>(stamp, out);
}
PointArrayRef CInstAllArrayHistory::R2L_GetPointArray(int stamp, int out) { return Offered<CPointF>(stamp, out); }

CString CInstAllArrayHistory::R2L_GetString(int stamp, int) {
  CString text;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    if (ArrayRef<T> a = Offered<T>(stamp, OUT_HISTORY))
      for (const T& e : *a) ElementTraits<T>::AppendText(text, e);
  });
  return text;
}

// Loading starts with FreeValues, whose override here also drops m_reversed, so no copy of the
// previous history survives.
void CInstAllArrayHistory::LoadData(CArchive& ar, int version) {
  LoadElementArrayRecord(ar, version);
}
