// The operations of the two-operand maths and bitwise components; see the header
// for the list of classes.
#include "components/green/allbase/TwoOperandMaths.h"

#include <cmath>
#include <limits>

#include "components/green/allbase/MathsNumbers.h"

using namespace qm::green;

namespace {

// Width and height scaled by f about the area's centre.
CRectF ScaleAboutCentre(const CRectF& r, float f) {
  // The origin moves by half of the lost size. With x 10, w 20 and f 0.5, x becomes 10 + 20 * 0.5
  // / 2 = 15 and w becomes 10, so the centre stays at 20.
  return CRectF{r.x + r.w * (1.0f - f) / 2.0f, r.y + r.h * (1.0f - f) / 2.0f, r.w * f, r.h * f};
}

}  // namespace

QM_MATHS_CLASS_CODE(CInstAllAdd)
QM_MATHS_CLASS_CODE(CInstAllSubtract)
QM_MATHS_CLASS_CODE(CInstAllMultiply)
QM_MATHS_CLASS_CODE(CInstAllDivide)
QM_MATHS_CLASS_CODE(CInstAllModulo)
QM_MATHS_CLASS_CODE(CInstAllMax)
QM_MATHS_CLASS_CODE(CInstAllMin)
QM_MATHS_CLASS_CODE(CInstAllPow)
QM_MATHS_CLASS_CODE(CInstAllAtan2)
QM_MATHS_CLASS_CODE(CInstAllHypot)
QM_MATHS_CLASS_CODE(CInstAllOr)
QM_MATHS_CLASS_CODE(CInstAllXor)
QM_MATHS_CLASS_CODE(CInstAllShiftLeft)
QM_MATHS_CLASS_CODE(CInstAllShiftRight)
QM_MATHS_CLASS_FACTORY(CInstAllAnd)

CInstAllAnd::CInstAllAnd(int typeId, CInstCustom* parent, const float* position)
    : ClassBase(kClassRow, typeId, parent, position) {
  // True then reads as -1, and -1 & 12 is 12, where 1 & 12 would be 0.
  m_boolAsMask = true;
}

// ---- Add ----

float CInstAllAdd::EvaluateFloat(float a, float b, bool, bool) { return a + b; }
// Overrides the base's way through float, which would round large values and saturate; here
// INT_MAX + 1 wraps to INT_MIN.
int CInstAllAdd::EvaluateInt(int a, int b, bool, bool) { return WrapAdd(a, b); }
CString CInstAllAdd::EvaluateString(const CString& a, const CString& b, bool, bool) { return a + b; }
CRectF CInstAllAdd::EvaluateAreaPoint(const CRectF& r, const CPointF& p) { return CRectF{r.x + p.x, r.y + p.y, r.w, r.h}; }
CRectF CInstAllAdd::EvaluateAreaFloat(const CRectF& r, float v) {
  // Each side moves out by v, hence twice v on the size: x 10 and w 20 with v 3 become x 7 and w
  // 26. A negative v shrinks the area.
  return CRectF{r.x - v, r.y - v, r.w + 2 * v, r.h + 2 * v};
}

// ---- Subtract ----

float CInstAllSubtract::EvaluateFloat(float a, float b, bool, bool) { return a - b; }
int CInstAllSubtract::EvaluateInt(int a, int b, bool, bool) { return WrapSub(a, b); }
CRectF CInstAllSubtract::EvaluateAreaPoint(const CRectF& r, const CPointF& p) {
  return CRectF{r.x - p.x, r.y - p.y, r.w, r.h};
}
// The reverse of Add's growth: x 7 and w 26 with v 3 go back to x 10 and w 20. The size is not
// held at 0, so a v above half the width gives a negative width.
CRectF CInstAllSubtract::EvaluateAreaFloat(const CRectF& r, float v) {
  return CRectF{r.x + v, r.y + v, r.w - 2 * v, r.h - 2 * v};
}

// ---- Multiply, Divide, Modulo ----

float CInstAllMultiply::EvaluateFloat(float a, float b, bool, bool) { return a * b; }
int CInstAllMultiply::EvaluateInt(int a, int b, bool, bool) { return WrapMul(a, b); }
CRectF CInstAllMultiply::EvaluateAreaFloat(const CRectF& r, float v) { return ScaleAboutCentre(r, v); }

