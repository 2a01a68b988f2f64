/*
 * A trigger compiles what feeds the first input into two private buffers, one run once and one run
 * for each sample, and times every pass with the time stamp counter. Analyse drives this under the
 * global engine mutex: allocating offsets gives the size of the voice block, BuildBuffer fills the
 * buffers, the block gets its initial values, and Run executes the code. One stamp ties these
 * steps together. The results stay in members, which the R2L getters read after the outputs are
 * triggered.
 */
#include "stream/endpoints/CInstSignalAnalyser.h"

#include <x86intrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "asm/CVar.h"
#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "asm/Listing.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/detail/CFloatModeGuard.h"

namespace {

constexpr int kHeaderSize = CAudioOutputProcessing::kHeaderSize;
constexpr int kIsPolyProcessOffset = 4224;
// The 16 bytes from 4224 end here, so a block this long has room for the 0xFF fill in Analyse.
constexpr int kPolyHeaderEnd = 4240;
constexpr const char* kTooLarge = "CInstSignalAnalyser::PolyStreamEndPointCompileAndInit> error: using more than 90000 bytes";

void AppendSnippet(int n, BYTE* buffer, int& position) {
  if (CCompiledCode* code = GetSnippetCode(n, false)) AppendCodeStage(*code, 1, buffer, position);
}

// The voice block of one analysis: 16-byte aligned and zero-filled.
struct AlignedBlock {
  explicit AlignedBlock(int size) {
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up, 4250 to 4256 for
    // example; a request below the header size gets the header size first.
    const size_t bytes = ((size_t)std::max(size, kHeaderSize) + 15) & ~(size_t)15;
    data = static_cast<BYTE*>(std::aligned_alloc(16, bytes));
    if (data) std::memset(data, 0, bytes);
  }
  ~AlignedBlock() { std::free(data); }
  BYTE* data;
};

}  // namespace

CInst* CInstSignalAnalyser::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSignalAnalyser(typeId, parent, position);
}

