// The two-operand maths and bitwise components: CInstAllAdd, CInstAllSubtract,
// CInstAllMultiply, CInstAllDivide, CInstAllModulo, CInstAllMax, CInstAllMin,
// CInstAllPow, CInstAllAtan2, CInstAllHypot, CInstAllAnd, CInstAllOr, CInstAllXor,
// CInstAllShiftLeft and CInstAllShiftRight. The base reads and walks the operands;
// each class gives its operations on the forms its signature table allows.
#pragma once
#include "components/green/allbase/CInstAllMaths3.h"
#include "components/green/allbase/MathsClasses.h"

using CInstAllMaths3Class = TMathsClass<CInstAllMaths3>;

// Covers the most operand forms of the classes here: numbers, strings, and an area combined with a
// point or a single float. A form needs both a signature row that admits it and an override that
// computes it, so change the two together.
class CInstAllAdd : public CInstAllMaths3Class {
  // The second argument repeats the base class named in the declaration, so changing the base
  // means changing both.
  QM_MATHS_CLASS(CInstAllAdd, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  CString EvaluateString(const CString& a, const CString& b, bool hasA, bool hasB) override;
  // The area is the first parameter by type and the point the second, and no flag says whether
  // either is present. The method therefore can't tell a missing operand from a given one.
  CRectF EvaluateAreaPoint(const CRectF& r, const CPointF& p) override;
  CRectF EvaluateAreaFloat(const CRectF& r, float v) override;
};

class CInstAllSubtract : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllSubtract, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  // The parameter order is fixed by type, area then point, so nothing in the call tells which
  // input supplied which. This matters more here than in Add, because subtraction depends on
  // operand order.
  CRectF EvaluateAreaPoint(const CRectF& r, const CPointF& p) override;
  CRectF EvaluateAreaFloat(const CRectF& r, float v) override;
};

class CInstAllMultiply : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllMultiply, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  // An area combines only with a single float here; unlike Add and Subtract, there is no override
  // for an area with a point.
  CRectF EvaluateAreaFloat(const CRectF& r, float v) override;
};

class CInstAllDivide : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllDivide, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  CRectF EvaluateAreaFloat(const CRectF& r, float v) override;
};

class CInstAllModulo : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllModulo, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
};

// Where one array is shorter, the other operand's element passes unchanged.
class CInstAllMax : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllMax, CInstAllMaths3Class)
 public:
  // The flags have to be checked before comparing. If an absent operand were taken as 0, the
  // greater of it and -3 would come out as 0 instead of -3.
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
};

class CInstAllMin : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllMin, CInstAllMaths3Class)
 public:
  // Same rule as Max with the sign turned round: an absent operand taken as 0 would beat a present
  // 5.
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
};

// B raised to the power A.
class CInstAllPow : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllPow, CInstAllMaths3Class)
 public:
  // The operand order is easy to reverse: A = 3 and B = 2 give 2 to the power 3, which is 8, and
  // not 9.
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
};

// The angle of the point (A, B): B is the y argument.
class CInstAllAtan2 : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllAtan2, CInstAllMaths3Class)
 public:
  // A = 1, B = 0 lies on the positive x axis and has angle 0, while A = 0, B = 1 lies on the
  // positive y axis. Swapping the arguments would exchange the two.
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
};

class CInstAllHypot : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllHypot, CInstAllMaths3Class)
 public:
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
};

// A true Boolean operand is all bits set, so And gates any value by a Boolean.
class CInstAllAnd : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllAnd, CInstAllMaths3Class)
 public:
  // C++ has no & for floats, so this form needs its own way to gate a value; Or and Xor have no
  // float override.
  float EvaluateFloat(float a, float b, bool hasA, bool hasB) override;
  // With true as all bits set, -1 & 5 keeps 5 and 0 & 5 gives 0.
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  bool EvaluateBoolean(bool a, bool b, bool hasA, bool hasB) override;
  // The number comes first and the string second by type, with a presence flag for each, in the
  // same order.
  CString EvaluateIntString(int n, const CString& s, bool hasN, bool hasS) override;
};

class CInstAllOr : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllOr, CInstAllMaths3Class)
 public:
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  bool EvaluateBoolean(bool a, bool b, bool hasA, bool hasB) override;
};

class CInstAllXor : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllXor, CInstAllMaths3Class)
 public:
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
  bool EvaluateBoolean(bool a, bool b, bool hasA, bool hasB) override;
};

class CInstAllShiftLeft : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllShiftLeft, CInstAllMaths3Class)
 public:
  // Only the int operation is overridden, as C++ shifts are defined on integers and not on floats.
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
};

class CInstAllShiftRight : public CInstAllMaths3Class {
  QM_MATHS_CLASS(CInstAllShiftRight, CInstAllMaths3Class)
 public:
  int EvaluateInt(int a, int b, bool hasA, bool hasB) override;
};
