#include "stream/CAudioOutputProcessing.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "asm/AsmFault.h"
#include "asm/CCompiledCode.h"
#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "asm/SoundCodeOptimiser.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CInitPlan.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/detail/CFloatModeGuard.h"

namespace {

constexpr int kDefaultCodeBufferSize = 500000;
constexpr int kDefaultCodeBuildLimit = 1 << 30;
constexpr BYTE kReturn = 0xC3;

std::atomic<int> g_maxCodeBufferSize{-1};
std::atomic<int> g_codeBuildLimit{kDefaultCodeBuildLimit};
std::atomic<int> g_codeBufferBuilds{0};
std::atomic<int> g_mainCodeWalks{0};
std::atomic<int> g_initPlanReplays{0};
std::atomic<bool> g_keepSameCode{true};

void AppendSnippet(int n, BYTE* buffer, int& position) {
  // A snippet's bytes sit in the default stage's buffer.
  if (CCompiledCode* code = GetSnippetCode(n, false)) AppendCodeStage(*code, 1, buffer, position);
}

// Whether the code holds a 32-bit displacement into the header's frame position: any
// read of it with a fixed offset does (the named operand "_FRAME_POS_OFFSET" as well as
// a plain [rbp+4160]). Another value of the same bits only costs the runs while playing.
bool NamesFramePosition(const CExecutableBuffer& code) {
  const BYTE* p = code.Data();
  for (size_t i = 0; p && i + 4 <= code.Size(); ++i) {
    int32_t v;
    std::memcpy(&v, p + i, 4);
    if (v >= CAudioOutputProcessing::kFramePosOffset && v < CAudioOutputProcessing::kFramePosOffset + 16) return true;
  }
  return false;
}

// A build's code, to be optimised once its thread lets the engine mutex go and then to
// replace the code as it is in `target`, if that is still what the build left there.
struct CLaterOptimise {
  CExecutableBuffer* target = nullptr;
  uint64_t ticket = 0;
  int codeSize = 0;  // the code: the last bytes of `source`, as DescribeSoundCode ends it
  int kind = kSoundCodeAsIs;
  bool loop = false;
  std::optional<CHostInputLayout> input;
  std::vector<int> addresses;
  std::vector<BYTE> source;
  CodeReplaced replaced;
};

std::atomic<ELaterOptimise> g_laterOptimise{ELaterOptimise::kAfterTheHold};
std::mutex g_askedMutex;
std::deque<CLaterOptimise> g_asked;  // kWhenAsked: the builds waiting, oldest first

// The passes outside any hold, then the swap in a short one: whether the code changed.
bool RunLaterOptimise(CLaterOptimise& job) {
  std::vector<BYTE> optimised;
  int entry = -1;
  const BYTE* code = job.source.data() + (job.source.size() - (size_t)job.codeSize);
  if (!OptimiseSoundCode(code, job.codeSize, job.kind, optimised, job.loop ? &entry : nullptr,
                         job.input ? &*job.input : nullptr, &job.addresses))
    return false;  // it stays as it is, as a build in the hold would have left it
  // The pages are made before the hold and go after it, if they were not taken.
  CExecutableBuffer::CPages pages;
  if (!pages.Map(optimised.data(), optimised.size())) return false;
  CSingleLock lock(&GetGlobalEngineMutex());
  return CExecutableBuffer::ReplaceIfCurrent(job.target, job.ticket, pages, std::move(job.source), entry,
                                             [&](CExecutableBuffer& buffer, const BYTE* before) {
                                               if (job.replaced) job.replaced(buffer, before, entry);
                                             });
}

void PostLaterOptimise(CLaterOptimise job) {
  if (g_laterOptimise.load() == ELaterOptimise::kWhenAsked) {
    std::lock_guard<std::mutex> lock(g_askedMutex);
    g_asked.push_back(std::move(job));
    return;
  }
  auto shared = std::make_shared<CLaterOptimise>(std::move(job));
  qm::locks::RunWhenEngineReleased([shared] { (void)RunLaterOptimise(*shared); });
}

void StoreFloat(BYTE* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at)).store(bits, std::memory_order_relaxed);
}

}  // namespace

