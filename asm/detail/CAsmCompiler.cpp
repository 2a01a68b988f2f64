/*
 * Turns the grammar's action points into instruction bytes, variables, pins and label fix-ups.
 * Compile runs the parser over the text, and the parser calls back into Fire, which stores each
 * matched piece in a member. An instruction-form or declaration-item action then consumes those
 * captures, so they must arrive before it. Branches are written with a zero displacement and
 * recorded; once the whole text has parsed, ResolveLabels patches them, which lets a branch name a
 * later label. The code object is borrowed for the length of one Compile call.
 */
#include "asm/detail/CAsmCompiler.h"

#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/CodeUsers.h"
#include "asm/WaveTableLink.h"
#include "asm/detail/AsmGrammar.h"
#include "platform/log.h"

namespace qm::assembler::detail {
namespace {

// Needs at least one character after the prefix, and only a lower-case x counts.
bool IsHexText(const CString& t) { return t.GetLength() > 2 && t[1] == 'x'; }

// Stops at the first character that is not a hex digit. Beyond 16 significant digits the unsigned
// value wraps and keeps the low 64 bits.
uint64_t ReadHexDigits(const char* p) {
  uint64_t v = 0;
  for (; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    v = v * 16 + (uint64_t)d;
  }
  return v;
}

// Sign and digits at the start of the text (a "+16 byte" displacement reads 16).
int64_t ReadDecimal(const char* p) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulates unsigned so that too many digits wrap instead of overflowing a signed type; the
  // sign is applied at the end, so "-8" gathers 8 and returns 0 - 8.
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (uint64_t)(*p - '0');
  return negative ? (int64_t)(0 - v) : (int64_t)v;
}

struct PinKind {
  const char* keyword;
  int type;
  bool isDouble;
};
// Declare looks the pin keyword up here. Integer and boolean pins are not marked double, so they
// are backed by a float variable and differ only in the connector type.
constexpr PinKind kPinKinds[] = {
    {"streamin", CT_STREAM, false},           {"streamout", CT_STREAM, false},
    {"monoin", CT_MONO, false},               {"monoout", CT_MONO, false},
    {"polyin", CT_POLY, false},               {"polyout", CT_POLY, false},
    {"polyintin", CT_POLY, false},            {"polyintout", CT_POLY, false},
    {"streamdoublein", CT_STREAMDOUBLE, true}, {"streamdoubleout", CT_STREAMDOUBLE, true},
    {"monodoublein", CT_MONODOUBLE, true},    {"monodoubleout", CT_MONODOUBLE, true},
    {"polydoublein", CT_POLYDOUBLE, true},    {"polydoubleout", CT_POLYDOUBLE, true},
    {"streamboolin", CT_STREAMBOOLEAN, false}, {"streamboolout", CT_STREAMBOOLEAN, false},
    {"polyboolin", CT_POLYBOOLEAN, false},    {"polyboolout", CT_POLYBOOLEAN, false},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Driver

bool CAsmCompiler::Compile(CCompiledCode* code, const CString& text) {
  m_code = code;
  ClearLabels();
  ResetOperands();
  bool ok = ParseAssembler(text);
  // Waits for the complete parse, because a reference may come before its label.
  if (ok) ok = ResolveLabels();
  ClearLabels();
  m_code = nullptr;
  return ok;
}

bool CAsmCompiler::ParseAssembler(const CString& text) {
  // Clears names left from an earlier text before the grammar consults them; the same reset after
  // the parse drops this text's names.
  ResetParseState();
  const char* begin = text.GetString();
  CAsmGrammar grammar(*this, begin, begin + text.GetLength());
  const bool ok = grammar.Parse();
  if (!ok) {
    CString message = "ASM Code Error near: ";
    message.Append(grammar.StopPosition(), (int)(begin + text.GetLength() - grammar.StopPosition()));
    message += "\r\n";
    OutputDebugString(message);
  }
  ResetParseState();
  return ok;
}

void CAsmCompiler::ResetParseState() {
  m_parse.architecture = kArchBoth;
  m_parse.compatibilityMode = 0;
  m_parse.operandNames.clear();
  m_parse.symbolNames.clear();
  for (const char* n : WaveTableNames) m_parse.symbolNames.insert(n);
}

bool CAsmCompiler::ResolveLabels() {
  for (const Label& r : m_references) {
    const Label* l = FindLabel(r.name, r.stage);
    if (!l) {
      DebugPrintf("ASM Code Error: undefined label %s\r\n", r.name.GetString());
      return false;
    }
    // A relative branch counts from the end of its four-byte field. A label at 40 and a field at
    // 12 give 40 - 12 - 4 = 24; a label at 10 and a field at 30 give -24.
    const int32_t rel = l->offset - r.offset - 4;
    std::memcpy(m_code->GetStageData((unsigned)r.stage) + r.offset, &rel, 4);
  }
  return true;
}

void CAsmCompiler::ClearLabels() {
  m_labels.clear();
  m_references.clear();
}

// A section for both architectures gets the wide forms only when the target is x64; a section
// marked x64 gets them whatever the target. Outside a compile the build's own target stands in.
bool CAsmCompiler::AllowsWideForms() {
  const int target = m_code ? m_code->m_target : kBuildTarget;
  return m_parse.architecture == kArchX64 || (m_parse.architecture & target) == kTargetX64;
}

bool CAsmCompiler::SectionMatchesTarget() {
  const int target = m_code ? m_code->m_target : kBuildTarget;
  // Every bit of the target must be present in the section's architecture.
  return (m_parse.architecture & target) == target;
}

// Swaps the captured digit in place, so each stage statement needs a fresh StageDigit first; a
// second call without one would swap it back. Digits other than 1 and 2 pass through unchanged.
void CAsmCompiler::SetAssemblerStage() {
  // Text stage 1 runs before the main code and 2 is the main code; the buffers are
  // numbered in the order the runtime keeps them.
  if (m_stageNumber == 2) m_stageNumber = 1;
  else if (m_stageNumber == 1) m_stageNumber = 2;
  m_code->SetStage(m_stageNumber);
}

void CAsmCompiler::RegisterBuiltinOperandNames() {
  if (m_parse.compatibilityMode == 1) return;
  for (const BuiltinOperandName& b : BuiltinOperandNames) m_parse.operandNames.insert(b.name);
}

// Puts back the defaults for one declared name: a single element with four zero lanes. The kind
// keyword is left alone, since it is captured by a separate action and must survive the reset that
// each name triggers.
void CAsmCompiler::ResetDeclaration() {
  m_declName.Empty();
  m_declCount = "1";
  for (CString& l : m_declLanes) l = "0";
  m_declLow.Empty();
  m_declHigh.Empty();
  m_valueMode = kInitZero;
}

// Builds the variable from the texts captured since the last DeclName and hands it to the code
// object. Pins get an entry in the input or output list as well, under the same name as their
// variable.
void CAsmCompiler::Declare(AsmDeclAction action) {
  CCompiledCode& c = *m_code;
  const CString& name = m_declName;
  auto lanesF = [&](int i) { return ParseFloatLiteral(m_declLanes[i]); };
  auto lanesD = [&](int i) { return ParseDoubleLiteral(m_declLanes[i]); };
  auto lanesI = [&](int i) { return ParseIntLiteral(m_declLanes[i]); };
  // A true lane has all 32 bits set, so it can serve directly as an SSE mask.
  auto mask = [&](int i) { return ParseIntLiteral(m_declLanes[i]) != 0 ? -1 : 0; };
  // Range texts: both, only a high bound, or neither (0 to 1).
  auto range = [&](auto read, auto& low, auto& high) {
    if (!m_declLow.IsEmpty() && !m_declHigh.IsEmpty()) {
      low = read(m_declLow);
      high = read(m_declHigh);
    } else if (!m_declLow.IsEmpty()) {
      // A lone bound is captured as the low text but means the upper limit: "5" alone gives the
      // range 0 to 5.
      low = 0;
      high = read(m_declLow);
    } else {
      low = 0;
      high = 1;
    }
  };
  // An array with initial values: the four lane values, and the random bounds.
  auto initialisedArray = [&](auto* v, auto read) {
    v->m_mode = m_valueMode;
    for (int i = 0; i < 4; ++i) v->m_values[i] = read(m_declLanes[i]);
    range(read, v->m_randomMin, v->m_randomMax);
    c.AddVariable(v);
  };
  const int count = ParseIntLiteral(m_declCount);
  switch (action) {
    case AsmDeclAction::Float:
      c.AddVariable(new CVarFloat(&c, name, lanesF(0), lanesF(1), lanesF(2), lanesF(3)));
      break;
    case AsmDeclAction::Double:
      c.AddVariable(new CVarDouble(&c, name, lanesD(0), lanesD(1), lanesD(2), lanesD(3)));
      break;
    case AsmDeclAction::Int:
      c.AddVariable(new CVarInt(&c, name, lanesI(0), lanesI(1), lanesI(2), lanesI(3)));
      break;
    case AsmDeclAction::Bool:
      c.AddVariable(new CVarInt(&c, name, mask(0), mask(1), mask(2), mask(3)));
      break;
    case AsmDeclAction::FloatArray:
      initialisedArray(new CVarFloatArray(&c, name, count), [](const CString& t) { return ParseFloatLiteral(t); });
      break;
    case AsmDeclAction::DoubleArray:
      initialisedArray(new CVarDoubleArray(&c, name, count), [](const CString& t) { return ParseDoubleLiteral(t); });
      break;
    case AsmDeclAction::IntArray:
      initialisedArray(new CVarIntArray(&c, name, count), [](const CString& t) { return ParseIntLiteral(t); });
      break;
    case AsmDeclAction::BoolArray: {
      auto* v = new CVarIntArray(&c, name, count);
      v->m_mode = m_valueMode;
      for (int i = 0; i < 4; ++i) v->m_values[i] = mask(i);
      c.AddVariable(v);
      break;
    }
    case AsmDeclAction::Input:
    case AsmDeclAction::Output: {
      const PinKind* kind = nullptr;
      for (const PinKind& k : kPinKinds)
        if (m_declKind == k.keyword) kind = &k;
      // An unlisted keyword adds neither a variable nor a pin.
      if (!kind) break;
      if (kind->isDouble)
        c.AddVariable(new CVarDouble(&c, name, 0, 0, 0, 0));
      else
        c.AddVariable(new CVarFloat(&c, name, 0, 0, 0, 0));
      (action == AsmDeclAction::Input ? c.m_inputs : c.m_outputs).push_back(CodePin{name, kind->type});
      break;
    }
    case AsmDeclAction::ArrayInput: {
      // Read before the pin is appended, so it equals the position the pin will take: with two
      // inputs present the new one is 2. The reference kinds below depend on the same order.
      const int index = (int)c.m_inputs.size();
      auto fromInput = [&](auto* v) {
        v->m_mode = kInitInput;
        v->m_inputIndex = index;
        c.AddVariable(v);
      };
      int type;
      if (m_declKind == "intarrayin") {
        fromInput(new CVarIntArray(&c, name, count));
        type = CT_INTARRAY;
      } else {
        fromInput(new CVarFloatArray(&c, name, count));
        type = m_declKind == "memin" ? CT_MEM : CT_FLOATARRAY;
      }
      c.m_inputs.push_back(CodePin{name, type});
      break;
    }
    case AsmDeclAction::MemRefInput: {
      auto* v = new CVarMemRef(&c, name);
      v->m_inputIndex = (int)c.m_inputs.size();
      c.AddVariable(v);
      c.m_inputs.push_back(CodePin{name, CT_MEM});
      break;
    }
    case AsmDeclAction::MemArrayRefInput: {
      auto* v = new CVarMemArrayRef(&c, name);
      v->m_inputIndex = (int)c.m_inputs.size();
      c.AddVariable(v);
      c.m_inputs.push_back(CodePin{name, CT_MEMARRAY});
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Action points

void CAsmCompiler::Fire(AsmPoint point, const char* first, const char* stop, int arg) {
  // The matched range is copied, so captures do not point into the source text. The extra argument
  // matters only to InstructionForm, as a form index, and to DeclItem, as the declare action.
  const CString text(first, (int)(stop - first));
  switch (point) {
    // Pieces are handed over as soon as they match, so a form abandoned halfway can leave captures
    // behind; this wipes them.
    case AsmPoint::OperandReset: ResetOperands(); break;
    case AsmPoint::OperandA: m_regA = (BYTE)GetRegisterNumber(text); break;
    case AsmPoint::OperandB: m_regB = (BYTE)GetRegisterNumber(text); break;
    case AsmPoint::StackIndex: m_stackIndex = (BYTE)(text[0] - '0'); break;
    case AsmPoint::MemoryStart:
      m_mem.ClearAddress();
      // The byte marker applies to one memory operand and must not leak into the next.
      m_byteDisplacement = false;
      break;
    case AsmPoint::MemoryName: m_mem.m_name = text; break;
    case AsmPoint::MemoryBase: m_mem.m_base = (BYTE)GetRegisterNumber(text); break;
    case AsmPoint::MemoryIndex: m_mem.m_index = (BYTE)GetRegisterNumber(text); break;
    case AsmPoint::MemoryScale:
      // Keeps the scale as a character, which EncodeModRM compares: both "4" and "0x4" give '4'.
      m_mem.m_scale = text.GetLength() > 2 && text[1] == 'x' ? text[2] : text[0];
      break;
    case AsmPoint::ByteMarker: m_byteDisplacement = true; break;
    case AsmPoint::Displacement: SetMemoryDisplacement(text); break;
    case AsmPoint::MemorySymbol: m_mem.m_symbol = text; break;
    case AsmPoint::Immediate: SetImmediate(text); break;
    case AsmPoint::ImmediateSymbol: m_immediateSymbol = text; break;
    case AsmPoint::LabelOperand: m_labelOperand = text; break;
    case AsmPoint::InstructionForm: EmitForm(InstructionForms()[(size_t)arg]); break;
    case AsmPoint::LabelName: m_labelName = text; break;
    case AsmPoint::LabelDefinition: DefineLabel(); break;
    case AsmPoint::StageDigit: m_stageNumber = text[0] - '0'; break;
    case AsmPoint::StageStatement: SetAssemblerStage(); break;
    case AsmPoint::BuiltinNames: RegisterBuiltinOperandNames(); break;
    case AsmPoint::DeclKind: m_declKind = text; break;
    case AsmPoint::DeclName:
      // Must come before the name is stored, because the reset empties it.
      ResetDeclaration();
      m_declName = text;
      break;
    case AsmPoint::DeclCount: m_declCount = text; break;
    case AsmPoint::DeclValue:
      // One value fills all four lanes, whereas the lane actions below set them singly.
      for (CString& l : m_declLanes) l = text;
      m_valueMode = kInitValues;
      break;
    case AsmPoint::DeclLane0:
    case AsmPoint::DeclLane1:
    case AsmPoint::DeclLane2:
    case AsmPoint::DeclLane3:
      // Relies on the four lane enumerators being consecutive: DeclLane2 gives index 2.
      m_declLanes[(int)point - (int)AsmPoint::DeclLane0] = text;
      m_valueMode = kInitValues;
      break;
    case AsmPoint::DeclRangeLow: m_declLow = text; break;
    case AsmPoint::DeclRangeHigh: m_declHigh = text; break;
    case AsmPoint::DeclRandom: m_valueMode = kInitRandom; break;
    case AsmPoint::DeclItem: Declare((AsmDeclAction)arg); break;
    default: break;  // markers
  }
}

// ---------------------------------------------------------------------------------------
// Encoder

void CAsmCompiler::ResetOperands() {
  m_mem.Reset();
  // The no-register mark is significant to the encoder: a missing second register makes EmitForm
  // and EncodeModRM use the memory operand instead.
  m_regA = m_regB = m_stackIndex = kNoRegister;
  m_immediate = 0;
  m_immediateSymbol.Empty();
  m_labelOperand.Empty();
}

// The name and any byte marker must already be captured, since they decide whether the number is
// scaled.
void CAsmCompiler::SetMemoryDisplacement(const CString& text) {
  int32_t d;
  if (IsHexText(text)) {
    const uint64_t v = ReadHexDigits(text.GetString() + 2);
    d = v > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)v;  // as strtol clamps
  } else {
    d = (int32_t)ReadDecimal(text);
  }
  // A named operand's displacement counts elements of the variable unless marked as bytes.
  if (!m_mem.m_name.IsEmpty() && !m_byteDisplacement) {
    // An unknown variable counts as having 4-byte elements. With that size a displacement of 3
    // becomes 12. The product is taken unsigned so that it wraps rather than overflows.
    const CVar* v = m_code->FindVariable(m_mem.m_name);
    d = (int32_t)((uint32_t)d * (uint32_t)(v ? v->GetElementSize() : 4));
  }
  m_mem.m_displacement = d;
}

void CAsmCompiler::SetImmediate(const CString& text) {
  if (IsHexText(text)) {
    m_immediate = ReadHexDigits(text.GetString() + 2);
  } else if (text == "true") {
    // The grammar accepts the boolean words as immediates: all bits, as a declared bool.
    m_immediate = ~0ull;
  } else {
    // Negative numbers are sign-extended to 64 bits: "-1" sets every bit, and a 32-bit immediate
    // then takes the low half, 0xFFFFFFFF.
    m_immediate = (uint64_t)ReadDecimal(text);  // "false" reads as 0
  }
}

void CAsmCompiler::EmitImmediate32() {
  // With a symbol, the numeric immediate travels along as its offset; it is 0 after a reset if no
  // number was captured.
  if (!m_immediateSymbol.IsEmpty())
    m_code->EmitSymbol32(m_immediateSymbol, (int32_t)(uint32_t)m_immediate);
  else
    m_code->EmitDword((uint32_t)m_immediate);
}

// Writes the parts in the order the processor reads them: REX prefix, opcode, ModRM with its SIB
// byte and displacement, then the immediate.
void CAsmCompiler::EmitForm(const AsmForm& f) {
  CCompiledCode& c = *m_code;
  // REX with only the W bit: 64-bit operand size, with no extension bits for registers 8 to 15.
  if (f.rexW) c.EmitByte(0x48);
  // With two registers the opcode's last byte is replaced by the form's extra byte and the ModRM
  // roles swap. Registers 0 and 1 then give 0xC0 + 1 * 8 + 0 = 0xC8.
  const bool aluStore = f.encoding == AsmEncoding::Alu && m_regB != kNoRegister;
  for (int i = 0; i < f.opcodeLength; ++i) {
    BYTE b = f.opcode[i];
    // Only the last opcode byte varies. The Plus encodings add a register number to its low three
    // bits, as in push, where 0x50 with register 3 becomes 0x53.
    if (i == f.opcodeLength - 1) {
      if (aluStore) b = f.extra;
      else if (f.encoding == AsmEncoding::PlusA) b = (BYTE)(b + (m_regA & 7));
      else if (f.encoding == AsmEncoding::PlusI) b = (BYTE)(b + (m_stackIndex & 7));
    }
    c.EmitByte(b);
  }
  switch (f.encoding) {
    case AsmEncoding::RegA_RmB: EncodeModRM(m_regA, m_regB); break;
    case AsmEncoding::RegB_RmA: EncodeModRM(m_regB, m_regA); break;
    case AsmEncoding::RegA_RmA: EncodeModRM(m_regA, m_regA); break;
    // The reg field holds no register here but a digit that completes the opcode.
    case AsmEncoding::Digit: EncodeModRM(f.digit, m_regA); break;
    case AsmEncoding::Alu:
      // Two registers take the r/m opcode with the second as the reg field.
      if (aluStore) EncodeModRM(m_regB, m_regA);
      else EncodeModRM(m_regA, m_regB);
      break;
    case AsmEncoding::Rel32: EmitLabelReference(); break;
    case AsmEncoding::Plain:
    case AsmEncoding::PlusA:
    case AsmEncoding::PlusI: break;
  }
  switch (f.immediate) {
    case AsmImmediate::None: break;
    case AsmImmediate::Imm32: EmitImmediate32(); break;
    case AsmImmediate::Ib: c.EmitByte((BYTE)m_immediate); break;
    case AsmImmediate::Pred:
      // The predicate comes from the form itself, so any captured immediate is overwritten.
      m_immediate = f.extra;
      c.EmitByte((BYTE)m_immediate);
      break;
    case AsmImmediate::Imm64:
      if (!m_immediateSymbol.IsEmpty())
        c.EmitSymbol64(m_immediateSymbol, (int32_t)(uint32_t)m_immediate);
      else
        c.EmitQword(m_immediate);
      break;
  }
}

void CAsmCompiler::EncodeModRM(int reg, int rm) {
  CCompiledCode& c = *m_code;
  reg &= 7;
  // Mod 3 selects a register operand, and no SIB or displacement follows.
  if (rm != kNoRegister) {
    c.EmitByte((BYTE)(0xC0 + reg * 8 + (rm & 7)));
    return;
  }
  const CAsmOperand& m = m_mem;
  const bool named = !m.m_name.IsEmpty();
  bool needDisp = named || m.m_displacement != 0 || !m.m_symbol.IsEmpty();
  // Named operands live in the data block, which ebp points at.
  const int base = named ? 5 : m.m_base;
  const int index = m.m_index;
  int mod;
  // The short 8-bit displacement is not used: mod 2 is a base plus 32 bits, and mod 0 without a
  // base means a 32-bit displacement alone.
  if (needDisp) {
    mod = base != kNoRegister ? 2 : 0;
  } else if (base == 5) {
    mod = 2;  // ebp has no form without a displacement
    needDisp = true;
  } else {
    mod = 0;
  }
  // In a SIB byte, index 4 stands for no index, and base 5 under mod 0 for no base, which obliges
  // a displacement to follow. For [eax+ecx*4] the byte is 2 * 64 + 1 * 8 + 0 = 0x88.
  auto sib = [&] {
    int b = base;
    if (b == kNoRegister) {
      b = 5;
      needDisp = true;
    } else if (b == 5) {
      needDisp = true;
    }
    const int scale = m.m_scale == '2' ? 1 : m.m_scale == '4' ? 2 : m.m_scale == '8' ? 3 : 0;
    const int idx = index != kNoRegister ? (index & 7) : 4;
    c.EmitByte((BYTE)(scale * 64 + idx * 8 + (b & 7)));
  };
  if (index != kNoRegister) {
    c.EmitByte((BYTE)(mod * 64 + reg * 8 + 4));
    sib();
  } else if (base == kNoRegister) {
    c.EmitByte((BYTE)(reg * 8 + 5));
  } else {
    c.EmitByte((BYTE)(mod * 64 + reg * 8 + (base & 7)));
    // An r/m value of 4 announces a SIB byte, so esp as a base needs one even without an index.
    if (base == 4) sib();
  }
  // The displacement must match what mod announced: [ebp] still gets four zero bytes, while [eax]
  // gets none.
  if (named)
    c.EmitNamedOperand(m.m_name, m.m_displacement);
  else if (!m.m_symbol.IsEmpty())
    c.EmitSymbol32(m.m_symbol, m.m_displacement);
  else if (m.m_displacement != 0)
    c.EmitDword((uint32_t)m.m_displacement);
  else if (needDisp || (base == kNoRegister && index == kNoRegister))
    c.EmitDword(0);
}

// Names are separate per stage, so a branch cannot reach a label in another one. The pointer is
// valid only until the label list changes.
const CAsmCompiler::Label* CAsmCompiler::FindLabel(const CString& name, int stage) const {
  for (const Label& l : m_labels)
    if (l.stage == stage && l.name == name) return &l;
  return nullptr;
}

void CAsmCompiler::DefineLabel() {
  const int stage = m_code->GetStage();
  // The first definition in a stage counts.
  if (!FindLabel(m_labelName, stage)) m_labels.push_back(Label{m_labelName, m_code->GetStageSize((unsigned)stage), stage});
}

void CAsmCompiler::EmitLabelReference() {
  const int stage = m_code->GetStage();
  // Records the field's position before the placeholder is written; taken afterwards, the offset
  // would be four too high and ResolveLabels would patch the wrong bytes.
  m_references.push_back(Label{m_labelOperand, m_code->GetStageSize((unsigned)stage), stage});
  m_code->EmitDword(0);
}

}  // namespace qm::assembler::detail
