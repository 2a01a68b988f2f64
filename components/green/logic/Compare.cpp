/*
 * Compares the values at two inputs, or the value at one input with the one held from before, and
 * answers with a boolean or by passing a trigger on. Relate does the work for both comparison
 * components: the type of the first input picks the getter, and the templates above it apply the
 * relation to scalars, strings or array elements. The constructor fixes the relation from the type
 * id, and the relation also picks the signature table, so the types offered there and the cases in
 * Relate have to agree. Change detection goes another way, through m_held, which keeps the last
 * value between triggers and in saved data.
 */
#include "components/green/logic/Compare.h"

#include <new>

#include "components/green/logic/LogicShared.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

namespace qm::green {
namespace {

// Serves numbers, booleans (false is less than true) and the result of a string comparison set
// against 0. If a float on either side is NaN, the answer is false for all five relations,
// LessOrEqual and GreaterOrEqual included.
template <class T>
bool Apply(Relation relation, const T& a, const T& b) {
  switch (relation) {
    case Relation::Equal: return a == b;
    case Relation::Less: return a < b;
    case Relation::LessOrEqual: return a <= b;
    case Relation::Greater: return a > b;
    case Relation::GreaterOrEqual: return a >= b;
  }
  return false;
}

// Strings compare by the sign of the case-sensitive three-way comparison.
bool ApplyStrings(Relation relation, const CString& a, const CString& b) {
  // For "a" against "b" Compare gives a negative number, so Less asks whether that is below 0 and
  // holds.
  return Apply(relation, a.Compare(b), 0);
}

// Two present arrays of equal length, the relation holding for every pair; two empty
// arrays satisfy every relation.
template <class T, class Pair>
bool ApplyArrays(const ArrayRef<T>& a, const ArrayRef<T>& b, Pair pair) {
  // A null array answers false even when both are null and the relation is Equal; only present
  // arrays count as empty.
  if (!a || !b || a->size() != b->size()) return false;
  // This is not a lexicographic order: {1, 5} is not Less than {2, 3}, because 5 < 3 fails, and
  // {2, 3} is not Less than {1, 5} either. So a false Less does not imply GreaterOrEqual.
  for (size_t i = 0; i < a->size(); ++i)
    if (!pair((*a)[i], (*b)[i])) return false;
  return true;
}

}  // namespace

bool Relate(Relation relation, CConnectorIn* a, CConnectorIn* b, int stamp) {
  if (!a || !b) return false;
  const bool equal = relation == Relation::Equal;
  switch (a->GetType()) {
    case CT_STRING: return ApplyStrings(relation, a->R2L_GetString(stamp), b->R2L_GetString(stamp));
    case CT_FLOAT: {
      // A is pulled into a local first, which fixes the order of the two pulls; the number,
      // boolean and array cases below do the same.
      const float x = a->R2L_GetFloat(stamp);
      return Apply(relation, x, b->R2L_GetFloat(stamp));
    }
    case CT_INT: {
      const int x = a->R2L_GetInt(stamp);
      return Apply(relation, x, b->R2L_GetInt(stamp));
    }
    case CT_BOOLEAN: {
      const bool x = a->R2L_GetBoolean(stamp);
      return Apply(relation, x, b->R2L_GetBoolean(stamp));
    }
    case CT_FLOATARRAY: {
      FloatArrayRef x = a->R2L_GetFloatArray(stamp);
      return ApplyArrays(x, b->R2L_GetFloatArray(stamp), [&](float p, float q) { return Apply(relation, p, q); });
    }
    case CT_INTARRAY: {
      IntArrayRef x = a->R2L_GetIntArray(stamp);
      return ApplyArrays(x, b->R2L_GetIntArray(stamp), [&](int p, int q) { return Apply(relation, p, q); });
    }
    case CT_STRINGARRAY: {
      StringArrayRef x = a->R2L_GetStringArray(stamp);
      return ApplyArrays(x, b->R2L_GetStringArray(stamp),
                         [&](const CString& p, const CString& q) { return ApplyStrings(relation, p, q); });
    }
    case CT_COLOUR: {
      // Any other relation returns here before either input is pulled.
      if (!equal) return false;
      const ARGB* x = a->R2L_GetColor(stamp);
      // The colour is copied out before B is pulled, so the comparison does not depend on what
      // that pull does to the storage behind x. A missing colour counts as opaque black and
      // therefore equals an explicit 0xFF000000.
      const ARGB xv = x ? *x : 0xFF000000;
      const ARGB* y = b->R2L_GetColor(stamp);
      return xv == (y ? *y : 0xFF000000);
    }
    case CT_AREA: {
      if (!equal) return false;
      const CRectF* x = a->R2L_GetArea(stamp);
      // A missing area counts as a default CRectF, so two missing areas are equal. The four
      // members are then compared exactly, without a tolerance.
      const CRectF xv = x ? *x : CRectF{};
      const CRectF* y = b->R2L_GetArea(stamp);
      const CRectF yv = y ? *y : CRectF{};
      return xv.x == yv.x && xv.y == yv.y && xv.w == yv.w && xv.h == yv.h;
    }
    case CT_POINT: {
      if (!equal) return false;
      const CPointF x = a->R2L_GetPoint(stamp);
      const CPointF y = b->R2L_GetPoint(stamp);
      return x.x == y.x && x.y == y.y;
    }
    case CT_POINTARRAY: {
      if (!equal) return false;
      PointArrayRef x = a->R2L_GetPointArray(stamp);
      return ApplyArrays(x, b->R2L_GetPointArray(stamp),
                         [](const CPointF& p, const CPointF& q) { return p.x == q.x && p.y == q.y; });
    }
    // An input that is still CT_TEMPLATE ends here, although the signature tables list that type.
    default: return false;
  }
}

}  // namespace qm::green

