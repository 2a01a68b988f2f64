// The one-operand maths components: CInstAllSin, CInstAllCos, CInstAllTan,
// CInstAllAsin, CInstAllAcos, CInstAllAtan, CInstAllSinh, CInstAllCosh,
// CInstAllTanh, CInstAllLn, CInstAllLog10, CInstAllLog2, CInstAllReciprocal and
// CInstAllInverse, and the grid and pixel conversions CInstGridToPixel and
// CInstPixelToGrid, on the one-operand base, which applies their float function to a
// value, to both coordinates of a point and to every array element; and CInstAllAbs,
// which answers its getters itself.
#pragma once
#include "components/green/allbase/CInstAllMaths2.h"
#include "components/green/allbase/MathsClasses.h"

using CInstAllMaths2Class = TMathsClass<CInstAllMaths2>;

// A class whose only operation is its float function.
#define QM_FLOAT_FUNCTION_CLASS(cls)                        \
  class cls : public CInstAllMaths2Class {                  \
    QM_MATHS_CLASS(cls, CInstAllMaths2Class)                \
   public:                                                  \
    float EvaluateFloat(float x) override;                  \
  };

QM_FLOAT_FUNCTION_CLASS(CInstAllSin)
QM_FLOAT_FUNCTION_CLASS(CInstAllCos)
QM_FLOAT_FUNCTION_CLASS(CInstAllTan)
// Outside -1..1 (and for NaN): 0.
QM_FLOAT_FUNCTION_CLASS(CInstAllAsin)
QM_FLOAT_FUNCTION_CLASS(CInstAllAcos)
QM_FLOAT_FUNCTION_CLASS(CInstAllAtan)
QM_FLOAT_FUNCTION_CLASS(CInstAllSinh)
QM_FLOAT_FUNCTION_CLASS(CInstAllCosh)
QM_FLOAT_FUNCTION_CLASS(CInstAllTanh)
// Not above 0 (and NaN): 0.
QM_FLOAT_FUNCTION_CLASS(CInstAllLn)
QM_FLOAT_FUNCTION_CLASS(CInstAllLog10)
QM_FLOAT_FUNCTION_CLASS(CInstAllLog2)
// 1 / 0 is the largest finite float, not infinity.
QM_FLOAT_FUNCTION_CLASS(CInstAllReciprocal)
// Grid squares to pixels (× 8) and back (× 0.125), areas included.
QM_FLOAT_FUNCTION_CLASS(CInstGridToPixel)
QM_FLOAT_FUNCTION_CLASS(CInstPixelToGrid)

// The sign flipped; the most negative integer stays as it is (wrapping).
class CInstAllInverse : public CInstAllMaths2Class {
  QM_MATHS_CLASS(CInstAllInverse, CInstAllMaths2Class)
 public:
  float EvaluateFloat(float x) override;
  int EvaluateInt(int x) override;
};

// The absolute value of a number, point or array; the user may fix the input's
// type only. Array results are cached per stamp and made under the global engine
// mutex, like the two-operand array results.
class CInstAllAbs : public TMathsClass<CInstAllBase> {
  QM_MATHS_CLASS(CInstAllAbs, TMathsClass<CInstAllBase>)
 public:
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CMathsResult m_result;
};
