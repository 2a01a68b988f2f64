/*
 * Recognises a DSP text by recursive descent, straight over its characters, and reports what it
 * matches to an IDspBackend instead of building a tree. Parse takes directives, then declarations,
 * then statements, and that order matters: declarations fill the name sets in the shared parse
 * state, by which later rules tell a scalar from an array. Actions fire while a rule is still
 * matching, so the statement alternatives run under Try, which rewinds the backend along with the
 * position. In expressions the operands fire before their operator, which gives postfix order.
 */
#include "dsp/detail/DspGrammar.h"

#include <cstdint>

#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {
namespace {

bool IsLane(char c) { return c >= '0' && c <= '3'; }

constexpr DspPoint kBinary = DspPoint::BinaryOperator;
constexpr DspPoint kCompare = DspPoint::Comparison;

// The assembler's register names: a DSP name becomes an assembler operand name, and
// the assembler takes none of these as one.
constexpr const char* kRegisterWords[] = {
    "eax", "ebx", "ecx", "edx", "ebp", "edi", "esi", "esp", "rax", "rbx", "rcx", "rdx", "rbp", "rdi", "rsi",
    "rsp", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
};
constexpr const char* kTableWords[] = {"sine",     "dsine",     "cosine",   "dcosine",
                                       "sawtooth", "dsawtooth", "triangle", "dtriangle"};
constexpr const char* kHopSizes[] = {"2",   "4",    "8",    "16",   "32",   "64",  "128",
                                     "256", "512", "1024", "2048", "4096", "8192"};

struct DeclKeyword {
  const char* word;
  int form;  // DeclForm
};
enum DeclForm { kInput, kArrayInput, kOutput, kValueDecl };
constexpr DeclKeyword kDeclKeywords[] = {
    {"streamin", kInput},        {"polyin", kInput},           {"monoin", kInput},
    {"streamdoublein", kInput},  {"polydoublein", kInput},     {"monodoublein", kInput},
    {"streamboolin", kInput},    {"polyboolin", kInput},       {"polyintin", kInput},
    {"memin", kArrayInput},      {"floatarrayin", kArrayInput}, {"streamout", kOutput},
    {"polyout", kOutput},        {"monoout", kOutput},         {"streamdoubleout", kOutput},
    {"polydoubleout", kOutput},  {"monodoubleout", kOutput},   {"streamboolout", kOutput},
    {"polyboolout", kOutput},    {"polyintout", kOutput},      {"float", kValueDecl},
    {"double", kValueDecl},      {"int", kValueDecl},          {"bool", kValueDecl},
};
// Literal kinds of the value declarations, in the order of their keywords above.
enum ValueKind { kFloatValue, kDoubleValue, kIntValue, kBoolValue };

}  // namespace

// Counts one more level of recursion and throws past kMaxNesting, so a deeply nested text ends in
// an error instead of exhausting the call stack. The count is taken back before the throw, because
// no destructor runs for an object whose constructor throws.
CDspGrammar::CNest::CNest(CDspGrammar& g) : m_g(g) {
  if (++m_g.m_depth > kMaxNesting) {
    --m_g.m_depth;
    throw CDspError("nesting too deep");
  }
}

// Runs a rule as one alternative. On success its actions stand and the mark is given up; on
// failure the backend goes back to the mark and the text to the saved position, so the next
// alternative starts from the same place.
template <class Rule>
bool CDspGrammar::Try(Rule rule) {
  const Pos save = Here();
  const int mark = m_backend.Mark();
  bool ok = false;
  try {
    ok = rule();
  } catch (...) {
    // The mark is released here too, so that none stays open when an exception passes through
    // nested calls.
    m_backend.Release(mark);
    throw;
  }
  if (ok) {
    m_backend.Release(mark);
    return true;
  }
  m_backend.Rewind(mark);
  Back(save);
  return false;
}

