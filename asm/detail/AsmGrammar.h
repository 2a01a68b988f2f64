// The assembler language as a recursive-descent parser with backtracking: every
// alternative is tried from the same position and the first that matches wins, a
// statement is matched form by form, and matched pieces go to the back end at the
// grammar's action points as soon as they match. One grammar serves every back end.
#pragma once
#include <string_view>

#include "asm/detail/AsmBackend.h"
#include "asm/detail/InstructionSet.h"

namespace asmdetail {

class CAsmGrammar {
 public:
  CAsmGrammar(IAsmBackend& backend, const char* text, const char* end);

  // Runs the program rule and the final skip; true when they reach the end of the text.
  bool Parse();
  // Where the parse stopped: the first statement that no statement kind accepts.
  const char* StopPosition() const { return m_p; }

 private:
  using Text = std::string_view;

  struct Pos {
    const char* p;
    const char* tokenEnd;
  };
  Pos Here() const { return Pos{m_p, m_tokenEnd}; }
  void Back(Pos pos) {
    m_p = pos.p;
    m_tokenEnd = pos.tokenEnd;
  }

  // Blanks and comments; comments go to the back end as they are skipped.
  void Skip();
  const char* SkipQuietly(const char* p) const;
  const char* CommentEnd(const char* p) const;
  void Fire(AsmPoint point, const char* first, const char* stop, int arg = 0);
  void FireComment(AsmPoint point, const char* first, const char* stop);
  void Fire(AsmPoint point, Text t, int arg = 0) { Fire(point, t.data(), t.data() + t.size(), arg); }

  // Tokens: each skips first, and on failure leaves the position where it was.
  bool Lit(char c);
  bool LitText(Text s);
  bool Token(const char* start, const char* stop, Text& out);
  bool Word(Text& out);
  bool Keyword(const char* kw);
  bool KeywordText(const char* kw, Text& out);
  bool PeekChar(char c) const;
  bool Hex(int maxDigits, Text& out);
  bool Decimal(bool sign, bool signRequired, long long min, long long max, Text& out);
  bool Real(Text& out);
  bool Int32(bool signRequired, Text& out);
  bool BoolValue(Text& out);
  bool IntValue(Text& out);
  bool Int64Value(Text& out);
  bool FloatValue(Text& out);
  bool DoubleValue(Text& out);
  bool Digit(bool (*accept)(char), const char*& digit);
  bool PrefixedDigit(bool (*accept)(char), Text& out);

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
  const char* const m_begin;
  const char* const m_end;
  const char* m_p;
  const char* m_tokenEnd;  // end of the last token matched
  bool m_actions = true;
  const char* m_commentsDone = nullptr;  // comments before this were handed on
};

}  // namespace asmdetail
