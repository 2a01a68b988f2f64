/*
 * Turns a DSP text into runnable stages and runs them on a zeroed, 16-byte aligned data block.
 * Build leads from Translate through the assembler to variable offsets, initial values and one
 * executable buffer per stage, and Init and Sample call those buffers through Run. The accessors
 * look a variable up by name and copy lanes directly between it and the block, so a Build that
 * returned true must come first. Values stay in the block from one run to the next, until another
 * Build or the destructor frees it.
 */
#include "dsp/tests/DspRun.h"

#include <cstdlib>
#include <cstring>

#include "asm/AsmFault.h"
#include "asm/Assembler.h"
#include "asm/CVar.h"
#include "asm/CodeCache.h"
#include "dsp/DspTranslator.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// MXCSR: round to nearest, all exceptions masked, no DAZ or FTZ; the x87 default.
class CDefaultFloatingPoint {
 public:
  // Both control words are saved before the defaults are loaded, so that the destructor can hand
  // the caller back its own state.
  CDefaultFloatingPoint() {
    __asm__ volatile("stmxcsr %0" : "=m"(m_csr));
    __asm__ volatile("fnstcw %0" : "=m"(m_cw));
    const unsigned csr = 0x1F80;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
    const uint16_t cw = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
  }
  ~CDefaultFloatingPoint() {
    __asm__ volatile("ldmxcsr %0" : : "m"(m_csr));
    __asm__ volatile("fldcw %0" : : "m"(m_cw));
  }

 private:
  unsigned m_csr;
  uint16_t m_cw;
};

}  // namespace

DspTranslation Translate(const std::string& source) {
  qm::LogRecorder log;
  DspTranslation t;
  CString text;
  t.ok = qm::dsp::TranslateDspCode(CString(source), text);
  t.text = text.str();
  t.log = log.Lines();
  return t;
}

CDspRun::CDspRun() = default;
CDspRun::~CDspRun() { std::free(m_block); }

bool CDspRun::Build(const std::string& source, std::string* error) {
  // The object can be built again: the old block goes first, and the null pointer keeps the
  // destructor from freeing it twice if a later step returns early.
  std::free(m_block);
  m_block = nullptr;
  m_code.reset();
  const DspTranslation t = Translate(source);
  m_text = t.text;
  if (!t.ok) {
    if (error) *error = t.log.empty() ? std::string("no log line") : t.log[0];
    return false;
  }
  qm::LogRecorder log;
  m_code.reset(CompileAssembler(CString(m_text), kBuildTarget));
  if (m_code->m_error) {
    if (error) *error = "assembler: " + (log.Lines().empty() ? std::string() : log.Lines()[0]);
    return false;
  }
  int offset = kFirstVariableOffset;
  for (CVar* v : m_code->m_variables) {
    m_code->BindVariable(v->GetName(), (uint32_t)offset);
    // Sizes are rounded up to 16, 4 to 16 and 20 to 32; with a first offset of 12864 (804 * 16)
    // each variable stays aligned for movaps.
    offset += (v->GetDataSize() + 15) & ~15;
  }
  m_size = (size_t)offset + 64;
  // std::aligned_alloc wants a size that is a multiple of the alignment.
  m_size = (m_size + 15) & ~(size_t)15;
  m_block = static_cast<uint8_t*>(std::aligned_alloc(16, m_size));
  std::memset(m_block, 0, m_size);
  for (CVar* v : m_code->m_variables) v->WriteInitialValues(1, &m_block);
  // Stage numbers 0, 1, 2, 3 are kept in buffers 0, 2, 1, 3.
  for (int buffer = 0; buffer < 4; ++buffer) {
    std::vector<BYTE> bytes(16384 + (size_t)m_code->GetStageSize((unsigned)buffer));
    int n = CopySnippetCode(kSnippetPrologue, bytes.data(), 1);
    n += m_code->CopyStage(bytes.data() + n, (unsigned)buffer);
    n += CopySnippetCode(kSnippetEpilogue, bytes.data() + n, 1);
    if (!m_stages[buffer].Assign(bytes.data(), (size_t)n)) {
      if (error) *error = "no executable memory";
      return false;
    }
  }
  return true;
}

bool CDspRun::Run(int buffer, intptr_t counter) {
  CDefaultFloatingPoint fp;
  const CExecutableBuffer& b = m_stages[buffer];
  return CallGeneratedCode(b.Data(), b.End(), b.Data(), counter, m_block);
}

bool CDspRun::Init() { return Run(0, 0); }

// Buffers 2, 1 and 3 hold stages 1, 2 and 3; the first one that fails ends the sample.
bool CDspRun::Sample(intptr_t counter) { return Run(2, counter) && Run(1, counter) && Run(3, counter); }

uint8_t* CDspRun::Place(const char* name, int bytes) const {
  CVar* v = m_code ? m_code->FindVariable(name) : nullptr;
  // A name that is not found, or a call before Build, ends the process, so a mistyped name in a
  // test cannot pass for a value.
  if (!v) std::abort();
  return m_block + v->GetOffset() + bytes;
}

std::array<float, 4> CDspRun::Floats(const char* name, int element) const {
  std::array<float, 4> out;
  std::memcpy(out.data(), Place(name, 16 * element), 16);
  return out;
}

std::array<int32_t, 4> CDspRun::Ints(const char* name, int element) const {
  std::array<int32_t, 4> out;
  std::memcpy(out.data(), Place(name, 16 * element), 16);
  return out;
}

std::array<double, 4> CDspRun::Doubles(const char* name, int element) const {
  std::array<double, 4> out;
  std::memcpy(out.data(), Place(name, 32 * element), 32);
  return out;
}

void CDspRun::SetFloats(const char* name, const std::array<float, 4>& v, int element) {
  std::memcpy(Place(name, 16 * element), v.data(), 16);
}
void CDspRun::SetInts(const char* name, const std::array<int32_t, 4>& v, int element) {
  std::memcpy(Place(name, 16 * element), v.data(), 16);
}
void CDspRun::Connect(const char* name, IVarValueSource* source) {
  CVar* v = m_code ? m_code->FindVariable(name) : nullptr;
  if (!v) std::abort();
  v->SetConnector(source);
  v->WriteInitialValues(2, &m_block);
}

void CDspRun::SetDoubles(const char* name, const std::array<double, 4>& v, int element) {
  std::memcpy(Place(name, 32 * element), v.data(), 32);
}

}  // namespace qm::test
