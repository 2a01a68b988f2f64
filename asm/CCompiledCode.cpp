/*
 * Holds the machine code of one assembled text in four stage buffers and keeps track of the places
 * in it that must be filled in later. The Emit methods append to the buffer that SetStage chose;
 * an operand that names a variable leaves a zero field and a reference, and a symbol leaves its
 * current address and a fix-up. BindVariable later writes data-block offsets into the references,
 * and PatchSymbol writes new addresses into the fix-ups. Save and Load carry all of this through
 * an archive, and Load checks every position before anything is patched. The object also records
 * the sound processes and voice lists that use it, and detaches them when it is cleared.
 */
#include "asm/CCompiledCode.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "asm/CVar.h"
#include "asm/CodeUsers.h"
#include "asm/WaveTableLink.h"
#include "platform/archive.h"
#include "platform/log.h"

std::atomic<int> g_codeTarget{kBuildTarget};

namespace {

struct HeaderName {
  const char* name;
  uint32_t offset;
};
// Data-block header fields, in the order names are matched.
constexpr HeaderName kHeaderNames[] = {
    {"_CHANNEL_GATE_OFFSET", 4112},      {"_CHANNEL_TRIGGER_OFFSET", 4128},
    {"_SAMPLE_POS_OFFSET", 4144},        {"_FRAME_POS_OFFSET", 4160},
    {"_CHANNEL_MASK_OFFSET", 4176},      {"_IS_POLY_PROCESS", 4224},
    {"_CHANNEL_CHANNEL_ID_OFFSET", 4288}, {"_CHANNEL_NOTE_ID_OFFSET", 4320},
};

// Named constants: float ones by bit pattern, double ones by value or bits.
struct ConstantName {
  const char* name;
  bool isDouble;
  uint32_t floatBits;
  uint64_t doubleBits;
};
// Floats are given as bits because masks such as 0x7FFFFFFF (everything but the sign) are NaN
// patterns that no ordinary literal expresses. The entry's isDouble flag decides which of the two
// bit fields is read; the other one stays 0.
constexpr ConstantName kConstantNames[] = {
    {"_PI", false, 0x40490FDB, 0},
    {"_DPI", true, 0, 0x400921FB54442D18ull},
    {"_E", false, 0x402DF854, 0},
    {"_DE", true, 0, 0x4005BF0A8B145769ull},
    {"_SQRT2", false, 0x3FB504F3, 0},
    {"_DSQRT2", true, 0, 0x3FF6A09E667F3BCDull},
    {"_ABS", false, 0x7FFFFFFF, 0},
    {"_DABS", true, 0, 0x7FFFFFFFFFFFFFFFull},
    {"_SIGN", false, 0x80000000, 0},
    {"_DSIGN", true, 0, 0x8000000000000000ull},
    {"_DENORM", false, 0x219392EF, 0},
    {"_DDENORM", true, 0, 0},  // 1e-200, set from the literal below
    {"_ZERO", false, 0x00000000, 0},
    {"_DZERO", true, 0, 0},
    {"_ONE", false, 0x3F800000, 0},
    {"_DONE", true, 0, 0x3FF0000000000000ull},
    {"_MONE", false, 0xBF800000, 0},
    {"_DMONE", true, 0, 0xBFF0000000000000ull},
};

// Copies sizeof(T) bytes out of the argument, so B must be at least as large as T; the uses here
// pair types of equal size.
template <typename T, typename B>
T FromBits(B bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

[[noreturn]] void Corrupt() { throw std::runtime_error("File corrupted!"); }

// Fields in machine code can start at any byte, so the value is copied with memcpy instead of
// being stored through a cast pointer.
void Put32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(BYTE* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The value a 64-bit field receives for an address plus an addend. In the 32-bit
// build the address is widened with its sign, as every 64-bit address slot is there.
uint64_t Sum64(uintptr_t address, int32_t addend) {
  return (uint64_t)(int64_t)(intptr_t)address + (uint64_t)(int64_t)addend;
}

const char* LegacyFixupSymbol(int kind) {
  switch (kind) {
    case 1: return "sine";
    case 2: return "sawtooth";
    case 3: return "triangle";
    default: return "";
  }
}

}  // namespace

const BuiltinOperandName BuiltinOperandNames[27] = {
    {"_CHANNEL_GATE_OFFSET", 3}, {"_CHANNEL_TRIGGER_OFFSET", 3}, {"_SAMPLE_POS_OFFSET", 3},
    {"_FRAME_POS_OFFSET", 3},    {"_CHANNEL_MASK_OFFSET", 3},    {"_IS_POLY_PROCESS", 3},
    {"_CHANNEL_CHANNEL_ID_OFFSET", 3}, {"_CHANNEL_NOTE_ID_OFFSET", 3}, {"_CHANNEL_VOICE_ID_OFFSET", 3},
    {"_PI", 1},  {"_DPI", 4},    {"_E", 1},       {"_DE", 4},      {"_SQRT2", 1}, {"_DSQRT2", 4},
    {"_ABS", 1}, {"_DABS", 4},   {"_SIGN", 1},    {"_DSIGN", 4},   {"_DENORM", 1}, {"_DDENORM", 4},
    {"_ZERO", 1}, {"_DZERO", 4}, {"_ONE", 1},     {"_DONE", 4},    {"_MONE", 1},  {"_DMONE", 4},
};

CCompiledCode::CCompiledCode() { Clear(); }

// Clearing deletes the variables and tells the users to drop this object, so none of them is left
// with a pointer to it.
CCompiledCode::~CCompiledCode() { Clear(); }

void CCompiledCode::Clear() {
  m_target = kBuildTarget;
  m_error = 0;
  for (auto& b : m_buffers) {
    // The vector's clear keeps its capacity, so a reused object emits into the room it already
    // has; only a small buffer is grown to 1024 bytes.
    b.clear();
    if (b.capacity() < 1024) b.reserve(1024);
  }
  m_stage = 1;
  // The object owns its variables, so a CVar pointer obtained earlier is dangling after this.
  for (CVar* v : m_variables) delete v;
  m_variables.clear();
  // The name check is keyed on the variable count. Without this reset, a later set of the same
  // size would inherit the old answer.
  m_namesChecked = 0;
  m_namesDistinct = true;
  DetachAllUsers();
  m_inputs.clear();
  m_outputs.clear();
  m_fixups.clear();
}

// Clamps instead of failing: -1 selects stage 0 and 7 selects stage 3. The return value is the
// stage really chosen.
int CCompiledCode::SetStage(int n) {
  m_stage = n < 0 ? 0 : n > 3 ? 3 : n;
  return m_stage;
}

void CCompiledCode::EmitByte(BYTE b) { m_buffers[m_stage].push_back(b); }

void CCompiledCode::EmitDword(uint32_t v) {
  // Lowest byte first, as x86 stores it: 0x12345678 is emitted as 78 56 34 12.
  for (int i = 0; i < 4; ++i) m_buffers[m_stage].push_back((BYTE)(v >> (8 * i)));
}

void CCompiledCode::EmitQword(uint64_t v) {
  for (int i = 0; i < 8; ++i) m_buffers[m_stage].push_back((BYTE)(v >> (8 * i)));
}

void CCompiledCode::AddFixup(const CString& symbol, BYTE is64, int stage, int offset, int addend) {
  m_fixups.push_back(CodeFixup{symbol, is64, stage, offset, addend});
}

void CCompiledCode::EmitSymbol32(const CString& symbol, int32_t addend) {
  // Recorded before the field is emitted, because the buffer's size at this moment is the field's
  // offset.
  AddFixup(symbol, 0, m_stage, (int)m_buffers[m_stage].size(), addend);
  // Kept: in the x86-64 build only the low 32 bits of the sum fit; such code is for
  // the 32-bit target and never runs in that build.
  EmitDword((uint32_t)((uintptr_t)GetWaveTableAddress(symbol) + (uint32_t)addend));
}

void CCompiledCode::EmitSymbol64(const CString& symbol, int32_t addend) {
  // The 64-bit flag makes later patches write eight bytes here; with the flag at 0 they would
  // change only the lower half.
  AddFixup(symbol, 1, m_stage, (int)m_buffers[m_stage].size(), addend);
  EmitQword(Sum64((uintptr_t)GetWaveTableAddress(symbol), addend));
}

// Resolves a name in a fixed order: an existing variable, a header offset, a built-in constant,
// and last a new float variable of value 0. Because variables come first, a text that declares its
// own "_PI" gets that one. Exactly four bytes are emitted in every case.
void CCompiledCode::EmitNamedOperand(const CString& name, int32_t addend) {
  const int position = (int)m_buffers[m_stage].size();
  if (CVar* v = FindVariable(name)) {
    // The zero is a placeholder; BindVariable overwrites it with the variable's offset plus this
    // addend.
    v->AddReference(position, addend, m_stage);
    EmitDword(0);
    return;
  }
  for (const HeaderName& h : kHeaderNames) {
    if (name == h.name) {
      // Header fields have fixed places in the data block, so the offset goes straight into the
      // code and no reference is kept.
      EmitDword(h.offset);  // header offsets ignore the addend
      return;
    }
  }
  CVar* var = nullptr;
  for (const ConstantName& c : kConstantNames) {
    // A constant becomes a variable only when it is first used; later uses find it through
    // FindVariable and only add a reference.
    if (name != c.name) continue;
    if (c.isDouble) {
      double d = std::strcmp(c.name, "_DDENORM") == 0 ? 1e-200 : FromBits<double>(c.doubleBits);
      var = new CVarDouble(this, name, d, d, d, d);
    } else {
      float f = FromBits<float>(c.floatBits);
      var = new CVarFloat(this, name, f, f, f, f);
    }
    break;
  }
  // An unknown name raises no error here; it becomes a float variable that starts at 0.
  if (!var) var = new CVarFloat(this, name, 0.0f, 0.0f, 0.0f, 0.0f);
  var->AddReference(position, addend, m_stage);
  m_variables.push_back(var);
  EmitDword(0);
}

// A linear search in order of addition, so with duplicate names the earliest variable wins.
// FirstOfItsName relies on the same rule.
CVar* CCompiledCode::FindVariable(const char* name) const {
  for (CVar* v : m_variables)
    if (v->GetName() == name) return v;
  return nullptr;
}

// Names are not checked for duplicates here; a second variable of the same name is kept but cannot
// be reached by name.
void CCompiledCode::AddVariable(CVar* var) { m_variables.push_back(var); }

void CCompiledCode::BindVariable(const char* name, uint32_t value) { BindVariable(FindVariable(name), value); }

CVar* CCompiledCode::FirstOfItsName(CVar* var) const {
  if (!var) return nullptr;
  // Variables are only ever added (or all cleared), so the check is made again only
  // when there are more of them.
  if (m_namesChecked != m_variables.size()) {
    // The views point into the variables' own strings, so they are used only inside this block and
    // never stored.
    std::vector<std::string_view> names;
    names.reserve(m_variables.size());
    for (const CVar* v : m_variables) names.emplace_back(v->GetName().GetString(), (size_t)v->GetName().GetLength());
    std::sort(names.begin(), names.end());
    // Sorting has put equal names side by side, so comparing neighbours finds any duplicate.
    m_namesDistinct = std::adjacent_find(names.begin(), names.end()) == names.end();
    m_namesChecked = m_variables.size();
  }
  // With distinct names the variable is its own first, and the search by name is skipped.
  return m_namesDistinct ? var : FindVariable(var->GetName().GetString());
}

// Writes the offset plus each reference's own addend into the code: offset 4352 with addend 8
// stores 4360. A null variable is ignored, so binding a name that is not found does nothing.
void CCompiledCode::BindVariable(CVar* v, uint32_t value) {
  if (!v) return;
  // A layout that gives the variable the offset it has already written leaves its
  // references as they are: a rebuild does not touch them again.
  if (v->ReferencesHoldOffset() && v->GetOffset() == (int32_t)value) return;
  v->SetOffset((int32_t)value);
  bool all = true;
  for (const CodeReference& r : v->References()) {
    std::vector<BYTE>& b = m_buffers[r.stage & 3];
    // Positions from emission or a checked archive always fit; this keeps a
    // hand-made reference from writing outside the buffer.
    if (r.position < 0 || (size_t)r.position + 4 > b.size()) {
      // A skipped reference leaves the variable marked as not fully written, so the next bind does
      // not take the early return.
      all = false;
      continue;
    }
    Put32(b.data() + r.position, value + (uint32_t)r.addend);
  }
  v->SetReferencesHoldOffset(all);
}

// Changes only the marks, not the code bytes. It is needed wherever bytes may change without
// BindVariable, which would otherwise skip an unchanged offset and leave the operand overwritten.
void CCompiledCode::ForgetBoundReferences() {
  for (CVar* v : m_variables) v->SetReferencesHoldOffset(false);
}

void CCompiledCode::WriteFixup(const CodeFixup& f, uintptr_t address) {
  std::vector<BYTE>& b = m_buffers[f.stage & 3];
  const size_t width = f.is64 ? 8 : 4;
  // The whole field must fit, so an 8-byte field needs offset + 8 within the buffer; a field that
  // does not fit is skipped silently.
  if (f.offset < 0 || (size_t)f.offset + width > b.size()) return;
  if (f.is64)
    Put64(b.data() + f.offset, Sum64(address, f.addend));
  else
    Put32(b.data() + f.offset, (uint32_t)(address + (uint32_t)f.addend));
}

// Rewrites every fix-up of the symbol in all stages, each with its own addend. The fix-ups stay in
// the list, so the same symbol can be patched again with another address.
void CCompiledCode::PatchSymbol(const char* symbol, uintptr_t address) {
  ForgetBoundReferences();
  for (const CodeFixup& f : m_fixups)
    if (f.symbol == symbol) WriteFixup(f, address);
}

void CCompiledCode::ReinitVariable(const char* name, int stamp) {
  CVar* v = FindVariable(name);
  if (!v) return;
  // Sound processes have the values written straight into their data block place, while a process
  // list is handed the variable and does its own writing.
  for (ICodeSoundProcess* p : m_soundProcesses) v->WriteInitialValues(stamp, p->GetDataBlockPlace());
  for (ICodeProcessList* l : m_processLists) l->ReinitVariable(stamp, v);
}

const BYTE* CCompiledCode::GetStageData(unsigned n) const {
  // The index is unsigned, so a negative number passed in also lands above 3 and gives null. An
  // empty stage gives null too. The pointer holds only until the buffer is next resized, for
  // example by an Emit call.
  if (n > 3 || m_buffers[n].empty()) return nullptr;
  return m_buffers[n].data();
}

BYTE* CCompiledCode::GetStageData(unsigned n) {
  if (n > 3 || m_buffers[n].empty()) return nullptr;
  // The caller may write anywhere in the stage, the variables' operands too.
  ForgetBoundReferences();
  return m_buffers[n].data();
}

int CCompiledCode::GetStageSize(unsigned n) const { return n > 3 ? 0 : (int)m_buffers[n].size(); }

// The destination needs room for GetStageSize(n) bytes; nothing here checks it. Returns the number
// of bytes copied, 0 for a stage out of range.
int CCompiledCode::CopyStage(BYTE* destination, unsigned n) const {
  if (n > 3) return 0;
  if (!m_buffers[n].empty()) std::memcpy(destination, m_buffers[n].data(), m_buffers[n].size());
  return (int)m_buffers[n].size();
}

bool CCompiledCode::AddSoundProcess(ICodeSoundProcess* process) {
  // The vector stays sorted by address, which the binary searches here and in RemoveSoundProcess
  // depend on.
  const auto at = std::lower_bound(m_soundProcesses.begin(), m_soundProcesses.end(), process);
  if (at != m_soundProcesses.end() && *at == process) return false;
  m_soundProcesses.insert(at, process);
  // The link goes both ways: the process learns of this object only when it was newly inserted, so
  // a repeated call does not register it twice.
  process->AddCodeObject(this);
  return true;
}

// Unlike AddSoundProcess, this does not tell the list about the code object. Returns false when
// the list was already there.
bool CCompiledCode::AddProcessList(ICodeProcessList* list) { return m_processLists.insert(list).second; }

// Removes only this side of the link; the process is not called back. A process that is not
// attached is ignored.
void CCompiledCode::RemoveSoundProcess(ICodeSoundProcess* process) {
  const auto at = std::lower_bound(m_soundProcesses.begin(), m_soundProcesses.end(), process);
  if (at != m_soundProcesses.end() && *at == process) m_soundProcesses.erase(at);
}

void CCompiledCode::RemoveProcessList(ICodeProcessList* list) { m_processLists.erase(list); }

void CCompiledCode::DetachAllUsers() {
  // The callbacks run while these containers are being walked, so a RemoveCodeObject must not
  // remove its caller from them; both are emptied only after the loops.
  for (ICodeSoundProcess* p : m_soundProcesses) p->RemoveCodeObject(this);
  for (ICodeProcessList* l : m_processLists) l->RemoveCodeObject(this);
  m_soundProcesses.clear();
  m_processLists.clear();
}

CCompiledCode* CCompiledCode::Clone() const {
  auto* c = new CCompiledCode();
  for (int i = 0; i < 4; ++i) c->m_buffers[i] = m_buffers[i];
  c->m_inputs = m_inputs;
  c->m_outputs = m_outputs;
  // Each object deletes its own variables, so the copy needs its own instances, created with the
  // copy as their owner. Sound processes and process lists are not carried over, and the caller
  // owns the result.
  for (CVar* v : m_variables)
    if (CVar* copy = v->Clone(c)) c->m_variables.push_back(copy);
  c->m_fixups = m_fixups;
  return c;
}

void CCompiledCode::Save(CArchive& ar) const {
  // The archive form counts pins in one byte and variables in 16 bits.
  const size_t inputs = std::min<size_t>(m_inputs.size(), 255);
  const size_t outputs = std::min<size_t>(m_outputs.size(), 255);
  // The limit is 32767 rather than 65535 because LoadBody reads the count as a signed short.
  const size_t vars = std::min<size_t>(m_variables.size(), 32767);
  if (inputs < m_inputs.size() || outputs < m_outputs.size() || vars < m_variables.size())
    OutputDebugString("Compiled code: more pins or variables than the archive form holds\r\n");
  auto writePins = [&](const std::vector<CodePin>& pins, size_t count) {
    ar << (BYTE)count;
    for (size_t i = 0; i < count; ++i) {
      ar << (BYTE)pins[i].type;
      WriteArchiveString(ar, pins[i].name);
    }
  };
  // From here on the order and width of each write must match what LoadBody reads for the newest
  // version; the format has no field tags to recover by.
  ar << (BYTE)m_target;
  writePins(m_inputs, inputs);
  writePins(m_outputs, outputs);
  ar << (WORD)vars;
  for (size_t i = 0; i < vars; ++i) m_variables[i]->Save(ar);
  for (const auto& b : m_buffers) {
    ar << (DWORD)b.size();
    if (!b.empty()) ar.Write(b.data(), (UINT)b.size());
  }
  ar << (DWORD)m_fixups.size();
  for (const CodeFixup& f : m_fixups) {
    WriteArchiveString(ar, f.symbol);
    ar << (BYTE)(f.is64 ? 1 : 0);
    ar << (BYTE)f.stage;
    ar << (int)f.offset;
    ar << (int)f.addend;
  }
}

void CCompiledCode::Load(CArchive& ar, short version) {
  Clear();
  try {
    // Reading appends to the lists, so it relies on the Clear above having emptied them.
    LoadBody(ar, version);
  } catch (...) {
    // Nothing half-loaded survives: the caller gets an empty object and the error.
    Clear();
    throw;
  }
}

void CCompiledCode::LoadBody(CArchive& ar, short version) {
  // Data before version 154 names no target, so the build's own target set by Clear stays.
  if (version >= 154) {
    BYTE target;
    ar >> target;
    if (target != kTargetX86 && target != kTargetX64) Corrupt();
    m_target = target;
  }
  auto readPins = [&](std::vector<CodePin>& pins) {
    BYTE count;
    ar >> count;
    for (int i = 0; i < count; ++i) {
      BYTE type;
      ar >> type;
      CodePin pin;
      pin.type = type == 26 ? 5 : type;  // retired type 26 reads as Poly
      ReadArchiveString(ar, pin.name);
      pins.push_back(pin);
    }
  };
  readPins(m_inputs);
  readPins(m_outputs);

  short varCount;
  ar >> varCount;
  // A negative count makes the loop run zero times.
  for (int i = 0; i < varCount; ++i) {
    BYTE type;
    ar >> type;
    CVar* v = CreateVarForType(type, this);
    if (!v) throw std::runtime_error("Missing Loader for VarType");
    // Stored before it is loaded, so that if its Load throws, the Clear in the caller still
    // deletes it.
    m_variables.push_back(v);
    v->Load(ar, version);
  }

  // Before version 37 the archive holds only stages 1 to 3, and stage 0 stays empty.
  for (int n = version >= 37 ? 0 : 1; n < 4; ++n) {
    DWORD size;
    ar >> size;
    // Checked before the resize, so a damaged length is rejected without allocating room for it.
    if (size > ar.Remaining()) Corrupt();
    m_buffers[n].resize(size);
    if (size) ar.ReadExact(m_buffers[n].data(), size);
  }

  LoadFixups(ar, version);
  // Must come after the buffers and fix-ups are read and before the patching, which writes at the
  // stored positions.
  CheckPositions();
  PatchWaveTables();
}

void CCompiledCode::LoadFixups(CArchive& ar, short version) {
  if (version >= 141) {
    int count;
    ar >> count;
    // The smallest possible record: kind, stage and two 4-byte numbers make 10 bytes; the newer
    // form has a string of at least one byte plus the 64-bit flag instead of the kind, 11 bytes. A
    // count that could not fit in the remaining data is refused before the loop.
    const ULONGLONG minRecord = version >= 143 ? 11 : 10;
    if (count > 0 && (ULONGLONG)count > ar.Remaining() / minRecord) Corrupt();
    for (int i = 0; i < count; ++i) {
      CodeFixup f;
      if (version >= 143) {
        ReadArchiveString(ar, f.symbol);
        BYTE is64;
        ar >> is64;
        f.is64 = is64 ? 1 : 0;
      } else {
        BYTE kind;
        ar >> kind;
        f.symbol = LegacyFixupSymbol(kind);
      }
      BYTE stage;
      ar >> stage;
      // Taken as read; CheckPositions later rejects a stage above 3.
      f.stage = stage;
      ar >> f.offset >> f.addend;
      m_fixups.push_back(f);
    }
    return;
  }
  // Older forms: one-byte codes that name the table and the stage, 16-bit offsets;
  // a second list for stage 0 holds the table alone.
  auto readLegacy = [&](bool codeHoldsStage) {
    BYTE count;
    ar >> count;
    for (int i = 0; i < count; ++i) {
      BYTE code;
      short offset;
      ar >> code >> offset;
      CodeFixup f;
      // In the first list the remainder names the table and the quotient the stage: code 53 gives
      // 53 % 50 = 3, "triangle", and 53 / 50 + 1 = 2, stage 2.
      f.symbol = LegacyFixupSymbol(codeHoldsStage ? code % 50 : code);
      f.stage = codeHoldsStage ? code / 50 + 1 : 0;
      // The old record has no addend or width, so the fix-up keeps its defaults: a 32-bit field
      // with addend 0.
      f.offset = offset;
      m_fixups.push_back(f);
    }
  };
  readLegacy(true);
  if (version >= 92) readLegacy(false);
}

// Every stored position must lie inside its stage buffer: later binds and patches
// write there.
void CCompiledCode::CheckPositions() const {
  auto fits = [&](int stage, int32_t offset, size_t width) {
    // The order of the tests matters: the stage is checked before it indexes the buffers, and the
    // sign of the offset before the cast to an unsigned size.
    return stage >= 0 && stage <= 3 && offset >= 0 && (size_t)offset + width <= m_buffers[stage].size();
  };
  for (const CodeFixup& f : m_fixups)
    if (!fits(f.stage, f.offset, f.is64 ? 8 : 4)) Corrupt();
  for (const CVar* v : m_variables)
    for (const CodeReference& r : v->References())
      if (!fits(r.stage, r.position, 4)) Corrupt();
}

void CCompiledCode::PatchWaveTables() {
  for (const CodeFixup& f : m_fixups) {
    const void* a = GetWaveTableAddress(f.symbol);
    // For a symbol without an address the fields keep the bytes that came from the archive.
    if (!a) continue;
    for (const CodeFixup& g : m_fixups)
      if (g.symbol == f.symbol) WriteFixup(g, (uintptr_t)a);
  }
}

CString CCompiledCode::Dump() const {
  CString s = "----- inputs -----\r\n";
  for (const CodePin& p : m_inputs) s.AppendFormat("type=%d name=%s\r\n", p.type, p.name.GetString());
  s += "----- outputs -----\r\n";
  for (const CodePin& p : m_outputs) s.AppendFormat("type=%d name=%s\r\n", p.type, p.name.GetString());
  s += "----- vars -----\r\n";
  for (const CVar* v : m_variables) s += v->ToText();
  // The text numbers the stages differently from the buffers: the heading stage1 shows buffer 2,
  // and stage2 shows buffer 1.
  static const int kBufferOfTextStage[4] = {0, 2, 1, 3};
  for (int a = 0; a < 4; ++a) {
    const std::vector<BYTE>& b = m_buffers[kBufferOfTextStage[a]];
    s.AppendFormat("\r\n----- stage%d -----", a);
    s.AppendFormat("\r\nsize=%d", (int)b.size());
    for (size_t i = 0; i < b.size(); ++i) {
      // Ten bytes to a row, each row starting with its decimal offset: byte 20 begins the row
      // "020--".
      if (i % 10 == 0) s.AppendFormat("\r\n%.3d--", (int)i);
      s.AppendFormat("%.2X ", b[i]);
    }
  }
  return s;
}
