// The two-operand maths base: operand reading and conversion by pin type, the
// area and string rules, and the element-wise walk over arrays.
#include "components/green/allbase/CInstAllMaths3.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "components/green/allbase/MathsNumbers.h"
#include "engine/detail/TextNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

namespace {

// One operand of the element-wise walk: a single value, or an array of the
// producer's (held for the walk) whose elements convert to the result's type.
template <class T>
struct Operand {
  // Kept apart from the references below. If an array pin's producer answers null, this is still
  // true and the size is 0, so the operand counts as absent, not as a single value repeated along
  // the other array.
  bool isArray = false;
  T single{};
  // At most one of the four references is set, by the type of the pin that was read.
  FloatArrayRef floats;
  IntArrayRef ints;
  PointArrayRef points;
  StringArrayRef strings;

  size_t Size() const {
    if (floats) return floats->size();
    if (ints) return ints->size();
    if (points) return points->size();
    if (strings) return strings->size();
    return 0;
  }
  // i is below Size().
  T At(size_t i) const {
    if constexpr (std::is_same_v<T, float>) {
      // Relies on the caller's bound: an index below Size() means one of the references is set, so
      // if it is not the floats it has to be the ints.
      return floats ? (*floats)[i] : (float)(*ints)[i];
    } else if constexpr (std::is_same_v<T, int>) {
      // Integer elements are taken as they are; float elements go through NudgedToInt, not a plain
      // cast.
      return ints ? (*ints)[i] : qm::green::NudgedToInt((*floats)[i]);
    } else if constexpr (std::is_same_v<T, CPointF>) {
      if (points) return (*points)[i];
      const float v = floats ? (*floats)[i] : (float)(*ints)[i];
      // A number stands for both coordinates: 2.5 becomes (2.5, 2.5).
      return CPointF{v, v};
    } else {
      return (*strings)[i];
    }
  }
};

// The walk itself runs under the global engine mutex, because the audio side may
// fill the arrays it reads; the operands were pulled before, outside the lock.
template <class R, class A, class B, class F>
void ElementWise(const Operand<A>& a, const Operand<B>& b, std::vector<R>& out, F evaluate) {
  // Reserving ahead of the lock keeps the usual allocation out of the time the engine mutex is
  // held.
  out.reserve(std::max(a.isArray ? a.Size() : 0, b.isArray ? b.Size() : 0));
  CSingleLock lock(&GetGlobalEngineMutex());
  // The sizes are taken again under the lock, and these values bound the walk. Two single values
  // give 0 and so an empty result.
  const size_t na = a.isArray ? a.Size() : 0;
  const size_t nb = b.isArray ? b.Size() : 0;
  const size_t n = std::max(na, nb);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // A single value is present at every index, an array only up to its own end. With 3 elements
    // in a and 5 in b, n is 5, and indexes 3 and 4 pass a default A with hasA false; the operation
    // decides what a missing operand means.
    const bool hasA = !a.isArray || i < na;
    const bool hasB = !b.isArray || i < nb;
    out[i] = evaluate(hasA ? (a.isArray ? a.At(i) : a.single) : A{}, hasB ? (b.isArray ? b.At(i) : b.single) : B{},
                      hasA, hasB);
  }
}

bool IsNumberType(int t) { return t == CT_FLOAT || t == CT_INT || t == CT_BOOLEAN; }
// Unlike IsNumberType this accepts integer arrays and leaves floats out: it picks the operand that
// takes the integer place of EvaluateIntString.
bool IsIntegerOperandType(int t) { return t == CT_INT || t == CT_BOOLEAN || t == CT_INTARRAY; }

}  // namespace