CDspGrammar::CDspGrammar(IDspBackend& backend, const char* text, const char* end)
    : CTextScanner(text, end, LineEnd::LineBreak, *this), m_backend(backend), m_state(backend.ParseState()) {}

void CDspGrammar::Fire(DspPoint point, const char* first, const char* last, int arg) {
  m_backend.Fire(point, first, last, arg);
}

bool CDspGrammar::HandOnComment(bool line, const char* first, const char* stop) {
  Fire(line ? DspPoint::LineComment : DspPoint::BlockComment, first, stop);
  return true;
}

// ---------------------------------------------------------------------------------------
// Tokens

bool CDspGrammar::LitText(Text s) {
  if (!CTextScanner::LitText(s)) return false;
  Fire(DspPoint::Token, m_tokenEnd - s.size(), m_tokenEnd, s[0]);
  return true;
}

bool CDspGrammar::Keyword(const char* kw) {
  Text w;
  return KeywordText(kw, w);
}

bool CDspGrammar::KeywordText(const char* kw, Text& out) {
  if (!CTextScanner::KeywordText(kw, out)) return false;
  Fire(DspPoint::Keyword, out);
  return true;
}

bool CDspGrammar::FloatLiteral(Text& out) { return Hex(8, out) || Real(out); }
bool CDspGrammar::DoubleLiteral(Text& out) { return Hex(16, out) || Real(out); }
bool CDspGrammar::IntLiteral(Text& out) { return Hex(8, out) || Decimal(Sign::Optional, INT32_MIN, INT32_MAX, out); }
bool CDspGrammar::BoolLiteral(Text& out) { return KeywordText("true", out) || KeywordText("false", out); }

