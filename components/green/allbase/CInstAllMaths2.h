// The one-operand maths base: input 0, output 0. A pull of output 0 in its current
// type reads the operand in that form and applies the derived class's operation to
// the single value, to each coordinate of a point or area, or to every element of
// an array; array and area results are cached per stamp. A trigger at the input is
// passed on to output 0 with the same stamp.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/allbase/CMathsResult.h"

class CInstAllMaths2 : public CInstAllBase {
 public:
  CInstAllMaths2(uint16_t typeId, CInstCustom* parent, const float* position);

  bool CanChangeInputType(int in) override;
  bool CanChangeOutputType(int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // ---- slots 179 to 184 ----
  // Once before every evaluation (the sample-rate conversions refresh it here).
  virtual void BeforeEvaluate();
  virtual float EvaluateFloat(float x);
  // Base: the float operation, truncated toward zero (saturating; NaN gives 0).
  virtual int EvaluateInt(int x);
  virtual CString EvaluateString(const CString& s);
  virtual CPointF EvaluatePoint(const CPointF& p);
  virtual CRectF EvaluateArea(const CRectF& a);

 protected:
  CMathsResult m_result;

 private:
  template <class T, class Read>
  ArrayRef<T> ArrayResult(int stamp, Read read);
};
