// The built-in functions: the call dispatch, and the generators of floor and ceil, max
// and min, the logarithms, the conversions, rounding, abs, sign, sqrt and denorm. Each
// folds a constant argument and otherwise computes all four lanes in SSE registers,
// except the logarithms, which work lane by lane on the x87 unit.
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"
#include "dsp/detail/DspGrammar.h"

namespace qm::dsp::detail {
namespace {

// The assembler's named operands that these generators read, with their values for
// texts marked as older code, where the assembler does not define them.
const struct {
  const char* name;
  const char* literal;
  DspType type;
} kNamedOperands[] = {
    {"_ZERO", "0", DT_FLOAT},          {"_DZERO", "0", DT_DOUBLE},
    {"_ABS", "0x7fffffff", DT_FLOAT},  {"_DABS", "0x7fffffffffffffff", DT_DOUBLE},
    {"_DENORM", "0x219392ef", DT_FLOAT}, {"_DDENORM", "1e-200", DT_DOUBLE},
    {"_E", "0x402df854", DT_FLOAT},
};

}  // namespace

// Looks a name up by exact match and wraps it with its type, from which EmitInstruction decides
// between one line and two. A name without a row in the table throws, so a new one needs its row
// first.
CStackItem CDspTranslator::NamedOperand(const char* name) {
  for (const auto& n : kNamedOperands) {
    if (std::strcmp(n.name, name) != 0) continue;
    if (m_parse.compatibilityMode != CM_3_0_8) return CStackItem::Var(name, n.type);
    // Older texts may declare these names for themselves; a constant of ours keeps the value.
    return CStackItem::Var(DeclareConstant(n.literal, n.type), n.type);
  }
  throw CDspError(std::string("unknown named operand ") + name);
}

// Gives the generators a register they may overwrite. A variable is copied first, as an
// instruction that writes to its first operand would otherwise change the variable itself. A
// constant is returned unchanged, so callers fold constants before they come here.
CStackItem CDspTranslator::LoadOperand() {
  const CStackItem X = GetOperand(0);
  if (X.m_kind != SI_VAR) return X;
  CHold hold(*this, {&X});
  const CStackItem R = AllocXmm(X.m_type);
  EmitInstruction("movaps", R, X);
  ReplaceOperand(0, R);
  return R;
}

// The arguments already lie on the operand stack, the last one at position 0, and the result takes
// their place. A number without a case ends in the exception.
void CDspTranslator::GenerateFunction(int index) {
  switch (index) {
    case kPowFunction: GenerateBinaryOperator('^'); break;
    case 1: GenerateSign(); break;
    case 2: GenerateAbs(); break;
    case 3: GenerateExp(); break;
    case 4: GenerateSqrt(); break;
    case 5:
      Emit("\r\n// 'Log10' Function");
      // The header above has no line break because GenerateLogarithm ends that line. fldlg2 loads
      // log10(2), and times log2(x) this gives log10(x): for 1000, 0.30103 * 9.96578 is 3.
      GenerateLogarithm("fldlg2");
      break;
    case 6:
      Emit("\r\n// 'Log2' Function");
      GenerateLogarithm("fld1");
      break;
    case 7:
      Emit("\r\n// 'Ln' Function");
      GenerateLogarithm("fldln2");
      break;
    case 8:  // rndint
    case 9: GenerateRndInt(); break;  // round
    case 10: GenerateConversion("Int", DT_INT); break;
    case 11: GenerateConversion("Trunc", DT_INT); break;
    case 12: GenerateFloorCeil(0); break;
    case 13: GenerateFloorCeil(1); break;
    case 14: GenerateConversion("Float", DT_FLOAT); break;
    case 15: GenerateConversion("Double", DT_DOUBLE); break;
    case 16: GenerateConversion("Bool", DT_BOOL); break;
    case 17: GenerateSinCos(false); break;
    case 18: GenerateSinCos(true); break;
    case 19: GenerateTan(); break;
    case 20: GenerateMinMax(18); break;
    case 21: GenerateMinMax(19); break;
    case 22: GenerateDenorm(); break;
    default: throw CDspError("Unsupported Single Operand function type");
  }
}

// Returns true when the operand was a constant and has been replaced by its result; the caller
// then emits no code. On false nothing has been written, and the caller still has to end its
// header line.
bool CDspTranslator::FoldFunctionConstant(int kind) {
  const CStackItem X = GetOperand(0);
  if (X.m_kind != SI_CONST) return false;
  Emit(" -> optimized out\r\n");
  double v = X.m_value;
  switch (kind) {
    case 0: v = std::fabs(v); break;
    case 7: v = std::floor(v); break;
    case 8: v = std::ceil(v); break;
    default: throw CDspError("Unsupported Single Operand function type");
  }
  ReplaceOperand(0, CStackItem::Constant(X.m_type, v));
  return true;
}

// ---------------------------------------------------------------------------------------
// floor, ceil, max, min and the logarithms

void CDspTranslator::GenerateFloorCeil(int u) {
  Emit(std::string("\r\n// '") + (u == 0 ? "Floor" : "Ceil") + "' Function");
  if (FoldFunctionConstant(7 + u)) return;
  const CStackItem X = GetOperand(0);
  switch (X.m_type) {
    case DT_INT: Emit(" -> optimized out\r\n"); return;
    case DT_BOOL: CastOperand(0, DT_INT, false); return;
    case DT_FLOAT:
    case DT_DOUBLE: break;
    default: throw CDspError("Unsupported Value Type");
  }
  Emit("\r\n");
  const std::string x = X.GetName(0);
  const std::string k = DeclareConstant(u == 0 ? "-1" : "1", DT_INT);
  CHold hold(*this, {&X});
  if (X.m_type == DT_FLOAT) {
    const std::string m = u == 0 ? "cmpgtps" : "cmpltps";
    const CStackItem A = AllocXmm(DT_INT);
    const CStackItem B = AllocXmm(DT_FLOAT);
    const std::string a = A.GetName(), b = B.GetName();
    // Truncates, converts back and corrects the lanes where that went the wrong way. Floor of
    // -2.5: a is -2, b is -2.0, which is greater than -2.5, so the mask lets -1 through and the
    // sum is -3. For 2.5 the mask is 0 and 2 stays. Ceil compares the other way and adds 1.
    Emit("cvttps2dq " + a + "," + x + ";\r\ncvtdq2ps " + b + "," + a + ";\r\n" + m + " " + b + "," + x +
         ";\r\npand " + b + "," + k + ";\r\npaddd " + a + "," + b + ";\r\n");
    ReplaceOperand(0, A);
    FreeXmm(B);
    return;
  }
  const std::string m = u == 0 ? "cmpgtpd" : "cmpltpd";
  const std::string x2 = X.GetName(2);
  const CStackItem A = AllocXmm(DT_INT);
  const CStackItem B = AllocXmm(DT_INT);
  const std::string a = A.GetName();
  Emit("cvttpd2dq " + a + "," + x + ";\r\ncvttpd2dq " + B.GetName() + "," + x2 + ";\r\nshufps " + a + "," +
       B.GetName() + ",68;\r\n");
  // B is finished once its two lanes are merged into A; freeing it here makes room before D takes
  // two registers.
  FreeXmm(B);
  const CStackItem D = AllocXmm(DT_DOUBLE);
  const std::string d = D.GetName(0), d2 = D.GetName(2);
  // The same correction in two halves. The compares give 64-bit masks, and 136, binary 10001000,
  // picks lanes 0 and 2 of each register, so the four masks shrink to 32 bits and line up with the
  // integers in a.
  Emit("cvtdq2pd " + d + "," + a + ";\r\nmovhlps " + d2 + "," + a + ";\r\ncvtdq2pd " + d2 + "," + d2 + ";\r\n" + m +
       " " + d + "," + x + ";\r\n" + m + " " + d2 + "," + x2 + ";\r\nshufps " + d + "," + d2 + ",136;\r\npand " +
       d + "," + k + ";\r\npaddd " + a + "," + d + ";\r\n");
  ReplaceOperand(0, A);
  FreeXmm(D);
}

void CDspTranslator::GenerateMinMax(int k) {
  const bool isMax = k == 18;
  Emit(std::string("\r\n// '") + (isMax ? "Max" : "Min") + "' Function");
  {
    const CStackItem L = GetOperand(1);
    const CStackItem R = GetOperand(0);
    if (L.m_kind == SI_CONST && R.m_kind == SI_CONST) {
      Emit(" -> optimized out\r\n");
      double v = 0;
      if (k == 18) v = R.m_value <= L.m_value ? L.m_value : R.m_value;
      else if (k == 19) v = L.m_value <= R.m_value ? L.m_value : R.m_value;
      else throw CDspError("Unsupported Two Operand function type");
      RemoveOperand(0);
      ReplaceOperand(0, CStackItem::Constant(L.m_type, v));
      return;
    }
  }
  // From here on both operands have one type, and it is not bool, since two bools become floats.
  // The items are read again because the call may have replaced either.
  UnifyOperandTypes(0, 1, false);
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const DspType T = L.m_type;
  Emit("\r\n");
  CHold hold(*this, {&L, &R});
  if (T == DT_INT) {
    // Kept: the sign of the wrapped difference picks, so operands more than 2^31 apart swap.
    const CStackItem X = AllocXmm(DT_INT);
    const CStackItem Y = AllocXmm(DT_INT);
    const std::string x = X.GetName(), y = Y.GetName(), l = L.GetName(), r = R.GetName();
    // x becomes all ones where the difference is negative, and y is its complement. For max(3,7):
    // 3 - 7 is -4, x is -1 and y is 0, so x & r gives 7 and y & l gives 0. A shift count above 31
    // fills the lane with the sign, as 31 would.
    Emit("movaps " + x + "," + l + ";\r\npsubd " + x + "," + r + ";\r\npsrad " + x + ",32;\r\nmovaps " + y + "," +
         DeclareConstant("-1", DT_INT) + ";\r\npxor " + y + "," + x + ";\r\n");
    if (isMax) Emit("pand " + x + "," + r + ";\r\npand " + y + "," + l + ";\r\n");
    else Emit("pand " + x + "," + l + ";\r\npand " + y + "," + r + ";\r\n");
    Emit("por " + x + "," + y + ";\r\n");
    RemoveOperand(1);
    ReplaceOperand(0, X);
    FreeXmm(Y);
    return;
  }
  const std::string n = std::string(isMax ? "max" : "min") + (T == DT_DOUBLE ? "pd" : "ps");
  // The result goes into an operand that is already in a register, and the other is removed. With
  // two variables a new register takes a copy, so that neither variable is written.
  if (L.m_kind == SI_XMM) {
    EmitInstruction(n, L, R);
    RemoveOperand(0);
  } else if (R.m_kind != SI_XMM) {
    const CStackItem X = AllocXmm(T);
    EmitInstruction("movaps", X, R);
    EmitInstruction(n, X, L);
    RemoveOperand(1);
    ReplaceOperand(0, X);
  } else {
    EmitInstruction(n, R, L);
    RemoveOperand(1);
  }
}

// The x87 unit cannot read an SSE register, so a register operand is stored in tmp first, while a
// variable is read where it stands. In both cases the results gather in tmp and one movaps loads
// them into D.
void CDspTranslator::GenerateLogarithm(const char* load) {
  const CStackItem S = CStackItem::Var(DeclareScratchVariable("tmp", DT_FLOAT), DT_FLOAT);
  if (GetOperand(0).m_kind == SI_CONST) {
    const CStackItem X = GetOperand(0);
    Emit(" -> optimized out\r\n");
    const std::string k = load;
    const double v = k == "fldlg2" ? std::log10(X.m_value) : k == "fld1" ? std::log2(X.m_value) : std::log(X.m_value);
    ReplaceOperand(0, CStackItem::Constant(X.m_type, v));
    return;
  }
  CastOperand(0, DT_FLOAT, false);
  const CStackItem X = GetOperand(0);
  Emit("\r\n");
  CStackItem source = S, D = X;
  if (X.m_kind == SI_VAR) {
    source = X;
    D = AllocXmm(DT_FLOAT);
    ReplaceOperand(0, D);
  } else {
    Emit("movaps " + S.m_name + "," + X.GetName() + ";\r\n");
  }
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    Emit(std::string(load) + "; fld " + LaneOf(source, i) + "; fyl2x; fstp " + LaneOf(S, i) + ";\r\n");
  }
  Emit("movaps " + D.GetName() + "," + S.m_name + ";\r\n");
}

