// The DSP code language as a recursive-descent parser with backtracking: alternatives
// are tried in a fixed order from the same position, the first that matches wins, and
// each production hands its matched text to the back end as soon as it matches.
// Blanks, comments, words and numbers come from the assembler's text scanner.
#pragma once
#include <span>
#include <string_view>

#include "asm/CTextScanner.h"
#include "dsp/detail/DspBackend.h"

namespace qm::dsp::detail {

// The built-in functions in the order the grammar tries them, with their argument counts.
struct DspFunction {
  const char* name;
  int arguments;
};
constexpr DspFunction kDspFunctions[] = {
    {"pow", 2},    {"sign", 1},  {"abs", 1},   {"exp", 1},    {"sqrt", 1},   {"log10", 1},
    {"log2", 1},   {"ln", 1},    {"rndint", 1}, {"round", 1}, {"int", 1},    {"trunc", 1},
    {"floor", 1},  {"ceil", 1},  {"float", 1}, {"double", 1}, {"bool", 1},   {"sin1", 1},
    {"cos1", 1},   {"tan1", 1},  {"max", 2},   {"min", 2},    {"denorm", 1},
};
constexpr int kPowFunction = 0;

// Deeper nesting of expressions and blocks than this is refused: the parser recurses
// once per level, and a text of nothing but "(" must not exhaust the stack.
constexpr int kMaxNesting = 256;

// Larger arrays are refused: beyond it the float bound of the index clamp is no longer
// exact, and element byte offsets of double arrays would leave 32 bits.
constexpr int kMaxArraySize = 16777216;

class CDspGrammar : private ICommentSink, private CTextScanner {
 public:
  CDspGrammar(IDspBackend& backend, const char* text, const char* end);

  // Runs the program rule and the final skip; true when they reach the end of the
  // text. Throws CDspError when the text nests deeper than kMaxNesting.
  bool Parse();
  // Where parsing stopped: the first declaration or statement that no rule accepts.
  const char* StopPosition() const { return m_p; }

 private:
  bool HandOnComment(bool line, const char* first, const char* stop) override;
  void Fire(DspPoint point, const char* first, const char* last, int arg = 0);
  void Fire(DspPoint point, Text t, int arg = 0) { Fire(point, t.data(), t.data() + t.size(), arg); }

  // Tokens that the back end sees as they match: the scanner's, handed on.
  bool Lit(char c) { return LitText(Text(&c, 1)); }
  bool LitText(Text s);
  bool Keyword(const char* kw);
  bool KeywordText(const char* kw, Text& out);
  bool FloatLiteral(Text& out);
  bool DoubleLiteral(Text& out);
  bool IntLiteral(Text& out);
  bool BoolLiteral(Text& out);
  bool HopSizeText(Text& out);

  // Names.
  bool IsReservedWord(Text w) const;
  bool Identifier(Text& out);
  bool NewName(bool array);
  bool VariableName(Text& out);
  bool ArrayName(Text& out);

  // Program and declarations.
  bool Directive();
  bool Declaration();
  bool Declarator(int valueKind);
  bool Initialiser(int valueKind);
  bool RandomInitialiser(int valueKind);
  bool Literal(int valueKind, Text& out);
  bool ArraySize();

  // Statements.
  bool Statement(bool inner);
  bool Block();  // "{", inner statements, "}" without the closing action
  bool StageBlock();
  bool HopBlock();
  bool LoopBlock();
  bool Assignment();
  bool ScalarAssignment();
  bool ArrayAssignment();
  bool AssignOperator();
  bool ChannelList(DspPoint point);
  bool ChannelIndex(DspPoint point);

  // Expressions.
  struct DspOperator {
    const char* text;
    DspPoint point;
    int arg;
  };
  bool OperatorLevel(bool (CDspGrammar::*operand)(), std::span<const DspOperator> ops);
  bool ConditionalExpr();
  bool ShiftExpr();
  bool AdditiveExpr();
  bool RelationalExpr();
  bool MultiplicativeExpr();
  bool PowerExpr();
  bool UnaryExpr();
  bool Primary();
  bool FunctionCall();
  bool VariableReference();
  bool ArrayReference();
  bool ArrayIndex();

  // Counts one level of nesting while it lives.
  class CNest {
   public:
    explicit CNest(CDspGrammar& g);
    ~CNest() { --m_g.m_depth; }

   private:
    CDspGrammar& m_g;
  };
  // Tries one alternative whose actions must be taken back if it fails.
  template <class Rule>
  bool Try(Rule rule);

  IDspBackend& m_backend;
  CDspParseState& m_state;
  int m_depth = 0;
};

}  // namespace qm::dsp::detail