CInstSignalAnalyser::CInstSignalAnalyser(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstSignalAnalyser::Detach(CInst* context) {
  CInst::Detach(context);
  // The buffers keep their code; the cleared flag alone empties the listing until the next
  // successful build.
  m_compiled = false;
}

void CInstSignalAnalyser::Initialise() { RetypeInput(NextStamp()); }

bool CInstSignalAnalyser::IsInputLinked(int) { return false; }

void CInstSignalAnalyser::L2R_LinkChanged(int stamp, int) { RetypeInput(stamp); }

void CInstSignalAnalyser::RetypeInput(int stamp) {
  // Analyse passes its own stamp, so a link change arriving with that same stamp ends here instead
  // of retyping the input again.
  if (stamp == m_typeStamp) return;
  m_typeStamp = stamp;
  // Only a component of the loaded schematic: its module holds it at its own index.
  if (!m_parent || !m_parent->GetContents() || m_parent->GetContents()->GetChild(m_index) != this) return;
  if (CConnectorIn* in = GetInput(0)) in->R2L_SetInOutType(stamp, CT_POLY);
}

CString CInstSignalAnalyser::R2L_GetString(int, int) {
  if (!m_compiled) return CString("");
  CString text("***** Init ***** \r\n");
  text += ListMachineCode(m_initBuffer.Data(), m_initSize, 0, 400);
  text += "\r\n***** Sample Rate ***** \r\n";
  text += ListMachineCode(m_mainBuffer.Data(), m_mainSize, 0, 400);
  return text;
}

FloatArrayRef CInstSignalAnalyser::R2L_GetFloatArray(int, int out) {
  if (out == 0) return LendArray(m_values);
  if (out == 2) return LendArray(m_cycles);
  return nullptr;
}

void CInstSignalAnalyser::L2R_TriggerId(int, int in) {
  if (in == 2 && m_engine) Analyse();
}

bool CInstSignalAnalyser::BuildBuffer(CExecutableBuffer& target, int& size, const int* stages, int count, int stamp) {
  // Code is staged here first, so a refused build leaves the target's former contents alone,
  // although size already holds the new count.
  std::vector<BYTE> staging((size_t)kBufferSize, 0xC3);
  int position = 0;
  bool overflowed = false;
  {
    // Nothing is ever copied past the buffer's end; an overflow is only counted.
    CCodeBufferBound bound(staging.data(), kBufferSize);
    AppendSnippet(kSnippetPrologue, staging.data(), position);
    for (int i = 0; i < count; ++i)
      if (CConnectorIn* in = GetInput(0)) in->Compile(stamp, stages[i], staging.data(), position);
    AppendSnippet(kSnippetEpilogue, staging.data(), position);
    overflowed = bound.Overflowed() || position > kBufferSize;
  }
  size = position;
  // From 90001 to 120000 bytes the user is warned but the code is still used; beyond that it is
  // refused.
  if (size > kWarnSize) PostMessageBox(kTooLarge, MB_OK);  // builds hold the engine mutex
  if (overflowed) return false;
  return target.Assign(staging.data(), (size_t)position);
}

void CInstSignalAnalyser::Analyse() {
  CSingleLock lock(&GetGlobalEngineMutex());
  // This refers to the engine's own flag, so each return below must put the former value back. It
  // is still set while the outputs are triggered.
  bool& polyFlag = m_engine->GetSoundState().m_polyCompileFlag;
  const bool previousFlag = polyFlag;
  polyFlag = true;
  const int s = NextStamp();
  RetypeInput(s);
  CConnectorIn* input = GetInput(0);
  int offset = kHeaderSize;
  if (input) input->AllocateOffsets(s, offset);

  static constexpr int kMainStages[] = {2, 1, 3};
  static constexpr int kInitStages[] = {0};
  // Both builds run before either result is tested, so both sizes are current even after a
  // refusal.
  const bool mainFits = BuildBuffer(m_mainBuffer, m_mainSize, kMainStages, 3, s);
  const bool initFits = BuildBuffer(m_initBuffer, m_initSize, kInitStages, 1, s);
  if (!mainFits || !initFits) {
    // Refused: code that does not fit its buffer never runs, and the listing shows
    // nothing of it.
    m_compiled = false;
    polyFlag = previousFlag;
    return;
  }
  m_compiled = true;
  if (CConnectorOut* listing = GetOutput(1)) listing->L2R_TriggerId(s);

  CInitVariableList list(nullptr, s);
  list.m_collectingEnvelopes = true;
  list.m_firstPass = false;
  if (input) input->R2L_InitSound(s, &list);
  AlignedBlock block(offset);
  if (block.data) {
    if (offset >= kPolyHeaderEnd) std::memset(block.data + kIsPolyProcessOffset, 0xFF, 16);
    for (CConnectorOut* out : list.m_constantOutputs) out->WriteConstantLanes(block.data, true);
    BYTE* const place = block.data;
    // A variable without an offset or reaching past the block is skipped: in 5000 bytes, 16 bytes
    // at 4984 fit, at 4988 they do not.
    for (CVar* var : list.m_variables)
      if (var->GetOffset() >= 0 && var->GetOffset() + var->GetDataSize() <= offset) var->WriteInitialValues(s, &place);
    // One active voice whose header fields stay 0.
    std::memset(block.data + CAudioOutputProcessing::kChannelMaskOffset, 0, 16);
    // Set after the variables so that no initial value overrides it: the first 32-bit lane is all
    // ones, the other three are zero.
    std::memset(block.data + CAudioOutputProcessing::kChannelMaskOffset, 0xFF, 4);
    Run(block.data, s);
  }
  polyFlag = previousFlag;
}

void CInstSignalAnalyser::Run(BYTE* block, int stamp) {
  CConnectorIn* count = GetInput(1);
  // A missing input, zero or a negative count still gives one sample.
  const int n = std::max(1, count ? count->R2L_GetInt(NextStamp()) : 1);
  m_sampleCount = n;
  std::vector<uint64_t> cycles((size_t)n);
  std::vector<float> values((size_t)n);
  CConnectorIn* input = GetInput(0);
  const int source = input ? input->R2L_GetOffset(stamp) : -1;
  {
    // Covers the init code and the whole loop, and ends before the triggers below reach other
    // components.
    qm::stream::detail::CFloatModeGuard floatMode;
    (void)CallCompiledCode(m_initBuffer.Data(), m_initSize, block, 0);
    for (int i = 0; i < n; ++i) {
      const uint64_t t0 = __rdtsc();
      (void)CallCompiledCode(m_mainBuffer.Data(), m_mainSize, block, i);
      const uint64_t t1 = __rdtsc();
      cycles[(size_t)i] = t1 - t0;
      float v = 0;
      // Only the first float at the input's offset is kept, the lane of the one active voice;
      // without an offset the value stays 0.
      if (source >= 0) std::memcpy(&v, block + source, 4);
      values[(size_t)i] = v;
    }
  }
  m_values = std::move(values);
  m_cycles.resize((size_t)n);
  for (int i = 0; i < n; ++i) m_cycles[(size_t)i] = (float)cycles[(size_t)i];
  const int s = NextStamp();
  // Both arrays are stored before the first trigger, so a receiver reading either one gets this
  // run's data.
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(s);
  if (CConnectorOut* out = GetOutput(2)) out->L2R_TriggerId(s);
}