const char* GetCodeSizeMessage(int id) {
  switch (id) {
    case kMsgMainCodeTooLarge:
      return "The sound code does not fit into the code buffer. Raise the maximum code size or simplify the "
             "schematic; the sound stays off.";
    case kMsgInitCodeTooLarge:
      return "The initialisation code does not fit into the code buffer. Raise the maximum code size or "
             "simplify the schematic; the sound stays off.";
    case kMsgPolyCodeTooLarge:
      return "The code of a poly section does not fit into the code buffer. Raise the maximum code size or "
             "simplify the section; its voices stay silent.";
    case kMsgPolyInitCodeTooLarge:
      return "The initialisation code of a poly section does not fit into the code buffer. Raise the maximum "
             "code size or simplify the section.";
    default: return "";
  }
}

int GetCodeBufferSize() {
  int size = g_maxCodeBufferSize.load();
  if (size >= 0) return size;
  size = GetAppSettings().m_lastMaxCodeSize;
  if (size <= 0) size = kDefaultCodeBufferSize;
  g_maxCodeBufferSize.store(size);
  return size;
}

void SetCodeBufferSize(int size) { g_maxCodeBufferSize.store(size); }

int GetCodeBuildLimit() { return g_codeBuildLimit.load(); }

int GetCodeBufferBuildCount() { return g_codeBufferBuilds.load(std::memory_order_relaxed); }
int GetMainCodeWalkCount() { return g_mainCodeWalks.load(std::memory_order_relaxed); }
int GetInitPlanReplayCount() { return g_initPlanReplays.load(std::memory_order_relaxed); }
void SetKeepSameCode(bool keep) { g_keepSameCode.store(keep, std::memory_order_relaxed); }

void SetLaterOptimise(ELaterOptimise mode) { g_laterOptimise.store(mode); }

int RunAskedSoundCodeBuilds(int most) {
  int replaced = 0;
  for (int n = 0; n < most; ++n) {
    CLaterOptimise job;
    {
      std::lock_guard<std::mutex> lock(g_askedMutex);
      if (g_asked.empty()) break;
      job = std::move(g_asked.front());
      g_asked.pop_front();
    }
    if (RunLaterOptimise(job)) ++replaced;
  }
  return replaced;
}
void SetCodeBuildLimit(int bytes) { g_codeBuildLimit.store(bytes > 0 ? bytes : kDefaultCodeBuildLimit); }

bool CallCompiledCode(const BYTE* code, int size, BYTE* dataBlock, int counter) {
  if (!code || size <= 0 || !dataBlock) return false;
  // The counter reaches the code zero-extended.
  const intptr_t count = (intptr_t)(uint32_t)counter;
  if (GetRunMode() != RUNMODE_AUTHORING) {
    EnterGeneratedCode(code, count, dataBlock);
    return true;
  }
  if (GetAssemblerFaultInfo()->faultAddress.load()) return false;
  return CallGeneratedCode(code, code + size, code, count, dataBlock);
}

void CAudioOutputProcessing::DeleteSoundProcess() {
  if (!m_soundProcess) return;
  CInst* component = GetOutputComponent();
  if (CSynth* engine = component ? component->GetEngine() : nullptr) engine->NotifyMainSoundProcessGone(m_soundProcess);
  delete m_soundProcess;
  m_soundProcess = nullptr;
}

CMonoSoundProcess* CAudioOutputProcessing::CreateSoundProcess(int size) {
  DeleteSoundProcess();
  CInst* component = GetOutputComponent();
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (engine) m_soundProcess = new CMonoSoundProcess(engine, size);
  if (component) component->m_initialisedProcess = m_soundProcess;
  if (engine) engine->NotifyMainSoundProcessCreated();
  return m_soundProcess;
}

void CAudioOutputProcessing::ResetChannelMask() {
  if (!m_soundProcess || m_soundProcess->GetDataSize() < kHeaderSize) return;
  std::memset(m_soundProcess->GetData() + kChannelMaskOffset, 0xFF, 16);
}

