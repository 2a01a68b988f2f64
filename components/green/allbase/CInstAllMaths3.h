// The two-operand maths base: inputs 0 (A) and 1 (B), output 0. A pull of output 0
// in its current type reads both operands in the matching forms (a number becomes
// a point (v, v), a single value applies to every element of an array) and applies
// the derived class's operation; arrays go element by element, as long as the
// longer array, with flags that say whether each operand really has an element
// there. Array and area results are cached per stamp. A trigger at an input is
// passed on to output 0 with the same stamp.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/allbase/CMathsResult.h"

class CInstAllMaths3 : public CInstAllBase {
 public:
  CInstAllMaths3(uint16_t typeId, CInstCustom* parent, const float* position);

  bool R2L_GetBoolean(int stamp, int out) override;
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

  // ---- slots 179 to 187 ----
  virtual void BeforeEvaluate();
  virtual CString EvaluateIntString(int n, const CString& s, bool hasN, bool hasS);
  virtual CString EvaluateString(const CString& a, const CString& b, bool hasA, bool hasB);
  virtual float EvaluateFloat(float a, float b, bool hasA, bool hasB);
  // Base: both as integers (true is 1, or -1 with m_boolAsMask), through EvaluateInt.
  virtual bool EvaluateBoolean(bool a, bool b, bool hasA, bool hasB);
  // Base: the float operation, truncated toward zero (saturating; NaN gives 0).
  virtual int EvaluateInt(int a, int b, bool hasA, bool hasB);
  virtual CPointF EvaluatePoint(const CPointF& a, const CPointF& b, bool hasA, bool hasB);
  virtual CRectF EvaluateAreaPoint(const CRectF& r, const CPointF& p);
  virtual CRectF EvaluateAreaFloat(const CRectF& r, float v);

  // An operand read as a number: a Boolean input gives 1 (or all bits set with
  // m_boolAsMask) for true and 0 for false; any other input is read in that form.
  float ReadFloatOperand(int in, int stamp);
  int ReadIntOperand(int in, int stamp);

 protected:
  // True makes a true Boolean operand all bits set, so that And gates the other
  // operand by it.
  bool m_boolAsMask = false;
  CMathsResult m_result;

 private:
  int InputType(int in);
  CPointF ReadPointOperand(int in, int stamp);
  template <class T>
  ArrayRef<T> ArrayResult(int stamp);
};
