// The main sound process of an audio output component: the process data block, the
// per-sample code buffer and the initialisation code buffer built from the stream
// graph that feeds the component's inputs, and the running sample counter. The
// host audio output and the stand-alone drivers' outputs derive from it next to
// their component base and give it their component and their sample writer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "asm/AsmFault.h"
#include "asm/CExecutableBuffer.h"
#include "engine/host/AudioPins.h"
#include "platform/types.h"

struct CHostInputLayout;

// Message ids of a build that does not fit the maximum code buffer size.
enum : int { kMsgMainCodeTooLarge = 11230, kMsgInitCodeTooLarge = 11231 };
// The same for a poly section's init and per-sample code.
enum : int { kMsgPolyInitCodeTooLarge = 11227, kMsgPolyCodeTooLarge = 11228 };
const char* GetCodeSizeMessage(int id);

// Builds one code buffer through a staging area: the prologue, what `body` appends
// (every copy bounded by the staging area), the epilogue; `target` then takes exactly
// the code's bytes, rewritten by the sound code optimiser as code of the kind
// `optimise` (kSoundCodeAsIs: never) when the optimiser is on. When the code passes the build limit or memory cannot be had,
// it shows the message and leaves a bare return in `target`; false then. `bodyBytes`
// receives the number of bytes the body appended. `loopEntry`, when given, receives
// where in `target` the optimiser put the code's own sample loop (see CGeneratedRun),
// or -1 when there is none; `input`, when given, is the host input's layout that loop
// may count on (see CHostInputLayout). When `target` holds what a build of the same
// code, kind and layout made, it stays as it is.
// Code that no kept result of the optimiser serves goes into `target` as it is while
// the build holds the engine mutex, and is optimised after the hold (see
// SetLaterOptimise); `optimisedLater` then runs under the mutex as the optimised code
// replaces it, with the buffer, where its code was, and the sample loop's place.
using CodeReplaced = std::function<void(const CExecutableBuffer& buffer, const BYTE* before, int loopEntry)>;
bool BuildBoundedCode(CExecutableBuffer& target, int messageId, const std::function<void(BYTE*, int&)>& body,
                      int* bodyBytes = nullptr, int optimise = 0, int* loopEntry = nullptr,
                      const CHostInputLayout* input = nullptr, CodeReplaced optimisedLater = {});

// Where a build runs the optimiser's passes over code that no kept result serves:
// after the hold (the default: the building thread runs them once it lets the engine
// mutex go, and the optimised code replaces what the build left in a short hold of its
// own, unless another build changed it meanwhile), in the hold (as the build goes),
// or when RunAskedSoundCodeBuilds says (tests). The code as it is sounds the same
// sample for sample, so the audio thread waits only for the rest of the build.
enum class ELaterOptimise { kAfterTheHold, kInTheHold, kWhenAsked };
void SetLaterOptimise(ELaterOptimise mode);
// Runs up to `most` of the builds waiting under kWhenAsked, oldest first: how many
// of them replaced their buffer's code.
int RunAskedSoundCodeBuilds(int most);

// How many times a build gave a code buffer new contents, in this process. A build of
// the same code as the buffer holds keeps it instead (see BuildBoundedCode), unless
// turned off here (for comparing against builds that always renew; a renewed process
// is then rebuilt too).
int GetCodeBufferBuildCount();
void SetKeepSameCode(bool keep);
// How many times a main output walked its components to build its code, in this
// process (a renewed process keeps its code without the walk).
int GetMainCodeWalkCount();
// How many renewals wrote their process's data from the plan of the last walk (see
// engine/root/CInitPlan.h) rather than walking the components again, in this process.
int GetInitPlanReplayCount();

// The process-wide code buffer size in bytes that settings and plug-in headers carry:
// while not set, the setting "Last max code size" (500000 when that has none). Builds
// size their buffers from their code instead, up to the build limit below.
int GetCodeBufferSize();
void SetCodeBufferSize(int size);

// The most bytes one build of a code buffer may reach (1 GiB unless set): the staging
// area reserves that much address space but touches only what the code fills.
int GetCodeBuildLimit();
void SetCodeBuildLimit(int bytes);

// Enters generated code with the sample counter and the data block. In the
// authoring run mode the call is guarded: a fault is recorded and reported once and
// every later guarded call is skipped until the record is cleared. False when the
// code did not run to its end.
bool CallCompiledCode(const BYTE* code, int size, BYTE* dataBlock, int counter);

class CAudioOutputProcessing : public IAudioOutputProcessing {
 public:
  static constexpr int kHeaderSize = 12864;
  static constexpr int kFramePosOffset = 4160;
  static constexpr int kChannelMaskOffset = 4176;
  static constexpr int kCounterWrap = 1000000000;

  CAudioOutputProcessing() = default;
  CAudioOutputProcessing(const CAudioOutputProcessing&) = delete;
  CAudioOutputProcessing& operator=(const CAudioOutputProcessing&) = delete;

  CMonoSoundProcess* CreateSoundProcess(int size) override;
  CMonoSoundProcess* GetSoundProcess() override { return m_soundProcess; }
  void ResetChannelMask() override;
  bool IsCodeBuilt() override { return m_codeBuilt.load(std::memory_order_acquire); }
  void BuildCode(int pass) override;
  void RebuildProcess() override;
  void RenewProcess() override;
  void InitProcessData(int stamp) override;
  int GetSampleCounter() override { return m_sampleCounter.load(std::memory_order_relaxed); }
  void RunInitCode() override;
  void RenderSamples(int first, int count, int channels) override;

  // Frees the process and both buffers; the component calls it as it goes, under
  // the global engine mutex.
  void FreeProcessAndCode();

  const CExecutableBuffer& GetMainBuffer() const { return m_mainBuffer; }
  // Where the main buffer's own sample loop starts; -1 when it has none.
  int GetMainLoopEntry() const { return m_mainLoopEntry; }
  const CExecutableBuffer& GetInitBuffer() const { return m_initBuffer; }

  // The most output channels that render through routes; an output with more keeps
  // its per-sample writer.
  static constexpr int kMaxOutputRoutes = 64;

 private:
  // Tells the engine's main-sound-process listeners that the process goes, then frees it.
  void DeleteSoundProcess();

 protected:
  // What WriteOutputSample does for the first `channels` channels, as routes for the
  // current block (at most kMaxOutputRoutes; `replace` false: the targets are added
  // to). -1: the output has no routes and renders through WriteOutputSample.
  virtual int CollectOutputRoutes(CGeneratedRoute* routes, int channels, bool& replace) { return -1; }

  CMonoSoundProcess* m_soundProcess = nullptr;  // owned
  CExecutableBuffer m_mainBuffer;
  CExecutableBuffer m_initBuffer;
  int m_mainLoopEntry = -1;  // the main buffer's own sample loop, -1: none
  // The main buffer's code names the frame position in the block's header, which moves
  // sample by sample while the transport plays.
  bool m_readsFramePosition = false;
  int m_buildsAtLastWalk = -1;  // GetCodeBufferBuildCount after the last walk of the components
  std::atomic<int> m_sampleCounter{0};  // read on any thread, written under the engine mutex
  std::atomic<bool> m_codeBuilt{false};

 private:
  // Builds one buffer from the given stage buffers; false (leaving a bare return)
  // when the code does not fit.
  bool BuildBuffer(CExecutableBuffer& target, const int* stages, int stageCount, int pass, int messageId);
  // The walk of InitProcessData, recording the process's plan for later renewals.
  void WalkProcessData(int stamp, bool record);
};