CInstAllMaths3::CInstAllMaths3(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInstAllBase(typeId, parent, position) {}

// ---- the operations' defaults ----

void CInstAllMaths3::BeforeEvaluate() {}
CString CInstAllMaths3::EvaluateIntString(int, const CString&, bool, bool) { return CString(); }
CString CInstAllMaths3::EvaluateString(const CString&, const CString&, bool, bool) { return CString(); }
// The default for int, boolean, point and area operations as well, since their base versions all
// lead here.
float CInstAllMaths3::EvaluateFloat(float, float, bool, bool) { return 0.0f; }

bool CInstAllMaths3::EvaluateBoolean(bool a, bool b, bool hasA, bool hasB) {
  // True becomes -1, all bits set, for operations that work on bit patterns, and 1 otherwise. Any
  // nonzero result counts as true, so with 1 for true an adding operation gives 1 + 1 = 2, which
  // is true.
  const int t = m_boolAsMask ? -1 : 1;
  return EvaluateInt(a ? t : 0, b ? t : 0, hasA, hasB) != 0;
}

int CInstAllMaths3::EvaluateInt(int a, int b, bool hasA, bool hasB) {
  // Both operands are rounded to float first, so integers beyond 24 bits may lose their low digits
  // unless a class overrides this form.
  return qm::detail::TruncToInt(EvaluateFloat((float)a, (float)b, hasA, hasB));
}

CPointF CInstAllMaths3::EvaluatePoint(const CPointF& a, const CPointF& b, bool hasA, bool hasB) {
  return CPointF{EvaluateFloat(a.x, b.x, hasA, hasB), EvaluateFloat(a.y, b.y, hasA, hasB)};
}

CRectF CInstAllMaths3::EvaluateAreaPoint(const CRectF& r, const CPointF& p) {
  // The point's x pairs with x and width, its y with y and height. Multiplying (10, 20, 30, 40) by
  // (2, 3) gives (20, 60, 60, 120).
  return CRectF{EvaluateFloat(r.x, p.x, true, true), EvaluateFloat(r.y, p.y, true, true),
                EvaluateFloat(r.w, p.x, true, true), EvaluateFloat(r.h, p.y, true, true)};
}

CRectF CInstAllMaths3::EvaluateAreaFloat(const CRectF& r, float v) {
  // The area's number is the first operand in every call, which matters for operations such as
  // subtraction.
  return CRectF{EvaluateFloat(r.x, v, true, true), EvaluateFloat(r.y, v, true, true),
                EvaluateFloat(r.w, v, true, true), EvaluateFloat(r.h, v, true, true)};
}

void CInstAllMaths3::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

// ---- operands ----

int CInstAllMaths3::InputType(int in) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->GetType() : 0;
}

float CInstAllMaths3::ReadFloatOperand(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  if (!pin) return 0.0f;
  // Only boolean pins need handling here; for the other types the pin itself is asked for a float.
  if (pin->GetType() != CT_BOOLEAN) return pin->R2L_GetFloat(stamp);
  if (!pin->R2L_GetBoolean(stamp)) return 0.0f;
  // All 32 bits set is a NaN as a float. It suits operations that use the bits as a mask; ordinary
  // arithmetic on it yields NaN.
  return m_boolAsMask ? std::bit_cast<float>(~uint32_t{0}) : 1.0f;
}

int CInstAllMaths3::ReadIntOperand(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  if (!pin) return 0;
  if (pin->GetType() != CT_BOOLEAN) return pin->R2L_GetInt(stamp);
  if (!pin->R2L_GetBoolean(stamp)) return 0;
  // The integer form of the same mask: -1 has all bits set.
  return m_boolAsMask ? -1 : 1;
}

CPointF CInstAllMaths3::ReadPointOperand(int in, int stamp) {
  const int t = InputType(in);
  if (t == CT_POINT) return GetInput(in)->R2L_GetPoint(stamp);
  // Reading through ReadFloatOperand lets a boolean follow m_boolAsMask here too. Types that are
  // neither point nor number give a default point without a pull.
  if (IsNumberType(t)) {
    const float v = ReadFloatOperand(in, stamp);
    return CPointF{v, v};
  }
  return CPointF{};
}

// ---- single values ----

bool CInstAllMaths3::R2L_GetBoolean(int stamp, int out) {
  // The input count is tested first because the pins are used below without a null check.
  if (GetInputCount() < 2 || !AnswersAs(out, CT_BOOLEAN)) return false;
  const bool a = GetInput(0)->R2L_GetBoolean(stamp);
  const bool b = GetInput(1)->R2L_GetBoolean(stamp);
  BeforeEvaluate();
  // The plain truth values are passed on; EvaluateBoolean itself applies the mask setting. Both
  // presence flags are true because single operands always count as present, linked or not.
  return EvaluateBoolean(a, b, true, true);
}

int CInstAllMaths3::R2L_GetInt(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_INT)) return 0;
  const int a = ReadIntOperand(0, stamp);
  const int b = ReadIntOperand(1, stamp);
  // Both operands are pulled, input 0 first, before the refresh, so it is the last step ahead of
  // the operation.
  BeforeEvaluate();
  return EvaluateInt(a, b, true, true);
}