bool BuildBoundedCode(CExecutableBuffer& target, int messageId, const std::function<void(BYTE*, int&)>& body,
                      int* bodyBytes, int optimise, int* loopEntry, const CHostInputLayout* input,
                      CodeReplaced optimisedLater) {
  if (loopEntry) *loopEntry = -1;
  // The staging area costs only the pages the code fills, so the build follows the
  // code's size rather than the room allowed. Without room the body still runs (its
  // components take note of the pass) into a scrap that keeps no byte.
  CCodeStaging staging((size_t)std::max(GetCodeBuildLimit(), 1));
  BYTE scrap[16];
  BYTE* buffer = staging.Data() ? staging.Data() : scrap;
  const int capacity = staging.Data() ? staging.Capacity() : 0;
  // Without any code copied, the buffer is a function that returns at once.
  buffer[0] = kReturn;
  int position = 0;
  bool overflowed = !staging.Data();
  std::vector<int> addresses;  // where the code holds 64-bit addresses
  {
    CCodeBufferBound bound(buffer, capacity);
    bound.ListAddresses(&addresses);
    AppendSnippet(kSnippetPrologue, buffer, position);
    const int start = position;
    body(buffer, position);
    if (bodyBytes) *bodyBytes = position - start;
    AppendSnippet(kSnippetEpilogue, buffer, position);
    overflowed = overflowed || bound.Overflowed() || position > capacity;
  }
  staging.SetUsed((size_t)std::max(position, 0));
  bool built = !overflowed;
  if (built) {
    const int kind = optimise != kSoundCodeAsIs && IsSoundCodeOptimiserOn() ? optimise : kSoundCodeAsIs;
    std::vector<BYTE> source = DescribeSoundCode(buffer, position, kind, loopEntry != nullptr, input);
    if (target.Data() && g_keepSameCode.load(std::memory_order_relaxed) && target.Source() == source) {
      // The same code as the buffer holds (a program that changes values only): it
      // stays as it is, and so does what the audio thread runs.
      if (loopEntry) *loopEntry = target.SourceMark();
      return true;
    }
    g_codeBufferBuilds.fetch_add(1, std::memory_order_relaxed);
    std::vector<BYTE> optimised;
    int entry = -1;
    int found = kind == kSoundCodeAsIs ? 0
                                       : FindKeptSoundCode(buffer, position, kind, optimised,
                                                           loopEntry ? &entry : nullptr, input, &addresses);
    // New code: optimised after the hold (see SetLaterOptimise) where the build holds
    // the engine mutex, in the meantime run as it is, which sounds the same.
    const bool later = found < 0 && g_laterOptimise.load() != ELaterOptimise::kInTheHold &&
                       qm::locks::IsRankHeld(ELockRank::kEngine);
    if (found < 0 && !later)
      found = OptimiseSoundCode(buffer, position, kind, optimised, loopEntry ? &entry : nullptr, input, &addresses)
                  ? 1
                  : 0;
    if (found == 1)
      built = target.Assign(optimised.data(), optimised.size());
    else
      built = target.Assign(buffer, (size_t)position);
    if (built && later) {
      CLaterOptimise job{&target, 0, position, kind, loopEntry != nullptr,
                         input ? std::optional<CHostInputLayout>(*input) : std::nullopt, std::move(addresses), source,
                         std::move(optimisedLater)};
      target.SetSource(std::move(source), -1);
      job.ticket = target.TakeTicket();
      PostLaterOptimise(std::move(job));
    } else if (built) {
      if (loopEntry) *loopEntry = entry;
      target.SetSource(std::move(source), entry);
    }
  }
  if (!built) {
    // Code without its end must never run: the buffer keeps a bare return.
    // The builds hold the engine mutex: the box waits until it is let go.
    PostMessageBox(GetCodeSizeMessage(messageId), MB_OK);
    (void)target.Assign(&kReturn, 1);
    if (loopEntry) *loopEntry = -1;
    return false;
  }
  return true;
}

bool CAudioOutputProcessing::BuildBuffer(CExecutableBuffer& target, const int* stages, int stageCount, int pass,
                                         int messageId) {
  const bool main = messageId == kMsgMainCodeTooLarge;
  if (main) g_mainCodeWalks.fetch_add(1, std::memory_order_relaxed);
  CInst* component = GetOutputComponent();
  CSynth* engine = component->GetEngine();
  const int optimise = main ? kSoundCodeProcess : kSoundCodeAsIs;
  // The host input's channels as the next block will place them.
  CHostInputLayout layout;
  const CHostInputLayout* input = nullptr;
  if (auto* host = engine ? dynamic_cast<CInstStreamVstInput*>(engine->GetVstInput()) : nullptr; host && main) {
    int32_t offsets[CInstStreamVstInput::kMaxChannels];
    layout.offsets.assign(offsets, offsets + host->PlaceChannels(offsets));
    input = &layout;
  }
  return BuildBoundedCode(
      target, messageId,
      [&](BYTE* buffer, int& position) {
    for (int i = 0; i < stageCount; ++i) {
      for (int n = 0; n < component->GetInputCount(); ++n)
        component->GetInput(n)->Compile(pass, stages[i], buffer, position);
      if (engine) engine->NotifyEndPointsCode(pass, stages[i], buffer, position);
    }
    if (GetRunMode() == RUNMODE_AUTHORING) AppendSnippet(kSnippetTrace, buffer, position);
      },
      nullptr, optimise, main ? &m_mainLoopEntry : nullptr, input,
      [this](const CExecutableBuffer& buffer, const BYTE*, int entry) {
        m_mainLoopEntry = entry;
        m_readsFramePosition = NamesFramePosition(buffer);
      });
}

