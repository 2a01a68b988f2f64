// The binary arithmetic and bitwise operators: constant folding, one SSE instruction
// per operator and type, the remainder, and the lane-by-lane integer products and
// quotients.
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"
#include "dsp/detail/DspNumbers.h"

namespace qm::dsp::detail {
namespace {

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double FromBits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The instruction of a single-instruction operator for a type; null where there is none.
const char* SimpleInstruction(char c, DspType t) {
  // A null name means SSE2 has no single instruction here; for int '*' and '/' the caller then
  // goes to IntegerLanes.
  static const struct {
    char code;
    const char* names[3];  // float, double, int
  } kOps[] = {
      {'+', {"addps", "addpd", "paddd"}}, {'-', {"subps", "subpd", "psubd"}}, {'*', {"mulps", "mulpd", nullptr}},
      {'/', {"divps", "divpd", nullptr}}, {'&', {"andps", "andpd", "pand"}},  {'|', {"orps", "orpd", "por"}},
      {'~', {"xorps", "xorpd", "pxor"}},
  };
  const int column = t == DT_FLOAT ? 0 : t == DT_DOUBLE ? 1 : 2;
  for (const auto& op : kOps)
    if (op.code == c) return op.names[column];
  return nullptr;
}


}  // namespace

// Operand 0 is the top of the stack and the right side, operand 1 lies below it and is the left
// side. Each path ends with both replaced by one result. Folding comes first, so that two
// constants cost no register and no instruction.
void CDspTranslator::GenerateBinaryOperator(char c) {
  switch (c) {
    case '<': Emit("\r\n// '<<' Operator"); break;
    case '>': Emit("\r\n// '>>' Operator"); break;
    case '}': Emit("\r\n// '>>>' Operator"); break;
    default: Emit(std::string("\r\n// '") + c + "' Operator"); break;
  }
  if (FoldBinaryConstants(c)) return;
  Emit("\r\n");
  switch (c) {
    case '%': GenerateModulo(); return;
    case '^': GeneratePower(); return;
    case '<':
    case '>':
    case '}': GenerateShift(c); return;
    default: break;
  }
  UnifyOperandTypes(0, 1, c == '&' || c == '|');
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const DspType T = L.m_type;
  if (T != DT_FLOAT && T != DT_DOUBLE && T != DT_INT) throw CDspError("Unsupported Value Type");
  const char* name = SimpleInstruction(c, T);
  if (!name) {
    if (T == DT_INT && (c == '*' || c == '/')) {
      IntegerLanes(c, L, R);
      return;
    }
    throw CDspError("Unsupported Simple Operation type");
  }
  // Subtraction and division cannot swap sides, so a right operand in a register may take the
  // result only for the other operators.
  const bool commutative = c != '-' && c != '/';
  // The left register becomes the destination, so dropping the right operand leaves the result on
  // top.
  if (L.m_kind == SI_XMM) {
    EmitInstruction(name, L, R);
    RemoveOperand(0);
  } else if (commutative && R.m_kind == SI_XMM) {
    EmitInstruction(name, R, L);
    RemoveOperand(1);
  } else {
    // The left side is in memory and must stay unchanged, so the result needs a fresh register.
    // Both operands are held across the allocation because they are read after it.
    CHold hold(*this, {&L, &R});
    const CStackItem X = AllocXmm(T);
    EmitInstruction("movaps", X, L);
    EmitInstruction(name, X, R);
    RemoveOperand(1);
    ReplaceOperand(0, X);
  }
}

// Returns false with nothing emitted or popped unless both operands are constants; otherwise the
// pair becomes one constant of the left operand's type.
bool CDspTranslator::FoldBinaryConstants(char c) {
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  if (L.m_kind != SI_CONST || R.m_kind != SI_CONST) return false;
  Emit(" -> optimized out\r\n");
  const double l = L.m_value, r = R.m_value;
  const int32_t il = TruncateToInt32(l);
  // The mask keeps the C++ shifts below defined: a count of 33 becomes 1, and -1 becomes 31.
  const unsigned n = (unsigned)TruncateToInt32(r) & 31u;
  double v = 0;
  switch (c) {
    case '+': v = l + r; break;
    case '-': v = l - r; break;
    case '*': v = l * r; break;
    case '/': v = l / r; break;
    // The result takes the sign of the left side, like the truncating remainder in GenerateModulo:
    // -7 % 3 gives -1.
    case '%': v = std::fmod(l, r); break;
    case '^': v = std::pow(l, r); break;
    case '&': v = FromBits(Bits(l) & Bits(r)); break;
    case '|': v = FromBits(Bits(l) | Bits(r)); break;
    case '~': v = FromBits(Bits(l) ^ Bits(r)); break;
    // Shifting as unsigned avoids signed overflow: 1 << 31 gives -2147483648.
    case '<': v = (double)(int32_t)((uint32_t)il << n); break;
    // Zeros enter from the left here, while '}' copies the sign: -8 shifted by 1 gives 2147483644
    // here and -4 there.
    case '>': v = (double)(int32_t)((uint32_t)il >> n); break;
    case '}': v = (double)(il >> n); break;
    default: throw CDspError("Unsupported Simple Operation type");
  }
  RemoveOperand(0);
  ReplaceOperand(0, CStackItem::Constant(L.m_type, v));
  return true;
}

void CDspTranslator::GenerateModulo() {
  UnifyOperandTypes(0, 1, false);
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const DspType T = L.m_type;
  if (T == DT_INT) {
    IntegerLanes('%', L, R);
    return;
  }
  const std::string s = T == DT_DOUBLE ? "pd" : "ps";
  const std::string mov = "mova" + s, div = "div" + s, mul = "mul" + s, sub = "sub" + s;
  // The double form packs its two integers into the low half of the register, which is where
  // cvtdq2pd reads them.
  const std::string toInt = "cvtt" + s + "2dq", fromInt = "cvtdq2" + s;
  // left - trunc(left / right) * right, the truncation through a 32-bit integer.
  auto remainder = [&](const CStackItem& X) {
    // For -7.5 % 2 the register holds -3.75, then -3 after the integer round trip, then -6; the
    // caller's subtraction leaves -1.5.
    EmitInstruction(div, X, R);
    EmitInstruction(toInt, X, X);
    EmitInstruction(fromInt, X, X);
    EmitInstruction(mul, X, R);
  };
  CHold hold(*this, {&L, &R});
  // The division destroys its destination, so it runs on a copy, and the untouched left register
  // takes the subtraction and stays as the result.
  if (L.m_kind == SI_XMM) {
    const CStackItem X = AllocXmm(T);
    EmitInstruction(mov, X, L);
    remainder(X);
    EmitInstruction(sub, L, X);
    FreeXmm(X);
    RemoveOperand(0);
  } else {
    // With the left side in memory two registers are needed: A keeps the dividend for the final
    // subtraction while X is worked on.
    const CStackItem A = AllocXmm(T);
    const CStackItem X = AllocXmm(T);
    EmitInstruction(mov, X, L);
    EmitInstruction(mov, A, X);
    remainder(X);
    EmitInstruction(sub, A, X);
    FreeXmm(X);
    RemoveOperand(1);
    ReplaceOperand(0, A);
  }
}

// Integer '*', '/' and '%' lane by lane on variables in memory. A divisor of 0 or -1
// would fault in the host's audio thread (for -1 only with -2147483648): such lanes
// divide n * d by 1 instead, so that 0 yields 0 and -1 the wrapped negation, both with
// the remainder 0.
void CDspTranslator::IntegerLanes(char c, const CStackItem& L, const CStackItem& R) {
  // T can be the same variable as left or right. That works because each lane reads both sources
  // before it writes its own result, and no lane reads another.
  const auto [T, left, right] = OperandsInMemory(L, R, DT_INT);
  if (c == '*') {
    Emit("push eax;\r\n");
    for (int i = 0; i < 4; ++i)
      Emit("mov eax," + LaneOf(left, i) + "; imul eax," + LaneOf(right, i) + "; mov " + LaneOf(T, i) + ",eax; \r\n");
    Emit("pop eax;\r\n");
  } else {
    // idiv leaves the quotient in eax and the remainder in edx.
    const char* result = c == '/' ? "eax" : "edx";
    Emit("push eax;\r\npush ebx;\r\npush ecx;\r\npush edx;\r\n");
    for (int i = 0; i < 4; ++i) {
      // Adding 1 maps the divisors -1 and 0 to 0 and 1, so one unsigned compare finds both. The
      // mov between the two cmovbe leaves the flags alone, so both obey that compare. For 7 / -1,
      // eax becomes -7 and ecx 1, giving quotient -7 and remainder 0; a divisor of 2 gives 3 and
      // changes nothing. cdq comes last because edx serves as scratch until then.
      Emit("mov eax," + LaneOf(left, i) + "; mov ecx," + LaneOf(right, i) +
           "; mov ebx,eax; imul ebx,ecx; mov edx,ecx; add edx,1; cmp edx,1; cmovbe eax,ebx; mov edx,1; "
           "cmovbe ecx,edx; cdq; idiv ecx; mov " +
           LaneOf(T, i) + "," + result + "; \r\n");
    }
    Emit("pop edx;\r\npop ecx;\r\npop ebx;\r\npop eax;\r\n");
  }
  RemoveOperand(1);
  ReplaceOperand(0, T);
}

// Gives lane code memory operands and a result variable. A register operand is stored in the
// result variable itself to save a second one, so callers must read a lane's sources before
// writing that lane. Operands already in memory are passed through unchanged.
CDspTranslator::LaneOperands CDspTranslator::OperandsInMemory(const CStackItem& L, const CStackItem& R, DspType t) {
  LaneOperands o{CStackItem::Var(DeclareSpillVariable(t), t), L, R};
  if (L.m_kind == SI_XMM) {
    EmitInstruction("movaps", o.result, L);
    o.left = o.result;
  }
  if (R.m_kind == SI_XMM) {
    // When both sides are in registers the left one already occupies the result variable, so the
    // right one needs its own.
    o.right = L.m_kind == SI_XMM ? CStackItem::Var(DeclareScratchVariable("tmp", t), t) : o.result;
    EmitInstruction("movaps", o.right, R);
  }
  return o;
}

// GeneratePower asks this to leave out lanes the target does not take; a single target lane
// overrides the per-lane test.
bool CDspTranslator::ComputesLane(int lane) const {
  if (m_target.single >= 0) return lane == m_target.single;
  return m_target.Keeps(lane);
}

// A constant count allows one packed shift for all lanes. A variable count may differ per lane,
// which the packed shifts cannot express, so the lanes are then shifted one by one in memory. Both
// casts come before the operands are fetched, so that L and R describe the converted items.
void CDspTranslator::GenerateShift(char c) {
  CastOperand(0, DT_INT, false);
  CastOperand(1, DT_INT, false);
  Emit("\r\n");
  CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const char* immediate = c == '<' ? "pslld" : c == '>' ? "psrld" : c == '}' ? "psrad" : nullptr;
  const char* perLane = c == '<' ? "shl" : c == '>' ? "shr" : c == '}' ? "sar" : nullptr;
  if (!immediate) throw CDspError("Unsupported shift operation");
  if (R.m_kind == SI_CONST) {
    // The immediate is one byte, so -1 becomes 255. Packed shifts do not wrap their count: above
    // 31, pslld and psrld clear the lane and psrad fills it with the sign.
    const std::string n = std::to_string((uint32_t)TruncateToInt32(R.m_value) & 255u);
    if (L.m_kind == SI_XMM) {
      Emit(std::string(immediate) + " " + L.GetName() + "," + n + ";\r\n");
      RemoveOperand(0);
    } else {
      CHold hold(*this, {&L, &R});
      const CStackItem X = AllocXmm(DT_INT);
      Emit("movaps " + X.GetName() + "," + L.GetName() + ";\r\n");
      Emit(std::string(immediate) + " " + X.GetName() + "," + n + ";\r\n");
      RemoveOperand(1);
      ReplaceOperand(0, X);
    }
    return;
  }
  if (L.m_kind == SI_CONST) {
    ConstantToVariable(1, DT_INT);
    // Fetched again because the stack entry is now a variable.
    L = GetOperand(1);
  }
  CHold hold(*this, {&L, &R});
  const CStackItem T = CStackItem::Var(DeclareSpillVariable(DT_INT), DT_INT);
  if (L.m_kind == SI_XMM) {
    EmitInstruction("movaps", T, L);
  } else {
    // The operand's own variable is never shifted in place.
    const CStackItem Y = AllocXmm(DT_INT);
    EmitInstruction("movaps", Y, L);
    EmitInstruction("movaps", T, Y);
    FreeXmm(Y);
  }
  CStackItem count = R;
  if (R.m_kind == SI_XMM) {
    count = CStackItem::Var(DeclareScratchVariable("tmp", DT_INT), DT_INT);
    EmitInstruction("movaps", count, R);
  }
  Emit("push ecx;\r\n");
  // The count must pass through cl, whose low five bits the instruction uses: 33 shifts by 1.
  for (int i = 0; i < 4; ++i)
    Emit("mov cl," + LaneOf(count, i) + "; " + perLane + " " + LaneOf(T, i) + ",cl;\r\n");
  Emit("pop ecx;\r\n");
  RemoveOperand(1);
  ReplaceOperand(0, T);
}

// Expects the base in st(0) and the exponent in st(1), and leaves the power in st(0). fyl2x forms
// z = exponent * log2(base). Rounding z - 0.5 to the nearest integer n keeps z - n between 0 and
// 1, within the range f2xm1 accepts. fscale then supplies 2^n for the last product. For 2^3, z is
// 3, 2.5 rounds to 2, the rest is 1, and 4 * 2 gives 8.
void CDspTranslator::EmitExp2Steps(const std::string& halfLoad) {
  Emit("\tfyl2x;\r\n\tfld st(0);\r\n\t" + halfLoad +
       "\r\n\tfsub;\r\n\tfrndint;\r\n\tfxch;\r\n\tfld st(1);\r\n\tfsub;\r\n\tf2xm1;\r\n\tfld1;\r\n\tfadd;\r\n"
       "\tfxch;\r\n\tfld1;\r\n\tfscale;\r\n\tfstp st(1);\r\n\tfmul;\r\n");
}

void CDspTranslator::GeneratePower() {
  UnifyOperandTypes(0, 1, false);
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const DspType T = L.m_type;
  CHold hold(*this, {&L, &R});
  const auto [V, left, right] = OperandsInMemory(L, R, T);
  Emit("\r\n");
  if (T == DT_INT) {
    Emit("push eax;\r\npush ebx;\r\npush ecx;\r\npush edx;\r\n\r\n");
    for (int i = 0; i < 4; ++i) {
      if (!ComputesLane(i)) continue;
      // The code length grows with each lane written, so it gives every lane its own label.
      const std::string label = "_pow" + std::to_string(m_code.size());
      for (const char* end : {"_begin", "_end"})
        if (IsNameTaken(label + end)) throw CDspError("label " + label + end + " is also a variable name");
      // A negative exponent would never end the halving loop: such a lane gives base^(e & 1)
      // for the bases 1 and -1, and 0 for every other base.
      Emit("\t// SSE Channel " + std::to_string(i + 1) + "\r\n\tmov eax,1;\r\n\tmov edx," + LaneOf(left, i) +
           ";\r\n\tmov ecx," + LaneOf(right, i) + ";\r\n\ttest ecx,ecx;\r\n\tjns " + label +
           "_begin;\r\n\tand ecx,1;\r\n\tmov ebx,edx;\r\n\tadd ebx,1;\r\n\tcmp ebx,2;\r\n\tje " + label +
           "_begin;\r\n\ttest ebx,ebx;\r\n\tje " + label + "_begin;\r\n\tmov ecx,1;\r\n\tmov edx,0;\r\n\t" + label +
           "_begin:\r\n\ttest ecx,ecx;\r\n\tje " + label +
           "_end;\r\n\tmov ebx,eax;\r\n\timul ebx,edx;\r\n\ttest ecx,1;\r\n\tcmovne eax,ebx;\r\n\tsar ecx,1;\r\n"
           "\timul edx,edx;\r\n\tjmp " + label + "_begin;\r\n\t" + label + "_end:\r\n\tmov " + LaneOf(V, i) +
           ",eax;\r\n\r\n");
    }
    Emit("pop edx;\r\npop ecx;\r\npop ebx;\r\npop eax;\r\n");
  } else {
    const std::string p = T == DT_DOUBLE ? "d" : "";
    const CStackItem K = CStackItem::Var(DeclareConstant("0.5", T), T);
    for (int i = 0; i < 4; ++i) {
      if (!ComputesLane(i)) continue;
      // The exponent is loaded first so that the base ends on top, as EmitExp2Steps expects.
      Emit("\t// SSE Channel " + std::to_string(i + 1) + "\r\n\t" + p + "fld " + LaneOf(right, i) + ";\r\n\t" + p +
           "fld " + LaneOf(left, i) + "; \r\n");
      EmitExp2Steps(p + "fld " + LaneOf(K, i) + ";");
      Emit("\t" + p + "fstp " + LaneOf(V, i) + ";\r\n\r\n");
    }
  }
  RemoveOperand(1);
  ReplaceOperand(0, V);
}

}  // namespace qm::dsp::detail