// ---------------------------------------------------------------------------------------
// Conversions and rounding

void CDspTranslator::GenerateConversion(const char* title, DspType to) {
  Emit(std::string("\r\n// '") + title + "' Function");
  const CStackItem X = GetOperand(0);
  if (X.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    double v = X.m_value;
    if (to == DT_BOOL) {
      // True is a pattern of all ones, as in a run-time mask, and not the number 1. Read as a
      // double it is a NaN, hence the copy of bits.
      uint64_t bits = ~0ull;
      if (v == 0.0) bits = 0;  // a NaN is true
      std::memcpy(&v, &bits, sizeof v);
    } else if (to == DT_INT) {
      v = std::trunc(v);
    }
    ReplaceOperand(0, CStackItem::Constant(X.m_type, v));
    return;
  }
  if (X.m_type == to) {
    Emit(" -> optimized out\r\n");
    return;
  }
  CastOperand(0, to, false);
}

void CDspTranslator::GenerateRndInt() {
  Emit("\r\n// 'RndInt' Function");
  const CStackItem X = GetOperand(0);
  if (X.m_kind == SI_CONST) {
    // Kept: the constant rounds halves away from zero, a lane at run time to even.
    Emit(" -> optimized out\r\n");
    // For example, a constant 2.5 becomes 3 here, while a lane of 2.5 becomes 2 in the default
    // rounding mode.
    ReplaceOperand(0, CStackItem::Constant(X.m_type, std::round(X.m_value)));
    return;
  }
  switch (X.m_type) {
    case DT_INT: Emit(" -> optimized out\r\n"); return;
    case DT_BOOL: CastOperand(0, DT_INT, false); return;
    default: break;
  }
  Emit("\r\n");
  CHold hold(*this, {&X});
  const CStackItem R = AllocXmm(DT_INT);
  if (X.m_type == DT_DOUBLE) {
    const CStackItem B = AllocXmm(DT_INT);
    Emit("cvtpd2dq " + R.GetName() + "," + X.GetName(0) + ";\r\ncvtpd2dq " + B.GetName() + "," + X.GetName(2) +
         ";\r\nshufps " + R.GetName() + "," + B.GetName() + ",68;\r\n");
    ReplaceOperand(0, R);
    FreeXmm(B);
    return;
  }
  Emit("cvtps2dq " + R.GetName() + "," + X.GetName() + ";\r\n");
  ReplaceOperand(0, R);
}

