#include <gtest/gtest.h>

#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/SoundCodeOptimiser.h"

namespace {

// The rewrites keep values in xmm8-xmm15 and use r8-r11 as scratch, so joined code
// that reaches any of the upper registers (or renames the byte registers) is used as
// it is; the bare 64-bit operand size is ordinary joined code.
TEST(SoundCodeOptimiser, CodeThatReachesTheUpperRegistersIsLeftAsItIs) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  struct Row {
    const char* name;
    std::vector<BYTE> instruction;
    bool optimised;
  };
  const Row rows[] = {
      {"mov rax,imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"mov r9,imm64", {0x49, 0xB9, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"mov r8d,[rax]", {0x44, 0x8B, 0x00}, false},
      {"mov eax,[r10]", {0x41, 0x8B, 0x02}, false},
      {"mov rax,[rax+r11*4]", {0x4A, 0x8B, 0x04, 0x98}, false},
      {"movaps xmm8,xmm0", {0x44, 0x0F, 0x28, 0xC0}, false},
      {"movss xmm0,[r9+rax*4]", {0xF3, 0x41, 0x0F, 0x10, 0x04, 0x81}, false},
  };
  for (const Row& row : rows) {
    // push rbp; mov rbp,rdx; the instruction; pop rbp; ret
    std::vector<BYTE> code = {0x55, 0x48, 0x8B, 0xEA};
    code.insert(code.end(), row.instruction.begin(), row.instruction.end());
    code.insert(code.end(), {0x5D, 0xC3});
    std::vector<BYTE> out;
    EXPECT_EQ(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, out), row.optimised) << row.name;
    if (row.optimised) {
      EXPECT_EQ(out, code) << row.name;
    }
  }
}

}  // namespace