void CAudioOutputProcessing::BuildCode(int pass) {
  m_codeBuilt.store(false, std::memory_order_release);
  if (!m_soundProcess || !GetOutputComponent()) return;
  // Stage 1's code (buffer 2), then stage 2's (buffer 1), then stage 3's (buffer 3).
  static constexpr int kMainStages[] = {2, 1, 3};
  static constexpr int kInitStages[] = {0};
  const int builds = GetCodeBufferBuildCount();
  const bool built = BuildBuffer(m_mainBuffer, kMainStages, 3, pass, kMsgMainCodeTooLarge);
  if (GetCodeBufferBuildCount() != builds) m_readsFramePosition = NamesFramePosition(m_mainBuffer);
  if (!built) {
    // The last build's init code knows the last data layout only: it must not run
    // against the block this build laid out.
    m_initBuffer.Release();
    return;
  }
  if (!BuildBuffer(m_initBuffer, kInitStages, 1, pass, kMsgInitCodeTooLarge)) return;
  m_codeBuilt.store(true, std::memory_order_release);
}

void CAudioOutputProcessing::RebuildProcess() {
  CInst* component = GetOutputComponent();
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  const int pass = engine->GetStampCounter();
  int offset = kHeaderSize;
  for (int n = 0; n < component->GetInputCount(); ++n) component->GetInput(n)->AllocateOffsets(pass, offset);
  engine->NotifyEndPointsOffsets(pass, offset);
  CreateSoundProcess(offset);
  m_sampleCounter.store(0, std::memory_order_relaxed);
  ResetChannelMask();
  BuildCode(pass);
  m_buildsAtLastWalk = GetCodeBufferBuildCount();
  WalkProcessData(pass, true);
  RunInitCode();
}

void CAudioOutputProcessing::RenewProcess() {
  CInst* component = GetOutputComponent();
  CSynth* engine = component ? component->GetEngine() : nullptr;
  CSingleLock lock(&GetGlobalEngineMutex());
  // Without both buffers built there is nothing to keep, and a buffer built since
  // the last walk (a poly section's new code) is called from cells only the walk
  // fills: a rebuild as usual. So too where builds are told to renew every buffer.
  if (!engine || !m_soundProcess || !m_soundProcess->GetData() || !IsCodeBuilt() || !m_mainBuffer.Data() ||
      !m_initBuffer.Data() || GetCodeBufferBuildCount() != m_buildsAtLastWalk ||
      !g_keepSameCode.load(std::memory_order_relaxed)) {
    RebuildProcess();
    return;
  }
  // The layout and the code stay; the block starts again as a rebuild leaves a new
  // one: zeroed, then initialised. What still pointed into it has let go (the
  // process's listeners were told before), so every value and variable is written anew.
  std::memset(m_soundProcess->GetData(), 0, (size_t)m_soundProcess->GetDataSize());
  m_sampleCounter.store(0, std::memory_order_relaxed);
  ResetChannelMask();
  const int stamp = engine->GetStampCounter();
  CInitPlan& plan = m_soundProcess->GetInitPlan();
  if (plan.IsReplayable()) {
    // What the last walk did, without the walk: its code stayed attached.
    CInitPlan::CWalk walk(plan, false);
    plan.Replay(stamp, m_soundProcess);
    g_initPlanReplays.fetch_add(1, std::memory_order_relaxed);
    walk.EndSteps();
    engine->NotifyEndPointsInitData(stamp, m_soundProcess->GetData());
  } else {
    m_soundProcess->DetachCodeObjects();
    WalkProcessData(stamp, true);
  }
  RunInitCode();
}

void CAudioOutputProcessing::InitProcessData(int stamp) { WalkProcessData(stamp, false); }

