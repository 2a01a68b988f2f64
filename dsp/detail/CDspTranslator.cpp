/*
 * Translates DSP source into assembler text while it is being parsed. The grammar calls Fire at
 * its action points, and the handlers there collect directive lines, variable records and code.
 * Operands wait on m_stack, where index 0 is the newest, as constants, variables or xmm registers;
 * when registers run out, the oldest entry moves to a variable. Mark, Rewind and Release let the
 * grammar try an alternative and undo its effects. Translate composes the result only after the
 * parse, since generating code also adds constants and working variables to the declarations.
 */
#include "dsp/detail/CDspTranslator.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "asm/CAsmOperand.h"
#include "asm/CCompiledCode.h"
#include "dsp/detail/DspError.h"
#include "dsp/detail/DspGrammar.h"
#include "dsp/detail/DspNumbers.h"

namespace qm::dsp::detail {
namespace {

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can
// have.
std::string Upper(std::string s) {
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

char TypeLetter(DspType type) { return TypeName(type)[0]; }

bool IsNamedOperand(std::string_view name) {
  for (const BuiltinOperandName& b : BuiltinOperandNames)
    if (name == b.name) return true;
  return false;
}

}  // namespace

// The lane indexes flags directly, so it has to be 0 to 3. Listing lanes 0 and 2 leaves partial
// true; once all four have been listed it turns false, and the selection is the whole vector
// again.
void CChannelSelection::AddListed(int lane) {
  flags[lane] = true;
  partial = !(flags[0] && flags[1] && flags[2] && flags[3]);
}

// ---------------------------------------------------------------------------------------
// Driver

bool CDspTranslator::Translate(std::string_view source, std::string& text, std::string& error) {
  // Only the parse state is reset here. Header, code and variables are not cleared, so a
  // translator object serves a single call, as TranslateDspCode uses it.
  m_source = source.data();
  m_parse.Reset();
  bool ok = false;
  const char* end = source.data() + source.size();
  try {
    CDspGrammar grammar(*this, source.data(), end);
    ok = grammar.Parse();
    if (!ok) {
      // The grammar object ends with the try block, so the stop position has to be read here.
      const char* stop = grammar.StopPosition();
      const char* lineEnd = stop;
      // The log line is a C string: it ends at a NUL as at a line break.
      while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n' && *lineEnd != '\0') ++lineEnd;
      error = "DSP Code Error near: " + std::string(stop, lineEnd) + "\r\n";
    }
  } catch (const CDspError& e) {
    error = std::string("DSP Code Error: ") + e.what() + "\r\n";
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one to
    // give its own message.
    error = "DSP Code Error: out of memory\r\n";
  } catch (const std::exception& e) {
    error = std::string("DSP Code Error: ") + e.what() + "\r\n";
  }
  // The header is kept on failure too, while declarations and code follow only after a full parse.
  // Declarations go first so that the code comes after the names it uses.
  text = m_header;
  if (ok) {
    ComposeDeclarations(text);
    text += m_code;
  }
  return ok;
}

// Consecutive records of one type word share a line, at most five names a line.
void CDspTranslator::ComposeDeclarations(std::string& out) const {
  std::string decl;
  std::string previous;
  int count = 0;
  for (const CDspVariable& v : m_vars) {
    // Six floats a to f give "float a, b, c, d, e;" and "float f;": the count reaches 5 at e, and
    // 5 > 4 starts a new line for f. Records keep their order, so float, int, float makes three
    // lines. The first record always starts a line, as previous is still empty.
    if (v.typeName != previous || count > 4) {
      if (!decl.empty()) decl += ";\r\n";
      decl += v.typeName;
      decl += ' ';
      previous = v.typeName;
      count = 1;
    } else {
      decl += ", ";
      ++count;
    }
    decl += v.name;
    if (v.arraySize > 0) decl += "[" + std::to_string(v.arraySize) + "]";
    decl += v.initText;
  }
  if (!decl.empty()) decl += ";\r\n";
  out += decl;
}


void CDspTranslator::Fire(DspPoint point, const char* first, const char* last, int arg) {
  const std::string_view text(first, (size_t)(last - first));
  switch (point) {
    case DspPoint::AddNamedOperands:
      if (m_parse.compatibilityMode != CM_3_0_8)
        for (const BuiltinOperandName& b : BuiltinOperandNames) m_parse.variableNames.insert(b.name);
      break;
    case DspPoint::Compatibility:
      m_header.append(text);
      m_header += "\r\n";
      break;
    // The type is stored once and serves each name that follows it in the declaration;
    // CommitDeclaration carries it over to the next record.
    case DspPoint::DeclarationType:
      m_currentDecl.typeName = std::string(text);
      m_currentDecl.type = TypeFromText(text);
      break;
    case DspPoint::NewName:
    case DspPoint::NewArrayName:
      // Rewind does not restore m_currentDecl, so a size or initialiser left by a failed
      // alternative has to be cleared when a new name begins.
      m_currentDecl.isConstant = 0;
      m_currentDecl.arraySize = 0;
      m_currentDecl.initText.clear();
      m_currentDecl.name = std::string(text);
      break;
    case DspPoint::ArraySize:
      m_currentDecl.arraySize = ParseIntLiteral(std::string(text).c_str());
      break;
    case DspPoint::Initialiser:
      m_currentDecl.initText = std::string(text);
      break;
    case DspPoint::Declare:
      CommitDeclaration();
      break;
    case DspPoint::StageNumber:
      m_currentStage = ParseIntLiteral(std::string(text).c_str());
      break;
    case DspPoint::StageEnd:
      // The end of a stage block sets stage 2, whatever stage was in force before the block.
      m_currentStage = 2;
      break;
    case DspPoint::StatementStart:
      StartStatement();
      break;
    case DspPoint::HopSize:
      OnHopSize(text);
      break;
    case DspPoint::HopEnd:
      OnHopEnd();
      break;
    case DspPoint::LoopCount:
      m_loopCount = std::string(text);
      break;
    case DspPoint::LoopTerm:
      m_loopCount.clear();
      break;
    case DspPoint::LoopStart:
      OnLoopStart(first);
      break;
    case DspPoint::LoopEnd:
      OnLoopEnd();
      break;
    case DspPoint::AssignTarget:
      StartStatement();
      m_targetName = std::string(text);
      break;
    case DspPoint::TargetChannelList:
      // The digit character becomes the lane number: '2' - '0' is 2.
      m_target.AddListed(text[0] - '0');
      break;
    case DspPoint::TargetChannel:
      m_target.single = text[0] - '0';
      break;
    case DspPoint::AssignOperator:
      m_assignOp = std::string(text);
      break;
    case DspPoint::AssignEnd:
      GenerateAssignmentStore(0);
      ResetOperandStack();
      break;
    case DspPoint::FloatLiteral: {
      const std::string t(text);
      // The hexadecimal form is a float's bit pattern; a decimal text keeps its double value.
      const bool bits = t.size() >= 3 && t[1] == 'x';
      InsertOperand(0, CStackItem(bits ? (double)ParseFloatLiteral(t.c_str()) : ParseDoubleLiteral(t.c_str())));
      break;
    }
    case DspPoint::DoubleLiteral:
      InsertOperand(0, CStackItem(ParseDoubleLiteral(std::string(text).c_str())));
      break;
    case DspPoint::VariableRef:
      // Nothing is pushed yet: the channel points that may follow fill m_ref first, and
      // VariableRead then generates the operand from the name and the selection.
      m_refName = std::string(text);
      m_ref.Reset();
      break;
    case DspPoint::RefChannelList:
      m_ref.AddListed(text[0] - '0');
      break;
    case DspPoint::RefChannel:
      m_ref.single = text[0] - '0';
      break;
    case DspPoint::VariableRead:
      GenerateVariableRead();
      break;
    case DspPoint::ArrayRef:
      // Unlike a plain variable, the array goes on the stack at once, so that the operands of its
      // index expression land above it. That expression may contain references of its own, which
      // overwrite m_refName and m_ref.
      InsertOperand(0, CStackItem::Var(std::string(text), LookupVariableType(text)));
      m_refName = std::string(text);
      m_ref.Reset();
      break;
    case DspPoint::BinaryOperator:
      GenerateBinaryOperator((char)arg);
      break;
    case DspPoint::FunctionCall:
      GenerateFunction(arg);
      break;
    case DspPoint::Conditional:
      OnConditional();
      break;
    case DspPoint::Comparison:
      GenerateComparison(arg);
      break;
    case DspPoint::UnaryOperator:
      GenerateUnaryOperator((char)arg);
      break;
    case DspPoint::ArrayIndexStart:
      ++m_indexDepth;
      break;
    case DspPoint::ArrayIndexEnd:
      // A selection inside the index belongs to the index, never to the element read.
      --m_indexDepth;
      m_ref.Reset();
      break;
    case DspPoint::ArrayRead:
      GenerateArrayRead();
      break;
    case DspPoint::ArrayAssignEnd:
      GenerateArrayStore();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Marks: a failed alternative leaves nothing behind.

int CDspTranslator::Mark() {
  // The stack, registers, labels and loop count are copied, but code and variables are recorded by
  // length alone. That is enough only while both are appended to; a change to text or records
  // before the mark would survive a rewind. The returned number is the position in m_marks, so
  // marks have to nest.
  Snapshot s;
  s.stack = m_stack;
  std::copy(std::begin(m_xmmFree), std::end(m_xmmFree), s.xmmFree);
  s.codeLength = m_code.size();
  s.varCount = m_vars.size();
  s.currentStage = m_currentStage;
  s.lastStage = m_lastStage;
  s.hopLabels = m_hopLabels;
  s.loopLabels = m_loopLabels;
  s.loopCount = m_loopCount;
  s.indexDepth = m_indexDepth;
  m_marks.push_back(std::move(s));
  return (int)m_marks.size() - 1;
}

// Everything is put back together because the parts depend on each other: cutting m_vars drops
// constants and spill variables of the failed alternative, and the restored stack no longer names
// them. The snapshot is moved from, so a mark can be rewound once; the last line removes it and
// any later marks, and has to come last because s refers into m_marks.
void CDspTranslator::Rewind(int mark) {
  Snapshot& s = m_marks[(size_t)mark];
  m_stack = std::move(s.stack);
  std::copy(std::begin(s.xmmFree), std::end(s.xmmFree), m_xmmFree);
  m_code.resize(s.codeLength);
  m_vars.resize(s.varCount);
  m_currentStage = s.currentStage;
  m_lastStage = s.lastStage;
  m_hopLabels = std::move(s.hopLabels);
  m_loopLabels = std::move(s.loopLabels);
  m_loopCount = std::move(s.loopCount);
  m_indexDepth = s.indexDepth;
  m_marks.resize((size_t)mark);
}

// Keeps what was generated and drops this mark with any taken after it.
void CDspTranslator::Release(int mark) { m_marks.resize((size_t)mark); }

// ---------------------------------------------------------------------------------------
// Operand stack and registers

void CDspTranslator::InsertOperand(int index, const CStackItem& item) {
  // Index 0 is the top: after pushing a and then b, b is at 0 and a at 1. Registers are not marked
  // as used here, so a register item has to come from AllocXmm or already own its registers.
  m_stack.insert(m_stack.begin() + index, item);
}

// Returned by value, so the caller's copy survives changes to the stack. It can go stale, though:
// a spill replaces the entry in the stack but not the copy.
CStackItem CDspTranslator::GetOperand(int index) const {
  if (index < 0 || index >= (int)m_stack.size()) throw CDspError("operand stack underflow");
  return m_stack[(size_t)index];
}

void CDspTranslator::RemoveOperand(int index) {
  FreeXmm(GetOperand(index));
  m_stack.erase(m_stack.begin() + index);
}

void CDspTranslator::ReplaceOperand(int index, const CStackItem& item) {
  // Free first, mark afterwards. If the result stays in xmm1, the loop takes xmm1 back; in the
  // other order it would end up marked free while the stack still uses it.
  FreeXmm(GetOperand(index));
  m_stack[(size_t)index] = item;
  for (int r = 0; r < 8; ++r)
    if (item.RegisterMask() & (1u << r)) m_xmmFree[r] = false;
}

void CDspTranslator::ResetOperandStack() {
  m_stack.clear();
  std::fill(std::begin(m_xmmFree), std::end(m_xmmFree), true);
}

// Bit r of the mask stands for xmm register r, so an entry in registers 2 and 3 has mask 0x0c and
// gives both back.
void CDspTranslator::FreeXmm(const CStackItem& item) {
  for (int r = 0; r < 8; ++r)
    if (item.RegisterMask() & (1u << r)) m_xmmFree[r] = true;
}

// Adds the items' registers to those already held, so holds can nest; m_previous remembers the
// mask from before. Generators need this while they work with copies of operands, whose registers
// must not be spilled and handed out again.
CDspTranslator::CHold::CHold(CDspTranslator& t, std::initializer_list<const CStackItem*> items)
    : m_t(t), m_previous(t.m_held) {
  for (const CStackItem* i : items) m_t.m_held |= i->RegisterMask();
}

CStackItem CDspTranslator::AllocXmm(DspType type) {
  const int first = AllocRegister();
  if (type != DT_DOUBLE) return CStackItem::Xmm(type, first, first);
  // The first register is in use and on no stack entry: the second allocation cannot spill it.
  return CStackItem::Xmm(type, first, AllocRegister());
}

// The lowest free register; when none is free, the oldest register entry of the stack
// that no generator holds goes to a spill variable first.
int CDspTranslator::AllocRegister() {
  // The first pass looks for a free register and spills if there is none; the second pass takes
  // what the spill released. When every register entry is held, SpillOldest throws by itself.
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < 8; ++r) {
      if (m_xmmFree[r]) {
        m_xmmFree[r] = false;
        return r;
      }
    }
    if (pass == 0) SpillOldest();
  }
  throw CDspError("expression needs more registers than there are");
}

void CDspTranslator::SpillOldest() {
  // The oldest entries are at the end of the vector, so the search runs backwards. The spilled
  // entry is replaced in place, which keeps the stack indices of all others unchanged.
  for (int i = (int)m_stack.size() - 1; i >= 0; --i) {
    const CStackItem e = m_stack[(size_t)i];
    if (e.m_kind != SI_XMM || (e.RegisterMask() & m_held)) continue;
    const CStackItem spill = CStackItem::Var(DeclareSpillVariable(e.m_type), e.m_type);
    EmitInstruction("movaps", spill, e);
    FreeXmm(e);
    m_stack[(size_t)i] = spill;
    return;
  }
  throw CDspError("expression needs more registers than there are");
}

// ---------------------------------------------------------------------------------------
// Declarations

void CDspTranslator::CommitDeclaration() {
  // Only type and type word pass to the next record, so in "float a[4], b" the second name is a
  // float without the size of the first.
  m_vars.push_back(m_currentDecl);
  CDspVariable next;
  next.typeName = m_currentDecl.typeName;
  next.type = m_currentDecl.type;
  m_currentDecl = next;
}

DspType CDspTranslator::LookupVariableType(std::string_view name) const {
  for (const CDspVariable& v : m_vars)
    if (v.name == name) return v.type;
  // Declared names are searched before this, so they win over built-in ones. In CM_3_0_8 mode the
  // built-in table is not consulted, and a name found nowhere counts as a float instead of raising
  // an error.
  if (m_parse.compatibilityMode == CM_3_0_8) return DT_FLOAT;
  for (const BuiltinOperandName& b : BuiltinOperandNames) {
    if (name == b.name) return b.type == 3 ? DT_INT : b.type == 4 ? DT_DOUBLE : DT_FLOAT;
  }
  return DT_FLOAT;
}

// Whether a name is already spoken for: declared by the user or the translator, a
// name the grammar knows, or one the assembler knows by itself.
bool CDspTranslator::IsNameTaken(std::string_view name) const {
  for (const CDspVariable& v : m_vars)
    if (v.name == name) return true;
  return m_parse.variableNames.count(name) || m_parse.arrayNames.count(name) || IsNamedOperand(name);
}

// The pointer leads into m_vars and is valid only until the next variable is added.
const CDspVariable* CDspTranslator::FindGenerated(std::string_view name) const {
  for (const CDspVariable& v : m_vars)
    if (v.generated && v.name == name) return &v;
  return nullptr;
}

// The base name, or the base with "_2", "_3" ... when a user's name has it.
std::string CDspTranslator::FreshName(const std::string& base) const {
  std::string name = base;
  for (int n = 2; IsNameTaken(name); ++n) name = base + "_" + std::to_string(n);
  return name;
}

std::string CDspTranslator::DeclareConstant(const std::string& literal, DspType type) {
  const std::string init = "=" + literal;
  // A constant is shared when type and initialiser text agree, not when the values do: "1" and
  // "1.0" become two variables.
  for (const CDspVariable& v : m_vars)
    if (v.generated && v.isConstant && v.type == type && v.initText == init) return v.name;
  std::string trimmed = literal;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
  std::string base = std::string("_") + (char)std::toupper((unsigned char)TypeLetter(type)) + "_";
  // Builds a name from the literal: "-1.5" adds "M1P5" and "1e-5" adds "1EM5". As '+' is dropped,
  // "1e+5" and "1e5" lead to the same base, and FreshName gives the later one a suffix.
  for (char c : Upper(trimmed)) {
    if (c == '.') base += 'P';
    else if (c == '-') base += 'M';
    else if (c != '+') base += c;
  }
  return AddGenerated(FreshName(base), type, init);
}

// Lanes 0 and 2 give the name "_m_1010" and the initialiser "={0xffffffff,0,0xffffffff,0}". An
// existing mask is found by its initialiser, and the prefix test still accepts one that FreshName
// had to rename.
std::string CDspTranslator::DeclareLaneMask(bool a, bool b, bool c, bool d) {
  const bool lanes[4] = {a, b, c, d};
  std::string init = "={";
  std::string base = "_m_";
  for (int i = 0; i < 4; ++i) {
    base += lanes[i] ? '1' : '0';
    if (i) init += ',';
    init += lanes[i] ? "0xffffffff" : "0";
  }
  init += '}';
  for (const CDspVariable& v : m_vars)
    if (v.generated && v.isConstant && v.initText == init && v.name.compare(0, 3, "_m_") == 0) return v.name;
  return AddGenerated(FreshName(base), DT_FLOAT, init);
}

// A variable of the translator's own; a constant is one with an initialiser.
std::string CDspTranslator::AddGenerated(const std::string& name, DspType type, const std::string& initText) {
  CDspVariable v;
  v.name = name;
  v.typeName = TypeName(type);
  v.type = type;
  v.isConstant = initText.empty() ? 0 : 1;
  v.initText = initText;
  v.generated = true;
  m_vars.push_back(v);
  return name;
}

// The first candidate name (nameOf(1), nameOf(2) ...) that is a working variable of ours
// of this type, or that is free and is then declared; `busy` passes over names that must
// not be shared now.
template <class NameOf, class Busy>
std::string CDspTranslator::WorkingVariable(DspType type, NameOf nameOf, Busy busy) {
  // The search ends because the stack and the known names are finite. A variable of ours with
  // another type, or a constant, is passed over, since writing to it would break its other uses.
  for (int n = 1;; ++n) {
    const std::string name = nameOf(n);
    if (busy(name)) continue;
    if (const CDspVariable* v = FindGenerated(name)) {
      if (!v->isConstant && v->type == type) return name;
      continue;
    }
    if (IsNameTaken(name)) continue;  // a user's variable keeps its value
    return AddGenerated(name, type, std::string());
  }
}

std::string CDspTranslator::DeclareSpillVariable(DspType type) {
  const std::string prefix = std::string("__") + TypeLetter(type) + "_st";
  return WorkingVariable(
      type, [&](int n) { return prefix + std::to_string(n); },
      [&](const std::string& name) {
        for (const CStackItem& e : m_stack)
          if (e.m_kind == SI_VAR && e.m_name == name) return true;
        return false;
      });
}

// Nothing is ever busy here, so two requests with the same name and type share one variable. A
// generator has to be finished with the old value before it asks again.
std::string CDspTranslator::DeclareScratchVariable(const std::string& name, DspType type) {
  const std::string base = std::string("_") + TypeLetter(type) + "_" + name;
  return WorkingVariable(
      type, [&](int n) { return n == 1 ? base : base + "_" + std::to_string(n); },
      [](const std::string&) { return false; });
}

void CDspTranslator::ConstantToVariable(int index, DspType type) {
  const CStackItem e = GetOperand(index);
  // Other kinds of entry are left as they are, so callers need not check first. The entry is
  // overwritten directly, without FreeXmm, because a constant occupies no register.
  if (e.m_kind != SI_CONST) return;
  const double value = e.m_value;
  std::string text;
  switch (type) {
    case DT_FLOAT: text = FormatConstantFloat((float)value); break;
    case DT_DOUBLE: text = FormatConstantDouble(value); break;
    // Any value other than zero counts as true, so 0.5 gives "true".
    case DT_BOOL: text = value == 0.0 ? "false" : "true"; break;
    case DT_INT: text = std::to_string(TruncateToInt32(value)); break;
    default: throw CDspError("Unsupported Value Type");
  }
  m_stack[(size_t)index] = CStackItem::Var(DeclareConstant(text, type), type);
}

}  // namespace qm::dsp::detail
