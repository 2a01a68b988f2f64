// The main sound process: the running counter and its wrap, the host frame
// position, builds in the authoring and plug-in modes, relinks and all sound off,
// faults in generated code, registers that a template clobbers, and builds that do
// not fit the code buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <xmmintrin.h>
#include <memory>
#include <vector>

#include "asm/AsmFault.h"
#include "asm/CodeCache.h"
#include "asm/CVar.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "stream/tests/StreamTestKit.h"

// Runs whole plug-in engines on generated machine code and checks what comes out. A bench turns a
// short assembly text into a source component, links it to the output and rebuilds, which makes
// the code. Rendering a block then runs that code, and the tests read the samples together with
// the sample counter, the code buffers and the process's data block. The fault record and the code
// build limit are shared by all engines, so a test that changes them must put them back.
extern "C" void qm_test_enter_with_sentinels(const void* entry, intptr_t counter, void* block, uint64_t* results);

using namespace qm::test;

namespace {

constexpr int kSourceId = 1198;  // one Stream out
constexpr int kFilterId = 1199;  // one Stream in, one Stream out

// Copies the bits instead of converting the value, because some templates store an integer
// straight into a float lane. The memcpy also keeps clear of the aliasing rules that a pointer
// cast would break.
int AsInt(float f) {
  int i;
  std::memcpy(&i, &f, 4);
  return i;
}

// A plug-in engine whose single output channel is fed by one template component.
struct SourceBench : PluginBench {
  // The order matters: the type must exist before a component of that type is added, and the link
  // must be in place before Rebuild, which builds the code from the finished graph.
  explicit SourceBench(const char* key, const char* text, int mode = RUNMODE_VST3) : PluginBench(mode) {
    MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
    Output(1);
    source = AddTemplate(bench, kSourceId, key, text);
    bench.Link(source, 0, output, 0);
    Rebuild();
  }
  // Returns only the samples from first on. The buffer starts at -1, so a sample that the engine
  // leaves unwritten can't pass for silence.
  std::vector<float> Render(int count, int first = 0) {
    std::vector<float> out((size_t)(first + count), -1.0f);
    float* outputs[] = {out.data()};
    Engine()->ProcessBlock(nullptr, outputs, first, count, 1);
    return std::vector<float>(out.begin() + first, out.end());
  }
  TemplateStream* source;
};

// ecx holds the running sample counter. It goes into the lane as a raw integer, so the tests read
// it back through AsInt.
const char* kCounterText = "streamout out0; mov out0[0],ecx;";
// The data block, addressed through rbp, holds the frame position at offset 4160 as four floats,
// one for each sample.
const char* kFrameText = "streamout out0; movaps xmm0,[rbp+4160]; movaps out0,xmm0;";
// The code reads keep but never writes it, so the output shows whatever the data block holds: 7
// after initialisation, another number once a test has patched it.
const char* kKeepText = "streamout out0; float keep = 7; movaps xmm0,keep; movaps out0,xmm0;";

TEST(MainProcess, CounterRunsPastTheLimitWithinABlockAndWrapsAtItsEnd) {
  SourceBench b("test.counter", kCounterText);
  ASSERT_TRUE(b.output->IsCodeBuilt());
  EXPECT_EQ(b.output->GetSampleCounter(), 0);
  // Ten samples below the limit of 1000000000. The block of 20 runs on to 1000000009 without a
  // break, and only the stored counter, 1000000010, is reduced by the limit to 10.
  b.output->SetSampleCounter(999999990);
  std::vector<float> out = b.Render(20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(AsInt(out[(size_t)i]), 999999990 + i) << i;
  EXPECT_EQ(b.output->GetSampleCounter(), 10);
  EXPECT_EQ(b.Engine()->GetSampleCounter(), 10);
}

TEST(MainProcess, FramePositionHoldsWhileStoppedAndCountsWhilePlaying) {
  struct Row {
    const char* name;
    bool playing;
    float step;
    int32_t after;
  };
  // Eight samples from 1000: stopped, each sample reads 1000 and the position stays; playing, they
  // read 1000 to 1007 and the position ends at 1008.
  const Row rows[] = {{"stopped", false, 0.0f, 1000}, {"playing", true, 1.0f, 1008}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SourceBench b("test.frame", kFrameText);
    b.Engine()->GetPlayState()->SetPlaying(r.playing);
    b.Engine()->GetHostConnections().m_hostSamplePosition = 1000;
    std::vector<float> out = b.Render(8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[(size_t)i], 1000.0f + r.step * (float)i) << i;
    EXPECT_EQ(b.Engine()->GetHostConnections().m_hostSamplePosition.load(), r.after);
  }
}

TEST(MainProcess, PlayingAdvancesThePositionOfItsOwnEngineOnly) {
  SourceBench a("test.counter", kCounterText);
  SourceBench b("test.counter", kCounterText);
  for (SourceBench* s : {&a, &b}) {
    s->Engine()->GetPlayState()->SetPlaying(true);
    // At 120 beats a minute and 48000 samples a second this is 1/24000 beat per sample, so 48
    // samples advance the position by 0.002 and 24 by 0.001.
    s->Engine()->SetBeatsPerSample(120.0 / 60.0 / 48000.0);
  }
  a.Render(48);
  CPlaybackValues& va = *a.Engine()->GetPlaybackValues();
  EXPECT_NEAR(va.GetValue(kPlaybackPpqPosition), 48.0 / 24000.0, 1e-12);
  EXPECT_TRUE(va.IsChanged(kPlaybackPpqPosition));
  EXPECT_TRUE(va.IsChanged(kPlaybackBarStart));
  EXPECT_EQ(b.Engine()->GetPlaybackValues()->GetValue(kPlaybackPpqPosition), 0.0);
  b.Render(24);
  // Read again after b has rendered: a position shared between the engines would have moved on to
  // 72 samples here.
  EXPECT_NEAR(va.GetValue(kPlaybackPpqPosition), 48.0 / 24000.0, 1e-12);
  EXPECT_NEAR(b.Engine()->GetPlaybackValues()->GetValue(kPlaybackPpqPosition), 24.0 / 24000.0, 1e-12);
}

TEST(MainProcess, ProbeSnippetOnlyInTheAuthoringMode) {
  PlainSoundCode plain;
  const int probe = GetSnippetCode(kSnippetTrace, false)->GetStageSize(1);
  ASSERT_GT(probe, 0);
  SourceBench authoring("test.counter", kCounterText, RUNMODE_AUTHORING);
  const size_t mainWith = authoring.output->GetMainBuffer().Size();
  const size_t initWith = authoring.output->GetInitBuffer().Size();
  SourceBench plugin("test.counter", kCounterText, RUNMODE_VST3);
  // The authoring build carries one probe in the main code and one in the initialisation code, so
  // each buffer is longer by exactly the size of one probe.
  EXPECT_EQ(mainWith, plugin.output->GetMainBuffer().Size() + (size_t)probe);
  EXPECT_EQ(initWith, plugin.output->GetInitBuffer().Size() + (size_t)probe);
  const int prologue = GetSnippetCode(kSnippetPrologue, false)->GetStageSize(1);
  const int epilogue = GetSnippetCode(kSnippetEpilogue, false)->GetStageSize(1);
  // The counter template has no stage0 code, so its initialisation code is nothing but prologue
  // and epilogue.
  EXPECT_EQ(plugin.output->GetInitBuffer().Size(), (size_t)(prologue + epilogue));
}

TEST(MainProcess, RelinkKeepsDataAndCounterWhileAllSoundOffResetsInPlace) {
  SourceBench b("test.keep", kKeepText);
  EXPECT_EQ(b.Render(2), (std::vector<float>{7, 7}));
  CMonoSoundProcess* process = b.output->GetSoundProcess();
  const int keep = b.source->GetCode()->FindVariable("keep")->GetOffset();
  // Writes 42 over the initial 7 in the live data block. A relink that initialised the data again
  // would bring back the 7.
  SetLanes(process->GetData(), keep, 42.0f);
  const int counter = b.output->GetSampleCounter();

  b.Engine()->BeginBulkChange(true, false, false);
  b.Engine()->EndBulkChange(true, false, false, false);  // a relink: no new layout
  EXPECT_EQ(b.output->GetSoundProcess(), process);
  EXPECT_EQ(b.output->GetSampleCounter(), counter);
  EXPECT_TRUE(b.output->IsCodeBuilt());
  EXPECT_EQ(b.Render(1), std::vector<float>{42});

  EXPECT_TRUE(b.Engine()->AllSoundOff());
  EXPECT_EQ(b.output->GetSoundProcess(), process);
  // All sound off writes the initial value back into the same block; the process itself is not
  // replaced.
  EXPECT_EQ(LaneOf(process->GetData(), keep, 3), 7.0f);
  EXPECT_EQ(b.Render(1), std::vector<float>{7});
}

TEST(MainProcess, FaultEndsTheSampleAndStopsTheCodeUntilADeviceOpens) {
  ClearAssemblerFaultInfo();
  qm::LogRecorder log;
  // Stores the counter first and then reads address 0, so a sample that shows the counter proves
  // that the code ran up to the fault.
  SourceBench b("test.fault", "streamout out0; mov out0[0],ecx; mov rax,0; mov eax,[rax];", RUNMODE_AUTHORING);
  ASSERT_TRUE(b.output->IsCodeBuilt());
  // The initialisation code ran without fault; the first sample faults after its store.
  std::vector<float> out = b.Render(4);
  EXPECT_EQ(log.Count("Assembler Exception at 0x"), 1);
  EXPECT_NE(GetAssemblerFaultInfo()->faultAddress.load(), nullptr);
  // The first sample stored counter value 0 before its fault, and the other three are silent
  // because the code no longer runs.
  for (float f : out) EXPECT_EQ(AsInt(f), 0);
  // The counter goes on although the code is stopped: 4 after this block and 6 after the next two
  // samples.
  EXPECT_EQ(b.output->GetSampleCounter(), 4);
  out = b.Render(2);
  EXPECT_EQ(AsInt(out[1]), 0);
  EXPECT_EQ(log.Count("Assembler Exception at 0x"), 1);

  // Opening the device clears the fault record, which lets the code run again. Its first sample
  // stores 6 and then faults a second time.
  b.Engine()->StartAsio(false);
  EXPECT_EQ(GetAssemblerFaultInfo()->faultAddress.load(), nullptr);
  out = b.Render(1);
  EXPECT_EQ(AsInt(out[0]), 6);
  EXPECT_EQ(log.Count("Assembler Exception at 0x"), 2);
  ClearAssemblerFaultInfo();
}

TEST(MainProcess, ClobberedRegistersComeBackToTheCaller) {
  SourceBench b("test.clobber",
                "streamout out0; mov ebx,0; mov esi,0; mov edi,0; xorps xmm6,xmm6; xorps xmm7,xmm7;"
                "mov rbx,rbp; mov rsi,rbp; mov rdi,rbp;");
  ASSERT_EQ(b.source->GetCode()->m_error, 0);
  const void* entry = b.output->GetMainBuffer().Data();
  uint64_t results[9] = {};
  // Enters the code with known patterns in the registers and records what they hold on return. The
  // Windows x64 convention requires rbx, rsi, rdi, xmm6 and xmm7 to be preserved, and the template
  // overwrites all five.
  qm_test_enter_with_sentinels(entry, 5, b.output->GetSoundProcess()->GetData(), results);
  EXPECT_EQ(results[0], 0x1111111111111111u);
  EXPECT_EQ(results[1], 5u);
  EXPECT_EQ(results[2], (uint64_t)(uintptr_t)entry);
  EXPECT_EQ(results[3], 0x1212121212121212u);
  EXPECT_EQ(results[4], 0x1313131313131313u);
  EXPECT_EQ(results[5], 0x1414141414141414u);
  EXPECT_EQ(results[6], 0x1515151515151515u);
  EXPECT_EQ(results[7], 0x6666666666666666u);
  EXPECT_EQ(results[8], 0x7777777777777777u);
}

TEST(MainProcess, CodeRoundsToNearestWhateverTheHostSetAndGetsItBack) {
  // cvtps2dq follows the current rounding mode, so 2.7 becomes 3 when rounding to nearest and 2
  // when rounding toward zero.
  SourceBench b("test.round", "streamout out0; float v = 2.7; movaps xmm0,v; cvtps2dq xmm0,xmm0; movaps out0,xmm0;");
  ASSERT_EQ(b.source->GetCode()->m_error, 0);
  const unsigned host = _mm_getcsr();
  // Round toward zero, flush to zero, denormals are zero.
  const unsigned odd = (host & ~0x6000u) | 0x6000u | 0x8040u;
  _mm_setcsr(odd);
  std::vector<float> out = b.Render(2);
  const unsigned after = _mm_getcsr();
  // The host's mode comes back before the checks, so that the test framework doesn't run with the
  // odd one.
  _mm_setcsr(host);
  EXPECT_EQ(AsInt(out[0]), 3);
  EXPECT_EQ(after, odd);
}

// Issue 18: a build that overflowed the buffer was still marked built and could run
// without its end; now nothing is written past the buffer and the sound stays off.
TEST(MainProcess, CodeLargerThanTheBufferStaysUnbuiltAndSilent) {
  qm::MessageBoxRecorder boxes;
  SetCodeBuildLimit(64);
  MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
  PluginBench b;
  b.Output(1);
  CInst* previous = AddTemplate(b.bench, kFilterId, "test.long", "streamin in0; streamout out0; fld1; fld1; fld1; fld1;");
  for (int i = 0; i < 20; ++i) {
    CInst* next = AddTemplate(b.bench, kFilterId, "test.long", "");
    b.bench.Link(previous, 0, next, 0);
    previous = next;
  }
  b.bench.Link(previous, 0, b.output, 0);
  b.Rebuild();
  // Zero lifts the test limit. It has to happen before the later rebuild, which is expected to
  // fit.
  SetCodeBuildLimit(0);
  EXPECT_FALSE(b.output->IsCodeBuilt());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetCodeSizeMessage(kMsgMainCodeTooLarge));
  ASSERT_EQ(b.output->GetMainBuffer().Size(), 1u);
  // 0xC3 is the ret instruction: the buffer holds a lone return, so a call into it comes straight
  // back.
  EXPECT_EQ(b.output->GetMainBuffer().Data()[0], 0xC3);
  // Filled with 3 so that the zeros expected below must have been written by the block.
  std::vector<std::vector<float>> in, out(1, std::vector<float>(16, 3.0f));
  b.Block(in, out, 0, 16, 1);
  EXPECT_EQ(out[0], std::vector<float>(16, 0.0f));
  // With room again, the same graph builds.
  b.Rebuild();
  EXPECT_TRUE(b.output->IsCodeBuilt());
}


// Issue 98: an overflowing rebuild after a good one returned before the init code
// was rebuilt, and the last build's init code ran against the new data block.
TEST(MainProcess, OverflowAfterAGoodBuildRunsNoInitCodeAndStaysSilent) {
  qm::MessageBoxRecorder boxes;
  int32_t initRuns = 0;
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  PluginBench b;
  b.Output(1);
  // The stage0 part belongs to the initialisation code and adds one to a counter in the test at
  // each run. It saves and restores rcx around its use as a pointer.
  TemplateStream* source = AddTemplate(b.bench, kSourceId, "test.initcount",
                                       "__const p_runs; streamout out0; stage0; push rcx; mov rcx,p_runs; "
                                       "mov eax,[rcx]; inc eax; mov [rcx],eax; pop rcx;");
  // The address has to be patched in before Rebuild, because the build runs the initialisation
  // code, which writes through it.
  source->PatchSymbol("p_runs", &initRuns);
  b.bench.Link(source, 0, b.output, 0);
  b.Rebuild();
  ASSERT_TRUE(b.output->IsCodeBuilt());
  // Taken as the baseline: the test relies on at least one run, not on an exact number.
  const int32_t afterGoodBuild = initRuns;
  ASSERT_GT(afterGoodBuild, 0);
  SetCodeBuildLimit(8);
  b.Rebuild();
  SetCodeBuildLimit(0);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_FALSE(b.output->IsCodeBuilt());
  EXPECT_EQ(initRuns, afterGoodBuild);
  // A direct call must do nothing either while the code is unbuilt.
  b.output->RunInitCode();
  EXPECT_EQ(initRuns, afterGoodBuild);
  std::vector<std::vector<float>> in, out(1, std::vector<float>(16, 3.0f));
  b.Block(in, out, 0, 16, 1);
  EXPECT_EQ(out[0], std::vector<float>(16, 0.0f));
  b.Rebuild();
  EXPECT_TRUE(b.output->IsCodeBuilt());
  EXPECT_GT(initRuns, afterGoodBuild);
}

}  // namespace
