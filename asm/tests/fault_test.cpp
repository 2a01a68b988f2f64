#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>

#include "asm/AsmFault.h"
#include "asm/CExecutableBuffer.h"
#include "platform/fault_guard.h"
#include "platform/log.h"

namespace {

const BYTE kUd2[] = {0x0F, 0x0B};
// mov [edx], ecx; ret (rdx-based in 64-bit mode): stores the counter into the block.
const BYTE kStoreCounter[] = {0x89, 0x0A, 0xC3};

TEST(AssemblerFault, GeneratedCodeRunsThroughTheThunk) {
  CExecutableBuffer code;
  ASSERT_TRUE(code.Assign(kStoreCounter, sizeof kStoreCounter));
  int block[4] = {};
  ClearAssemblerFaultInfo();
  EXPECT_TRUE(CallGeneratedCode(code.Data(), code.End(), code.Data(), 1234, block));
  EXPECT_EQ(block[0], 1234);
  EXPECT_EQ(GetAssemblerFaultInfo()->faultAddress.load(), nullptr);
}

TEST(AssemblerFault, GuardedFaultIsRecordedReportedOnceAndReturns) {
  CExecutableBuffer code;
  const BYTE prefixThenUd2[] = {0x90, 0x90, 0x0F, 0x0B};
  ASSERT_TRUE(code.Assign(prefixThenUd2, sizeof prefixThenUd2));
  ClearAssemblerFaultInfo();
  qm::LogRecorder log;
  EXPECT_FALSE(CallGeneratedCode(code.Data(), code.End(), code.Data(), 0, nullptr));
  AssemblerFaultInfo* info = GetAssemblerFaultInfo();
  EXPECT_EQ(info->codeStart.load(), code.Data());
  EXPECT_EQ(info->codeEnd.load(), code.End());
  EXPECT_EQ(info->faultAddress.load(), code.Data() + 2);
  ASSERT_EQ(log.Count("Assembler Exception at 0x"), 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Assembler Exception at 0x%0*llX\r\n", (int)(2 * sizeof(void*)),
                (unsigned long long)(uintptr_t)(code.Data() + 2));
  EXPECT_EQ(log.Lines().back(), expected);

  // A second fault overwrites the first.
  CExecutableBuffer other;
  ASSERT_TRUE(other.Assign(kUd2, sizeof kUd2));
  EXPECT_FALSE(CallGeneratedCode(other.Data(), other.End(), other.Data(), 0, nullptr));
  EXPECT_EQ(info->codeStart.load(), other.Data());
  EXPECT_EQ(info->faultAddress.load(), other.Data());
  ClearAssemblerFaultInfo();
  EXPECT_EQ(info->codeStart.load(), nullptr);
  EXPECT_EQ(info->faultAddress.load(), nullptr);

  // The thread can run code again after a fault.
  CExecutableBuffer good;
  ASSERT_TRUE(good.Assign(kStoreCounter, sizeof kStoreCounter));
  int block[4] = {};
  EXPECT_TRUE(CallGeneratedCode(good.Data(), good.End(), good.Data(), 7, block));
  EXPECT_EQ(block[0], 7);
}

sigjmp_buf g_testJump;
volatile sig_atomic_t g_previousCalls = 0;
void PreviousHandler(int, siginfo_t*, void*) {
  g_previousCalls = g_previousCalls + 1;
  siglongjmp(g_testJump, 1);
}

TEST(AssemblerFault, FaultsOutsideTheGuardedRangeReachThePreviousHandler) {
  struct sigaction test;
  std::memset(&test, 0, sizeof test);
  test.sa_sigaction = &PreviousHandler;
  test.sa_flags = SA_SIGINFO;
  sigemptyset(&test.sa_mask);
  sigaction(SIGILL, &test, nullptr);
  qm::InstallFaultHandlers();  // ours again, with the test's handler behind it

  CExecutableBuffer guarded, elsewhere;
  ASSERT_TRUE(guarded.Assign(kStoreCounter, sizeof kStoreCounter));
  ASSERT_TRUE(elsewhere.Assign(kUd2, sizeof kUd2));
  ClearAssemblerFaultInfo();
  qm::LogRecorder log;
  g_previousCalls = 0;
  if (sigsetjmp(g_testJump, 1) == 0) {
    (void)CallGeneratedCode(guarded.Data(), guarded.End(), elsewhere.Data(), 0, nullptr);
    ADD_FAILURE() << "the fault did not reach the previous handler";
  }
  EXPECT_EQ(g_previousCalls, 1);
  EXPECT_EQ(GetAssemblerFaultInfo()->faultAddress.load(), nullptr);
  EXPECT_EQ(log.Count("Assembler Exception"), 0);

  // The guard still works afterwards, and no stale guard was left behind.
  EXPECT_FALSE(CallGeneratedCode(elsewhere.Data(), elsewhere.End(), elsewhere.Data(), 0, nullptr));
  EXPECT_EQ(g_previousCalls, 1);

  // Leave ours installed with the default action behind it.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGILL, &dfl, nullptr);
  qm::InstallFaultHandlers();
}

#if defined(__x86_64__)
// A run of samples: the code sees the counter of each sample, the routes move each
// sample's value (or zero without a source) to the run's index, replacing or adding,
// and the run's counter and index move on, although the code changes every register
// it can name.
TEST(GeneratedRun, EachSampleSeesItsCounterAndTheRoutesFollowTheIndex) {
  const BYTE clobberingCode[] = {
      0xF3, 0x0F, 0x2A, 0xC1,  // cvtsi2ss xmm0,ecx
      0xF3, 0x0F, 0x11, 0x02,  // movss [rdx],xmm0
      0x31, 0xC0, 0x31, 0xDB, 0x31, 0xC9, 0x31, 0xD2,  // xor eax/ebx/ecx/edx
      0x31, 0xF6, 0x31, 0xFF, 0x31, 0xED,              // xor esi/edi/ebp
      0x0F, 0x57, 0xC9, 0x0F, 0x57, 0xFF,              // xorps xmm1/xmm7
      0xC3};
  CExecutableBuffer code;
  ASSERT_TRUE(code.Assign(clobberingCode, sizeof clobberingCode));
  float block[4] = {};
  float first[8], second[8];
  for (int i = 0; i < 8; ++i) first[i] = second[i] = 100.0f + (float)i;
  const CGeneratedRoute routes[2] = {{block, first}, {nullptr, second}};
  struct Case {
    int32_t replace;
    float firstAt3, secondAt3;
  };
  for (const Case& c : {Case{1, 11.0f, 0.0f}, Case{0, 22.0f, 0.0f}}) {
    CGeneratedRun run;
    run.code = code.Data();
    run.counter = 10;
    run.dataBlock = block;
    run.index = 2;
    run.count = 5;
    run.routes = routes;
    run.routeCount = 2;
    run.replace = c.replace;
    RunGeneratedSamples(run);
    EXPECT_EQ(run.counter, 15u);
    EXPECT_EQ(run.index, 7);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(first[3], c.firstAt3) << "replace " << c.replace;
    EXPECT_EQ(second[3], c.secondAt3) << "replace " << c.replace;
  }
  // Outside the run's samples nothing changed; inside, the adds doubled each counter.
  EXPECT_EQ(first[1], 101.0f);
  EXPECT_EQ(first[7], 107.0f);
  EXPECT_EQ(first[2], 20.0f);
  EXPECT_EQ(first[6], 28.0f);
  EXPECT_EQ(second[6], 0.0f);

  // No samples: nothing runs and nothing moves.
  CGeneratedRun none;
  none.code = code.Data();
  none.counter = 3;
  none.dataBlock = block;
  none.routes = routes;
  none.routeCount = 2;
  RunGeneratedSamples(none);
  EXPECT_EQ(none.counter, 3u);
  EXPECT_EQ(none.index, 0);
  EXPECT_EQ(block[0], 14.0f);
}
#endif

}  // namespace
