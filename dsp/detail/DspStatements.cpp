// The statements of the translator: stage switches, hop and loop blocks, and the
// statement state that each assignment, hop and loop starts afresh.
#include <string>

#include "asm/CAsmOperand.h"
#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {

void CDspTranslator::StageSwitch() {
  if (m_currentStage == m_lastStage) return;
  Emit("stage" + std::to_string(m_currentStage) + ";\r\n");
  m_lastStage = m_currentStage;
}

// Nothing of the previous statement's target, operator or selections reaches this
// one: a loop count or a conditional would otherwise read them.
void CDspTranslator::StartStatement() {
  StageSwitch();
  m_targetName.clear();
  m_assignOp.clear();
  m_target.Reset();
  m_ref.Reset();
  m_refName.clear();
}

// "hop" or "loop" and the offset of `at` in the source. The assembler takes no label
// that is also a variable's name, so such a text is refused here.
std::string CDspTranslator::Label(const char* kind, const char* at) const {
  const std::string label = kind + std::to_string(at - m_source);
  if (IsNameTaken(label)) throw CDspError("label " + label + " is also a variable name");
  return label;
}

void CDspTranslator::OnHopSize(std::string_view size) {
  const int n = ParseIntLiteral(std::string(size).c_str());
  const std::string label = Label("hop", size.data());
  Emit("\r\n// Hop {\r\ntest ecx," + std::to_string(n - 1) + ";\r\njnz " + label + ";\r\n");
  m_hopLabels.push_back(label);
}

void CDspTranslator::OnHopEnd() {
  if (m_hopLabels.empty()) throw CDspError("hop block end without its start");
  const std::string label = m_hopLabels.back();
  if (!label.empty()) Emit(label + ":\r\n// } Hop\r\n");
  m_hopLabels.pop_back();
}

void CDspTranslator::OnLoopStart(const char* brace) {
  std::string label = Label("loop", brace);
  if (!m_loopCount.empty()) {
    if (ParseIntLiteral(m_loopCount.c_str()) == 1) {
      label.clear();
    } else {
      Emit("\r\n// Loop (" + m_loopCount + ") {\r\npush eax;\r\nmov eax," + m_loopCount + ";\r\n" + label +
           ":\r\npush eax;\r\n");
    }
  } else {
    Emit("\r\n// Loop (using term) {\r\npush eax;\r\n");
    const std::string s = DeclareScratchVariable("tmp", DT_FLOAT);
    ConstantToVariable(0, DT_FLOAT);
    CastOperand(0, DT_FLOAT, false);
    CStackItem t = GetOperand(0);
    if (t.m_kind != SI_XMM) {
      const CStackItem r = AllocXmm(DT_FLOAT);
      Emit("movaps " + r.GetName() + "," + t.GetName() + ";\r\n");
      t = r;
    }
    // At most 32768 passes; a NaN count takes the limit too (minps keeps its source then).
    const std::string k = DeclareConstant("32768", DT_FLOAT);
    Emit("minps " + t.GetName() + "," + k + ";\r\n");
    Emit("movaps " + s + "," + t.GetName() + ";\r\n");
    Emit("fld " + s + "[0]; fistp " + s + "[0];\r\n");
    Emit("mov eax," + s + "[0];\r\n");
    FreeXmm(t);
    RemoveOperand(0);
    Emit(label + ":\r\npush eax;\r\n");
  }
  m_loopLabels.push_back(label);
}

void CDspTranslator::OnLoopEnd() {
  if (m_loopLabels.empty()) throw CDspError("loop block end without its start");
  const std::string label = m_loopLabels.back();
  if (!label.empty()) Emit("pop eax;\r\ndec eax;\r\njg " + label + "; \r\npop eax;\r\n// } Loop\r\n");
  m_loopLabels.pop_back();
}

}  // namespace qm::dsp::detail