// ---------------------------------------------------------------------------------------
// abs, sign, sqrt and denorm

void CDspTranslator::GenerateAbs() {
  Emit("\r\n// 'Abs' Function");
  if (FoldFunctionConstant(0)) return;
  Emit("\r\n");
  const CStackItem X = LoadOperand();
  if (X.m_type == DT_INT) {
    // -2147483648 stays itself.
    CHold hold(*this, {&X});
    const CStackItem Y = AllocXmm(DT_INT);
    const std::string x = X.GetName(), y = Y.GetName();
    // y is 0 or -1 by the sign, and (x ^ y) - y negates where it is -1: for -5, -5 ^ -1 is 4, and
    // 4 + 1 is 5.
    Emit("movaps " + y + "," + x + ";\r\npsrad " + y + ",32;\r\npxor " + x + "," + y + ";\r\npsubd " + x + "," + y +
         ";\r\n");
    FreeXmm(Y);
  } else if (X.m_type == DT_DOUBLE) {
    EmitInstruction("andpd", X, NamedOperand("_DABS"));
  } else {
    EmitInstruction("andps", X, NamedOperand("_ABS"));
  }
}

// The result is 1 or -1 and never 0: an integer 0 gives 1, and a float zero follows its sign bit,
// so -0.0 gives -1. The constant path matches this through copysign.
void CDspTranslator::GenerateSign() {
  Emit("\r\n// 'Sign' Function");
  const CStackItem C = GetOperand(0);
  if (C.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    ReplaceOperand(0, CStackItem::Constant(C.m_type, std::copysign(1.0, C.m_value)));
    return;
  }
  ConstantToVariable(0, DT_FLOAT);
  Emit("\r\n");
  const CStackItem X = LoadOperand();
  auto constant = [&](const char* literal, DspType t) { return CStackItem::Var(DeclareConstant(literal, t), t); };
  if (X.m_type == DT_INT) {
    Emit("psrad " + X.GetName() + ",31;\r\n");
    // The shift leaves -1 or 0, and the OR turns that into the result: for -7, -1 | 1 is -1; for
    // 7, 0 | 1 is 1.
    EmitInstruction("por", X, constant("1", DT_INT));
  } else if (X.m_type == DT_DOUBLE) {
    // Keeps the sign bit alone, then sets the bits of 1.0 under it: -3.5 becomes -0.0 and then
    // -1.0.
    EmitInstruction("andpd", X, constant("0x8000000000000000", DT_DOUBLE));
    EmitInstruction("orpd", X, constant("1", DT_DOUBLE));
  } else {
    EmitInstruction("andps", X, constant("0x80000000", DT_FLOAT));
    EmitInstruction("orps", X, constant("1", DT_FLOAT));
  }
}

