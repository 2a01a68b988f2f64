// Array access: every index is clamped into its array, a constant index reads and
// writes whole elements, a per-lane index reads and writes lane by lane through the
// byte offsets of the four indexed elements.
#include <cmath>
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"
#include "dsp/detail/DspNumbers.h"

namespace qm::dsp::detail {
namespace {

std::string Index(int i) { return "[" + std::to_string(i) + "]"; }

// Lane `lane` of the element whose byte offset is in eax.
std::string AtEax(int lane) { return lane == 0 ? std::string("[eax]") : "[eax+" + std::to_string(lane) + "]"; }

}  // namespace

int CDspTranslator::ArraySizeOf(std::string_view name) const {
  // A name that is not in the list gives 0, the same as a variable declared without a size.
  for (const CDspVariable& v : m_vars)
    if (v.name == name) return v.arraySize;
  return 0;
}

// Clamps the index at stack position k to 0..size-1 and leaves it there either as a constant or as
// a register of four ints. Clamping comes before truncation: with 8 elements, 9.5 becomes 7 and
// 2.7 becomes 2.
void CDspTranslator::AddArrayIndexLimiting(int k, const std::string& name) {
  const int max = ArraySizeOf(name) - 1;
  Emit("\r\n// Array index range check");
  const CStackItem X = GetOperand(k);
  if (X.m_kind == SI_CONST) {
    Emit("->optimized out\r\n");
    double v = X.m_value;
    // A NaN index counts as 0, as a NaN lane does at run time.
    if (std::isnan(v) || v < 0) v = 0;
    if (v > max) v = max;
    // The constant may still have a fraction although it is typed int; the callers cut it with
    // TruncateToInt32.
    ReplaceOperand(k, CStackItem::Constant(DT_INT, v));
    return;
  }
  Emit("\r\n");
  CHold hold(*this, {&X});
  CStackItem R = X;
  // A variable is copied first, because the clamp overwrites its register and must not change the
  // variable itself. An index already in a register is clamped in place.
  if (X.m_kind == SI_VAR) {
    R = AllocXmm(DT_FLOAT);
    Emit("movaps " + R.GetName() + "," + X.GetName() + ";\r\n");
  }
  const std::string r = R.GetName();
  // maxps keeps its source where the lane is not a number: a NaN index reads element 0.
  const std::string low = DeclareConstant("0", DT_FLOAT);
  const std::string high = DeclareConstant(std::to_string(max), DT_FLOAT);
  Emit("maxps " + r + "," + low + ";\r\nminps " + r + "," + high + ";\r\ncvttps2dq " + r + "," + r + ";\r\n");
  R.m_type = DT_INT;
  ReplaceOperand(k, R);
}

// Expects the index on top of the stack and the array's name below it, and leaves one operand, the
// value read, in place of both. A constant index is finished by ReadArrayConstantElement;
// otherwise each lane may pick a different element, so the lanes are copied one at a time into a
// spill variable.
void CDspTranslator::GenerateArrayRead() {
  CastOperand(0, DT_FLOAT, false);
  const std::string A = GetOperand(1).m_name;
  AddArrayIndexLimiting(0, A);
  if (ReadArrayConstantElement()) return;
  const CStackItem I = GetOperand(0);
  if (I.m_kind != SI_XMM) throw CDspError("AddArrayIndexLimiting pushed wrong type to stack");
  const DspType t = LookupVariableType(A);
  const bool isDouble = t == DT_DOUBLE;
  const CStackItem T = CStackItem::Var(DeclareScratchVariable("tmp", DT_INT), DT_INT);
  // The shift turns an element number into a byte offset: four floats or ints take 16 bytes and
  // four doubles 32, so index 3 becomes 48 or 96. The offsets then go to memory, from where eax
  // can load them one by one.
  Emit("\r\n// Move array index to var\r\npslld " + I.GetName() + (isDouble ? ",5;\r\n" : ",4;\r\n"));
  Emit("movaps " + T.m_name + "," + I.GetName() + ";\r\n");
  Emit("\r\n// Read from Array '" + A + "'\r\npush eax;\r\n");
  const CStackItem S = CStackItem::Var(DeclareSpillVariable(t), t);
  for (int i = 0; i < 4; ++i) {
    if (!ComputesLane(i)) continue;
    const std::string L = Index(i);
    if (!m_ref.partial || m_ref.flags[i]) {
      // With a single channel, each lane reads that same channel, but from the element its own
      // index picked.
      const std::string M = AtEax(m_ref.single >= 0 ? m_ref.single : i);
      if (isDouble) Emit("mov eax," + T.m_name + L + "; dfld " + A + M + "; dfstp " + S.m_name + L + ";\r\n");
      else Emit("mov eax," + T.m_name + L + "; mov eax," + A + M + "; mov " + S.m_name + L + ",eax;\r\n");
    } else {
      // Lanes left out of the channel list read as zero, as the mask or the cleared register gives
      // them for a constant index.
      Emit(isDouble ? "fldz; dfstp " + S.m_name + L + ";\r\n" : "mov " + S.m_name + L + ",0;\r\n");
    }
  }
  Emit("pop eax;\r\n");
  RemoveOperand(0);
  ReplaceOperand(0, S);
}

// Returns false and leaves the stack alone when the index is not constant. Otherwise the index
// must already be clamped, since the element's address is written into the code without a further
// check.
bool CDspTranslator::ReadArrayConstantElement() {
  const CStackItem K = GetOperand(0);
  if (K.m_kind != SI_CONST) return false;
  const std::string A = GetOperand(1).m_name;
  const DspType t = LookupVariableType(A);
  const int k = TruncateToInt32(K.m_value);
  // Elements are four lanes apart whatever the type, so element 3 starts at lane 12.
  const int b = 4 * k;
  const std::string E = Index(k);
  const CChannelSelection& sel = m_ref;
  const int c = sel.single;
  const bool P = sel.partial;
  const bool* F = sel.flags;
  CStackItem R;
  if (sel.InForce() && t == DT_DOUBLE) {
    Emit("\r\n// Read from '" + A + E + "' and deal with channel selection/broadcast of double \r\n");
    R = AllocXmm(DT_DOUBLE);
    for (int half = 0; half < 2; ++half) {
      const std::string r = R.GetName(2 * half);
      const int lo = 2 * half, hi = 2 * half + 1;
      // movlpd and movhpd each write one half of the register and keep the other, so a half that
      // is not selected has to be cleared before the loads. With lanes 0 and 3 selected, both
      // registers are cleared, then the first gets its low half and the second its high half.
      if (P && (!F[lo] || !F[hi])) Emit("xorps " + r + "," + r + ";\r\n");
      if (!(P && !F[lo])) Emit("movlpd " + r + "," + A + Index(b + (c >= 0 ? c : lo)) + ";\r\n");
      if (!P || F[hi]) Emit("movhpd " + r + "," + A + Index(b + (c >= 0 ? c : hi)) + ";\r\n");
    }
  } else if (sel.InForce()) {
    Emit("\r\n// Read from '" + A + E + "' and deal with channel selection/broadcast of float/int\r\n");
    R = AllocXmm(t);
    const std::string r = R.GetName();
    Emit("movaps " + r + "," + A + Index(b) + ";\r\n");
    // 85 is binary 01010101, so 85 * c repeats lane number c in all four fields of the shuffle: c
    // = 2 gives 170, binary 10101010.
    if (c >= 0) Emit("shufps " + r + "," + r + "," + std::to_string(85 * c) + "; \r\n");
    if (P) Emit("andps " + r + "," + DeclareLaneMask(F[0], F[1], F[2], F[3]) + "; \r\n");
  } else {
    Emit("\r\n// Read from '" + A + E + "'\r\n");
    R = AllocXmm(t);
    Emit("movaps " + R.GetName() + "," + A + Index(b) + ";\r\n");
    if (t == DT_DOUBLE) Emit("movaps " + R.GetName(2) + "," + A + Index(b + 2) + ";\r\n");
  }
  RemoveOperand(0);
  ReplaceOperand(0, R);
  return true;
}

// Expects the value on top of the stack and the index below it, and empties the stack on both
// paths. A constant index is handed to GenerateAssignmentStore, which leaves its operands behind,
// hence the reset here.
void CDspTranslator::GenerateArrayStore() {
  CastOperand(1, DT_FLOAT, false);
  AddArrayIndexLimiting(1, m_targetName);
  const CStackItem I = GetOperand(1);
  if (I.m_kind == SI_CONST) {
    GenerateAssignmentStore(TruncateToInt32(I.m_value));
    ResetOperandStack();
    return;
  }
  if (I.m_kind != SI_XMM) throw CDspError("AddArrayIndexLimiting pushed wrong type to stack");
  const std::string& tn = m_targetName;
  const DspType t = LookupVariableType(tn);
  const bool isDouble = t == DT_DOUBLE;
  const CStackItem N = CStackItem::Var(DeclareScratchVariable("idx", DT_INT), DT_INT);
  Emit("\r\n// Move array index to var\r\npslld " + I.GetName() + (isDouble ? ",5;\r\n" : ",4;\r\n"));
  Emit("movaps " + N.m_name + "," + I.GetName() + ";\r\n");
  ReplaceOperand(1, N);
  Emit("push eax;\r\n");
  if (!m_assignOp.empty() && m_assignOp[0] != '=') {
    // All four old lanes are gathered, whatever the target keeps.
    const CStackItem C = CStackItem::Var(DeclareScratchVariable(tn, t), t);
    for (int i = 0; i < 4; ++i) {
      Emit("mov eax," + N.m_name + Index(i) + "; ");
      if (isDouble) Emit("dfld " + tn + AtEax(i) + "; dfstp " + C.m_name + Index(i) + ";\r\n");
      else Emit("mov eax," + tn + AtEax(i) + "; mov " + C.m_name + Index(i) + ",eax;\r\n");
    }
    // The old value goes beneath the new one, the place where GenerateComparison also looks for
    // its left operand, so that a[i] -= v computes old minus new.
    InsertOperand(1, C);
    GenerateBinaryOperator(m_assignOp[0]);
  }
  // A constant has no name to take lanes from, so it becomes a variable of the array's type before
  // the cast.
  ConstantToVariable(0, t);
  CastOperand(0, t, false);
  Emit("\r\n// Assign to Array '" + tn + "'\r\n");
  CStackItem V = GetOperand(0);
  // The copy loop addresses single lanes by name, which a register does not allow.
  if (V.m_kind == SI_XMM) {
    const CStackItem W = CStackItem::Var(DeclareScratchVariable("tmp", t), t);
    EmitInstruction("movaps", W, V);
    V = W;
  }
  // Only the float and int path needs ecx, as eax holds the offset; doubles travel over the x87
  // stack.
  if (!isDouble) Emit("push ecx;\r\n");
  for (int i = 0; i < 4; ++i) {
    if (!m_target.Keeps(i)) continue;
    // A single channel on the target picks the lane of the value to broadcast, not the lane to
    // write. Lane i writes only lane i of its element, so lanes with equal indexes do not
    // overwrite each other.
    const std::string s = Index(m_target.single >= 0 ? m_target.single : i);
    Emit("mov eax," + N.m_name + Index(i) + "; ");
    if (isDouble) Emit("dfld " + V.m_name + s + "; dfstp " + tn + AtEax(i) + ";\r\n");
    else Emit("mov ecx," + V.m_name + s + "; mov " + tn + AtEax(i) + ",ecx;\r\n");
  }
  if (!isDouble) Emit("pop ecx;\r\n");
  Emit("pop eax;\r\n");
  ResetOperandStack();
}

}  // namespace qm::dsp::detail