// The longest table entry at the position, not followed by a name character: the
// same as the whole run of name characters being an entry.
bool CDspGrammar::HopSizeText(Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  while (p < m_end && IsIdentChar(*p)) ++p;
  const Text w(m_p, (size_t)(p - m_p));
  for (const char* h : kHopSizes)
    if (w == h) return Token(m_p, p, out);
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Names

bool CDspGrammar::IsReservedWord(Text w) const {
  for (const char* r : kRegisterWords)
    if (w == r) return true;
  // Older texts may use the table names for their own variables; the register names are refused in
  // both modes.
  if (m_state.compatibilityMode != CM_3_0_8) {
    for (const char* r : kTableWords)
      if (w == r) return true;
  }
  return false;
}

// A name being declared: not a declared scalar or array name, not a reserved word.
bool CDspGrammar::Identifier(Text& out) {
  const Pos save = Here();
  // Scalars and arrays share one set of names: once a is declared as either, neither a nor a[4]
  // can be declared again.
  if (Word(out) && !m_state.variableNames.count(out) && !m_state.arrayNames.count(out) && !IsReservedWord(out))
    return true;
  Back(save);
  return false;
}

// A new scalar name, or with `array` a new array name, which "[" follows.
bool CDspGrammar::NewName(bool array) {
  const Pos save = Here();
  Text w;
  // The test for "[" keeps the two forms apart: in float a[4] the scalar form refuses a, and in
  // float a the array form does. The name is entered after both tests, so a refused word leaves no
  // trace in the sets.
  if (!Identifier(w) || (PeekChar() == '[') != array) {
    Back(save);
    return false;
  }
  (array ? m_state.arrayNames : m_state.variableNames).insert(std::string(w));
  Fire(array ? DspPoint::NewArrayName : DspPoint::NewName, w);
  return true;
}

// A declared scalar name, not followed (after blanks) by a name character.
bool CDspGrammar::VariableName(Text& out) {
  const Pos save = Here();
  if (Word(out) && m_state.variableNames.count(out) && !IsIdentChar(PeekChar())) return true;
  Back(save);
  return false;
}

// A declared array name followed (after blanks) by "[", which stays in the text.
bool CDspGrammar::ArrayName(Text& out) {
  const Pos save = Here();
  if (Word(out) && m_state.arrayNames.count(out) && !IsIdentChar(PeekChar()) && PeekChar() == '[') return true;
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Program and declarations

bool CDspGrammar::Parse() {
  while (Directive()) {
  }
  Skip();
  // Fires after the directives, when the compatibility mode is settled, and before the first name
  // is declared.
  Fire(DspPoint::AddNamedOperands, m_p, m_p);
  // The first text that is not a declaration ends this loop for good, so a declaration after a
  // statement is not accepted.
  while (Declaration()) {
  }
  while (Statement(false)) {
  }
  const Pos stop = Here();
  Skip();
  if (m_p == m_end) return true;
  // The stop position is the start of the statement that did not parse.
  Back(stop);
  m_p = SkipQuietly(m_p);
  return false;
}

bool CDspGrammar::Directive() {
  const Pos save = Here();
  if (Lit('#')) {
    const char* first = m_tokenEnd - 1;
    if (Keyword("COMPATIBILITY_3_0_8")) {
      m_state.compatibilityMode = CM_3_0_8;
      Fire(DspPoint::Compatibility, first, m_tokenEnd);
      return true;
    }
  }
  Back(save);
  return false;
}

bool CDspGrammar::Declaration() {
  const Pos save = Here();
  Text w;
  if (!Word(w)) return false;
  const DeclKeyword* kw = nullptr;
  int valueKind = 0;
  for (const DeclKeyword& k : kDeclKeywords) {
    if (w == k.word) {
      kw = &k;
      break;
    }
    // Counts the value keywords passed on the way, which gives the ValueKind: for int, float and
    // double come first, so the count is 2, kIntValue. A new value keyword therefore has to go
    // into both lists at the same place.
    if (k.form == kValueDecl) ++valueKind;
  }
  if (!kw) {
    Back(save);
    return false;
  }
  Fire(DspPoint::Keyword, w);
  Fire(DspPoint::DeclarationType, w);
  for (;;) {
    bool ok = false;
    const char* first = SkipQuietly(m_p);
    switch (kw->form) {
      case kInput:
      case kOutput:
        ok = NewName(false);
        break;
      case kArrayInput:
        ok = NewName(true) && ArraySize();
        break;
      default:
        ok = Declarator(valueKind);
        first = nullptr;  // the declarator fires its own action
        break;
    }
    if (!ok) {
      Back(save);
      return false;
    }
    if (first) Fire(DspPoint::Declare, first, m_tokenEnd);
    if (!Lit(',')) break;
  }
  if (!Lit(';')) {
    Back(save);
    return false;
  }
  return true;
}

bool CDspGrammar::ArraySize() {
  const Pos save = Here();
  Text t;
  if (Lit('[') && Count(8, Sign::Optional, 1, kMaxArraySize, t)) {
    Fire(DspPoint::Number, t);
    Fire(DspPoint::ArraySize, t);
    if (Lit(']')) return true;
  }
  Back(save);
  return false;
}

bool CDspGrammar::Declarator(int valueKind) {
  const Pos save = Here();
  const char* first = SkipQuietly(m_p);
  // Optional "=" and initialiser; the initialiser action sees the text from "=".
  auto initialiser = [&](bool array) {
    const Pos mark = Here();
    if (Lit('=')) {
      const char* eq = m_tokenEnd - 1;
      // rand is open to arrays of float, double and int; a scalar or a bool array goes straight to
      // the plain form.
      if ((array && valueKind != kBoolValue && RandomInitialiser(valueKind)) || Initialiser(valueKind)) {
        Fire(DspPoint::Initialiser, eq, m_tokenEnd);
        return;
      }
    }
    // A "=" with no valid initialiser is given back rather than failing here; Declaration then
    // finds "=" where it wants "," or ";" and refuses the text.
    Back(mark);
  };
  // The array form goes first. If its size is wrong the scalar form fails as well, because "["
  // still follows the name.
  if (NewName(true)) {
    if (ArraySize()) {
      initialiser(true);
      Fire(DspPoint::Declare, first, m_tokenEnd);
      return true;
    }
    Back(save);
  }
  if (NewName(false)) {
    initialiser(false);
    Fire(DspPoint::Declare, first, m_tokenEnd);
    return true;
  }
  Back(save);
  return false;
}

bool CDspGrammar::Literal(int valueKind, Text& out) {
  bool ok = false;
  switch (valueKind) {
    case kFloatValue: ok = FloatLiteral(out); break;
    case kDoubleValue: ok = DoubleLiteral(out); break;
    case kIntValue: ok = IntLiteral(out); break;
    default: ok = BoolLiteral(out); break;
  }
  if (ok) Fire(DspPoint::Number, out);
  return ok;
}

bool CDspGrammar::Initialiser(int valueKind) {
  const Pos save = Here();
  const char* first = SkipQuietly(m_p);
  Text v;
  if (Lit('{')) {
    // Braces need exactly four literals, one per lane: {1,2,3} fails, while a bare 1 is accepted
    // without braces.
    for (int i = 0; i < 4; ++i) {
      if ((i > 0 && !Lit(',')) || !Literal(valueKind, v)) {
        Back(save);
        return false;
      }
    }
    if (!Lit('}')) {
      Back(save);
      return false;
    }
  } else if (!Literal(valueKind, v)) {
    return false;
  }
  Fire(DspPoint::InitialiserValue, first, m_tokenEnd);
  return true;
}

bool CDspGrammar::RandomInitialiser(int valueKind) {
  const Pos save = Here();
  Text v;
  if (!Keyword("rand") || !Lit('(')) {
    Back(save);
    return false;
  }
  // Accepts rand(), rand(a) and rand(a,b). The rule fires no initialiser action itself; Declarator
  // hands on the text from "=".
  if (Literal(valueKind, v)) {
    const Pos mark = Here();
    if (!(Lit(',') && Literal(valueKind, v))) Back(mark);
  }
  if (Lit(')')) return true;
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Statements

bool CDspGrammar::Statement(bool inner) {
  // Stage blocks are tried at the top level alone, so one cannot stand inside another or inside a
  // hop or loop.
  if (!inner && Try([&] { return StageBlock(); })) return true;
  return Try([&] { return Assignment(); }) || Try([&] { return HopBlock(); }) || Try([&] { return LoopBlock(); });
}

bool CDspGrammar::Block() {
  // A failure does not restore the position here; the callers are statement rules that run under
  // Try. The loop may match nothing, so {} is a valid block.
  CNest nest(*this);
  if (!Lit('{')) return false;
  while (Statement(true)) {
  }
  return Lit('}');
}

bool CDspGrammar::StageBlock() {
  Text t;
  if (!Keyword("stage") || !Lit('(') || !PrefixedDigit(IsLane, t)) return false;
  Fire(DspPoint::Number, t);
  // The number goes out before the block is read, so the stage is known when the statements inside
  // fire.
  Fire(DspPoint::StageNumber, t);
  if (!Lit(')') || !Block()) return false;
  Fire(DspPoint::StageEnd, m_tokenEnd - 1, m_tokenEnd);
  return true;
}

bool CDspGrammar::HopBlock() {
  Text w, t;
  if (!KeywordText("hop", w)) return false;
  Fire(DspPoint::StatementStart, w);
  if (!Lit('(') || !HopSizeText(t)) return false;
  Fire(DspPoint::Number, t);
  Fire(DspPoint::HopSize, t);
  if (!Lit(')') || !Block()) return false;
  Fire(DspPoint::HopEnd, m_tokenEnd - 1, m_tokenEnd);
  return true;
}

bool CDspGrammar::LoopBlock() {
  Text w, t;
  if (!KeywordText("loop", w)) return false;
  Fire(DspPoint::StatementStart, w);
  if (!Lit('(')) return false;
  // A number counts as a literal only with ")" right after it. In loop(8*2) the 8 matches but ")"
  // does not, so the text is read again from here as an expression; a number outside 1 to 32768
  // goes the same way.
  const Pos count = Here();
  bool literal = false;
  if (Count(4, Sign::None, 1, 32768, t)) {
    Fire(DspPoint::Number, t);
    Fire(DspPoint::LoopCount, t);
    literal = Lit(')');
    if (!literal) Back(count);
  }
  if (!literal) {
    const char* first = SkipQuietly(m_p);
    if (!ConditionalExpr()) return false;
    Fire(DspPoint::LoopTerm, first, m_tokenEnd);
    if (!Lit(')')) return false;
  }
  CNest nest(*this);
  if (!Lit('{')) return false;
  // Block is not used here because LoopStart has to fire between the "{" and the first statement.
  Fire(DspPoint::LoopStart, m_tokenEnd - 1, m_tokenEnd);
  while (Statement(true)) {
  }
  if (!Lit('}')) return false;
  Fire(DspPoint::LoopEnd, m_tokenEnd - 1, m_tokenEnd);
  return true;
}

bool CDspGrammar::Assignment() {
  return Try([&] { return ScalarAssignment(); }) || Try([&] { return ArrayAssignment(); });
}

bool CDspGrammar::ScalarAssignment() {
  Text name;
  if (!VariableName(name)) return false;
  Fire(DspPoint::AssignTarget, name);
  // Both selectors are optional and put the position back when absent, so their results are
  // ignored.
  ChannelList(DspPoint::TargetChannelList);
  ChannelIndex(DspPoint::TargetChannel);
  if (!AssignOperator() || !ConditionalExpr() || !Lit(';')) return false;
  Fire(DspPoint::AssignEnd, name.data(), m_tokenEnd);
  return true;
}

bool CDspGrammar::ArrayAssignment() {
  Text name;
  if (!ArrayName(name)) return false;
  Fire(DspPoint::AssignTarget, name);
  if (!ArrayIndex()) return false;
  ChannelList(DspPoint::TargetChannelList);
  ChannelIndex(DspPoint::TargetChannel);
  if (!AssignOperator() || !ConditionalExpr() || !Lit(';')) return false;
  Fire(DspPoint::ArrayAssignEnd, name.data(), m_tokenEnd);
  return true;
}

bool CDspGrammar::AssignOperator() {
  const Pos save = Here();
  if (Lit('=')) {
    Fire(DspPoint::AssignOperator, m_tokenEnd - 1, m_tokenEnd);
    return true;
  }
  for (char op : {'+', '-', '*', '/', '&', '|', '~', '%', '^'}) {
    if (Lit(op)) {
      const char* first = m_tokenEnd - 1;
      if (Lit('=')) {
        // This is the same point as for a plain "="; the first character of the text tells them
        // apart, such as + in +=.
        Fire(DspPoint::AssignOperator, first, m_tokenEnd);
        return true;
      }
      Back(save);
    }
  }
  return false;
}

// "{" lane digits "}": the action runs for each digit as it matches.
bool CDspGrammar::ChannelList(DspPoint point) {
  const Pos save = Here();
  Text d;
  if (!Lit('{')) return false;
  for (;;) {
    if (!Digit(IsLane, d)) {
      Back(save);
      return false;
    }
    Fire(point, d);
    if (!Lit(',')) break;
  }
  if (Lit('}')) return true;
  Back(save);
  return false;
}

// "(" lane digit ")": the action runs once the ")" has matched.
bool CDspGrammar::ChannelIndex(DspPoint point) {
  const Pos save = Here();
  Text d;
  if (Lit('(') && Digit(IsLane, d) && Lit(')')) {
    Fire(point, d);
    return true;
  }
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Expressions

bool CDspGrammar::ConditionalExpr() {
  CNest nest(*this);
  if (!ShiftExpr()) return false;
  for (;;) {
    const Pos save = Here();
    const char* first = SkipQuietly(m_p);
    // The parts are shift expressions and the loop joins from the left, so a ? b : c ? d : e means
    // (a ? b : c) ? d : e, unlike in C.
    if (Lit('?') && ShiftExpr() && Lit(':') && ShiftExpr()) {
      Fire(DspPoint::Conditional, first, m_tokenEnd);
      continue;
    }
    Back(save);
    return true;
  }
}

// One level of left-associative operators: operand, then operator and operand for as
// long as they match, each operator tried in the order given.
bool CDspGrammar::OperatorLevel(bool (CDspGrammar::*operand)(), std::span<const DspOperator> ops) {
  if (!(this->*operand)()) return false;
  for (;;) {
    bool matched = false;
    for (const DspOperator& op : ops) {
      const Pos save = Here();
      // A short operator may match the start of a longer one and then fail on the operand: in a <=
      // b, < matches, "= b" is no operand, and after Back the entry <= is tried.
      if (LitText(op.text) && (this->*operand)()) {
        // Both operands have fired by now. The loop then takes this result as the left side, so a
        // - b - c is (a - b) - c.
        Fire(op.point, save.p, m_tokenEnd, op.arg);
        matched = true;
        break;
      }
      Back(save);
    }
    if (!matched) return true;
  }
}

bool CDspGrammar::ShiftExpr() {
  static constexpr DspOperator kOps[] = {{"<<", kBinary, '<'}, {">>", kBinary, '>'}, {">>>", kBinary, '}'}};
  return OperatorLevel(&CDspGrammar::AdditiveExpr, kOps);
}

bool CDspGrammar::AdditiveExpr() {
  // The operands are relational expressions, so comparisons bind tighter than + here: a + b < c
  // means a + (b < c).
  static constexpr DspOperator kOps[] = {{"+", kBinary, '+'}, {"-", kBinary, '-'}};
  return OperatorLevel(&CDspGrammar::RelationalExpr, kOps);
}

// Comparisons hand on their compare predicate, the bitwise operators their character.
bool CDspGrammar::RelationalExpr() {
  // Bitwise and comparison operators share one level: a > b & c > d groups as ((a > b) & c) > d,
  // so a text needs parentheses to get the C meaning.
  static constexpr DspOperator kOps[] = {
      {"<", kCompare, 1},  {"<=", kCompare, 2}, {">", kCompare, 6},  {">=", kCompare, 5}, {"==", kCompare, 0},
      {"!=", kCompare, 4}, {"&", kBinary, '&'}, {"|", kBinary, '|'}, {"~", kBinary, '~'}};
  return OperatorLevel(&CDspGrammar::MultiplicativeExpr, kOps);
}

bool CDspGrammar::MultiplicativeExpr() {
  static constexpr DspOperator kOps[] = {{"%", kBinary, '%'}, {"*", kBinary, '*'}, {"/", kBinary, '/'}};
  return OperatorLevel(&CDspGrammar::PowerExpr, kOps);
}

bool CDspGrammar::PowerExpr() {
  // Groups from the left, unlike the usual rule in mathematics: 2 ^ 3 ^ 2 is 8 ^ 2, or 64. A sign
  // before a name binds tighter still, so -a ^ 2 squares -a.
  static constexpr DspOperator kOps[] = {{"^", kBinary, '^'}};
  return OperatorLevel(&CDspGrammar::UnaryExpr, kOps);
}

bool CDspGrammar::UnaryExpr() {
  CNest nest(*this);
  const Pos save = Here();
  for (char sign : {'+', '-'}) {
    if (Lit(sign)) {
      const char next = PeekChar();
      // Before a digit or a point the sign is left to the literal, so -2.5 reaches Primary whole
      // and fires no UnaryOperator. A + before another operand is accepted without that action
      // too.
      if (!IsDigit(next) && next != '.') {
        if (UnaryExpr()) {
          if (sign == '-') Fire(DspPoint::UnaryOperator, save.p, m_tokenEnd, '-');
          return true;
        }
      }
      Back(save);
    }
  }
  for (char op : {'!', '~'}) {
    if (Lit(op)) {
      // The pairs "~=" and "!=" are operators of their own and must not be split. Both ! and ~
      // fire the same action.
      if (PeekChar() != '=' && UnaryExpr()) {
        Fire(DspPoint::UnaryOperator, save.p, m_tokenEnd, '~');
        return true;
      }
      Back(save);
    }
  }
  return Primary();
}

bool CDspGrammar::Primary() {
  // Needs Try because FunctionName fires before "(" is seen. A variable named like a function
  // still works when no "(" follows: the attempt is rewound and VariableReference gets the word.
  if (Try([&] { return FunctionCall(); })) return true;
  const Pos save = Here();
  Text t;
  // A float literal that a decimal digit follows is left to the double form.
  if (FloatLiteral(t)) {
    if (!IsDigit(PeekChar())) {
      Fire(DspPoint::Number, t);
      Fire(DspPoint::FloatLiteral, t);
      return true;
    }
    Back(save);
  }
  if (DoubleLiteral(t)) {
    Fire(DspPoint::Number, t);
    Fire(DspPoint::DoubleLiteral, t);
    return true;
  }
  // No Try is needed here: once VariableName has matched, this rule cannot fail. ArrayReference
  // can still fail in its index after it has fired.
  if (VariableReference()) return true;
  if (Try([&] { return ArrayReference(); })) return true;
  if (Lit('(') && ConditionalExpr() && Lit(')')) return true;
  Back(save);
  return false;
}

bool CDspGrammar::FunctionCall() {
  Text w;
  if (!Word(w)) return false;
  int index = 0;
  for (const DspFunction& f : kDspFunctions) {
    if (w == f.name) break;
    ++index;
  }
  // The index is the row in kDspFunctions and goes out with FunctionCall; running past the last
  // row means the word is no function.
  if (index == (int)std::size(kDspFunctions)) return false;
  Fire(DspPoint::FunctionName, w);
  if (!Lit('(') || !ConditionalExpr()) return false;
  if (kDspFunctions[index].arguments == 2 && (!Lit(',') || !ConditionalExpr())) return false;
  if (!Lit(')')) return false;
  Fire(DspPoint::FunctionCall, w.data(), m_tokenEnd, index);
  return true;
}

bool CDspGrammar::VariableReference() {
  Text name;
  if (!VariableName(name)) return false;
  Fire(DspPoint::VariableRef, name);
  ChannelList(DspPoint::RefChannelList);
  ChannelIndex(DspPoint::RefChannel);
  // Fires after the lane selectors, so the lanes are known when the read is handled. Without
  // selectors it follows VariableRef directly.
  Fire(DspPoint::VariableRead, name.data(), m_tokenEnd);
  return true;
}

// "[" index "]", with the index's bounds handed on.
bool CDspGrammar::ArrayIndex() {
  if (!Lit('[')) return false;
  Fire(DspPoint::ArrayIndexStart, m_tokenEnd - 1, m_tokenEnd);
  // The index may be a full expression, another array element included, as in a[b[i]];
  // ConditionalExpr counts the nesting.
  if (!ConditionalExpr() || !Lit(']')) return false;
  Fire(DspPoint::ArrayIndexEnd, m_tokenEnd - 1, m_tokenEnd);
  return true;
}

bool CDspGrammar::ArrayReference() {
  Text name;
  if (!ArrayName(name)) return false;
  Fire(DspPoint::ArrayRef, name);
  if (!ArrayIndex()) return false;
  ChannelList(DspPoint::RefChannelList);
  ChannelIndex(DspPoint::RefChannel);
  Fire(DspPoint::ArrayRead, name.data(), m_tokenEnd);
  return true;
}

}  // namespace qm::dsp::detail
