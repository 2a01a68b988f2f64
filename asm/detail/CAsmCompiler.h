// The compiling back end of the assembler grammar: the instruction encoder (operand
// captures, emit actions, labels) and the driver's declaration, stage and section
// actions, all filling the current code object.
#pragma once
#include <cstdint>
#include <vector>

#include "asm/CAsmOperand.h"
#include "asm/detail/AsmBackend.h"
#include "asm/detail/InstructionSet.h"
#include "platform/CString.h"

class CCompiledCode;

namespace qm::assembler::detail {

class CAsmCompiler : public IAsmBackend {
 public:
  // Compiles into `code` (already cleared, its target set). False when the text
  // failed to parse or a label reference stayed unresolved; the caller empties the code.
  bool Compile(CCompiledCode* code, const CString& text);

  // IAsmBackend
  void Fire(AsmPoint point, const char* first, const char* stop, int arg) override;
  bool AllowsWideForms() override;
  bool SectionMatchesTarget() override;
  CAsmParseState& ParseState() override { return m_parse; }

 private:
  struct Label {
    CString name;
    int32_t offset;
    int stage;
  };

  bool ParseAssembler(const CString& text);
  void ResetParseState();
  bool ResolveLabels();
  void ClearLabels();

  // Encoder.
  void ResetOperands();
  void SetMemoryDisplacement(const CString& text);
  void SetImmediate(const CString& text);
  void EmitForm(const AsmForm& form);
  void EncodeModRM(int reg, int rm);
  void EmitImmediate32();
  void DefineLabel();
  void EmitLabelReference();
  const Label* FindLabel(const CString& name, int stage) const;

  // Driver.
  void SetAssemblerStage();
  void RegisterBuiltinOperandNames();
  void ResetDeclaration();
  void Declare(AsmDeclAction action);

  CCompiledCode* m_code = nullptr;
  CAsmParseState m_parse;

  BYTE m_regA = kNoRegister;
  BYTE m_regB = kNoRegister;
  BYTE m_stackIndex = kNoRegister;
  CAsmOperand m_mem;
  bool m_byteDisplacement = false;
  uint64_t m_immediate = 0;
  CString m_immediateSymbol;
  CString m_labelOperand;
  CString m_labelName;
  std::vector<Label> m_labels;
  std::vector<Label> m_references;

  int m_stageNumber = 1;
  CString m_declName, m_declKind, m_declCount, m_declLanes[4], m_declLow, m_declHigh;
  int m_valueMode = 0;
};

}  // namespace qm::assembler::detail