void CDspTranslator::GenerateSqrt() {
  Emit("\r\n// 'Sqrt' Function");
  if (GetOperand(0).m_kind == SI_CONST) {
    const CStackItem C = GetOperand(0);
    Emit(" -> optimized out\r\n");
    ReplaceOperand(0, CStackItem::Constant(C.m_type, std::sqrt(C.m_value)));
    return;
  }
  // Kept: a bool mask is not converted first.
  if (GetOperand(0).m_type == DT_INT) CastOperand(0, DT_FLOAT, false);
  Emit("\r\n");
  const CStackItem X = GetOperand(0);
  CStackItem D = X;
  // The square root instructions only read their source, so a variable needs a new target register
  // but no movaps before it, unlike in LoadOperand.
  if (X.m_kind != SI_XMM) {
    CHold hold(*this, {&X});
    D = AllocXmm(X.m_type);
    ReplaceOperand(0, D);
  }
  EmitInstruction(X.m_type == DT_DOUBLE ? "sqrtpd" : "sqrtps", D, X);
}

void CDspTranslator::GenerateDenorm() {
  Emit("\r\n// 'Denorm' Function");
  if (GetOperand(0).m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    return;
  }
  Emit("\r\n");
  const DspType t = GetOperand(0).m_type;
  // Whole numbers and masks have no denormal form, so they stay as they are.
  if (t == DT_INT || t == DT_BOOL) return;
  const CStackItem X = LoadOperand();
  const bool isDouble = t == DT_DOUBLE;
  const CStackItem K = NamedOperand(isDouble ? "_DDENORM" : "_DENORM");
  // Adding K and taking the same K away again loses what is far below it: with 1e-200, a lane of
  // 1e-300 vanishes in the sum and comes back as 0, while 0.5 stays 0.5.
  EmitInstruction(isDouble ? "addpd" : "addps", X, K);
  EmitInstruction(isDouble ? "subpd" : "subps", X, K);
}

}  // namespace qm::dsp::detail
