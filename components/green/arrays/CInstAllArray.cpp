/*
 * Keeps an editable array and changes it by commands, one per trigger input: set, clear, take
 * over, insert and remove. L2R_TriggerId resolves the element type and hands over to ApplyCommand,
 * which reads the inputs, changes m_values and then fires the outputs concerned, so that readers
 * find the new state. A command that is refused or has an unusable index returns before any output
 * fires.
 */
#include "components/green/arrays/CInstAllArray.h"

#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

CInst* CInstAllArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArray(typeId, parent, position);
}

CInstAllArray::CInstAllArray(int typeId, CInstCustom* parent, const float* position)
    : CInstElementArrayOwner(typeId, parent, position, OUT_ARRAY) {
  switch (typeId) {
    case 336: PresetElementType(CT_INT); break;
    case 338: PresetElementType(CT_STRING); break;
    case 350: PresetElementType(CT_FLOAT); break;
    default: break;
  }
}

// Has to agree with ApplyCommand, which reads IN_VALUE as a single T and IN_ARRAY as a vector of
// T.
CInstElementTyped::PinRole CInstAllArray::InputRole(int in) {
  return in == IN_VALUE ? PinRole::Element : in == IN_ARRAY ? PinRole::Array : PinRole::Fixed;
}

CInstElementTyped::PinRole CInstAllArray::OutputRole(int out) {
  return out == OUT_ARRAY ? PinRole::Array : PinRole::Fixed;
}

// Only a link at the array input takes an array over at once.
bool CInstAllArray::IsInputLinked(int in) {
  return in == IN_ARRAY && IsLinkedAndWasDecided(in);
}

void CInstAllArray::Send(int stamp, int out) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

void CInstAllArray::L2R_TriggerId(int stamp, int in) {
  // While the type is undecided no command has any effect, not even clear.
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) { ApplyCommand<T>(stamp, in); });
}

template <class T>
void CInstAllArray::ApplyCommand(int stamp, int in) {
  using Traits = ElementTraits<T>;
  // Both are read whichever input fired, as the stored behaviour has it.
  ArrayRef<T> source = Traits::ReadArray(GetInput(IN_ARRAY), stamp);
  T value = Traits::Read(GetInput(IN_VALUE), stamp);
  // Taken before any change: it tells growth from overwriting and decides whether OUT_COUNT fires.
  const int before = m_values.Count();

  // Expects n >= 0. Setting index 5 of a 3-element array grows it to 6, with default values at 3
  // and 4. The size is worked out in 64 bits because n + 1 would overflow at the largest int. The
  // value is moved out, so this can serve only once per command.
  auto setAt = [&](int n) {
    if (n >= before && RefuseOversized((long long)n + 1, "Array set")) return false;
    std::vector<T>& v = m_values.Make<T>();
    if (n >= (int)v.size()) v.resize((size_t)n + 1);
    v[(size_t)n] = std::move(value);
    return true;
  };
  // Overwriting an element leaves the count alone, so OUT_COUNT fires only when the size really
  // differs.
  auto sendChanged = [&] {
    Send(stamp, OUT_ARRAY);
    Send(stamp, OUT_CHANGED);
    if (m_values.Count() != before) Send(stamp, OUT_COUNT);
  };

  switch (in) {
    case IN_SET: {
      const int n = GetInput(IN_INDEX)->R2L_GetInt(stamp);
      if (n < 0 || !setAt(n)) return;
      sendChanged();
      return;
    }
    case IN_CLEAR:
      FreeValues();
      Send(stamp, OUT_ARRAY);
      Send(stamp, OUT_COUNT);
      return;
    case IN_ARRAY:
      // The source vector is only lent, so the elements are copied; a null source leaves no
      // storage.
      m_values.TakeCopy<T>(source.get());
      Send(stamp, OUT_ARRAY);
      Send(stamp, OUT_CHANGED);
      Send(stamp, OUT_COUNT);
      return;
    case IN_INSERT: {
      const int n = GetInput(IN_INDEX)->R2L_GetInt(stamp);
      if (n < 0) return;
      // At or past the end there is nothing to shift, so insert acts like set: with 3 elements,
      // index 3 appends and index 5 pads. Otherwise the new element goes in front of index n: a b
      // c with x at 1 becomes a x b c.
      if (n >= before) {
        if (!setAt(n)) return;
      } else {
        if (RefuseOversized((long long)before + 1, "Array insert")) return;
        std::vector<T>& v = m_values.Make<T>();
        v.insert(v.begin() + n, std::move(value));
      }
      sendChanged();
      return;
    }
    case IN_REMOVE: {
      std::vector<T>* v = m_values.Get<T>();
      if (!v) return;
      const int n = GetInput(IN_INDEX)->R2L_GetInt(stamp);
      // An index outside the array is ignored without a trigger. Past this point the size always
      // shrinks by one, so OUT_COUNT fires without a comparison.
      if (n < 0 || n >= (int)v->size()) return;
      v->erase(v->begin() + n);
      Send(stamp, OUT_ARRAY);
      Send(stamp, OUT_CHANGED);
      Send(stamp, OUT_COUNT);
      return;
    }
    default: return;
  }
}

int CInstAllArray::R2L_GetInt(int, int out) { return out == OUT_COUNT ? m_values.Count() : 0; }

CString CInstAllArray::R2L_GetString(int, int) { return m_values.Text(); }

void CInstAllArray::LoadData(CArchive& ar, int version) {
  if (!LoadStoredElementType(ar, version)) {
    // Older records carry no element type, and elements only from the version
    // that began storing that type.
    const bool stored = m_elementType == CT_FLOAT || (m_elementType == CT_STRING && version >= 70) ||
                        (m_elementType == CT_INT && version >= 89);
    // Nothing may be read here, or a count would be taken from bytes that belong to whatever
    // follows. At version 80, for instance, String goes on to read its elements while Int stops.
    if (!stored) return;
  }
  // Reads nothing when the stored type turned out undecided, since no count follows such a code.
  ReadElementArrayBody(ar, m_elementType, m_values);
}
