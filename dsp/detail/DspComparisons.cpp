// Masks and what works on them: the comparison operators (one SSE compare for real
// types, lane-by-lane conditional moves for integers), the conditional operator that
// blends two values by a mask, and the unary operators.
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {
namespace {

// The compare predicates with their integer moves and their form with the operands exchanged.
struct ComparePredicate {
  int predicate;
  const char* integerMove;
  // Exchanging the operands turns l < r into r > l. SSE has no "greater" among predicates 0 to 7,
  // so its negated form 6, "not less or equal", stands in; likewise 2 pairs with 5, "not less
  // than". Equality and inequality are symmetric and map to themselves.
  int exchanged;
};
constexpr ComparePredicate kPredicates[] = {
    {0, "cmove", 0}, {1, "cmovl", 6}, {2, "cmovle", 5}, {4, "cmovne", 4}, {5, "cmovge", 2}, {6, "cmovg", 1},
};

// Gives null for a code outside the table. The real-type compare then uses the code as it is,
// while the integer path throws.
const ComparePredicate* FindPredicate(int p) {
  for (const ComparePredicate& c : kPredicates)
    if (c.predicate == p) return &c;
  return nullptr;
}

// Read as a double this pattern is a NaN, so it is copied as bytes. It equals no number, not even
// itself, and so counts as true wherever a constant condition is tested against 0.0.
double AllBitsSet() {
  const uint64_t bits = ~0ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The mask instructions of the conditional by the result type.
struct MaskOps {
  const char* move;
  const char* exclusiveOr;
  const char* compareEqual;
  const char* bitOr;
  const char* bitAnd;
  const char* allOnes;
};

// Bool shares the integer instructions with int, as both fall through to the last row.
MaskOps MaskOpsOf(DspType t) {
  if (t == DT_DOUBLE) return {"movapd", "xorpd", "cmpeqpd", "orpd", "andpd", "0xffffffffffffffff"};
  if (t == DT_FLOAT) return {"movaps", "xorps", "cmpeqps", "orps", "andps", "0xffffffff"};
  return {"movaps", "pxor", "pcmpeqd", "por", "pand", "0xffffffff"};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Comparisons

void CDspTranslator::GenerateComparison(int p) {
  // Compares the left operand at index 1 with the right one at index 0 and leaves one mask in
  // their place, each computed lane all ones for true and zero for false. The mask keeps the
  // operands' common type, so a double comparison gives 64-bit lanes. The heading is left without
  // a line end because the folded case completes it.
  Emit("\r\n// Comparison");
  if (FoldComparisonConstants(p)) return;
  UnifyOperandTypes(0, 1, false);
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  const DspType T = L.m_type;
  Emit("\r\n");
  CHold hold(*this, {&L, &R});
  if (T != DT_INT) {
    const std::string s = T == DT_DOUBLE ? "pd" : "ps";
    // The compare overwrites its first operand, so the case is chosen by which operand already
    // sits in a register that may be lost. Here that is the left one, and it becomes the result.
    if (L.m_kind == SI_XMM) {
      EmitInstruction("cmp" + s, L, R, std::to_string(p));
      RemoveOperand(0);
    } else if (R.m_kind != SI_XMM) {
      // With both operands in variables the left one is copied, so that neither variable is
      // changed.
      const CStackItem X = AllocXmm(T);
      EmitInstruction("mova" + s, X, L);
      EmitInstruction("cmp" + s, X, R, std::to_string(p));
      RemoveOperand(1);
      ReplaceOperand(0, X);
    } else {
      // Kept: with the operands exchanged a NaN lane compares true for '<' and '<='.
      const ComparePredicate* c = FindPredicate(p);
      // Only the right operand is in a register, so the operands change places and the result
      // lands there. For 2 < 5 the code tests "not 5 <= 2", which is true.
      EmitInstruction("cmp" + s, R, L, std::to_string(c ? c->exchanged : p));
      RemoveOperand(1);
    }
    return;
  }
  const auto [V, left, right] = OperandsInMemory(L, R, DT_INT);
  // A conditional move takes no immediate operand, so the all-ones value waits in edx for every
  // lane.
  Emit("\r\npush eax;\r\npush ecx;\r\npush edx;\r\nmov edx,0xffffffff;\r\n");
  const ComparePredicate* c = FindPredicate(p);
  if (!c) throw CDspError("Unsupported Comparison type");
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    // ecx starts at 0 and is overwritten only when the condition holds: 3 < 5 moves edx in and
    // stores 0xffffffff, while 5 < 3 stores 0.
    Emit("\r\n\t// SSE Channel " + std::to_string(i + 1) + "\r\n\tmov eax," + LaneOf(left, i) +
         ";\r\n\tmov ecx,0;\r\n\tcmp eax," + LaneOf(right, i) + ";\r\n\t" + c->integerMove + " ecx,edx; \r\n\tmov " +
         LaneOf(V, i) + ",ecx;\r\n");
  }
  Emit("\r\npop edx;\r\npop ecx;\r\npop eax;\r\n");
  RemoveOperand(1);
  ReplaceOperand(0, V);
}

// Returns false with the stack untouched unless both operands are constants.
bool CDspTranslator::FoldComparisonConstants(int p) {
  const CStackItem L = GetOperand(1);
  const CStackItem R = GetOperand(0);
  if (L.m_kind != SI_CONST || R.m_kind != SI_CONST) return false;
  Emit(" -> optimized out\r\n");
  const double l = L.m_value, r = R.m_value;
  bool flag = false;
  switch (p) {
    case 0: flag = l == r; break;
    case 1: flag = l < r; break;
    case 2: flag = l <= r; break;
    case 4: flag = l != r; break;
    case 5: flag = l >= r; break;
    case 6: flag = l > r; break;
    default: throw CDspError("Unsupported Comparison Type");
  }
  RemoveOperand(0);
  // The constant mask takes the left operand's type, since the operand types have not been unified
  // at this point.
  ReplaceOperand(0, CStackItem::Constant(L.m_type, flag ? AllBitsSet() : 0.0));
  return true;
}

// ---------------------------------------------------------------------------------------
// The conditional operator

// Constant branches take the assignment target's type; inside an array index or a loop
// count there is no target whose type they could take (a bool target would turn 3 into
// true), so they are floats there.
DspType CDspTranslator::ConditionalConstantType() const {
  if (m_indexDepth > 0 || m_targetName.empty()) return DT_FLOAT;
  return LookupVariableType(m_targetName);
}

// Expects the condition at index 2, the value for true at 1 and the value for false at 0, and
// leaves one value. At run time both values have already been computed; the code only blends them
// lane by lane. With z all ones where the condition is zero, the result is (not z and B) or (z and
// E).
void CDspTranslator::OnConditional() {
  Emit("\r\n// Conditional");
  const CStackItem cond = GetOperand(2);
  if (cond.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    // Any value but 0.0 is true, a NaN too.
    RemoveOperand(cond.m_value == 0.0 ? 1 : 0);
    // The unwanted value is gone by now, so the condition has moved to index 1, right under the
    // chosen one.
    RemoveOperand(1);
    return;
  }
  // Two constants offer no operand whose type could decide, so one is made a variable of the
  // chosen type and the next step brings the other in line.
  if (GetOperand(1).m_kind == SI_CONST && GetOperand(0).m_kind == SI_CONST)
    ConstantToVariable(0, ConditionalConstantType());
  UnifyOperandTypes(0, 1, false);
  const DspType T = GetOperand(1).m_type;
  // The condition is cast as a mask rather than as a number, to the type of the values, so that
  // its lanes are as wide as the lanes they select.
  CastOperand(2, T, true);
  Emit("\r\n");
  const CStackItem C = GetOperand(2);
  const CStackItem B = GetOperand(1);
  const CStackItem E = GetOperand(0);  // the value for a false condition
  const MaskOps ops = MaskOpsOf(T);
  const CStackItem allOnes = CStackItem::Var(DeclareConstant(ops.allOnes, T), T);
  const CStackItem zero = NamedOperand(C.m_type == DT_DOUBLE ? "_DZERO" : "_ZERO");
  CHold hold(*this, {&C, &B, &E});
  const CStackItem m = AllocXmm(T);
  if (C.m_kind == SI_XMM) {
    // Traced for a true lane with B = 3 and E = 7: the compare makes C zero, m becomes all ones, m
    // and B gives 3, C and E gives 0, and the result is 3. It is built in the condition's
    // register, which stays on the stack when the two values above it are removed.
    EmitInstruction(ops.compareEqual, C, zero);
    EmitInstruction(ops.move, m, allOnes);
    EmitInstruction(ops.exclusiveOr, m, C);
    EmitInstruction(ops.bitAnd, m, B);
    EmitInstruction(ops.bitAnd, C, E);
    EmitInstruction(ops.bitOr, C, m);
    RemoveOperand(0);
    RemoveOperand(0);
  } else if (E.m_kind == SI_XMM) {
    EmitInstruction(ops.move, m, C);
    EmitInstruction(ops.compareEqual, m, zero);
    // E's own register takes the result, so E is masked before m is inverted. Removing index 1
    // twice then drops B and the condition and keeps E on top.
    EmitInstruction(ops.bitAnd, E, m);
    EmitInstruction(ops.exclusiveOr, m, allOnes);
    EmitInstruction(ops.bitAnd, m, B);
    EmitInstruction(ops.bitOr, E, m);
    RemoveOperand(1);
    RemoveOperand(1);
  } else {
    // The condition and E are both variables here, so the mask is needed twice, once inverted for
    // B and once plain for E, and each "and" destroys its copy.
    const CStackItem q = AllocXmm(T);
    EmitInstruction(ops.move, m, C);
    EmitInstruction(ops.compareEqual, m, zero);
    EmitInstruction(ops.move, q, m);
    EmitInstruction(ops.exclusiveOr, m, allOnes);
    EmitInstruction(ops.bitAnd, m, B);
    EmitInstruction(ops.bitAnd, q, E);
    EmitInstruction(ops.bitOr, q, m);
    RemoveOperand(0);
    RemoveOperand(0);
    ReplaceOperand(0, q);
  }
  // m was never put on the stack, so no removal gives it back; without this call the register
  // would stay taken.
  FreeXmm(m);
}

// ---------------------------------------------------------------------------------------
// Unary operators

void CDspTranslator::GenerateUnaryOperator(char c) {
  Emit(std::string("\r\n// '") + c + "' Unary Operator");
  const CStackItem X = GetOperand(0);
  if (X.m_kind == SI_CONST) {
    Emit(" -> optimized out\r\n");
    uint64_t bits;
    std::memcpy(&bits, &X.m_value, sizeof bits);
    // A constant is changed by its bits, so minus turns 0.0 into -0.0. Inverting all 64 bits turns
    // a folded true mask into 0.0 and 0.0 into all ones, which makes '~' a logical not for folded
    // comparisons.
    if (c == '-') bits ^= 1ull << 63;
    else if (c == '~') bits = ~bits;
    else throw CDspError("Unsupported Unary Operation type");
    double v;
    std::memcpy(&v, &bits, sizeof v);
    ReplaceOperand(0, CStackItem::Constant(X.m_type, v));
    return;
  }
  Emit("\r\n");
  CHold hold(*this, {&X});
  if (X.m_type == DT_BOOL) {
    // '-' and '!' alike: the logical not of the mask.
    const CStackItem Y = AllocXmm(DT_BOOL);
    Emit("xorps " + Y.GetName() + "," + Y.GetName() + ";\r\n");
    // Predicate 0 tests for equality with zero. A false lane is 0 and gives all ones; a true lane
    // is all ones, a NaN as a float, which equals nothing and gives 0.
    Emit("cmpps " + Y.GetName() + "," + X.GetName() + ",0;\r\n");
    ReplaceOperand(0, Y);
    return;
  }
  if (c != '-' && c != '~') return;
  if (X.m_type != DT_FLOAT && X.m_type != DT_DOUBLE && X.m_type != DT_INT) throw CDspError("Unsupported Value type");
  const bool isDouble = X.m_type == DT_DOUBLE;
  if (c == '-') {
    if (X.m_type == DT_INT) {
      const CStackItem Y = AllocXmm(DT_INT);
      Emit("pxor " + Y.GetName() + "," + Y.GetName() + ";\r\n");
      // Computes 0 - x in a new register. The subtraction wraps, so the smallest int stays as it
      // is.
      Emit("psubd " + Y.GetName() + "," + X.GetName() + ";\r\n");
      ReplaceOperand(0, Y);
    } else if (X.m_kind == SI_XMM) {
      // Kept: a register flips its sign bit (0.0 gives -0.0), a variable is computed as 0 - x.
      const std::string k = isDouble ? DeclareConstant("0x8000000000000000", DT_DOUBLE)
                                     : DeclareConstant("0x80000000", DT_FLOAT);
      EmitInstruction(isDouble ? "xorpd" : "xorps", X, CStackItem::Var(k, X.m_type));
    } else {
      const CStackItem Y = AllocXmm(X.m_type);
      EmitInstruction(isDouble ? "xorpd" : "xorps", Y, Y);
      EmitInstruction(isDouble ? "subpd" : "subps", Y, X);
      ReplaceOperand(0, Y);
    }
    return;
  }
  const char* xorName = X.m_type == DT_DOUBLE ? "xorpd" : X.m_type == DT_FLOAT ? "xorps" : "pxor";
  const CStackItem K = CStackItem::Var(
      DeclareConstant(isDouble ? "0xffffffffffffffff" : "0xffffffff", X.m_type), X.m_type);
  if (X.m_kind == SI_XMM) {
    EmitInstruction(xorName, X, K);
  } else {
    const CStackItem Y = AllocXmm(X.m_type);
    // Exclusive or gives the same result either way round, so the constant is loaded and the
    // variable is applied to it, which leaves the variable unchanged.
    EmitInstruction(isDouble ? "movapd" : "movaps", Y, K);
    EmitInstruction(xorName, Y, X);
    ReplaceOperand(0, Y);
  }
}

}  // namespace qm::dsp::detail
