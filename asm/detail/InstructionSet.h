// The instruction forms of the assembler language, read from data/forms.def: per
// mnemonic its forms in trial order, each with its operand shapes and its encoding.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::assembler::detail {

// One written operand position.
enum class AsmOperandKind : uint8_t {
  None = 0,    // unset: a row that failed to read
  R32, R64, RX, Xmm, Cl, Mem,
  R32OrMem, R64OrMem, RXOrMem, XmmOrMem,
  R32OrR64,        // push and pop registers
  R32OrR64OrMem,   // call
  Imm, Imm64, Imm8, Pred, Label, StI, St0,
};

enum class AsmSection : uint8_t { Any, Wide, Narrow };
enum class AsmEncoding : uint8_t { Plain, RegA_RmB, RegB_RmA, RegA_RmA, Digit, PlusA, PlusI, Rel32, Alu };
enum class AsmImmediate : uint8_t { None, Imm32, Ib, Imm64, Pred };

struct AsmForm {
  const char* mnemonic;
  AsmOperandKind operands[3];
  int operandCount;
  AsmSection section;
  bool rexW;
  uint8_t opcode[4];
  int opcodeLength;
  AsmEncoding encoding;
  uint8_t digit;
  AsmImmediate immediate;
  uint8_t extra;  // Alu: the r/m opcode; Pred: the predicate
  const char* operandText;  // as written in the table
};

struct AsmMnemonic {
  const char* name;
  int firstForm;
  int formCount;
};

const std::vector<AsmForm>& InstructionForms();
const std::vector<AsmMnemonic>& Mnemonics();  // in table order
// Null when the name is no mnemonic.
const AsmMnemonic* FindMnemonic(std::string_view name);

}  // namespace qm::assembler::detail
