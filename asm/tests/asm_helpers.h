// Helpers for assembler tests: compile a text and look at a stage buffer as hex.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "asm/CCompiledCode.h"
#include "asm/detail/InstructionSet.h"

namespace qm::test {

// The returned pointer owns what CompileAssembler hands back, so a test needs no delete.
inline std::unique_ptr<CCompiledCode> Compile(const std::string& text, int target) {
  return std::unique_ptr<CCompiledCode>(CompileAssembler(CString(text), target));
}

// "81 C0 05 00 00 00"
inline std::string Hex(const CCompiledCode& code, unsigned stage = 1) {
  // A stage of size 0 gives an empty string.
  std::string out;
  const BYTE* p = code.GetStageData(stage);
  for (int i = 0; i < code.GetStageSize(stage); ++i) {
    static const char* digits = "0123456789ABCDEF";
    // The space goes before each byte but the first, so the result has no trailing space and
    // compares exactly.
    if (!out.empty()) out += ' ';
    // High half first: 0x81 gives '8', then '1'.
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// A text that uses one form of the instruction set, with sample operands.
inline std::string SampleText(const qm::assembler::detail::AsmForm& f) {
  using K = qm::assembler::detail::AsmOperandKind;
  std::string text = f.mnemonic;
  for (int i = 0; i < f.operandCount; ++i) {
    text += i == 0 ? " " : ", ";
    switch (f.operands[i]) {
      case K::R32: case K::RX: case K::R32OrMem: case K::RXOrMem: case K::R32OrR64:
      // Where a form takes a register or memory, the sample picks the register; only K::Mem yields
      // a memory operand. Position picks the name, so two such operands read "ecx, edx".
      case K::R32OrR64OrMem: text += i == 0 ? "ecx" : "edx"; break;
      case K::R64: case K::R64OrMem: text += i == 0 ? "rcx" : "rdx"; break;
      case K::Xmm: case K::XmmOrMem: text += i == 0 ? "xmm1" : "xmm2"; break;
      case K::Cl: text += "cl"; break;
      case K::Mem: text += "[eax+8]"; break;
      case K::Imm: case K::Imm64: text += "100"; break;
      case K::Imm8: text += "3"; break;
      case K::Pred: text += "2"; break;
      case K::Label: text += "target"; break;
      case K::StI: text += "st(1)"; break;
      case K::St0: text += "st(0)"; break;
      case K::None: break;
    }
  }
  // The label is defined in every sample, so a K::Label operand resolves to the ret right behind
  // the instruction.
  text += "; target: ret;";
  return text;
}

// Whether a target offers the form.
inline bool Offers(const qm::assembler::detail::AsmForm& f, int target) {
  // Comparing the two tests for equality gives Wide forms to target 2 alone, and forms of other
  // sections, Any aside, to every target but 2.
  return f.section == qm::assembler::detail::AsmSection::Any || (f.section == qm::assembler::detail::AsmSection::Wide) == (target == 2);
}

}  // namespace qm::test