float CInstAllMaths3::R2L_GetFloat(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_FLOAT)) return 0.0f;
  const float a = ReadFloatOperand(0, stamp);
  const float b = ReadFloatOperand(1, stamp);
  BeforeEvaluate();
  return EvaluateFloat(a, b, true, true);
}

CPointF CInstAllMaths3::R2L_GetPoint(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_POINT)) return CPointF{};
  const CPointF a = ReadPointOperand(0, stamp);
  const CPointF b = ReadPointOperand(1, stamp);
  BeforeEvaluate();
  return EvaluatePoint(a, b, true, true);
}

// The area may come in at either input: (area, v) and (v, area) give the same.
CRectF* CInstAllMaths3::R2L_GetArea(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_AREA)) return nullptr;
  // A repeated pull within one stamp ends here, before either operand is read.
  if (m_result.IsFor(stamp, CMathsResult::Area)) return m_result.GetArea();
  m_result.SetStamp(stamp);
  // Input 1 is taken as the area whenever input 0 is not one. The operation gets the area first
  // either way, so swapping the links does not change the result.
  const int areaIn = InputType(0) == CT_AREA ? 0 : 1;
  const int other = 1 - areaIn;
  CRectF area;
  // A null area leaves the default one, and the operation still runs on it.
  if (const CRectF* a = GetInput(areaIn)->R2L_GetArea(stamp)) area = *a;
  BeforeEvaluate();
  if (InputType(other) == CT_POINT) return m_result.SetArea(EvaluateAreaPoint(area, GetInput(other)->R2L_GetPoint(stamp)));
  return m_result.SetArea(EvaluateAreaFloat(area, ReadFloatOperand(other, stamp)));
}

CString CInstAllMaths3::R2L_GetString(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_STRING)) return CString();
  // Here the refresh comes before both pulls, because each branch below reads its operands in its
  // own way.
  BeforeEvaluate();
  const int t0 = InputType(0);
  const int t1 = InputType(1);
  // Input 0 is tested first, so if both inputs are integers it supplies the number and input 1 is
  // read as a string.
  if (t0 == CT_INT || t0 == CT_BOOLEAN) {
    const int n = ReadIntOperand(0, stamp);
    return EvaluateIntString(n, GetInput(1)->R2L_GetString(stamp), true, true);
  }
  if (t1 == CT_INT || t1 == CT_BOOLEAN) {
    // The string is pulled first to keep the order of the inputs, although the number is passed
    // first. Thus ("ab", 3) and (3, "ab") both reach the operation as 3 and "ab".
    const CString s = GetInput(0)->R2L_GetString(stamp);
    return EvaluateIntString(ReadIntOperand(1, stamp), s, true, true);
  }
  const CString a = GetInput(0)->R2L_GetString(stamp);
  return EvaluateString(a, GetInput(1)->R2L_GetString(stamp), true, true);
}

// ---- arrays ----

