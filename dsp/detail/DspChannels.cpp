// Variable reads with their channel selection and broadcast, and the stores of
// assignments with compound operators and target lane selections.
#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {
namespace {

// The named mathematical constants, read as the doubles nearest to them.
const struct {
  const char* name;
  double value;
} kNamedConstants[] = {
    {"PI", 3.141592653589793},  {"DPI", 3.141592653589793},  {"E", 2.718281828459045},
    {"DE", 2.718281828459045},  {"SQRT2", 1.4142135623730951}, {"DSQRT2", 1.4142135623730951},
};

std::string Index(int i) { return "[" + std::to_string(i) + "]"; }

}  // namespace

// Pushes the variable that m_refName names. Without a channel selection no code is written: the
// operand is just the name, or a constant that later operators can fold. With a selection the
// chosen lanes are built in a new register, so the variable stays unchanged.
void CDspTranslator::GenerateVariableRead() {
  const DspType t = LookupVariableType(m_refName);
  const std::string& N = m_refName;
  const CChannelSelection& sel = m_ref;
  if (!sel.InForce()) {
    // In CM_3_0_8 texts these names are not folded and are pushed as ordinary variables.
    if (m_parse.compatibilityMode != CM_3_0_8) {
      for (const auto& k : kNamedConstants) {
        if (N == k.name) {
          InsertOperand(0, CStackItem(k.value));
          return;
        }
      }
    }
    InsertOperand(0, CStackItem::Var(N, t));
    return;
  }
  const int c = sel.single;
  const bool P = sel.partial;
  const bool* F = sel.flags;
  if (t == DT_DOUBLE) {
    Emit("\r\n// Deal with channel selection/broadcast of double operand '" + N + "'\r\n");
    const CStackItem R = AllocXmm(DT_DOUBLE);
    const std::string r1 = R.GetName(0), r2 = R.GetName(2);
    // The clear must come before the loads, which fill only one half each. For a single channel c
    // without a list nothing is cleared, and all four loads read lane c.
    if (P && (!F[0] || !F[1])) Emit("xorps " + r1 + "," + r1 + ";\r\n");
    if (!(P && !F[0])) Emit("movlpd " + r1 + "," + N + Index(c >= 0 ? c : 0) + ";\r\n");
    if (!P || F[1]) Emit("movhpd " + r1 + "," + N + Index(c >= 0 ? c : 1) + ";\r\n");
    if (P && (!F[2] || !F[3])) Emit("xorps " + r2 + "," + r2 + ";\r\n");
    if (!(P && !F[2])) Emit("movlpd " + r2 + "," + N + Index(c >= 0 ? c : 2) + ";\r\n");
    if (!P || F[3]) Emit("movhpd " + r2 + "," + N + Index(c >= 0 ? c : 3) + ";\r\n");
    InsertOperand(0, R);
    return;
  }
  Emit("\r\n// Deal with channel selection/broadcast of float/int operand '" + N + "'\r\n");
  const CStackItem R = AllocXmm(t);
  const std::string r = R.GetName();
  Emit("movaps " + r + "," + N + ";\r\n");
  if (c >= 0) Emit("shufps " + r + "," + r + "," + std::to_string(85 * c) + "; \r\n");
  // The mask follows the shuffle, so the list decides which lanes of the result survive, not which
  // lanes are read.
  if (P) Emit("andps " + r + "," + DeclareLaneMask(F[0], F[1], F[2], F[3]) + "; \r\n");
  InsertOperand(0, R);
}

