/*
 * Keeps a list whose front element is the head, for both the queue and the stack. A trigger goes
 * through ApplyCommand, which changes the list and reports whether the outputs should be
 * triggered; pulls then read the head, the count or the text from the stored list. Since pop takes
 * the front in both components, only the push position makes one first in, first out and the other
 * last in, first out.
 */
#include "components/green/arrays/ArrayQueueStack.h"

#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

CInstArrayListBase::CInstArrayListBase(int typeId, CInstCustom* parent, const float* position, int floatId,
                                       int intId, int stringId)
    : CInstElementArrayOwner(typeId, parent, position, OUT_LIST) {
  // Each subclass passes its own three ids that imply an element type. Any other id presets
  // nothing here.
  if (typeId == floatId) PresetElementType(CT_FLOAT);
  if (typeId == intId) PresetElementType(CT_INT);
  if (typeId == stringId) PresetElementType(CT_STRING);
}

CInstElementTyped::PinRole CInstArrayListBase::InputRole(int in) {
  return in == IN_VALUE ? PinRole::Element : in == IN_ARRAY ? PinRole::Array : PinRole::Fixed;
}

CInstElementTyped::PinRole CInstArrayListBase::OutputRole(int out) {
  return out == OUT_HEAD ? PinRole::Element : out == OUT_LIST ? PinRole::Array : PinRole::Fixed;
}

// Only a link at the array input runs the set command at once.
bool CInstArrayListBase::IsInputLinked(int in) {
  return in == IN_ARRAY && IsLinkedAndWasDecided(in);
}

void CInstArrayListBase::L2R_TriggerId(int stamp, int in) {
  bool acted = false;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) { acted = ApplyCommand<T>(stamp, in); });
  // A pop on an empty list, or a trigger at the value input, ends here and stays silent.
  if (!acted) return;
  for (int out : {OUT_HEAD, OUT_COUNT, OUT_LIST})
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

template <class T>
bool CInstArrayListBase::ApplyCommand(int stamp, int in) {
  // Both inputs are pulled before the list is touched, and for each command, pop and clear
  // included. A value linked back from the head output is therefore the head as it was before the
  // command.
  ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(IN_ARRAY), stamp);
  T value = ElementTraits<T>::Read(GetInput(IN_VALUE), stamp);
  switch (in) {
    case IN_PUSH: {
      std::vector<T>& v = m_values.Make<T>();
      // Pushing 1, 2, 3 leaves [3, 2, 1] in the stack and [1, 2, 3] in the queue, so the next pop
      // removes 3 or 1. Inserting at the front shifts the elements already there, so a stack push
      // costs more as the list grows.
      v.insert(PushesAtHead() ? v.begin() : v.end(), std::move(value));
      return true;
    }
    case IN_POP: {
      std::vector<T>* v = m_values.Get<T>();
      if (!v || v->empty()) return false;
      v->erase(v->begin());
      return true;
    }
    case IN_CLEAR:
      if (std::vector<T>* v = m_values.Get<T>()) v->clear();
      // Clearing counts as done even when the list was already empty, so the outputs are
      // triggered, unlike for an empty pop.
      return true;
    case IN_ARRAY:
      // Element 0 of the array becomes the head, for the stack too.
      m_values.TakeCopy<T>(source.get());
      return true;
    default: return false;
  }
}

template <class T>
T CInstArrayListBase::Head() const {
  // An empty list has no front to read, so the head is then T{}: zero for numbers, an empty string
  // for text.
  const std::vector<T>* v = m_values.Get<T>();
  return v && !v->empty() ? v->front() : T{};
}

float CInstArrayListBase::R2L_GetFloat(int, int out) { return out == OUT_HEAD ? Head<float>() : 0.0f; }

int CInstArrayListBase::R2L_GetInt(int, int out) {
  // The count needs no element type, so it is answered before the typed head is considered.
  if (out == OUT_COUNT) return m_values.Count();
  return out == OUT_HEAD ? Head<int>() : 0;
}

CPointF CInstArrayListBase::R2L_GetPoint(int, int out) { return out == OUT_HEAD ? Head<CPointF>() : CPointF{}; }

CString CInstArrayListBase::R2L_GetString(int, int out) {
  if (out == OUT_LIST) return m_values.Text();
  return out == OUT_HEAD ? Head<CString>() : CString();
}

void CInstArrayListBase::LoadList(CArchive& ar, int version, bool reversed) {
  LoadElementArrayRecord(ar, version, reversed);
}

// ---- queue ----

CInst* CInstAllArrayQueue::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayQueue(typeId, parent, position);
}

CInstAllArrayQueue::CInstAllArrayQueue(int typeId, CInstCustom* parent, const float* position)
    : CInstArrayListBase(typeId, parent, position, 559, 587, 589) {}

void CInstAllArrayQueue::LoadData(CArchive& ar, int version) { LoadList(ar, version, false); }

// ---- stack ----

CInst* CInstAllArrayStack::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayStack(typeId, parent, position);
}

CInstAllArrayStack::CInstAllArrayStack(int typeId, CInstCustom* parent, const float* position)
    : CInstArrayListBase(typeId, parent, position, 238, 588, 590) {}

// The element type tested here is the one in place before any record is read, so the decision to
// skip reading rests on what the constructor preset. With reversed set, a stored [1, 2, 3] becomes
// [3, 2, 1], which puts the old last element at the front, where Head and pop look for it.
void CInstAllArrayStack::LoadData(CArchive& ar, int version) {
  // Float stacks stored nothing before version 110.
  if (version < 110 && m_elementType == CT_FLOAT) {
    // The list starts empty and nothing is taken from the archive, because reading here would
    // consume data that belongs to what follows.
    FreeValues();
    return;
  }
  // Before version 168 the stack stored its head last.
  LoadList(ar, version, version < 168);
}
