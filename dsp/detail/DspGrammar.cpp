#include "dsp/detail/DspGrammar.h"

#include <cstring>

#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return IsLetter(c) || c == '_'; }
// The keyword set: a keyword matches only when the next character is not one of these.
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLane(char c) { return c >= '0' && c <= '3'; }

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

CDspGrammar::CNest::CNest(CDspGrammar& g) : m_g(g) {
  if (++m_g.m_depth > kMaxNesting) {
    --m_g.m_depth;
    throw CDspError("nesting too deep");
  }
}

template <class Rule>
bool CDspGrammar::Try(Rule rule) {
  const Pos save = Here();
  const int mark = m_backend.Mark();
  bool ok = false;
  try {
    ok = rule();
  } catch (...) {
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
    : m_backend(backend), m_state(backend.ParseState()), m_begin(text), m_end(end), m_p(text), m_tokenEnd(text),
      m_commentsDone(text) {}

void CDspGrammar::Fire(DspPoint point, const char* first, const char* last, int arg) {
  m_backend.Fire(point, first, last, arg);
}

// ---------------------------------------------------------------------------------------
// Skipping and tokens

// Just past the comment that starts at `p`; null where none starts there. A line
// comment ends with its line end (CR, LF or CR LF) or with the text.
const char* CDspGrammar::CommentEnd(const char* p) const {
  if (m_end - p < 2 || p[0] != '/') return nullptr;
  if (p[1] == '/') {
    while (p < m_end && *p != '\r' && *p != '\n') ++p;
    if (p < m_end && *p == '\r') ++p;
    if (p < m_end && *p == '\n' && p[-1] != '\n') ++p;
    return p;
  }
  if (p[1] == '*') {
    for (const char* q = p + 2; q + 1 < m_end; ++q)
      if (q[0] == '*' && q[1] == '/') return q + 2;
  }
  return nullptr;  // an unclosed block comment is not a comment: the text fails there
}

const char* CDspGrammar::SkipQuietly(const char* p) const {
  for (;;) {
    while (p < m_end && IsBlank(*p)) ++p;
    const char* end = CommentEnd(p);
    if (!end) return p;
    p = end;
  }
}

void CDspGrammar::Skip() {
  for (;;) {
    while (m_p < m_end && IsBlank(*m_p)) ++m_p;
    const char* end = CommentEnd(m_p);
    if (!end) return;
    const char* start = m_p;
    m_p = end;
    // Backtracking skips the same comments again; each is handed on once.
    if (start >= m_commentsDone) {
      m_commentsDone = end;
      Fire(start[1] == '/' ? DspPoint::LineComment : DspPoint::BlockComment, start, end);
    }
  }
}

char CDspGrammar::PeekChar() const {
  const char* p = SkipQuietly(m_p);
  return p < m_end ? *p : '\0';
}

bool CDspGrammar::Lit(char c) { return LitText(Text(&c, 1)); }

bool CDspGrammar::LitText(Text s) {
  const Pos save = Here();
  Skip();
  if ((size_t)(m_end - m_p) >= s.size() && std::memcmp(m_p, s.data(), s.size()) == 0) {
    Fire(DspPoint::Token, m_p, m_p + s.size(), s[0]);
    m_p += s.size();
    m_tokenEnd = m_p;
    return true;
  }
  Back(save);
  return false;
}

bool CDspGrammar::Word(Text& out) {
  const Pos save = Here();
  Skip();
  if (m_p >= m_end || !IsIdentStart(*m_p)) {
    Back(save);
    return false;
  }
  const char* p = m_p;
  while (p < m_end && IsIdentChar(*p)) ++p;
  out = Text(m_p, (size_t)(p - m_p));
  m_p = m_tokenEnd = p;
  return true;
}

bool CDspGrammar::Keyword(const char* kw) {
  Text w;
  return KeywordText(kw, w);
}

bool CDspGrammar::KeywordText(const char* kw, Text& out) {
  const Pos save = Here();
  if (Word(out) && out == kw) {
    Fire(DspPoint::Keyword, out);
    return true;
  }
  Back(save);
  return false;
}

// "0x" and 1 to maxDigits hexadecimal digits; further digits stay in the text.
bool CDspGrammar::Hex(int maxDigits, Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  if (m_end - p >= 3 && p[0] == '0' && p[1] == 'x' && IsHexDigit(p[2])) {
    p += 2;
    for (int n = 0; n < maxDigits && p < m_end && IsHexDigit(*p); ++n) ++p;
    out = Text(m_p, (size_t)(p - m_p));
    m_p = m_tokenEnd = p;
    return true;
  }
  Back(save);
  return false;
}

// Decimal digits, with an optional sign when `sign`; a value outside [min, max] is no match.
bool CDspGrammar::Decimal(bool sign, long long min, long long max, Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  bool negative = false;
  if (sign && p < m_end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p >= m_end || !IsDigit(*p)) {
    Back(save);
    return false;
  }
  long long v = 0;
  bool tooBig = false;
  for (; p < m_end && IsDigit(*p); ++p) {
    if (v > 1000000000000LL) tooBig = true;  // keeps going to the end of the digits
    else v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (tooBig || v < min || v > max) {
    Back(save);
    return false;
  }
  out = Text(m_p, (size_t)(p - m_p));
  m_p = m_tokenEnd = p;
  return true;
}

// An optional sign, digits with an optional point (leading or trailing), an optional exponent.
bool CDspGrammar::Real(Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  if (p < m_end && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < m_end && IsDigit(*p)) ++p;
  bool any = p > digits;
  if (p < m_end && *p == '.') {
    const char* q = p + 1;
    while (q < m_end && IsDigit(*q)) ++q;
    if (any || q > p + 1) {
      any = true;
      p = q;
    }
  }
  if (!any) {
    Back(save);
    return false;
  }
  if (p < m_end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < m_end && (*q == '+' || *q == '-')) ++q;
    if (q < m_end && IsDigit(*q)) {
      while (q < m_end && IsDigit(*q)) ++q;
      p = q;
    }
  }
  out = Text(m_p, (size_t)(p - m_p));
  m_p = m_tokenEnd = p;
  return true;
}

bool CDspGrammar::FloatLiteral(Text& out) { return Hex(8, out) || Real(out); }
bool CDspGrammar::DoubleLiteral(Text& out) { return Hex(16, out) || Real(out); }
bool CDspGrammar::IntLiteral(Text& out) { return Hex(8, out) || Decimal(true, INT32_MIN, INT32_MAX, out); }
bool CDspGrammar::BoolLiteral(Text& out) { return KeywordText("true", out) || KeywordText("false", out); }

bool CDspGrammar::ArraySizeText(Text& out) {
  const Pos save = Here();
  if (Hex(8, out)) {
    unsigned long long v = 0;
    for (char c : out.substr(2)) v = v * 16 + (unsigned)(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (v >= 1 && v <= 2147483647ULL) return true;
    Back(save);
    return false;
  }
  return Decimal(true, 1, INT32_MAX, out);
}

bool CDspGrammar::LoopCountText(Text& out) {
  const Pos save = Here();
  if (Hex(4, out)) {
    unsigned v = 0;
    for (char c : out.substr(2)) v = v * 16 + (unsigned)(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (v >= 1 && v <= 32768) return true;
    Back(save);
    return false;
  }
  return Decimal(false, 1, 32768, out);
}

// The longest table entry at the position, not followed by a name character: the
// same as the whole run of name characters being an entry.
bool CDspGrammar::HopSizeText(Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  while (p < m_end && IsIdentChar(*p)) ++p;
  const Text w(m_p, (size_t)(p - m_p));
  for (const char* h : kHopSizes) {
    if (w == h) {
      out = w;
      m_p = m_tokenEnd = p;
      return true;
    }
  }
  Back(save);
  return false;
}

bool CDspGrammar::StageNumberText(Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  if (m_end - p >= 2 && p[0] == '0' && p[1] == 'x') p += 2;
  if (p < m_end && IsLane(*p)) {
    out = Text(m_p, (size_t)(p + 1 - m_p));
    m_p = m_tokenEnd = p + 1;
    return true;
  }
  Back(save);
  return false;
}

bool CDspGrammar::ChannelDigit(Text& out) {
  const Pos save = Here();
  Skip();
  if (m_p < m_end && IsLane(*m_p)) {
    out = Text(m_p, 1);
    m_p = m_tokenEnd = m_p + 1;
    return true;
  }
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Names

bool CDspGrammar::IsReservedWord(Text w) const {
  for (const char* r : kRegisterWords)
    if (w == r) return true;
  if (m_state.compatibilityMode != CM_3_0_8) {
    for (const char* r : kTableWords)
      if (w == r) return true;
  }
  return false;
}

// A name being declared: not a declared scalar or array name, not a reserved word.
bool CDspGrammar::Identifier(Text& out) {
  const Pos save = Here();
  if (Word(out) && !m_state.variableNames.count(out) && !m_state.arrayNames.count(out) && !IsReservedWord(out))
    return true;
  Back(save);
  return false;
}

bool CDspGrammar::NewName() {
  const Pos save = Here();
  Text w;
  if (!Identifier(w) || PeekChar() == '[') {
    Back(save);
    return false;
  }
  m_state.variableNames.insert(std::string(w));
  Fire(DspPoint::NewName, w);
  return true;
}

bool CDspGrammar::NewArrayName() {
  const Pos save = Here();
  Text w;
  if (!Identifier(w) || PeekChar() != '[') {
    Back(save);
    return false;
  }
  m_state.arrayNames.insert(std::string(w));
  Fire(DspPoint::NewArrayName, w);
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
  Fire(DspPoint::AddNamedOperands, m_p, m_p);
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
        ok = NewName();
        break;
      case kArrayInput:
        ok = NewArrayName() && ArraySize();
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
  if (Lit('[') && ArraySizeText(t)) {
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
      if ((array && valueKind != kBoolValue && RandomInitialiser(valueKind)) || Initialiser(valueKind)) {
        Fire(DspPoint::Initialiser, eq, m_tokenEnd);
        return;
      }
    }
    Back(mark);
  };
  if (NewArrayName()) {
    if (ArraySize()) {
      initialiser(true);
      Fire(DspPoint::Declare, first, m_tokenEnd);
      return true;
    }
    Back(save);
  }
  if (NewName()) {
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
  Text v;
  if (Lit('{')) {
    for (int i = 0; i < 4; ++i) {
      if ((i > 0 && !Lit(',')) || !Literal(valueKind, v)) {
        Back(save);
        return false;
      }
    }
    if (Lit('}')) return true;
    Back(save);
    return false;
  }
  return Literal(valueKind, v);
}

bool CDspGrammar::RandomInitialiser(int valueKind) {
  const Pos save = Here();
  Text v;
  if (!Keyword("rand") || !Lit('(')) {
    Back(save);
    return false;
  }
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
  if (!inner && Try([&] { return StageBlock(); })) return true;
  return Try([&] { return Assignment(); }) || Try([&] { return HopBlock(); }) || Try([&] { return LoopBlock(); });
}

bool CDspGrammar::Block() {
  CNest nest(*this);
  if (!Lit('{')) return false;
  while (Statement(true)) {
  }
  return Lit('}');
}

bool CDspGrammar::StageBlock() {
  Text t;
  if (!Keyword("stage") || !Lit('(') || !StageNumberText(t)) return false;
  Fire(DspPoint::Number, t);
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
  const Pos count = Here();
  bool literal = false;
  if (LoopCountText(t)) {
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
  if (!Lit('[') || !ConditionalExpr() || !Lit(']')) return false;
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
    if (!ChannelDigit(d)) {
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
  if (Lit('(') && ChannelDigit(d) && Lit(')')) {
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
    if (Lit('?') && ShiftExpr() && Lit(':') && ShiftExpr()) {
      Fire(DspPoint::Conditional, first, m_tokenEnd);
      continue;
    }
    Back(save);
    return true;
  }
}

bool CDspGrammar::ShiftExpr() {
  if (!AdditiveExpr()) return false;
  static const struct {
    const char* text;
    char code;
  } kOps[] = {{"<<", '<'}, {">>", '>'}, {">>>", '}'}};
  for (;;) {
    bool matched = false;
    for (const auto& op : kOps) {
      const Pos save = Here();
      if (LitText(op.text) && AdditiveExpr()) {
        Fire(DspPoint::BinaryOperator, save.p, m_tokenEnd, op.code);
        matched = true;
        break;
      }
      Back(save);
    }
    if (!matched) return true;
  }
}

bool CDspGrammar::AdditiveExpr() {
  if (!RelationalExpr()) return false;
  for (;;) {
    bool matched = false;
    for (char op : {'+', '-'}) {
      const Pos save = Here();
      if (Lit(op) && RelationalExpr()) {
        Fire(DspPoint::BinaryOperator, save.p, m_tokenEnd, op);
        matched = true;
        break;
      }
      Back(save);
    }
    if (!matched) return true;
  }
}

bool CDspGrammar::RelationalExpr() {
  if (!MultiplicativeExpr()) return false;
  // Predicate for the comparisons; -1 marks the bitwise operators.
  static const struct {
    const char* text;
    int predicate;
  } kOps[] = {{"<", 1}, {"<=", 2}, {">", 6}, {">=", 5}, {"==", 0}, {"!=", 4}, {"&", -1}, {"|", -1}, {"~", -1}};
  for (;;) {
    bool matched = false;
    for (const auto& op : kOps) {
      const Pos save = Here();
      if (LitText(op.text) && MultiplicativeExpr()) {
        if (op.predicate < 0) Fire(DspPoint::BinaryOperator, save.p, m_tokenEnd, op.text[0]);
        else Fire(DspPoint::Comparison, save.p, m_tokenEnd, op.predicate);
        matched = true;
        break;
      }
      Back(save);
    }
    if (!matched) return true;
  }
}

bool CDspGrammar::MultiplicativeExpr() {
  if (!PowerExpr()) return false;
  for (;;) {
    bool matched = false;
    for (char op : {'%', '*', '/'}) {
      const Pos save = Here();
      if (Lit(op) && PowerExpr()) {
        Fire(DspPoint::BinaryOperator, save.p, m_tokenEnd, op);
        matched = true;
        break;
      }
      Back(save);
    }
    if (!matched) return true;
  }
}

bool CDspGrammar::PowerExpr() {
  if (!UnaryExpr()) return false;
  for (;;) {
    const Pos save = Here();
    if (Lit('^') && UnaryExpr()) {
      Fire(DspPoint::BinaryOperator, save.p, m_tokenEnd, '^');
      continue;
    }
    Back(save);
    return true;
  }
}

bool CDspGrammar::UnaryExpr() {
  CNest nest(*this);
  const Pos save = Here();
  for (char sign : {'+', '-'}) {
    if (Lit(sign)) {
      const char next = PeekChar();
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
  if (index == (int)std::size(kDspFunctions)) return false;
  Fire(DspPoint::Keyword, w);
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
  Fire(DspPoint::VariableRead, name.data(), m_tokenEnd);
  return true;
}

bool CDspGrammar::ArrayReference() {
  Text name;
  if (!ArrayName(name)) return false;
  Fire(DspPoint::ArrayRef, name);
  if (!Lit('[') || !ConditionalExpr() || !Lit(']')) return false;
  ChannelList(DspPoint::RefChannelList);
  ChannelIndex(DspPoint::RefChannel);
  Fire(DspPoint::ArrayRead, name.data(), m_tokenEnd);
  return true;
}

}  // namespace qm::dsp::detail