// Stores the top operand into the target; element is 0 unless a constant array index chose another
// one. A compound operator is applied first, then the value takes the target's type, and the
// channel selection decides how it is written. The operands stay on the stack for the caller to
// drop.
void CDspTranslator::GenerateAssignmentStore(int element) {
  const DspType Z = LookupVariableType(m_targetName);
  const CStackItem T = CStackItem::Var(m_targetName, Z);
  const int b = 4 * element;
  const std::string X = element != 0 ? Index(element) : std::string();
  const std::string& tn = m_targetName;
  if (!m_assignOp.empty() && m_assignOp[0] != '=') {
    // A stack variable carries only a name and no offset, so an element other than the first is
    // loaded into a register before it can serve as an operand. The first element can be given by
    // the bare name.
    if (b != 0) {
      const CStackItem R = AllocXmm(Z);
      EmitInstruction("movaps", R, T, std::string(), 0, b);
      InsertOperand(1, R);
    } else {
      InsertOperand(1, T);
    }
    GenerateBinaryOperator(m_assignOp[0]);
  }
  // From here on the value is a variable or a register, never a constant, which the stores below
  // rely on.
  ConstantToVariable(0, Z);
  CastOperand(0, Z, false);
  CStackItem V = GetOperand(0);
  CHold hold(*this, {&V});
  const CChannelSelection& sel = m_target;
  if (sel.InForce()) {
    // A single channel chooses the lane of the value that goes to each written lane.
    auto source = [&](int lane) { return sel.single >= 0 ? sel.single : lane; };
    if (Z == DT_DOUBLE) {
      Emit("\r\n// Broadcast/Selective assignment to double '" + tn + X + "'\r\n");
      if (V.m_kind == SI_XMM) {
        // Single lanes can only be addressed in memory, so a register value is stored to a scratch
        // variable first.
        const CStackItem W = CStackItem::Var(DeclareScratchVariable("tmp", DT_DOUBLE), DT_DOUBLE);
        EmitInstruction("movaps", W, V);
        V = W;
      }
      // Lane numbers run on through the array: lane 1 of element 2 is written at index 4 * 2 + 1 =
      // 9.
      for (int i = 0; i < 4; ++i)
        if (sel.Keeps(i)) Emit("dfld " + V.m_name + Index(source(i)) + "; dfstp " + tn + Index(b + i) + ";\r\n");
    } else if (sel.partial) {
      Emit("\r\n// Broadcast/Selective assignment to float/int '" + tn + X + "'\r\n");
      if (V.m_kind == SI_XMM) {
        const CStackItem W = CStackItem::Var(DeclareScratchVariable("tmp", Z), Z);
        EmitInstruction("movaps", W, V);
        V = W;
      }
      // Lanes outside the list must keep their old contents, so only the listed ones are moved,
      // through eax, which is restored afterwards.
      Emit("push eax;\r\n");
      for (int i = 0; i < 4; ++i)
        if (sel.Keeps(i))
          Emit("mov eax," + V.m_name + Index(source(i)) + "; mov " + tn + Index(b + i) + ",eax;\r\n");
      Emit("pop eax;\r\n");
    } else {
      Emit("\r\n// Broadcast assignment to float/int '" + tn + X + "'\r\n");
      // The shuffle below works in place, so a variable is copied to keep its own lanes as they
      // were. All four target lanes get the same value, which lets one whole store do.
      if (V.m_kind != SI_XMM) {
        const CStackItem R = AllocXmm(Z);
        EmitInstruction("movaps", R, V);
        V = R;
      }
      const std::string v = V.GetName();
      Emit("shufps " + v + "," + v + "," + std::to_string(85 * sel.single) + "; \r\n");
      Emit("movaps " + tn + (b != 0 ? Index(b) : std::string()) + "," + v + ";\r\n");
    }
    return;
  }
  Emit("\r\n// Assignment to '" + tn + X + "'\r\n");
  // movaps cannot copy from memory to memory, so a variable passes through a register.
  if (V.m_kind != SI_XMM) {
    const CStackItem R = AllocXmm(Z);
    EmitInstruction("movaps", R, V);
    V = R;
  }
  EmitInstruction("movaps", T, V, std::string(), b, 0);
}

}  // namespace qm::dsp::detail