namespace {

// Each row gives the old id, the current id and the input type. Id 316, for example, becomes 1051
// with Float inputs, and 1051 - 1048 = 3 makes its relation Greater.
constexpr LegacyId kCompareLegacy[] = {
    {95, 1048, CT_INT},    {208, 1049, CT_FLOAT}, {309, 1049, CT_INT},   {310, 1050, CT_INT},
    {311, 1051, CT_INT},   {312, 1052, CT_INT},   {313, 1048, CT_FLOAT}, {314, 1048, CT_STRING},
    {315, 1050, CT_FLOAT}, {316, 1051, CT_FLOAT}, {317, 1052, CT_FLOAT},
};

int CurrentCompareId(int typeId) {
  const LegacyId* legacy = FindLegacyId(kCompareLegacy, typeId);
  return legacy ? legacy->currentId : typeId;
}

// The relation of an id of the family that starts at first (1048 or 622).
Relation RelationOf(int typeId, int first) {
  switch (typeId - first) {
    case 1: return Relation::Less;
    case 2: return Relation::LessOrEqual;
    case 3: return Relation::Greater;
    case 4: return Relation::GreaterOrEqual;
    default: return Relation::Equal;
  }
}

// Types that have an order. A type added here also needs a case in Relate, or its comparison would
// answer false for any values.
#define QM_ORDERED_TYPES CT_TEMPLATE, CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY
// Adds the four types that Relate compares for Equal only, so the other relations must not offer
// them.
#define QM_EQUAL_TYPES QM_ORDERED_TYPES, CT_COLOUR, CT_AREA, CT_POINT, CT_POINTARRAY

const SignatureTable& CompareSignatures(Relation relation, int outputType) {
  if (outputType == CT_BOOLEAN) {
    // Each table is built once, on the first call that reaches it, and lives until the program
    // ends, so the returned reference stays valid.
    static const auto ordered = MakeSignatures({kT, kT, CT_BOOLEAN}, {QM_ORDERED_TYPES});
    static const auto equal = MakeSignatures({kT, kT, CT_BOOLEAN}, {QM_EQUAL_TYPES});
    return relation == Relation::Equal ? equal : ordered;
  }
  static const auto ordered = MakeSignatures({kT, kT, CT_TRIGGER}, {QM_ORDERED_TYPES});
  static const auto equal = MakeSignatures({kT, kT, CT_TRIGGER}, {QM_EQUAL_TYPES});
  return relation == Relation::Equal ? equal : ordered;
}

}  // namespace

// ---- CInstAllCompare ----

