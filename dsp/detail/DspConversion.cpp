// The services every expression generator shares: the two-operand emitter, the type
// conversion of one operand and the common type of two.
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {

// Writes one line, or two when both operands are double, because four doubles fill two registers.
// di and si choose the starting lane: with 0 the names come from GetName(0) and then GetName(2).
void CDspTranslator::EmitInstruction(const std::string& name, const CStackItem& d, const CStackItem& s,
                                     const std::string& extra, int di, int si) {
  const int lines = d.m_type == DT_DOUBLE && s.m_type == DT_DOUBLE ? 2 : 1;
  for (int i = 0; i < lines; ++i) {
    std::string line = name + " " + d.GetName(di + 2 * i) + "," + s.GetName(si + 2 * i);
    if (!extra.empty()) line += "," + extra;
    line += ";\r\n";
    Emit(line);
  }
}

void CDspTranslator::CastOperand(int k, DspType t, bool bitMask) {
  const CStackItem S = GetOperand(k);
  if (S.m_kind == SI_CONST) return;
  int s = S.m_type;
  int tt = t;
  // With bitMask an int or a bool counts as raw float bits, so int to float emits nothing, and int
  // to double goes through cvtps2pd rather than cvtdq2pd.
  if (bitMask) {
    if (s == DT_INT || s == DT_BOOL) s = DT_FLOAT;
    if (tt == DT_INT) tt = DT_FLOAT;
  }
  if (s == tt) {
    m_stack[(size_t)k].m_type = t;
    return;
  }
  if (s < DT_FLOAT || s > DT_INT || tt < DT_FLOAT || tt > DT_INT) throw CDspError("Unsupported Value Type");
  Emit(std::string("\r\n// -> Cast operand to ") + TypeName(t) + " \r\n");
  CHold hold(*this, {&S});
  const std::string src = S.GetName(0);
  auto compareToZero = [&](const CStackItem& x) {
    // Predicate 4 is not-equal: a lane of 0.0 gives 0, and 2.5 gives all ones. A bool mask of all
    // ones reads as a NaN, which is unequal to zero too, so it stays true.
    Emit("xorps " + x.GetName() + "," + x.GetName() + ";\r\n");
    Emit("cmpps " + x.GetName() + "," + src + ",4;\r\n");
  };
  auto packHalves = [&](const char* op) {
    const CStackItem x1 = AllocXmm(t);
    const CStackItem x2 = AllocXmm(t);
    Emit(std::string(op) + " " + x1.GetName() + "," + src + ";\r\n");
    Emit(std::string(op) + " " + x2.GetName() + "," + S.GetName(2) + ";\r\n");
    // Each conversion leaves two results in its low half; 68 is binary 01000100, which takes lanes
    // 0 and 1 of x1 and then lanes 0 and 1 of x2.
    Emit("shufps " + x1.GetName() + "," + x2.GetName() + ",68;\r\n");
    ReplaceOperand(k, x1);
    FreeXmm(x2);
  };
  auto widen = [&](const char* op) {
    const CStackItem x = AllocXmm(t);
    Emit(std::string(op) + " " + x.GetName() + "," + src + ";\r\n");
    if (S.m_kind == SI_XMM) {
      // The conversion reads the two low lanes, so the high pair has to come down first; a
      // variable is read from its third element instead.
      Emit("movhlps " + x.GetName(2) + "," + src + ";\r\n");
      Emit(std::string(op) + " " + x.GetName(2) + "," + x.GetName(2) + ";\r\n");
    } else {
      Emit(std::string(op) + " " + x.GetName(2) + "," + src + "[2];\r\n");
    }
    ReplaceOperand(k, x);
  };
  auto single = [&](const char* op) {
    const CStackItem x = AllocXmm(t);
    Emit(std::string(op) + " " + x.GetName() + "," + src + ";\r\n");
    ReplaceOperand(k, x);
  };
  switch (s * 4 + tt) {
    case DT_DOUBLE * 4 + DT_FLOAT: packHalves("cvtpd2ps"); break;
    case DT_INT * 4 + DT_FLOAT: single("cvtdq2ps"); break;
    case DT_BOOL * 4 + DT_FLOAT:
    case DT_BOOL * 4 + DT_INT: {
      const CStackItem x = AllocXmm(t);
      compareToZero(x);
      const bool toFloat = tt == DT_FLOAT;
      const std::string one = DeclareConstant("1", toFloat ? DT_FLOAT : DT_INT);
      // Masking a 1 gives 1 or 0; converting the mask as an integer would give -1 for true.
      Emit(std::string(toFloat ? "andps " : "pand ") + x.GetName() + "," + one + ";\r\n");
      ReplaceOperand(k, x);
      break;
    }
    case DT_FLOAT * 4 + DT_DOUBLE: widen("cvtps2pd"); break;
    case DT_INT * 4 + DT_DOUBLE: widen("cvtdq2pd"); break;
    case DT_BOOL * 4 + DT_DOUBLE:
    case DT_DOUBLE * 4 + DT_BOOL:
      // There is no direct step between bool and double. The first call leaves a float on the
      // stack, and the second reads that new entry.
      CastOperand(k, DT_FLOAT, bitMask);
      CastOperand(k, t, bitMask);
      break;
    case DT_FLOAT * 4 + DT_INT: single("cvttps2dq"); break;
    case DT_DOUBLE * 4 + DT_INT: packHalves("cvttpd2dq"); break;
    case DT_FLOAT * 4 + DT_BOOL:
    case DT_INT * 4 + DT_BOOL: {
      const CStackItem x = AllocXmm(t);
      compareToZero(x);
      ReplaceOperand(k, x);
      break;
    }
    default: throw CDspError("Unsupported Value Type");
  }
}

// Brings two operands to the wider type in the order double, float, int, bool; two bools become
// floats. Two constants stay as they are, for the caller to fold.
void CDspTranslator::UnifyOperandTypes(int a, int b, bool bitMask) {
  const CStackItem A = GetOperand(a);
  const CStackItem B = GetOperand(b);
  const bool aConst = A.m_kind == SI_CONST, bConst = B.m_kind == SI_CONST;
  if (aConst && bConst) return;
  if (aConst || bConst) {
    const int other = aConst ? b : a;
    // The cast comes first because the next line reads the operand's type again: beside a bool,
    // the constant becomes a float.
    if (GetOperand(other).m_type == DT_BOOL) CastOperand(other, DT_FLOAT, bitMask);
    ConstantToVariable(aConst ? a : b, GetOperand(other).m_type);
    return;
  }
  const DspType ta = A.m_type, tb = B.m_type;
  if (ta == tb) {
    if (ta == DT_BOOL) {
      CastOperand(a, DT_FLOAT, bitMask);
      CastOperand(b, DT_FLOAT, bitMask);
    }
    return;
  }
  switch (ta) {
    case DT_DOUBLE: CastOperand(b, DT_DOUBLE, bitMask); break;
    case DT_FLOAT:
      if (tb == DT_DOUBLE) CastOperand(a, DT_DOUBLE, bitMask);
      else CastOperand(b, DT_FLOAT, bitMask);
      break;
    case DT_INT:
      if (tb == DT_BOOL) CastOperand(b, DT_INT, bitMask);
      else CastOperand(a, tb, bitMask);
      break;
    default: CastOperand(a, tb, bitMask); break;
  }
}

}  // namespace qm::dsp::detail