// Division by zero gives +infinity whatever the sign of a (and for 0 / 0 too).
float CInstAllDivide::EvaluateFloat(float a, float b, bool, bool) {
  // The test catches negative zero as well; a NaN divisor is not equal to zero and gives NaN
  // through the division.
  return b == 0.0f ? std::numeric_limits<float>::infinity() : a / b;
}
// Integers have no infinity, so division by zero gives 0 here, unlike the float form.
int CInstAllDivide::EvaluateInt(int a, int b, bool, bool) { return SafeDiv(a, b); }
CRectF CInstAllDivide::EvaluateAreaFloat(const CRectF& r, float v) {
  // Dividing by v scales by 1 / v. For 0 the factor is 0, which collapses the area to its centre:
  // x 10 and w 20 become x 20 and w 0.
  return ScaleAboutCentre(r, v == 0.0f ? 0.0f : 1.0f / v);
}

// The result takes the sign of A, so -7 and 3 give -1, as the integer form does; a zero divisor
// gives 0 instead of fmod's NaN.
float CInstAllModulo::EvaluateFloat(float a, float b, bool, bool) { return b == 0.0f ? 0.0f : std::fmod(a, b); }
int CInstAllModulo::EvaluateInt(int a, int b, bool, bool) { return SafeMod(a, b); }

// ---- Max, Min ----

float CInstAllMax::EvaluateFloat(float a, float b, bool hasA, bool hasB) {
  if (!hasA) return b;
  // A missing operand takes no part: if just A has an element, -5 stays -5 whatever b holds. A NaN
  // in b fails the comparison and leaves a, while a NaN in a is kept.
  return hasB && b > a ? b : a;
}
int CInstAllMax::EvaluateInt(int a, int b, bool hasA, bool hasB) {
  if (!hasA) return b;
  return hasB && a < b ? b : a;
}

// Follows the same flag rules as Max; with neither element present, b is returned as it came.
float CInstAllMin::EvaluateFloat(float a, float b, bool hasA, bool hasB) {
  if (!hasA) return b;
  return hasB && b < a ? b : a;
}
int CInstAllMin::EvaluateInt(int a, int b, bool hasA, bool hasB) {
  if (!hasA) return b;
  return hasB && b < a ? b : a;
}

// ---- Pow, Atan2, Hypot ----

float CInstAllPow::EvaluateFloat(float a, float b, bool, bool) { return (float)std::pow((double)b, (double)a); }
// B comes first, as in Pow above: A is x and B is y, so A 0 and B 1 give half pi. For Pow, A 2 and
// B 3 give 3 squared, 9.
float CInstAllAtan2::EvaluateFloat(float a, float b, bool, bool) { return (float)std::atan2((double)b, (double)a); }
float CInstAllHypot::EvaluateFloat(float a, float b, bool, bool) { return std::sqrt(a * a + b * b); }

// ---- bitwise ----

float CInstAllAnd::EvaluateFloat(float a, float b, bool, bool) { return FromBits(Bits(a) & Bits(b)); }
int CInstAllAnd::EvaluateInt(int a, int b, bool, bool) { return a & b; }
// Answers directly, without the base's detour through masks and EvaluateInt, with the same
// outcome.
bool CInstAllAnd::EvaluateBoolean(bool a, bool b, bool, bool) { return a && b; }
// The number acts as a gate: any nonzero value lets the whole string through, and 0 gives an empty
// one.
CString CInstAllAnd::EvaluateIntString(int n, const CString& s, bool, bool) { return n != 0 ? s : CString(); }

int CInstAllOr::EvaluateInt(int a, int b, bool, bool) { return a | b; }
bool CInstAllOr::EvaluateBoolean(bool a, bool b, bool, bool) { return a || b; }

int CInstAllXor::EvaluateInt(int a, int b, bool, bool) { return a ^ b; }
// For two Booleans, being different is the same as exclusive or.
bool CInstAllXor::EvaluateBoolean(bool a, bool b, bool, bool) { return a != b; }

// With the count cut to five bits, 33 shifts by 1 and -1 shifts by 31.
int CInstAllShiftLeft::EvaluateInt(int a, int b, bool, bool) { return ShiftLeft(a, b); }
// Rounds down rather than toward zero: -7 shifted by 1 gives -4, where Divide gives -3 for -7 and
// 2.
int CInstAllShiftRight::EvaluateInt(int a, int b, bool, bool) { return ShiftRight(a, b); }