void CAudioOutputProcessing::WalkProcessData(int stamp, bool record) {
  CInst* component = GetOutputComponent();
  if (!m_soundProcess || !component) return;
  CInitPlan& plan = m_soundProcess->GetInitPlan();
  // The end points are walked after the plan, in a renewal too: it holds only the
  // output's own inputs.
  CInitPlan::CWalk walk(plan, record);
  for (int n = 0; n < component->GetInputCount(); ++n) component->GetInput(n)->R2L_InitData(stamp, m_soundProcess);
  walk.EndSteps();
  if (CSynth* engine = component->GetEngine()) engine->NotifyEndPointsInitData(stamp, m_soundProcess->GetData());
}

void CAudioOutputProcessing::RunInitCode() {
  if (!m_soundProcess || !m_initBuffer.Data() || !IsCodeBuilt()) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  qm::stream::detail::CFloatModeGuard floatMode;
  CallCompiledCode(m_initBuffer.Data(), (int)m_initBuffer.Size(), m_soundProcess->GetData(),
                   m_sampleCounter.load(std::memory_order_relaxed));
}

void CAudioOutputProcessing::RenderSamples(int first, int count, int channels) {
  CInst* component = GetOutputComponent();
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  const bool playing = engine->GetPlayState()->IsPlaying();
  if (!IsCodeBuilt() || !m_soundProcess || count <= 0) return;
  qm::stream::detail::CFloatModeGuard floatMode;
  BYTE* block = m_soundProcess->GetData();
  const BYTE* code = m_mainBuffer.Data();
  const int codeSize = (int)m_mainBuffer.Size();
  CPlaybackValues* playback = engine->GetPlaybackValues();
  const double step = engine->GetBeatsPerSample();
  int counter = m_sampleCounter.load(std::memory_order_relaxed);
  int32_t frame = engine->GetHostConnections().m_hostSamplePosition.load(std::memory_order_relaxed);
  StoreFloat(block + kFramePosOffset, (float)frame);
  // Outside the authoring mode the samples run without the guard, and the output's
  // routes stand for its per-sample writer: a whole block is entered at once unless
  // the transport's position moves under code that reads it (a position stream, or
  // code that names the header's frame position). Nothing else reads the position
  // while the samples run, so without such code it moves once per run, by the same
  // steps.
  CGeneratedRoute routes[kMaxOutputRoutes];
  bool replace = true;
  const bool unguarded = GetRunMode() != RUNMODE_AUTHORING && code && codeSize > 0 && block;
  const int routeCount = unguarded ? CollectOutputRoutes(routes, channels, replace) : -1;
  const bool perSample = playing && (playback->HasPositionReaders() || m_readsFramePosition);
  for (int i = 0, index = first; i < count;) {
    int n = 1;
    if (routeCount >= 0) {
      n = perSample ? 1 : count - i;
      CGeneratedRun run;
      run.code = code;
      run.counter = (uint32_t)counter;
      run.dataBlock = block;
      run.index = index;
      run.count = n;
      run.routes = routes;
      run.routeCount = routeCount;
      run.replace = replace ? 1 : 0;
      // The code's own loop pays its start once a run: a run of one sample (the transport's
      // per-sample step) goes through the entry routine's loop.
      if (n > 1 && m_mainLoopEntry > 0 && m_mainLoopEntry < codeSize) run.loop = code + m_mainLoopEntry;
      RunGeneratedSamples(run);
    } else {
      CallCompiledCode(code, codeSize, block, counter);
      WriteOutputSample(index, channels);
    }
    i += n;
    index += n;
    counter += n;
    if (playing) {
      playback->AdvanceHostPpqPosition(step, n);
      frame += n;
      StoreFloat(block + kFramePosOffset, (float)frame);
    }
  }
  // Wrapped at block ends only: within a block the code may see the counter pass
  // the limit.
  if (counter > kCounterWrap) counter -= kCounterWrap;
  m_sampleCounter.store(counter, std::memory_order_relaxed);
  if (playing) engine->GetHostConnections().m_hostSamplePosition.store(frame, std::memory_order_relaxed);
}

void CAudioOutputProcessing::FreeProcessAndCode() {
  m_codeBuilt.store(false, std::memory_order_release);
  DeleteSoundProcess();
  m_mainBuffer.Release();
  m_mainLoopEntry = -1;
  m_initBuffer.Release();
}
