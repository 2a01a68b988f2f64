// The functions that work lane by lane for the lanes the assignment target keeps: sine
// and cosine read the assembler's sine table (with one text per processor target),
// the tangent divides the two, and the exponential runs on the x87 unit.
#include <cmath>
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {
namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void CDspTranslator::GenerateSinCos(bool cosine) {
  Emit(cosine ? "\r\n// 'Cos' Function" : "\r\n// 'Sin' Function");
  const CStackItem C = GetOperand(0);
  if (C.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    const double v = cosine ? std::cos(C.m_value * kTwoPi) : std::sin(C.m_value * kTwoPi);
    ReplaceOperand(0, CStackItem::Constant(C.m_type, v));
    return;
  }
  CastOperand(0, DT_FLOAT, false);
  Emit("\r\n");
  CStackItem X = GetOperand(0);
  if (X.m_kind == SI_VAR) {
    const CStackItem R = AllocXmm(DT_FLOAT);
    ReplaceOperand(0, R);
    Emit("movaps " + R.GetName() + "," + X.GetName() + ";\r\n");
    X = R;
  }
  const CStackItem T = CStackItem::Var(DeclareScratchVariable("tmp", DT_FLOAT), DT_FLOAT);
  const std::string x = X.GetName();
  Emit("mulps " + x + "," + DeclareConstant("65536", DT_FLOAT) + ";\r\n");
  if (cosine) Emit("addps " + x + "," + DeclareConstant("16384", DT_FLOAT) + ";\r\n");
  // The index modulo 65536, also for negative phases; beyond the int range it is 0.
  Emit("cvttps2dq " + x + "," + x + ";\r\npand " + x + "," + DeclareConstant("65535", DT_INT) + ";\r\nmovaps " +
       T.m_name + "," + x + ";\r\n");
  Emit("push ecx;\r\n\r\nx86_64;\r\n\tpush eax;\r\n");
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    const std::string l = LaneOf(T, i);
    if (cosine) Emit("\tmov ecx," + l + "; \tmov rax,sine; fld [ecx*4+rax];\tfstp " + l + ";\r\n");
    else Emit("\tmov ecx," + l + "; mov rax,sine; fld [ecx*4+rax];fstp " + l + "; \r\n");
  }
  Emit("\tpop eax;\r\n\r\nx86_32;\r\n");
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    const std::string l = LaneOf(T, i);
    if (cosine) Emit("\tmov ecx," + l + "; \tfld [ecx*4+sine]; \tfstp " + l + ";\r\n");
    else Emit("\tmov ecx," + l + "; fld [ecx*4+sine]; fstp " + l + "; \r\n");
  }
  Emit("\r\nx86;\r\npop ecx;\r\nmovaps " + x + "," + T.m_name + ";\r\n");
}

void CDspTranslator::GenerateTan() {
  Emit("\r\n// 'Tan' Function {");
  const CStackItem K = GetOperand(0);
  if (K.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    ReplaceOperand(0, CStackItem::Constant(K.m_type, std::tan(K.m_value * kTwoPi)));
    return;
  }
  CastOperand(0, DT_FLOAT, false);
  Emit("\r\n");
  const CStackItem X = GetOperand(0);
  CStackItem C = X;
  if (X.m_kind == SI_XMM) {
    CHold hold(*this, {&X});
    C = AllocXmm(DT_FLOAT);
    Emit("movaps " + C.GetName() + "," + X.GetName() + ";\r\n");
  }
  {
    // The phase copy is on no stack entry until the sine is done: nothing may spill it.
    CHold hold(*this, {&C});
    GenerateSinCos(false);
  }
  InsertOperand(0, C);
  GenerateSinCos(true);
  GenerateBinaryOperator('/');
  Emit("// } 'Tan' Function\r\n");
}

void CDspTranslator::GenerateExp() {
  Emit("\r\n// 'Exp' Function");
  const CStackItem K = GetOperand(0);
  if (K.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    ReplaceOperand(0, CStackItem::Constant(K.m_type, std::exp(K.m_value)));
    return;
  }
  CastOperand(0, DT_FLOAT, false);
  Emit("\r\n");
  const CStackItem A = CStackItem::Var(DeclareScratchVariable("tmp", DT_FLOAT), DT_FLOAT);
  const CStackItem B = CStackItem::Var(DeclareScratchVariable("tmp2", DT_FLOAT), DT_FLOAT);
  const CStackItem C = CStackItem::Var(DeclareScratchVariable("tmp3", DT_FLOAT), DT_FLOAT);
  const CStackItem H = CStackItem::Var(DeclareConstant("0.5", DT_FLOAT), DT_FLOAT);
  // Kept: the base is the float e, so the exponent is scaled by the logarithm of that value.
  const std::string e = NamedOperand("_E").m_name;
  const CStackItem X = GetOperand(0);
  CStackItem R = X;
  if (X.m_kind == SI_VAR) {
    R = AllocXmm(DT_FLOAT);
    const std::string r = R.GetName();
    Emit("movaps " + r + "," + e + ";\r\nmovaps " + A.m_name + "," + r + ";\r\nmovaps " + r + "," + X.GetName() +
         ";\r\nmovaps " + B.m_name + "," + r + ";\r\n\r\n");
  } else {
    const std::string r = R.GetName();
    Emit("movaps " + B.m_name + "," + r + ";\r\nmovaps " + r + "," + e + ";\r\nmovaps " + A.m_name + "," + r +
         ";\r\n\r\n");
  }
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    Emit("\t// SSE Channel " + std::to_string(i + 1) + "\r\n\tfld " + LaneOf(B, i) + ";\r\n\tfld " + LaneOf(A, i) +
         ";\r\n");
    EmitExp2Steps("fld " + LaneOf(H, i) + ";");
    Emit("\tfstp " + LaneOf(C, i) + ";\r\n\r\n");
  }
  Emit("movaps " + R.GetName() + "," + C.m_name + ";\r\n");
  if (X.m_kind == SI_VAR) ReplaceOperand(0, R);
}

}  // namespace qm::dsp::detail
