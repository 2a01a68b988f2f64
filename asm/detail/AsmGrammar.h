// The assembler language as a recursive-descent parser with backtracking: every
// alternative is tried from the same position and the first that matches wins, a
// statement is matched form by form, and matched pieces go to the back end at the
// grammar's action points as soon as they match. One grammar serves every back end.
// Blanks, comments, words and numbers come from the shared text scanner.
#pragma once
#include <string_view>

#include "asm/CTextScanner.h"
#include "asm/detail/AsmBackend.h"
#include "asm/detail/InstructionSet.h"

namespace qm::assembler::detail {

class CAsmGrammar : private ICommentSink, private CTextScanner {
 public:
  CAsmGrammar(IAsmBackend& backend, const char* text, const char* end);

  // Runs the program rule and the final skip; true when they reach the end of the text.
  bool Parse();
  // Where the parse stopped: the first statement that no statement kind accepts.
  const char* StopPosition() const { return m_p; }

 private:
  bool HandOnComment(bool line, const char* first, const char* stop) override;
  void Fire(AsmPoint point, const char* first, const char* stop, int arg = 0);
  void Fire(AsmPoint point, Text t, int arg = 0) { Fire(point, t.data(), t.data() + t.size(), arg); }

  // Values.
  bool Int32(Sign sign, Text& out);
  bool BoolValue(Text& out);
  bool IntValue(Text& out);
  bool Int64Value(Text& out);
  bool FloatValue(Text& out);
  bool DoubleValue(Text& out);

  // Names.
  bool IsRegister32(Text w) const;
  bool IsRegister64(Text w) const;
  bool IsIndexRegister(Text w) const;
  bool IsXmm(Text w) const;
  bool IsReserved(Text w, const char* after) const;
  bool IsFreshName(Text w) const;
  bool IsOperandName(Text w) const;
  bool IsSymbolName(Text w) const;
  template <class Accept>
  bool NameToken(AsmPoint point, Accept accept, Text& w);
  template <class Accept>
  bool NameToken(AsmPoint point, Accept accept);

  // Program.
  bool CompatMarker();
  bool Section();
  bool Declaration();
  bool CodeStatement();
  bool Instruction();
  bool StageStatement();
  bool LabelDefinition();

  // Declarations.
  enum class DeclGroup { Input, Output, ArrayIn, MemRef, MemArrayRef, Float, Double, Int, Bool, Const };
  bool DeclItem(DeclGroup g);
  bool DeclName(bool array);
  bool DeclCount();
  bool DeclValue(DeclGroup g, Text& out);
  bool DeclInit(DeclGroup g);
  bool DeclRandom(DeclGroup g);

  // Operands.
  bool Form(const AsmForm& form);
  bool Operand(AsmOperandKind kind, int position);
  bool Register(int position, bool r32, bool r64);
  bool XmmRegister(int position);
  bool ClRegister(int position);
  bool MemoryOperand();
  bool VariableOperand();
  bool VariableIndex();
  bool BracketOperand();
  bool BaseTerm();
  bool IndexTerm(bool scaleRequired);
  bool BareIndex();
  bool Scale(Text& out);
  bool Displacement();
  bool SignedDisplacement();
  bool DisplacementTail(const char* start);
  bool MemorySymbolTerm();
  bool FireImmediate(bool matched, Text t);
  bool ValueThenSymbol();
  bool SymbolThenOffset();
  bool Immediate();
  bool Immediate64();
  bool SmallImmediate();
  bool Predicate();
  bool LabelOperand();
  bool StRegister(bool anyIndex);

  IAsmBackend& m_backend;
  CAsmParseState& m_state;
  bool m_actions = true;
};

}  // namespace qm::assembler::detail