CInstAllCompare::CInstAllCompare(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase(CurrentCompareId(typeId), parent, position), m_relation(RelationOf(CurrentCompareId(typeId), 1048)) {
  // The lookup uses the id as passed in, since the base already holds the current one. An old id
  // stood for a single type, so input 0 is preset to it before the connector types are resolved;
  // m_relation, which GetSignatures reads, is set by then.
  if (const LegacyId* legacy = FindLegacyId(kCompareLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllCompare::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllCompare(typeId, parent, position);
}

void CInstAllCompare::LoadData(CArchive& ar, int version) {
  // Kept: files of versions 148 to 151 hold this component's types in the older form.
  CInstAllBase::LoadData(ar, version >= 148 && version <= 151 ? 147 : version);
}

// Nothing is cached here: each pull compares the inputs again.
bool CInstAllCompare::R2L_GetBoolean(int stamp, int out) {
  return Relate(m_relation, GetInput(0), GetInput(1), stamp);
}

// Passes the trigger on without comparing; whoever receives it pulls the answer if it needs one.
void CInstAllCompare::L2R_TriggerId(int stamp, int in) {
  FireOutput(stamp);
}

const SignatureTable& CInstAllCompare::GetSignatures() {
  return CompareSignatures(m_relation, CT_BOOLEAN);
}

// ---- CInstAllCompareTrigger ----

CInstAllCompareTrigger::CInstAllCompareTrigger(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase(typeId, parent, position), m_relation(RelationOf(typeId, 622)) {}

CInst* CInstAllCompareTrigger::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllCompareTrigger(typeId, parent, position);
}

void CInstAllCompareTrigger::L2R_TriggerId(int stamp, int in) {
  // The inputs are pulled with the trigger's own stamp, and a false relation ends the trigger
  // here.
  if (!Relate(m_relation, GetInput(0), GetInput(1), stamp)) return;
  FireOutput(stamp);
}

const SignatureTable& CInstAllCompareTrigger::GetSignatures() {
  return CompareSignatures(m_relation, CT_TRIGGER);
}

// ---- CInstAllChanged ----

CInstAllChanged::CInstAllChanged(int typeId, CInstCustom* parent, const float* position)
    : CInstAllHeldBase(typeId, parent, position) {}

CInst* CInstAllChanged::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllChanged(typeId, parent, position);
}

const SignatureTable& CInstAllChanged::GetSignatures() {
  static const auto rows =
      MakeSignatures({kT, kT}, {CT_TEMPLATE, CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_POINT, CT_COLOUR, CT_AREA,
                                CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY, CT_POINTARRAY});
  return rows;
}

// Updates the held value as well as reporting on it, so a second call with the same input value is
// not meant to report the change again.
bool CInstAllChanged::CheckChanged(int stamp) {
  const int before = m_held.GetKind();
  m_held.Prepare(InputType(this, 0));
  // No kind to hold, so there is nothing to compare and the trigger will not pass.
  if (!m_held.GetKind()) return false;
  // A value of the former kind cannot be compared with the new one, so a switch of kind counts as
  // a change. This also lets the first trigger pass when nothing was held before.
  if (m_held.GetKind() != before) {
    m_held.CopyFrom(GetInput(0), stamp);
    return true;
  }
  return m_held.TakeIfChanged(GetInput(0), stamp);
}

void CInstAllChanged::L2R_TriggerId(int stamp, int in) {
  if (!CheckChanged(stamp)) return;
  FireOutput(stamp);
}

// The result is dropped: the call only brings the held value to the new type, so that the next
// trigger is not passed merely because the type switched.
void CInstAllChanged::TypesChanged(int stamp) { CheckChanged(stamp); }

void CInstAllChanged::LoadData(CArchive& ar, int version) {
  // Only the base part is read under the substituted version; the held value below gets the real
  // one. The base part must come first, as SaveData writes it first and the held value is read by
  // the type of input 0.
  CInstAllBase::LoadData(ar, version == 148 || version == 149 ? 147 : version);
  if (version >= 132) m_held.Load(ar, version, InputType(this, 0));
}

void CInstAllChanged::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  m_held.Save(ar, InputType(this, 0));
}

