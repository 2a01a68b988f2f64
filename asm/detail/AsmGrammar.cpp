/*
 * Parses assembler text by recursive descent and hands each matched piece to the back end as an
 * AsmPoint, building no tree. Rules save their position, try their alternatives and go back when
 * these fail; points already fired are not taken back, so the point for a whole item or
 * instruction comes last and confirms the captures before it. Declarations add names to the parse
 * state, and these decide how later words are read, so the order of statements matters. Code in
 * sections for another target is parsed with firing switched off.
 */
#include "asm/detail/AsmGrammar.h"

#include <cstdint>

#include "asm/WaveTableLink.h"

namespace qm::assembler::detail {
namespace {

// Only eight registers of each width are known. A word such as r8 fails the register tests and
// counts as an ordinary name; In accepts arrays of exactly eight, so a longer list needs a change
// there too.
constexpr const char* kRegs32[] = {"eax", "ebx", "ecx", "edx", "ebp", "edi", "esi", "esp"};
constexpr const char* kRegs64[] = {"rax", "rbx", "rcx", "rdx", "rbp", "rdi", "rsi", "rsp"};

bool In(std::string_view w, const char* const (&names)[8]) {
  for (const char* n : names)
    if (w == n) return true;
  return false;
}

AsmPoint OperandPoint(int position) { return position == 0 ? AsmPoint::OperandA : AsmPoint::OperandB; }

struct DeclKeyword {
  const char* word;
  int group;  // CAsmGrammar::DeclGroup
};

}  // namespace

CAsmGrammar::CAsmGrammar(IAsmBackend& backend, const char* text, const char* end)
    : CTextScanner(text, end, LineEnd::Newline, *this), m_backend(backend), m_state(backend.ParseState()) {}

// Mutes only the points: changes that rules make to m_state go through whatever m_actions says.
void CAsmGrammar::Fire(AsmPoint point, const char* first, const char* stop, int arg) {
  if (m_actions) m_backend.Fire(point, first, stop, arg);
}

// Comments skipped while actions are off stay to be handed on.
bool CAsmGrammar::HandOnComment(bool line, const char* first, const char* stop) {
  if (!m_actions) return false;
  m_backend.Fire(line ? AsmPoint::LineComment : AsmPoint::BlockComment, first, stop, 0);
  return true;
}

// ---------------------------------------------------------------------------------------
// Values

bool CAsmGrammar::Int32(Sign sign, Text& out) { return Decimal(sign, INT32_MIN, INT32_MAX, out); }

bool CAsmGrammar::BoolValue(Text& out) { return KeywordText("true", out) || KeywordText("false", out); }

bool CAsmGrammar::IntValue(Text& out) { return Hex(8, out) || Int32(Sign::Optional, out) || BoolValue(out); }

bool CAsmGrammar::Int64Value(Text& out) {
  return Hex(16, out) || Decimal(Sign::Optional, INT64_MIN, INT64_MAX, out) || BoolValue(out);
}

bool CAsmGrammar::FloatValue(Text& out) { return Hex(8, out) || Real(out) || BoolValue(out); }

bool CAsmGrammar::DoubleValue(Text& out) { return Hex(16, out) || Real(out) || BoolValue(out); }

// ---------------------------------------------------------------------------------------
// Names

bool CAsmGrammar::IsRegister32(Text w) const { return In(w, kRegs32); }
bool CAsmGrammar::IsRegister64(Text w) const { return In(w, kRegs64); }
// x86 addressing has no encoding for the stack pointer as an index.
bool CAsmGrammar::IsIndexRegister(Text w) const {
  return (IsRegister32(w) || IsRegister64(w)) && w != "esp" && w != "rsp";
}
// xmm0 to xmm7 only; xmm8 is an ordinary name here.
bool CAsmGrammar::IsXmm(Text w) const { return w.size() == 4 && w.substr(0, 3) == "xmm" && w[3] >= '0' && w[3] <= '7'; }
bool CAsmGrammar::IsOperandName(Text w) const { return m_state.operandNames.count(w) != 0; }
bool CAsmGrammar::IsSymbolName(Text w) const { return m_state.symbolNames.count(w) != 0; }

// `after` points just past the identifier.
bool CAsmGrammar::IsReserved(Text w, const char* after) const {
  if (IsRegister32(w) || IsRegister64(w) || IsXmm(w)) return true;
  // IsWaveTableName needs a terminated string and w is a view into the text, hence the copy.
  if (IsSymbolName(w)) {
    // Texts marked as older code may use the wave-table names as variables.
    if (!(m_state.compatibilityMode == 1 && IsWaveTableName(std::string(w).c_str()))) return true;
  }
  // "st" is reserved only before '(', as in st(1); on its own it can name a variable.
  if (w == "st") {
    const char* p = SkipQuietly(after);
    if (p < m_end && *p == '(') return true;
  }
  return false;
}

// Unlike IsReserved, this refuses declared operand names, and symbol names even in compatibility
// mode, but it lets "st" through whatever follows.
bool CAsmGrammar::IsFreshName(Text w) const {
  return !IsRegister32(w) && !IsRegister64(w) && !IsXmm(w) && !IsSymbolName(w) && !IsOperandName(w);
}

// A word that `accept` takes, handed on at `point`.
template <class Accept>
bool CAsmGrammar::NameToken(AsmPoint point, Accept accept, Text& w) {
  const Pos save = Here();
  // The word is already consumed when accept runs, so accept can look at the character after it,
  // as BaseTerm does. Nothing fires for a refused word.
  if (Word(w) && accept(w)) {
    Fire(point, w);
    return true;
  }
  Back(save);
  return false;
}

template <class Accept>
bool CAsmGrammar::NameToken(AsmPoint point, Accept accept) {
  Text w;
  return NameToken(point, accept, w);
}

// ---------------------------------------------------------------------------------------
// Program

bool CAsmGrammar::Parse() {
  // Markers come first because they set compatibilityMode, which then holds when BuiltinNames
  // fires and for the whole text. One placed after a statement is not looked for.
  while (CompatMarker()) {
  }
  Fire(AsmPoint::BuiltinNames, m_p, m_p);
  for (;;) {
    const Pos save = Here();
    // A statement that no rule takes ends the loop with the position before it, so the final test
    // fails there. Text with nothing but blanks and comments passes.
    if (Section() || Declaration() || CodeStatement()) continue;
    Back(save);
    break;
  }
  Skip();
  return m_p == m_end;
}

bool CAsmGrammar::CompatMarker() {
  const Pos save = Here();
  if (Lit('#')) {
    const char* first = m_tokenEnd - 1;
    if (Keyword("COMPATIBILITY_3_0_8")) {
      m_state.compatibilityMode = 1;
      Fire(AsmPoint::CompatMarker, first, m_tokenEnd);
      return true;
    }
  }
  Back(save);
  return false;
}

bool CAsmGrammar::Section() {
  const Pos save = Here();
  Text w;
  if (Word(w)) {
    int mask = 0;
    if (w == "x86_32") mask = kArchX86;
    else if (w == "x86_64") mask = kArchX64;
    else if (w == "x86" || w == "x86_32_64" || w == "x86_64_32") mask = kArchBoth;
    // Without the ';' the word is no section statement and stays free for other rules: "x86:" can
    // become a label.
    if (mask && Lit(';')) {
      // Stays in force until the next section statement. Only code statements depend on the
      // section; declarations are taken in every one.
      m_state.architecture = mask;
      Fire(AsmPoint::SectionStatement, w.data(), m_tokenEnd);
      return true;
    }
  }
  Back(save);
  return false;
}

bool CAsmGrammar::CodeStatement() {
  const Pos save = Here();
  if (m_backend.SectionMatchesTarget()) {
    if (Instruction() || StageStatement() || LabelDefinition()) return true;
    Back(save);
    return false;
  }
  // Outside the target's sections a statement must still be well formed, but it
  // captures, emits and defines nothing.
  // Comments before the statement are not part of it.
  Skip();
  // The old value is kept and put back, rather than set to true, and that happens before the
  // failure return as well, so no path leaves actions switched off by mistake.
  const bool actions = m_actions;
  m_actions = false;
  const char* first = m_p;
  const bool ok = Instruction() || StageStatement() || LabelDefinition();
  m_actions = actions;
  if (!ok) {
    Back(save);
    return false;
  }
  // Actions are back to their old state here, so the back end gets the whole statement as one
  // range and no points from inside it.
  Fire(AsmPoint::InactiveStatement, first, m_tokenEnd);
  return true;
}

bool CAsmGrammar::Instruction() {
  const Pos save = Here();
  Text w;
  if (!Word(w)) return false;
  const AsmMnemonic* mn = FindMnemonic(w);
  if (!mn) {
    Back(save);
    return false;
  }
  Fire(AsmPoint::Mnemonic, w);
  const bool wide = m_backend.AllowsWideForms();
  const Pos afterMnemonic = Here();
  const std::vector<AsmForm>& forms = InstructionForms();
  // Forms are tried in table order and the first match wins, so where two forms accept the same
  // text the earlier one is reported.
  for (int i = mn->firstForm; i < mn->firstForm + mn->formCount; ++i) {
    const AsmForm& f = forms[(size_t)i];
    if ((f.section == AsmSection::Wide && !wide) || (f.section == AsmSection::Narrow && wide)) continue;
    Back(afterMnemonic);
    if (Form(f)) {
      Fire(AsmPoint::InstructionForm, w.data(), m_tokenEnd, i);
      return true;
    }
  }
  Back(save);
  return false;
}

bool CAsmGrammar::Form(const AsmForm& form) {
  // Captures of a form that failed have already fired; this point marks where those of the next
  // attempt begin.
  Fire(AsmPoint::OperandReset, m_p, m_p);
  for (int i = 0; i < form.operandCount; ++i) {
    if (i > 0 && !Lit(',')) return false;
    if (!Operand(form.operands[i], i)) return false;
  }
  // The ';' belongs to the match: a one-operand form tried on two operands stops at the ',' and
  // fails, so the search goes on to a longer form.
  return Lit(';');
}

bool CAsmGrammar::StageStatement() {
  const Pos save = Here();
  Text digit;
  // Matched as literal text, since Word would take "stage2" as one word. The digit must be 0 to 3,
  // and nothing fires until the ';' is seen.
  if (LitText("stage")) {
    const char* first = m_tokenEnd - 5;
    if (Digit([](char c) { return c >= '0' && c <= '3'; }, digit) && Lit(';')) {
      Fire(AsmPoint::StageDigit, digit);
      Fire(AsmPoint::StageStatement, first, m_tokenEnd);
      return true;
    }
  }
  Back(save);
  return false;
}

bool CAsmGrammar::LabelDefinition() {
  const Pos save = Here();
  Text w;
  // LabelName fires before the ':' is checked, so only LabelDefinition proves a label. The name
  // goes into neither name set, so a repeated label is not noticed here.
  if (NameToken(AsmPoint::LabelName, [&](Text n) { return IsFreshName(n); }, w) && Lit(':')) {
    Fire(AsmPoint::LabelDefinition, w.data(), m_tokenEnd);
    return true;
  }
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Declarations

bool CAsmGrammar::Declaration() {
  // Keywords of one group parse alike; the difference between, say, streamin and monoin reaches
  // the back end only as the word fired with DeclKind.
  static const DeclKeyword kKeywords[] = {
      {"streamin", (int)DeclGroup::Input},       {"polyin", (int)DeclGroup::Input},
      {"monoin", (int)DeclGroup::Input},         {"streamdoublein", (int)DeclGroup::Input},
      {"polydoublein", (int)DeclGroup::Input},   {"monodoublein", (int)DeclGroup::Input},
      {"polyboolin", (int)DeclGroup::Input},     {"streamboolin", (int)DeclGroup::Input},
      {"polyintin", (int)DeclGroup::Input},      {"memin", (int)DeclGroup::ArrayIn},
      {"floatarrayin", (int)DeclGroup::ArrayIn}, {"intarrayin", (int)DeclGroup::ArrayIn},
      {"memrefin", (int)DeclGroup::MemRef},      {"memarrayrefin", (int)DeclGroup::MemArrayRef},
      {"streamout", (int)DeclGroup::Output},     {"polyout", (int)DeclGroup::Output},
      {"monoout", (int)DeclGroup::Output},       {"streamdoubleout", (int)DeclGroup::Output},
      {"polydoubleout", (int)DeclGroup::Output}, {"monodoubleout", (int)DeclGroup::Output},
      {"polyboolout", (int)DeclGroup::Output},   {"streamboolout", (int)DeclGroup::Output},
      {"polyintout", (int)DeclGroup::Output},    {"float", (int)DeclGroup::Float},
      {"double", (int)DeclGroup::Double},        {"int", (int)DeclGroup::Int},
      {"bool", (int)DeclGroup::Bool},            {"__const", (int)DeclGroup::Const},
  };
  const Pos save = Here();
  Text w;
  if (!Word(w)) return false;
  const DeclKeyword* kw = nullptr;
  for (const DeclKeyword& k : kKeywords)
    if (w == k.word) kw = &k;
  if (!kw) {
    Back(save);
    return false;
  }
  Fire(AsmPoint::DeclKind, w);
  const char* listStart = SkipQuietly(m_p);
  for (;;) {
    if (!DeclItem((DeclGroup)kw->group)) {
      Back(save);
      return false;
    }
    if (!Lit(',')) break;
  }
  Fire(AsmPoint::DeclList, listStart, m_tokenEnd);
  if (!Lit(';')) {
    Back(save);
    return false;
  }
  return true;
}

bool CAsmGrammar::DeclName(bool array) {
  const Pos save = Here();
  Text w;
  // The look at '[' comes before the insert. For "float a[4]" the array form takes the name; for
  // "float a" it declines without declaring it, so DeclItem can then try the scalar form on a name
  // that is still free.
  if (!Word(w) || IsReserved(w, m_p) || IsOperandName(w) || (PeekChar() == '[') != array) {
    Back(save);
    return false;
  }
  // Inserted as soon as it matches: later statements, and a repeat in this one, see it.
  m_state.operandNames.insert(std::string(w));
  Fire(AsmPoint::DeclName, w);
  return true;
}

bool CAsmGrammar::DeclCount() {
  const Pos save = Here();
  Text t;
  if (Lit('[') && Count(8, Sign::None, 1, INT32_MAX, t)) {
    Fire(AsmPoint::DeclCount, t);
    if (Lit(']')) return true;
  }
  Back(save);
  return false;
}

bool CAsmGrammar::DeclValue(DeclGroup g, Text& out) {
  switch (g) {
    case DeclGroup::Float: return FloatValue(out);
    case DeclGroup::Double: return DoubleValue(out);
    // Int and Bool share this, so a bool may start as a number and an int as true or false.
    default: return IntValue(out);
  }
}

bool CAsmGrammar::DeclInit(DeclGroup g) {
  const Pos save = Here();
  Text v;
  if (Lit('{')) {
    static const AsmPoint kLanes[] = {AsmPoint::DeclLane0, AsmPoint::DeclLane1, AsmPoint::DeclLane2, AsmPoint::DeclLane3};
    // Exactly four values are needed. "{1,2,3}" fails at the '}' after three lanes have already
    // fired.
    for (int i = 0; i < 4; ++i) {
      if ((i > 0 && !Lit(',')) || !DeclValue(g, v)) {
        Back(save);
        return false;
      }
      Fire(kLanes[i], v);
    }
    if (Lit('}')) return true;
    Back(save);
    return false;
  }
  if (DeclValue(g, v)) {
    Fire(AsmPoint::DeclValue, v);
    return true;
  }
  Back(save);
  return false;
}

bool CAsmGrammar::DeclRandom(DeclGroup g) {
  const Pos save = Here();
  Text w;
  if (!Word(w) || w != "rand") {
    Back(save);
    return false;
  }
  Fire(AsmPoint::RandKeyword, w);
  const char* first = w.data();
  if (!Lit('(')) {
    Back(save);
    return false;
  }
  Text v;
  // Both bounds are optional: rand(), rand(1) and rand(0,1) match. In "rand(1,)" the position
  // returns to before the ',' and the ')' test then fails.
  if (DeclValue(g, v)) {
    Fire(AsmPoint::DeclRangeLow, v);
    const Pos mark = Here();
    if (Lit(',') && DeclValue(g, v))
      Fire(AsmPoint::DeclRangeHigh, v);
    else
      Back(mark);
  }
  if (!Lit(')')) {
    Back(save);
    return false;
  }
  Fire(AsmPoint::DeclRandom, first, m_tokenEnd);
  return true;
}

bool CAsmGrammar::DeclItem(DeclGroup g) {
  const Pos save = Here();
  const char* first = SkipQuietly(m_p);
  // Fires last, after the name, count and values, so the back end has the item's parts when it
  // arrives.
  auto item = [&](AsmDeclAction a) {
    Fire(AsmPoint::DeclItem, first, m_tokenEnd, (int)a);
    return true;
  };
  switch (g) {
    case DeclGroup::Input:
      if (DeclName(false)) return item(AsmDeclAction::Input);
      break;
    case DeclGroup::Output:
      if (DeclName(false)) return item(AsmDeclAction::Output);
      break;
    case DeclGroup::MemRef:
      if (DeclName(false)) return item(AsmDeclAction::MemRefInput);
      break;
    case DeclGroup::MemArrayRef:
      if (DeclName(false)) return item(AsmDeclAction::MemArrayRefInput);
      break;
    case DeclGroup::ArrayIn:
      if (DeclName(true) && DeclCount()) return item(AsmDeclAction::ArrayInput);
      break;
    case DeclGroup::Const: {
      Text w;
      // The name becomes a symbol, not a variable, and fires no DeclItem. A repeat is refused
      // because IsFreshName then finds it.
      if (Word(w) && IsFreshName(w)) {
        m_state.symbolNames.insert(std::string(w));
        Fire(AsmPoint::ConstName, w);
        return true;
      }
      break;
    }
    case DeclGroup::Float:
    case DeclGroup::Double:
    case DeclGroup::Int:
    case DeclGroup::Bool: {
      static const AsmDeclAction kScalar[] = {AsmDeclAction::Float, AsmDeclAction::Double, AsmDeclAction::Int,
                                              AsmDeclAction::Bool};
      static const AsmDeclAction kArray[] = {AsmDeclAction::FloatArray, AsmDeclAction::DoubleArray,
                                             AsmDeclAction::IntArray, AsmDeclAction::BoolArray};
      // Relies on Float, Double, Int and Bool following one another in DeclGroup in the order of
      // both arrays: Int gives 2, hence IntArray or Int.
      const int k = (int)g - (int)DeclGroup::Float;
      if (DeclName(true)) {
        if (!DeclCount()) break;
        const Pos mark = Here();
        // Only arrays take rand, and not those of bool. When the initialiser does not match, the
        // item is still reported without it, and the '=' left behind makes Declaration fail at its
        // ';' test.
        if (!(Lit('=') && ((g != DeclGroup::Bool && DeclRandom(g)) || DeclInit(g)))) Back(mark);
        return item(kArray[k]);
      }
      if (DeclName(false)) {
        const Pos mark = Here();
        if (!(Lit('=') && DeclInit(g))) Back(mark);
        return item(kScalar[k]);
      }
      break;
    }
  }
  Back(save);
  return false;
}

// ---------------------------------------------------------------------------------------
// Operands

bool CAsmGrammar::Operand(AsmOperandKind kind, int position) {
  switch (kind) {
    case AsmOperandKind::R32: return Register(position, true, false);
    case AsmOperandKind::R64: return Register(position, false, true);
    case AsmOperandKind::RX: return Register(position, true, true);
    case AsmOperandKind::Xmm: return XmmRegister(position);
    case AsmOperandKind::Cl: return ClRegister(position);
    case AsmOperandKind::Mem: return MemoryOperand();
    case AsmOperandKind::R32OrMem: return Register(position, true, false) || MemoryOperand();
    case AsmOperandKind::R64OrMem: return Register(position, false, true) || MemoryOperand();
    case AsmOperandKind::RXOrMem: return Register(position, true, true) || MemoryOperand();
    case AsmOperandKind::XmmOrMem: return XmmRegister(position) || MemoryOperand();
    case AsmOperandKind::R32OrR64: return Register(position, true, true);
    case AsmOperandKind::R32OrR64OrMem: return Register(position, true, true) || MemoryOperand();
    case AsmOperandKind::Imm: return Immediate();
    case AsmOperandKind::Imm64: return Immediate64();
    case AsmOperandKind::Imm8: return SmallImmediate();
    case AsmOperandKind::Pred: return Predicate();
    case AsmOperandKind::Label: return LabelOperand();
    case AsmOperandKind::StI: return StRegister(true);
    case AsmOperandKind::St0: return StRegister(false);
    case AsmOperandKind::None: return false;
  }
  return false;
}

bool CAsmGrammar::Register(int position, bool r32, bool r64) {
  return NameToken(OperandPoint(position), [&](Text w) { return (r32 && IsRegister32(w)) || (r64 && IsRegister64(w)); });
}

bool CAsmGrammar::XmmRegister(int position) {
  return NameToken(OperandPoint(position), [&](Text w) { return IsXmm(w); });
}

bool CAsmGrammar::ClRegister(int position) {
  return NameToken(OperandPoint(position), [](Text w) { return w == "cl"; });
}

bool CAsmGrammar::MemoryOperand() {
  const Pos save = Here();
  const char* first = SkipQuietly(m_p);
  if (VariableOperand() || BracketOperand()) {
    Fire(AsmPoint::MemoryOperand, first, m_tokenEnd);
    return true;
  }
  Back(save);
  return false;
}

bool CAsmGrammar::VariableOperand() {
  const Pos save = Here();
  Text w;
  if (!Word(w)) return false;
  const bool known = IsOperandName(w);
  if (!known && IsReserved(w, m_p)) {
    Back(save);
    return false;
  }
  Fire(AsmPoint::MemoryName, w);
  // A name that is neither declared nor reserved still matches and is reported as unknown, so
  // judging it is left to the back end.
  Fire(known ? AsmPoint::KnownName : AsmPoint::UnknownName, w);
  // The index is optional; a malformed one is left unread and the enclosing form then fails at the
  // '['.
  const Pos mark = Here();
  if (!VariableIndex()) Back(mark);
  return true;
}

bool CAsmGrammar::VariableIndex() {
  const Pos save = Here();
  if (!Lit('[')) return false;
  Fire(AsmPoint::MemoryStart, m_tokenEnd - 1, m_tokenEnd);
  // Accepts [eax], [eax*4+16], [16] and [16+eax*4]. Behind the index the displacement brings its
  // own sign, which is why no '+' is consumed separately there.
  if (IndexTerm(false)) {
    const Pos mark = Here();
    if (!SignedDisplacement()) Back(mark);
  } else if (Displacement()) {
    const Pos mark = Here();
    if (!(Lit('+') && IndexTerm(false))) Back(mark);
  } else {
    Back(save);
    return false;
  }
  if (Lit(']')) return true;
  Back(save);
  return false;
}

bool CAsmGrammar::BracketOperand() {
  const Pos save = Here();
  if (!Lit('[')) return false;
  Fire(AsmPoint::MemoryStart, m_tokenEnd - 1, m_tokenEnd);
  const bool wide = m_backend.AllowsWideForms();
  // Each kind of term is taken at most once. In "[eax+ecx*4+8]" eax becomes the base, ecx*4 the
  // index and "+8" the displacement. In "[eax*4+ebx]" BaseTerm declines eax because of the '*', so
  // it becomes the index and ebx the base.
  bool hasBase = false, hasIndex = false, hasDisp = false, hasSymbol = false;
  if (BaseTerm()) hasBase = true;
  else if (IndexTerm(true)) hasIndex = true;
  else if (Displacement()) hasDisp = true;
  else if (!wide && MemorySymbolTerm()) hasSymbol = true;
  else {
    Back(save);
    return false;
  }
  for (;;) {
    const Pos mark = Here();
    if (Lit('+')) {
      const Pos afterPlus = Here();
      if (!hasBase && BaseTerm()) {
        hasBase = true;
        continue;
      }
      Back(afterPlus);
      if (!hasIndex && IndexTerm(true)) {
        hasIndex = true;
        continue;
      }
      Back(afterPlus);
      // A register without a scale is an index only behind a base.
      if (hasBase && !hasIndex && BareIndex()) {
        hasIndex = true;
        continue;
      }
      Back(afterPlus);
      if (!wide && !hasSymbol && MemorySymbolTerm()) {
        hasSymbol = true;
        continue;
      }
    }
    // The sign is part of a displacement, so its rule has to start before the '+' that the other
    // terms have consumed.
    Back(mark);
    if (!hasDisp && SignedDisplacement()) {
      hasDisp = true;
      continue;
    }
    Back(mark);
    break;
  }
  if (Lit(']')) return true;
  Back(save);
  return false;
}

bool CAsmGrammar::BaseTerm() {
  return NameToken(AsmPoint::MemoryBase,
                   [&](Text w) { return (IsRegister32(w) || (IsRegister64(w) && w != "rsp")) && PeekChar() != '*'; });
}

bool CAsmGrammar::BareIndex() {
  // The '*' test keeps "eax*3" from passing as a plain index once its scale has been refused.
  return NameToken(AsmPoint::MemoryIndex, [&](Text w) { return IsIndexRegister(w) && PeekChar() != '*'; });
}

bool CAsmGrammar::IndexTerm(bool scaleRequired) {
  const Pos save = Here();
  auto indexReg = [&](Text& w) { return Word(w) && IsIndexRegister(w); };
  Text reg, scale;
  // Either order is taken, eax*4 or 4*eax, but the points fire only after the whole term matches,
  // with the index before the scale. A bare index fires no MemoryScale.
  bool scaled = indexReg(reg) && Lit('*') && Scale(scale);
  if (!scaled) {
    Back(save);
    scaled = Scale(scale) && Lit('*') && indexReg(reg);
  }
  if (scaled) {
    Fire(AsmPoint::MemoryIndex, reg);
    Fire(AsmPoint::MemoryScale, scale);
    return true;
  }
  Back(save);
  if (!scaleRequired && BareIndex()) return true;
  Back(save);
  return false;
}

bool CAsmGrammar::Scale(Text& out) {
  // 1, 2, 4 and 8 are the only scales x86 addressing can encode.
  return PrefixedDigit([](char c) { return c == '1' || c == '2' || c == '4' || c == '8'; }, out);
}

// The rest of a displacement term after its number: an optional "byte", and no "*".
bool CAsmGrammar::DisplacementTail(const char* start) {
  const char* numberEnd = m_tokenEnd;
  Text byteWord;
  const bool hasByte = KeywordText("byte", byteWord);
  // A number before '*' is a scale, as in 4*eax; leaving here fires nothing for it.
  if (PeekChar() == '*') return false;  // the caller goes back
  if (hasByte) Fire(AsmPoint::ByteMarker, byteWord);
  Fire(AsmPoint::Displacement, start, hasByte ? m_tokenEnd : numberEnd);
  return true;
}

bool CAsmGrammar::Displacement() {
  const Pos save = Here();
  Text t;
  // Hex and unsigned numbers are taken only here, where the displacement is the first term; behind
  // another term SignedDisplacement wants a decimal with its sign.
  if ((Hex(8, t) || Int32(Sign::Optional, t)) && DisplacementTail(t.data())) return true;
  Back(save);
  return false;
}

bool CAsmGrammar::SignedDisplacement() {
  const Pos save = Here();
  Text t;
  if (Int32(Sign::Required, t) && DisplacementTail(t.data())) return true;
  Back(save);
  return false;
}

bool CAsmGrammar::MemorySymbolTerm() {
  return NameToken(AsmPoint::MemorySymbol, [&](Text w) { return IsSymbolName(w); });
}

// A matched value is handed on as the immediate.
bool CAsmGrammar::FireImmediate(bool matched, Text t) {
  if (matched) Fire(AsmPoint::Immediate, t);
  return matched;
}

// A value, then "+ symbol" when one follows.
bool CAsmGrammar::ValueThenSymbol() {
  Text t;
  if (!FireImmediate(IntValue(t), t)) return false;
  const Pos mark = Here();
  // "8+sine" is read whole. If no symbol follows the '+', the position returns to before it and
  // the value stands alone.
  if (!(Lit('+') && NameToken(AsmPoint::ImmediateSymbol, [&](Text w) { return IsSymbolName(w); }))) Back(mark);
  return true;
}

// A symbol, then a signed offset when one follows.
bool CAsmGrammar::SymbolThenOffset() {
  if (!NameToken(AsmPoint::ImmediateSymbol, [&](Text w) { return IsSymbolName(w); })) return false;
  const Pos mark = Here();
  Text t;
  if (!FireImmediate(Int32(Sign::Required, t), t)) Back(mark);
  return true;
}

bool CAsmGrammar::Immediate() {
  // With wide forms allowed an immediate is a plain number; a symbol is then accepted only by
  // Immediate64.
  if (m_backend.AllowsWideForms()) {
    Text t;
    return FireImmediate(IntValue(t), t);
  }
  return ValueThenSymbol() || SymbolThenOffset();
}

// Takes symbols whatever AllowsWideForms says. A number too large for 32 bits can still match as a
// 64-bit one, though without a symbol behind it.
bool CAsmGrammar::Immediate64() {
  Text t;
  return ValueThenSymbol() || FireImmediate(Int64Value(t), t) || SymbolThenOffset();
}

bool CAsmGrammar::SmallImmediate() {
  Text t;
  return FireImmediate(Hex(2, t) || Decimal(Sign::None, 0, 255, t), t);
}

bool CAsmGrammar::Predicate() {
  Text t;
  return FireImmediate(PrefixedDigit([](char c) { return c >= '0' && c <= '7'; }, t), t);
}

// Undeclared and unreserved names pass whether or not the label exists yet, so forward jumps
// parse; finding the target is left to the back end.
bool CAsmGrammar::LabelOperand() {
  return NameToken(AsmPoint::LabelOperand, [&](Text w) { return IsFreshName(w); });
}

bool CAsmGrammar::StRegister(bool anyIndex) {
  const Pos save = Here();
  Text digit;
  if (LitText("st")) {
    const char* first = m_tokenEnd - 2;
    // The unary plus turns each lambda into a plain function pointer, giving both arms of the ?:
    // the same type.
    bool (*index)(char) = anyIndex ? +[](char c) { return c >= '0' && c <= '7'; } : +[](char c) { return c == '0'; };
    if (Lit('(') && Digit(index, digit) && Lit(')')) {
      if (anyIndex) Fire(AsmPoint::StackIndex, digit);
      Fire(AsmPoint::FpuRegister, first, m_tokenEnd);
      return true;
    }
  }
  Back(save);
  return false;
}

}  // namespace qm::assembler::detail
