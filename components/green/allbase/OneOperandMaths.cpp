// The float functions of the one-operand maths components and the getters of the
// absolute value; see the header for the list of classes.
#include "components/green/allbase/OneOperandMaths.h"

#include <cfloat>
#include <cmath>

#include "components/green/allbase/MathsNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"

using namespace qm::green;

// The factories allocate with the nothrow form of new, so a caller gets null when memory runs out.
QM_MATHS_CLASS_CODE(CInstAllSin)
QM_MATHS_CLASS_CODE(CInstAllCos)
QM_MATHS_CLASS_CODE(CInstAllTan)
QM_MATHS_CLASS_CODE(CInstAllAsin)
QM_MATHS_CLASS_CODE(CInstAllAcos)
QM_MATHS_CLASS_CODE(CInstAllAtan)
QM_MATHS_CLASS_CODE(CInstAllSinh)
QM_MATHS_CLASS_CODE(CInstAllCosh)
QM_MATHS_CLASS_CODE(CInstAllTanh)
QM_MATHS_CLASS_CODE(CInstAllLn)
QM_MATHS_CLASS_CODE(CInstAllLog10)
QM_MATHS_CLASS_CODE(CInstAllLog2)
QM_MATHS_CLASS_CODE(CInstAllReciprocal)
QM_MATHS_CLASS_CODE(CInstAllInverse)
QM_MATHS_CLASS_CODE(CInstGridToPixel)
QM_MATHS_CLASS_CODE(CInstPixelToGrid)
QM_MATHS_CLASS_CODE(CInstAllAbs)

// Computed in double precision and rounded to float.
float CInstAllSin::EvaluateFloat(float x) { return (float)std::sin((double)x); }
float CInstAllCos::EvaluateFloat(float x) { return (float)std::cos((double)x); }
// No float equals half pi exactly, so the nearest one gives a large finite number, about -2.29e7.
float CInstAllTan::EvaluateFloat(float x) { return (float)std::tan((double)x); }
float CInstAllAtan::EvaluateFloat(float x) { return (float)std::atan((double)x); }
// Beyond about 89.4 in size the double result no longer fits a float and becomes infinite; the
// same holds for cosh.
float CInstAllSinh::EvaluateFloat(float x) { return (float)std::sinh((double)x); }
float CInstAllCosh::EvaluateFloat(float x) { return (float)std::cosh((double)x); }
float CInstAllTanh::EvaluateFloat(float x) { return (float)std::tanh((double)x); }

// The comparisons are false for NaN, which therefore gives 0 too.
float CInstAllAsin::EvaluateFloat(float x) { return x >= -1.0f && x <= 1.0f ? (float)std::asin((double)x) : 0.0f; }
// The 0 for an input out of range is also the true result for 1, so 2, -2 and 1 cannot be told
// apart afterwards.
float CInstAllAcos::EvaluateFloat(float x) { return x >= -1.0f && x <= 1.0f ? (float)std::acos((double)x) : 0.0f; }
float CInstAllLn::EvaluateFloat(float x) { return x > 0.0f ? (float)std::log((double)x) : 0.0f; }
float CInstAllLog10::EvaluateFloat(float x) { return x > 0.0f ? (float)std::log10((double)x) : 0.0f; }
// Calls the float overload of log2, without the way through double that the other two logarithms
// take.
float CInstAllLog2::EvaluateFloat(float x) { return x > 0.0f ? std::log2(x) : 0.0f; }

// Negative zero compares equal to zero, so it gives positive FLT_MAX as well; NaN goes on to the
// division and stays NaN.
float CInstAllReciprocal::EvaluateFloat(float x) { return x == 0.0f ? FLT_MAX : 1.0f / x; }

float CInstAllInverse::EvaluateFloat(float x) { return -x; }
// Kept in integers because a float has 24 significant bits: 16777217 gives -16777217, where a way
// through float would give -16777216.
int CInstAllInverse::EvaluateInt(int x) { return WrapNeg(x); }

// ---- Abs ----

float CInstAllAbs::R2L_GetFloat(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_FLOAT)) return 0.0f;
  // Clearing the sign bit needs no comparison: -2.5 gives 2.5, -0 gives 0 and NaN stays NaN.
  return ClearSign(in->R2L_GetFloat(stamp));
}

int CInstAllAbs::R2L_GetInt(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_INT)) return 0;
  // A caller may not rely on a result of 0 or more, since INT_MIN has no positive counterpart and
  // comes back negative.
  return AbsWrapped(in->R2L_GetInt(stamp));
}

CPointF CInstAllAbs::R2L_GetPoint(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_POINT)) return CPointF{};
  const CPointF p = in->R2L_GetPoint(stamp);
  // Each coordinate is taken by itself, so (-3, 4) gives (3, 4) and not the length 5.
  return CPointF{ClearSign(p.x), ClearSign(p.y)};
}

FloatArrayRef CInstAllAbs::R2L_GetFloatArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_FLOATARRAY)) return nullptr;
  // A missing input or another output type gives null above, while an input that yields no array
  // gives an empty one here.
  return m_result.MapArray<float>(
      stamp, [in](int s) { return in->R2L_GetFloatArray(s); }, ClearSign, &GetGlobalEngineMutex());
}

IntArrayRef CInstAllAbs::R2L_GetIntArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_INTARRAY)) return nullptr;
  // The cache is keyed by kind as well as stamp, so changing from float to integer arrays computes
  // afresh even within one stamp.
  return m_result.MapArray<int>(
      stamp, [in](int s) { return in->R2L_GetIntArray(s); }, AbsWrapped, &GetGlobalEngineMutex());
}

PointArrayRef CInstAllAbs::R2L_GetPointArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_POINTARRAY)) return nullptr;
  return m_result.MapArray<CPointF>(
      stamp, [in](int s) { return in->R2L_GetPointArray(s); },
      [](const CPointF& p) { return CPointF{ClearSign(p.x), ClearSign(p.y)}; }, &GetGlobalEngineMutex());
}

// Nothing is cleared here: a pull with a new stamp misses the cache and recomputes the array.
void CInstAllAbs::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

// One grid square is 8 pixels.
float CInstGridToPixel::EvaluateFloat(float x) { return x * 8.0f; }
// Both factors are powers of two, so ordinary values survive the round trip exactly: 5 squares are
// 40 pixels and 5 squares again.
float CInstPixelToGrid::EvaluateFloat(float x) { return x * 0.125f; }
