// The points at which the assembler grammar hands matched text to its back end, and
// the state every back end keeps for the grammar. The compiler binds the points to the
// encoder and the driver; the colouring binds them to highlight ranges.
#pragma once
#include <set>
#include <string>

namespace qm::assembler::detail {

enum class AsmPoint {
  // Operand captures.
  OperandReset,     // start of every operand form of an instruction
  OperandA,         // the register (or "cl") in the first operand position
  OperandB,         // the same in the second
  StackIndex,       // the digit of st(i)
  MemoryStart,      // "[" of a memory operand or a variable index
  MemoryName,       // the name of a variable operand
  MemoryBase,
  MemoryIndex,
  MemoryScale,
  ByteMarker,       // "byte" after a displacement; fires before Displacement
  Displacement,     // the whole displacement term, sign and "byte" included
  MemorySymbol,
  Immediate,        // a number with its sign
  ImmediateSymbol,
  LabelOperand,
  InstructionForm,  // a whole instruction; arg = index of the form in InstructionForms()
  LabelName,
  LabelDefinition,  // a whole label definition
  StageDigit,
  StageStatement,
  BuiltinNames,     // once, after the compatibility markers
  // Declarations.
  DeclKind,
  DeclName,
  DeclCount,
  DeclValue,
  DeclLane0, DeclLane1, DeclLane2, DeclLane3,
  DeclRangeLow,
  DeclRangeHigh,
  DeclRandom,
  DeclItem,         // a whole declared item; arg = AsmDeclAction
  // Markers: nothing for the compiler, ranges for the colouring.
  Mnemonic,
  DeclList,
  RandKeyword,
  FpuRegister,      // st(i) and the fixed st(0)
  MemoryOperand,    // a whole memory operand
  SectionStatement,
  CompatMarker,
  InactiveStatement,
  KnownName,        // a variable operand that is a declared operand name
  UnknownName,      // any other variable operand
  ConstName,        // the name of a "__const" declaration
  LineComment,
  BlockComment,
};

enum class AsmDeclAction {
  Float, FloatArray, Double, DoubleArray, Int, IntArray, Bool, BoolArray,
  Input, Output, ArrayInput, MemRefInput, MemArrayRefInput,
};

// Architecture mask values of a section.
enum AsmArchitecture : int { kArchX86 = 1, kArchX64 = 2, kArchBoth = 3 };

// What the grammar reads and writes of its back end while it parses.
struct CAsmParseState {
  int architecture = kArchBoth;
  int compatibilityMode = 0;
  std::set<std::string, std::less<>> operandNames;  // declared variables and built-in names
  std::set<std::string, std::less<>> symbolNames;   // wave tables and "__const" names
};

class IAsmBackend {
 public:
  virtual ~IAsmBackend() = default;
  // [first, stop) is the matched text, without surrounding blanks.
  virtual void Fire(AsmPoint point, const char* first, const char* stop, int arg) = 0;
  virtual bool AllowsWideForms() = 0;
  virtual bool SectionMatchesTarget() = 0;
  virtual CAsmParseState& ParseState() = 0;
  bool IsCompatibilityMode() { return ParseState().compatibilityMode == 1; }
};

}  // namespace qm::assembler::detail