template <class T>
ArrayRef<T> CInstAllMaths3::ArrayResult(int stamp) {
  constexpr CMathsResult::Kind kind = CMathsResult::KindOf<T>();
  // Both the stamp and the kind have to match, so a float array made for this stamp does not
  // answer a pull for ints.
  if (m_result.IsFor(stamp, kind)) return m_result.GetArray<T>();
  m_result.SetStamp(stamp);
  BeforeEvaluate();

  // Builds the operand from the pin's own type, not from T: an int array pin can feed a float
  // result, with At() converting each element. A type that fits no branch leaves a default single
  // value, which counts as present at every index.
  auto numberOperand = [&](int in) {
    Operand<T> op;
    CConnectorIn* pin = GetInput(in);
    const int t = pin->GetType();
    // The lambda is compiled for CString as well, though only the numeric branch at the end calls
    // it; the type tests keep number arrays out of that form.
    if (t == CT_FLOATARRAY && !std::is_same_v<T, CString>) {
      op.isArray = true;
      op.floats = pin->R2L_GetFloatArray(stamp);
    } else if (t == CT_INTARRAY && !std::is_same_v<T, CString>) {
      op.isArray = true;
      op.ints = pin->R2L_GetIntArray(stamp);
    } else if constexpr (std::is_same_v<T, float>) {
      if (IsNumberType(t)) op.single = ReadFloatOperand(in, stamp);
    } else if constexpr (std::is_same_v<T, int>) {
      if (IsNumberType(t)) op.single = ReadIntOperand(in, stamp);
    } else if constexpr (std::is_same_v<T, CPointF>) {
      if (t == CT_POINTARRAY) {
        op.isArray = true;
        op.points = pin->R2L_GetPointArray(stamp);
      } else {
        // Covers a single point as well as a number spread over both coordinates.
        op.single = ReadPointOperand(in, stamp);
      }
    }
    return op;
  };
  auto stringOperand = [&](int in) {
    Operand<CString> op;
    CConnectorIn* pin = GetInput(in);
    const int t = pin->GetType();
    if (t == CT_STRINGARRAY) {
      op.isArray = true;
      op.strings = pin->R2L_GetStringArray(stamp);
    } else if (t == CT_STRING) {
      // Other pin types leave an empty single string, which is still passed as present.
      op.single = pin->R2L_GetString(stamp);
    }
    return op;
  };
  auto integerOperand = [&](int in) {
    Operand<int> op;
    CConnectorIn* pin = GetInput(in);
    // Called only for pins that passed IsIntegerOperandType, so whatever is not an array here is
    // an int or a boolean.
    if (pin->GetType() == CT_INTARRAY) {
      op.isArray = true;
      op.ints = pin->R2L_GetIntArray(stamp);
    } else {
      op.single = ReadIntOperand(in, stamp);
    }
    return op;
  };

  if constexpr (std::is_same_v<T, CString>) {
    auto intString = [this](int n, const CString& s, bool hasN, bool hasS) {
      return EvaluateIntString(n, s, hasN, hasS);
    };
    // The same rule as in R2L_GetString: the first input of an integer type supplies the numbers,
    // and the other is read as strings.
    if (IsIntegerOperandType(InputType(0))) {
      const Operand<int> n = integerOperand(0);
      const Operand<CString> s = stringOperand(1);
      ElementWise(n, s, m_result.StartArray<CString>(), intString);
    } else if (IsIntegerOperandType(InputType(1))) {
      // Pulled in input order, then handed to the walk with the numbers first, so intString and
      // its presence flags serve both arrangements.
      const Operand<CString> s = stringOperand(0);
      const Operand<int> n = integerOperand(1);
      ElementWise(n, s, m_result.StartArray<CString>(), intString);
    } else {
      const Operand<CString> a = stringOperand(0);
      const Operand<CString> b = stringOperand(1);
      ElementWise(a, b, m_result.StartArray<CString>(),
                  [this](const CString& x, const CString& y, bool hx, bool hy) { return EvaluateString(x, y, hx, hy); });
    }
  } else {
    // Two separate statements fix the pull order, input 0 before input 1; as arguments of one call
    // the order would be unspecified.
    const Operand<T> a = numberOperand(0);
    const Operand<T> b = numberOperand(1);
    // The result array is started after both pulls and filled in place by the walk.
    std::vector<T>& out = m_result.StartArray<T>();
    if constexpr (std::is_same_v<T, float>)
      ElementWise(a, b, out, [this](float x, float y, bool hx, bool hy) { return EvaluateFloat(x, y, hx, hy); });
    else if constexpr (std::is_same_v<T, int>)
      ElementWise(a, b, out, [this](int x, int y, bool hx, bool hy) { return EvaluateInt(x, y, hx, hy); });
    else
      ElementWise(a, b, out,
                  [this](const CPointF& x, const CPointF& y, bool hx, bool hy) { return EvaluatePoint(x, y, hx, hy); });
  }
  // Returned through the same call as a cache hit, so the first and the repeated pull of a stamp
  // answer alike.
  return m_result.GetArray<T>();
}

FloatArrayRef CInstAllMaths3::R2L_GetFloatArray(int stamp, int out) {
  // The count test protects the operand lambdas, which use the pins of inputs 0 and 1 without a
  // null check.
  if (GetInputCount() < 2 || !AnswersAs(out, CT_FLOATARRAY)) return nullptr;
  return ArrayResult<float>(stamp);
}

IntArrayRef CInstAllMaths3::R2L_GetIntArray(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_INTARRAY)) return nullptr;
  return ArrayResult<int>(stamp);
}

PointArrayRef CInstAllMaths3::R2L_GetPointArray(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_POINTARRAY)) return nullptr;
  return ArrayResult<CPointF>(stamp);
}

StringArrayRef CInstAllMaths3::R2L_GetStringArray(int stamp, int out) {
  if (GetInputCount() < 2 || !AnswersAs(out, CT_STRINGARRAY)) return nullptr;
  // The string form is the one that also depends on the input types: an integer operand leads to
  // EvaluateIntString, two others to EvaluateString.
  return ArrayResult<CString>(stamp);
}
