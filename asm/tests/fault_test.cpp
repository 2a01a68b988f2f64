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

}  // namespace
