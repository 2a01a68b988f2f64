#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "asm/AsmFault.h"
#include "asm/CCompiledCode.h"
#include "asm/CExecutableBuffer.h"
#include "asm/CodeCache.h"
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

void Append32(std::vector<BYTE>& code, int32_t v) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&v);
  code.insert(code.end(), b, b + 4);
}

// movaps-form (0x28 load, 0x29 store, 0x58 addps) between xmm `reg` and [rbp+slot].
void SlotOp(std::vector<BYTE>& code, BYTE op, int reg, int32_t slot) {
  code.insert(code.end(), {0x0F, op, (BYTE)(0x85 | reg << 3)});
  Append32(code, slot);
}

// The samples of `runs` runs of `count` through the entry routine, lane 0 of `routed`
// each sample; the code's sample loop at `loopEntry` (-1: none).
std::vector<float> RunCode(const std::vector<BYTE>& bytes, int loopEntry, BYTE* block, int32_t routed, int runs,
                           int count) {
  CExecutableBuffer code;
  EXPECT_TRUE(code.Assign(bytes.data(), bytes.size()));
  std::vector<float> out((size_t)count), all;
  const CGeneratedRoute route{reinterpret_cast<const float*>(block + routed), out.data()};
  for (int r = 0; r < runs; ++r) {
    CGeneratedRun run;
    run.code = code.Data();
    run.counter = (uint32_t)(r * count);
    run.dataBlock = block;
    run.count = count;
    run.routes = &route;
    run.routeCount = 1;
    run.loop = loopEntry > 0 ? code.Data() + loopEntry : nullptr;
    RunGeneratedSamples(run);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

constexpr int32_t kState = 0x100, kOne = 0x110, kOut = 0x120, kKept = 0x130, kIndices = 0x140, kIndex = 0x150,
                  kSpare = 0x160, kOtherIndices = 0x170, kOtherIndex = 0x180, kBlockBytes = 0x2000;

// The built-in table reads' form: push rcx; mov rcx,table; per lane mov eax,[rbp+index+4k];
// fld dword [rcx+rax*4]; fstp dword [rbp+dest+4k]; pop rcx.
void TableRead(std::vector<BYTE>& code, const float* table, int32_t index, int32_t dest) {
  code.insert(code.end(), {0x51, 0x48, 0xB9});
  const uint64_t address = (uint64_t)(uintptr_t)table;
  for (int k = 0; k < 8; ++k) code.push_back((BYTE)(address >> (8 * k)));
  for (int k = 0; k < 4; ++k) {
    code.insert(code.end(), {0x8B, 0x85});
    Append32(code, index + 4 * k);
    code.insert(code.end(), {0xD9, 0x04, 0x81, 0xD9, 0x9D});
    Append32(code, dest + 4 * k);
  }
  code.push_back(0x59);
}

// mov rax,block+kSpare; movaps [rax],xmm3: a store at a fixed address in the data block,
// which declines every run of the sample loop, so that the code outside it runs.
void DeclineTheLoop(std::vector<BYTE>& code, BYTE* block) {
  const uint64_t address = (uint64_t)(uintptr_t)(block + kSpare);
  code.insert(code.end(), {0x48, 0xB8});
  for (int k = 0; k < 8; ++k) code.push_back((BYTE)(address >> (8 * k)));
  code.insert(code.end(), {0x0F, 0x29, 0x18});
}

// A sound process's code around `body` (its saves of xmm6 and xmm7 included), run for
// three runs of 64 samples on a fresh data block whose slot kOne holds 1 in every lane
// and kIndices the indices 1, 2, 3, 0 (kOtherIndices 2, 3, 0, 1), as it is or optimised with its sample loop; lane 0 of `routed` each sample.
std::vector<float> RenderCode(const std::function<void(std::vector<BYTE>&, BYTE* block)>& body, bool optimised,
                              int32_t routed, const char* name) {
  BYTE* block = static_cast<BYTE*>(std::aligned_alloc(16, kBlockBytes));
  std::memset(block, 0, kBlockBytes);
  for (int k = 0; k < 4; ++k) reinterpret_cast<float*>(block + kOne)[k] = 1.0f;
  for (int k = 0; k < 4; ++k) reinterpret_cast<int32_t*>(block + kIndices)[k] = (k + 1) % 4;
  for (int k = 0; k < 4; ++k) reinterpret_cast<int32_t*>(block + kOtherIndices)[k] = (k + 2) % 4;
  std::vector<BYTE> code = {0x55, 0x48, 0x8B, 0xEA};  // push rbp; mov rbp,rdx
  SlotOp(code, 0x29, 6, kXmm6Save);
  SlotOp(code, 0x29, 7, kXmm7Save);
  body(code, block);
  SlotOp(code, 0x28, 7, kXmm7Save);
  SlotOp(code, 0x28, 6, kXmm6Save);
  code.insert(code.end(), {0x5D, 0xC3});  // pop rbp; ret
  int loopEntry = -1;
  std::vector<BYTE> out = code;
  if (optimised) {
    EXPECT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, out, &loopEntry)) << name;
    EXPECT_GT(loopEntry, 0) << name << ": no sample loop";
  }
  std::vector<float> samples = RunCode(out, loopEntry, block, routed, 3, 64);
  std::free(block);
  return samples;
}

// Hand-written code whose values the optimiser keeps in registers, where a store or a
// branch decides what a later read must see; each sounds bit for bit as without the
// optimiser, and ends where the case says.
// - A store at a fixed address (a bridge's value for the voices) lets the sample loop
//   keep the data block's values in registers past it only while the address reaches
//   none of the block's slots: a run where it does is declined and goes sample by
//   sample. The code stores a slot, stores 1 at the fixed address and reads the slot
//   again into the state: where the address is the slot's own, the state stays 1,
//   elsewhere it counts the samples.
// - At a label, the way that jumps keeps a slot and the way falling through has
//   stored lane 0 anew: the read after the label sees each way's own value (1 in lane
//   0 on even counters, the count on odd ones).
// - A table read whose result goes over a slot just stored makes that store needless
//   (the read through the stored index takes it from the register), unless something
//   reads the slot in memory in between (here a movss, which then sees the index's
//   bits, not the last sample's table value). The runs go
//   through the code outside the sample loop, where the store may go.
// - Two table reads through one stored index, the second right after the first (which
//   finds the lanes' indices where the first left them), in and outside the loop; and
//   through two indices, where it does not.
TEST(SoundCodeOptimiser, KeptValuesFollowStoresAtFixedAddressesAndLabels) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  alignas(16) static float elsewhere[4];
  auto fixedStore = [](bool inTheBlock) {
    return [inTheBlock](std::vector<BYTE>& code, BYTE* block) {
      const uint64_t address = inTheBlock ? (uint64_t)(uintptr_t)(block + kOut) : (uint64_t)(uintptr_t)elsewhere;
      SlotOp(code, 0x28, 0, kState);  // movaps xmm0,state
      SlotOp(code, 0x58, 0, kOne);    // addps xmm0,one
      SlotOp(code, 0x29, 0, kOut);    // movaps out,xmm0
      SlotOp(code, 0x28, 1, kOne);    // movaps xmm1,one
      code.insert(code.end(), {0x48, 0xB8});  // mov rax,address
      for (int k = 0; k < 8; ++k) code.push_back((BYTE)(address >> (8 * k)));
      code.insert(code.end(), {0x0F, 0x29, 0x08});  // movaps [rax],xmm1
      SlotOp(code, 0x28, 2, kOut);                   // movaps xmm2,out
      SlotOp(code, 0x29, 2, kState);                 // movaps state,xmm2
    };
  };
  auto label = [](std::vector<BYTE>& code, BYTE*) {
    SlotOp(code, 0x28, 0, kState);  // movaps xmm0,state
    SlotOp(code, 0x58, 0, kOne);    // addps xmm0,one
    SlotOp(code, 0x29, 0, kState);  // movaps state,xmm0
    SlotOp(code, 0x29, 0, kKept);   // movaps kept,xmm0
    code.insert(code.end(), {0x8B, 0xC1, 0x81, 0xE0, 1, 0, 0, 0});  // mov eax,ecx; and eax,1
    code.insert(code.end(), {0x81, 0xF8, 0, 0, 0, 0});              // cmp eax,0
    code.insert(code.end(), {0x0F, 0x85});                                      // jne (after the store)
    Append32(code, 15);
    SlotOp(code, 0x28, 1, kOne);  // movaps xmm1,one
    code.insert(code.end(), {0xF3, 0x0F, 0x11, 0x8D});  // movss kept,xmm1
    Append32(code, kKept);
    SlotOp(code, 0x28, 2, kKept);  // movaps xmm2,kept
    SlotOp(code, 0x29, 2, kOut);   // movaps out,xmm2
  };
  alignas(16) static const float table[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  auto indexOverwritten = [](bool readBetween) {
    return [readBetween](std::vector<BYTE>& code, BYTE* block) {
      SlotOp(code, 0x28, 0, kIndices);  // movaps xmm0,indices
      SlotOp(code, 0x29, 0, kIndex);    // movaps index,xmm0
      if (readBetween) {
        code.insert(code.end(), {0xF3, 0x0F, 0x10, 0x95});  // movss xmm2,index
        Append32(code, kIndex);
        SlotOp(code, 0x29, 2, kOut);  // movaps out,xmm2
      }
      // Through the stored index, or else straight from the indices.
      TableRead(code, table, readBetween ? kIndices : kIndex, kIndex);
      SlotOp(code, 0x28, 3, kIndex);  // movaps xmm3,index
      SlotOp(code, 0x29, 3, kState);  // movaps state,xmm3
      DeclineTheLoop(code, block);
    };
  };
  // Two table reads through one stored index, the second right after the first.
  alignas(16) static const float other[4] = {1.0f, 2.0f, 4.0f, 8.0f};
  auto twoReads = [](bool declined, bool oneIndex) {
    return [declined, oneIndex](std::vector<BYTE>& code, BYTE* block) {
      SlotOp(code, 0x28, 0, kIndices);       // movaps xmm0,indices
      SlotOp(code, 0x29, 0, kIndex);         // movaps index,xmm0
      SlotOp(code, 0x28, 1, kOtherIndices);  // movaps xmm1,other indices
      SlotOp(code, 0x29, 1, kOtherIndex);    // movaps other index,xmm1
      TableRead(code, table, kIndex, kOut);
      TableRead(code, other, oneIndex ? kIndex : kOtherIndex, kKept);
      SlotOp(code, 0x28, 3, kOut);    // movaps xmm3,out
      SlotOp(code, 0x58, 3, kKept);   // addps xmm3,kept
      SlotOp(code, 0x29, 3, kState);  // movaps state,xmm3
      if (declined) DeclineTheLoop(code, block);
    };
  };
  // A kept value copied to a low register only for a store at a fixed address (a
  // bridge's value for the voices): the store takes the kept register where the low one
  // is written again before anything reads it, and not where the code reads it after.
  auto bridgeStore = [](bool readAfter) {
    return [readAfter](std::vector<BYTE>& code, BYTE*) {
      const uint64_t address = (uint64_t)(uintptr_t)elsewhere;
      SlotOp(code, 0x28, 0, kState);  // movaps xmm0,state
      SlotOp(code, 0x58, 0, kOne);    // addps xmm0,one
      SlotOp(code, 0x29, 0, kState);  // movaps state,xmm0
      SlotOp(code, 0x29, 0, kKept);   // movaps kept,xmm0
      SlotOp(code, 0x28, 1, kKept);   // movaps xmm1,kept (from the register that keeps it)
      code.insert(code.end(), {0x48, 0xB8});  // mov rax,address
      for (int k = 0; k < 8; ++k) code.push_back((BYTE)(address >> (8 * k)));
      code.insert(code.end(), {0x0F, 0x29, 0x08});   // movaps [rax],xmm1
      SlotOp(code, readAfter ? 0x58 : 0x28, 1, kOne);  // addps xmm1,one or movaps xmm1,one
      SlotOp(code, 0x29, 1, kOut);                     // movaps out,xmm1
      SlotOp(code, 0x28, 1, kOne);                     // movaps xmm1,one (what the next sample finds)
    };
  };
  int32_t one = 1;
  float oneBits;
  std::memcpy(&oneBits, &one, sizeof oneBits);
  struct Row {
    const char* name;
    std::function<void(std::vector<BYTE>&, BYTE*)> body;
    int32_t routed;
    float last, beforeLast;  // the last two samples
  };
  const Row rows[] = {
      {"a fixed address at the slot's own", fixedStore(true), kState, 1.0f, 1.0f},
      {"a fixed address outside the block", fixedStore(false), kState, 3.0f * 64, 3.0f * 64 - 1},
      {"a label after a store on the way falling through", label, kOut, 3.0f * 64, 1.0f},
      {"a table read over its index", indexOverwritten(false), kState, 20.0f, 20.0f},
      {"two table reads through one index", twoReads(false, true), kState, 22.0f, 22.0f},
      {"two table reads through one index outside the sample loop", twoReads(true, true), kState, 22.0f, 22.0f},
      {"two table reads through two indices", twoReads(false, false), kState, 24.0f, 24.0f},
      {"a table read over a slot just stored, read in memory before", indexOverwritten(true), kOut, oneBits, oneBits},
      {"a kept value to a fixed address, its low register written again", bridgeStore(false), kOut, 1.0f, 1.0f},
      {"a kept value to a fixed address, its low register read after", bridgeStore(true), kOut, 3.0f * 64 + 1,
       3.0f * 64},
  };
  for (const Row& row : rows) {
    const std::vector<float> want = RenderCode(row.body, false, row.routed, row.name);
    const std::vector<float> got = RenderCode(row.body, true, row.routed, row.name);
    ASSERT_EQ(want.size(), got.size());
    EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0) << row.name;
    EXPECT_EQ(want.back(), row.last) << row.name;
    EXPECT_EQ(want[want.size() - 2], row.beforeLast) << row.name;
  }
}

// A voice process's code around `body` as one call runs it: push rbp; mov rbp,rdx; the
// saves of xmm6 and xmm7; the body; the restores; pop rbp; ret.
std::vector<BYTE> VoiceCallFrame(const std::vector<BYTE>& body) {
  std::vector<BYTE> code = {0x55, 0x48, 0x8B, 0xEA};
  SlotOp(code, 0x29, 6, kXmm6Save);
  SlotOp(code, 0x29, 7, kXmm7Save);
  code.insert(code.end(), body.begin(), body.end());
  SlotOp(code, 0x28, 7, kXmm7Save);
  SlotOp(code, 0x28, 6, kXmm6Save);
  code.insert(code.end(), {0x5D, 0xC3});
  return code;
}

// A poly section's voice code around `body`: in the call's frame, push rbx; push rbp;
// the loop over the blocks (dec ebx; mov rdx,[rdi+rbx*8]; mov rbp,rdx; the body;
// cmp ebx,0; jnz) and pop rbp; pop rbx.
std::vector<BYTE> VoiceCode(const std::vector<BYTE>& body) {
  std::vector<BYTE> code = {0x53, 0x55};  // push rbx; push rbp
  const int top = (int)code.size();
  code.insert(code.end(), {0xFF, 0xCB, 0x48, 0x8B, 0x14, 0xDF, 0x48, 0x8B, 0xEA});
  code.insert(code.end(), body.begin(), body.end());
  code.insert(code.end(), {0x81, 0xFB, 0, 0, 0, 0, 0x0F, 0x85});  // cmp ebx,0; jnz top
  Append32(code, top - ((int)code.size() + 4));
  code.insert(code.end(), {0x5D, 0x5B});  // pop rbp; pop rbx
  return VoiceCallFrame(code);
}

// Whether the code tests the byte at [rbp+slot] against 1 (test byte [rbp+slot],1).
bool TestsByte(const std::vector<BYTE>& code, int32_t slot) {
  std::vector<BYTE> test = {0xF6, 0x85};
  Append32(test, slot);
  test.push_back(1);
  return std::search(code.begin(), code.end(), test.begin(), test.end()) != code.end();
}

// How many bytes shorter the optimised voice code is than with the rewrite `skip` left out.
int BytesSaved(const std::vector<BYTE>& code, const char* skip) {
  std::vector<BYTE> without, with;
  EXPECT_EQ(setenv("QM_SOUND_OPTIMISER_SKIP", skip, 1), 0);
  const bool optimisedWithout = OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeVoices, without);
  EXPECT_EQ(unsetenv("QM_SOUND_OPTIMISER_SKIP"), 0);
  const bool optimisedWith = OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeVoices, with);
  EXPECT_TRUE(optimisedWithout && optimisedWith) << skip;
  return (int)without.size() - (int)with.size();
}

// The voice code's frame loses its first mov rbp,rdx and its second push rbp with the pop (five bytes) only
// where nothing but balanced pushes and pops reaches the stack and nothing calls out.
TEST(SoundCodeOptimiser, VoiceCodeFrameIsLighterOnlyWhereNothingElseReachesTheStack) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  std::vector<BYTE> arithmetic;
  SlotOp(arithmetic, 0x28, 0, kState);  // movaps xmm0,state
  SlotOp(arithmetic, 0x58, 0, kOne);    // addps xmm0,one
  SlotOp(arithmetic, 0x29, 0, kState);  // movaps state,xmm0
  struct Row {
    const char* name;
    std::vector<BYTE> body;
    bool lighter;
  };
  const Row rows[] = {
      {"slot arithmetic", arithmetic, true},
      {"a balanced push and pop", {0x51, 0x59}, true},                     // push rcx; pop rcx
      {"a copy of the stack pointer", {0x48, 0x89, 0xE0}, false},          // mov rax,rsp
      {"a pop of what the frame pushed", {0x58, 0x50}, false},             // pop rax; push rax
      {"a call out", {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xD0}, false},  // mov rax,0; call rax
  };
  for (const Row& row : rows)
    EXPECT_EQ(BytesSaved(VoiceCode(row.body), "frame"), row.lighter ? 5 : 0) << row.name;
}

// Each block goes into rbp alone, mov rbp,[rdi+rbx*8] for mov rdx,[rdi+rbx*8]; mov
// rbp,rdx (three bytes less), only where nothing else in the code names rdx.
TEST(SoundCodeOptimiser, VoiceBlockGoesIntoRbpAloneWhereNothingElseNamesRdx) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  std::vector<BYTE> arithmetic;
  SlotOp(arithmetic, 0x28, 0, kState);  // movaps xmm0,state
  SlotOp(arithmetic, 0x58, 0, kOne);    // addps xmm0,one
  SlotOp(arithmetic, 0x29, 0, kState);  // movaps state,xmm0
  struct Row {
    const char* name;
    std::vector<BYTE> body;
    int saved;
  };
  const Row rows[] = {
      {"slot arithmetic", arithmetic, 3},
      {"a read through rdx", {0x0F, 0x28, 0x82, 0x00, 0x01, 0, 0}, 0},  // movaps xmm0,[rdx+0x100]
      {"a sign extension into edx", {0x99}, 0},                        // cdq
  };
  for (const Row& row : rows) EXPECT_EQ(BytesSaved(VoiceCode(row.body), "blocks"), row.saved) << row.name;
}

// Each block's counter, push rcx; mov eax,[rbp+start]; sub ecx,eax, becomes sub
// ecx,[rbp+start] (two bytes less) only where the straight code after it writes eax
// from something else before anything reads it.
TEST(SoundCodeOptimiser, VoiceCounterTakesOneInstructionWhereEaxIsWrittenBeforeItIsRead) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  auto counter = [](std::initializer_list<BYTE> after) {
    std::vector<BYTE> body = {0x51, 0x8B, 0x85};  // push rcx; mov eax,[rbp+start]
    Append32(body, kSamplePosOffset);
    body.insert(body.end(), {0x29, 0xC1});  // sub ecx,eax
    SlotOp(body, 0x28, 0, kState);          // movaps xmm0,state
    body.insert(body.end(), after);
    body.push_back(0x59);  // pop rcx
    return body;
  };
  struct Row {
    const char* name;
    std::vector<BYTE> body;
    int saved;
  };
  const Row rows[] = {
      {"eax loaded after", counter({0x8B, 0x85, 0x40, 0x01, 0, 0}), 2},              // mov eax,[rbp+0x140]
      {"eax stored after", counter({0x89, 0x85, 0x40, 0x01, 0, 0}), 0},              // mov [rbp+0x140],eax
      {"eax moved to itself after", counter({0x8B, 0xC0}), 0},                        // mov eax,eax
      {"a sign extension of eax before it is loaded", counter({0x99, 0x8B, 0xC1}), 0},  // cdq; mov eax,ecx
      {"a branch before eax is loaded", counter({0x0F, 0x84, 0, 0, 0, 0, 0x8B, 0xC1}), 0},  // jz; mov eax,ecx
  };
  for (const Row& row : rows) EXPECT_EQ(BytesSaved(VoiceCode(row.body), "counter"), row.saved) << row.name;
}

// A sum end point's call of a poly section's code in the sample loop, as the end point
// writes it (push rbx; the count; push rdx; push rsi; the call's checks; the call; a
// collect; pop rsi; pop rdx; its store; pop rbx), calling code that returns at once.
// Its saves of rbx, rdx and rsi go (six bytes), and the loop's top sets rdx no longer
// (three), where nothing else in the body names them; code that sets ebx before and
// reads it after keeps rbx's, and sounds the same. The table goes into rdi once, at the
// run's start, unless something else in the body writes rdi.
TEST(SoundCodeOptimiser, PolyCallSavesGoOnlyWhereNothingElseNamesTheirRegisters) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  static CExecutableBuffer voices;
  static const BYTE kReturn[16] = {0xC3};
  ASSERT_TRUE(voices.Data() || voices.Assign(kReturn, sizeof kReturn));
  alignas(16) static const BYTE* cell = voices.Data();
  alignas(16) static int32_t count = 1;
  alignas(16) static BYTE* table[4] = {};
  auto imm64 = [](std::vector<BYTE>& code, const void* p) {
    const uint64_t v = (uint64_t)(uintptr_t)p;
    for (int k = 0; k < 8; ++k) code.push_back((BYTE)(v >> (8 * k)));
  };
  auto endPoint = [&](bool ebxAround, bool ediAfter = false) {
    return [&, ebxAround, ediAfter](std::vector<BYTE>& code, BYTE* block) {
      table[0] = block;
      if (ebxAround) code.insert(code.end(), {0xC7, 0xC3, 7, 0, 0, 0});  // mov ebx,7
      code.insert(code.end(), {0x0F, 0x57, 0xC0, 0x53, 0x48, 0xBB});  // xorps xmm0,xmm0; push rbx; mov rbx,count
      imm64(code, &count);
      code.insert(code.end(), {0x8B, 0x1B, 0x81, 0xFB, 0, 0, 0, 0, 0x0F, 0x84});  // mov ebx,[rbx]; cmp ebx,0; jz
      const size_t toBypass = code.size();
      Append32(code, 0);
      code.insert(code.end(), {0x52, 0x56, 0x48, 0xBF});  // push rdx; push rsi; mov rdi,table
      imm64(code, table);
      code.insert(code.end(), {0x48, 0xBE});  // mov rsi,cell
      imm64(code, &cell);
      code.insert(code.end(), {0x48, 0x8B, 0x36, 0x48, 0x81, 0xFE, 0, 0, 0, 0, 0x0F, 0x84});  // mov rsi,[rsi]; cmp; jz
      const size_t toDone1 = code.size();
      Append32(code, 0);
      code.insert(code.end(), {0x81, 0xFB, 0, 0, 0, 0, 0x0F, 0x8E});  // cmp ebx,0; jle
      const size_t toDone2 = code.size();
      Append32(code, 0);
      code.insert(code.end(), {0x48, 0x8B, 0x17, 0xFF, 0xD6});  // mov rdx,[rdi]; call rsi
      for (const size_t at : {toDone1, toDone2}) {
        const int32_t d = (int32_t)(code.size() - (at + 4));
        std::memcpy(code.data() + at, &d, 4);
      }
      code.insert(code.end(), {0xFF, 0xCB, 0x5E, 0x5A});  // dec ebx (the collect's count); pop rsi; pop rdx
      const int32_t d = (int32_t)(code.size() - (toBypass + 4));
      std::memcpy(code.data() + toBypass, &d, 4);
      SlotOp(code, 0x29, 0, kKept);  // movaps kept,xmm0
      code.push_back(0x5B);          // pop rbx
      if (ebxAround) {
        code.insert(code.end(), {0xF3, 0x0F, 0x2A, 0xCB});  // cvtsi2ss xmm1,ebx
      } else {
        SlotOp(code, 0x28, 1, kOne);  // movaps xmm1,one
      }
      SlotOp(code, 0x58, 1, kState);  // addps xmm1,state
      SlotOp(code, 0x29, 1, kState);  // movaps state,xmm1
      if (ediAfter) code.insert(code.end(), {0xC7, 0xC7, 0, 0, 0, 0});  // mov edi,0
    };
  };
  struct Row {
    const char* name;
    bool ebxAround, ediAfter;
    float last;
    int saved;  // bytes
  };
  const Row rows[] = {
      {"nothing else names rbx, rdx or rsi", false, false, 3.0f * 64, 9},
      {"ebx set before and read after", true, false, 7.0f * 3 * 64, 7},  // rdx's and rsi's go
      // The table goes into rdi every sample, not once for the run.
      {"edi written after", false, true, 3.0f * 64, 9},
  };
  for (const Row& row : rows) {
    const std::vector<float> want = RenderCode(endPoint(row.ebxAround, row.ediAfter), false, kState, row.name);
    const std::vector<float> got = RenderCode(endPoint(row.ebxAround, row.ediAfter), true, kState, row.name);
    ASSERT_EQ(want.size(), got.size());
    EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0) << row.name;
    EXPECT_EQ(want.back(), row.last) << row.name;
    // The code's size with the saves and without.
    std::vector<BYTE> code = {0x55, 0x48, 0x8B, 0xEA};
    SlotOp(code, 0x29, 6, kXmm6Save);
    SlotOp(code, 0x29, 7, kXmm7Save);
    BYTE* block = static_cast<BYTE*>(std::aligned_alloc(16, kBlockBytes));
    endPoint(row.ebxAround, row.ediAfter)(code, block);
    std::free(block);
    SlotOp(code, 0x28, 7, kXmm7Save);
    SlotOp(code, 0x28, 6, kXmm6Save);
    code.insert(code.end(), {0x5D, 0xC3});
    std::vector<BYTE> without, with;
    int entry = -1;
    ASSERT_EQ(setenv("QM_SOUND_OPTIMISER_SKIP", "saves", 1), 0);
    EXPECT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, without, &entry)) << row.name;
    ASSERT_EQ(unsetenv("QM_SOUND_OPTIMISER_SKIP"), 0);
    EXPECT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, with, &entry)) << row.name;
    EXPECT_EQ((int)without.size() - (int)with.size(), row.saved) << row.name;
  }
}

// movaps xmm1,xmm0 and a shuffle of xmm1 with itself (shufps xmm1,xmm1,0x39, or
// movhlps xmm1,xmm1) become one pshufd xmm1,xmm0 (two bytes less, one for movhlps, in
// the per-sample code and again in the sample loop); with another register as the
// shuffle's second operand they stay. Every lane comes out as without the optimiser,
// a NaN's payload and a negative zero among them.
TEST(SoundCodeOptimiser, CopyAndShuffleOfItselfBecomeOneShuffle) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  constexpr int32_t kSpecial = 0x200;
  auto body = [](const std::vector<BYTE>& shuffle) {
    return [shuffle](std::vector<BYTE>& code, BYTE* block) {
      const uint32_t lanes[4] = {0x7FC12345u, 0x80000000u, 0x7F800000u, 0x3FC00000u};  // NaN, -0, inf, 1.5
      std::memcpy(block + kSpecial, lanes, sizeof lanes);
      SlotOp(code, 0x28, 0, kSpecial);          // movaps xmm0,special
      SlotOp(code, 0x28, 2, kOne);              // movaps xmm2,one
      code.insert(code.end(), {0x0F, 0x28, 0xC8});  // movaps xmm1,xmm0
      code.insert(code.end(), shuffle.begin(), shuffle.end());
      SlotOp(code, 0x29, 1, kOut);  // movaps out,xmm1
    };
  };
  struct Row {
    const char* name;
    std::vector<BYTE> shuffle;
    int saved;  // bytes
  };
  const Row rows[] = {
      {"shufps of the copy with itself", {0x0F, 0xC6, 0xC9, 0x39}, 4},
      {"shufps of the copy with another register", {0x0F, 0xC6, 0xCA, 0x39}, 0},
      {"movhlps of the copy with itself", {0x0F, 0x12, 0xC9}, 2},
      {"movhlps from another register", {0x0F, 0x12, 0xCA}, 0},
  };
  for (const Row& row : rows) {
    const auto make = body(row.shuffle);
    for (int lane = 0; lane < 4; ++lane) {
      const std::vector<float> want = RenderCode(make, false, kOut + 4 * lane, row.name);
      const std::vector<float> got = RenderCode(make, true, kOut + 4 * lane, row.name);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0) << row.name << ", lane " << lane;
    }
    std::vector<BYTE> code = {0x55, 0x48, 0x8B, 0xEA};
    SlotOp(code, 0x29, 6, kXmm6Save);
    SlotOp(code, 0x29, 7, kXmm7Save);
    BYTE* block = static_cast<BYTE*>(std::aligned_alloc(16, kBlockBytes));
    make(code, block);
    std::free(block);
    SlotOp(code, 0x28, 7, kXmm7Save);
    SlotOp(code, 0x28, 6, kXmm6Save);
    code.insert(code.end(), {0x5D, 0xC3});
    std::vector<BYTE> without, with;
    int entry = -1;
    ASSERT_EQ(setenv("QM_SOUND_OPTIMISER_SKIP", "shuffles", 1), 0);
    EXPECT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, without, &entry)) << row.name;
    ASSERT_EQ(unsetenv("QM_SOUND_OPTIMISER_SKIP"), 0);
    EXPECT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeProcess, with, &entry)) << row.name;
    EXPECT_EQ((int)without.size() - (int)with.size(), row.saved) << row.name;
  }
}

}  // namespace

namespace {

// Poly voice code with a block that a branch skips on three samples of four: a slot
// that the code stores each sample goes through a table into the block's output. The
// optimised code tests the voice block's held key before the block (test byte
// [rbp+kHeldValid],1) only where skipping it leaves everything as running it would.
// Each row changes one thing that a skip would make come out otherwise.
TEST(SoundCodeOptimiser, AHeldUpdateOnlyWhereSkippingItChangesNothing) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  constexpr int32_t kSource = 0x3300, kInput = 0x3310, kIndex = 0x3320, kOutput = 0x3330, kFinal = 0x3340,
                    kCarried = 0x3350, kFrequency = 4240;
  alignas(16) static float table[16];
  enum Change { kNone, kReadAfterLabel, kCarriesState, kReadsHeader, kStoredElsewhere };
  struct Row {
    const char* name;
    Change change;
    bool held;
  };
  const Row rows[] = {
      {"the block as it is", kNone, true},
      {"a register the block writes read after the label", kReadAfterLabel, false},
      {"the block carries a slot of its own on (reads it, then stores it)", kCarriesState, false},
      {"the block reads the header (the engine writes it between calls)", kReadsHeader, false},
      {"the block's output also stored after the label", kStoredElsewhere, false},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> code;
    SlotOp(code, 0x28, 3, kSource);                                    // movaps xmm3,[source]
    SlotOp(code, 0x29, 3, kInput);                                     // movaps [input],xmm3
    // mov eax,ecx; and eax,3; cmp eax,0
    code.insert(code.end(), {0x8B, 0xC1, 0x81, 0xE0, 3, 0, 0, 0, 0x81, 0xF8, 0, 0, 0, 0});
    code.insert(code.end(), {0x0F, 0x85});                                     // jne label
    const size_t jump = code.size();
    Append32(code, 0);
    SlotOp(code, 0x28, 0, row.change == kReadsHeader ? kFrequency : kInput);  // movaps xmm0,[input]
    code.insert(code.end(), {0xF3, 0x0F, 0x5B, 0xC0});                          // cvttps2dq xmm0,xmm0
    SlotOp(code, 0x29, 0, kIndex);
    if (row.change == kCarriesState) {
      SlotOp(code, 0x28, 4, kCarried);  // movaps xmm4,[carried]; addps xmm4,xmm0; movaps [carried],xmm4
      code.insert(code.end(), {0x0F, 0x58, 0xE0});
      SlotOp(code, 0x29, 4, kCarried);
    }
    TableRead(code, table, kIndex, kIndex);
    SlotOp(code, 0x28, 1, kIndex);
    SlotOp(code, 0x29, 1, kOutput);
    const int32_t label = (int32_t)code.size();
    const int32_t displacement = label - (int32_t)(jump + 4);
    std::memcpy(code.data() + jump, &displacement, 4);
    SlotOp(code, 0x28, 2, kOutput);                                     // movaps xmm2,[output]
    if (row.change == kReadAfterLabel) code.insert(code.end(), {0x0F, 0x58, 0xD1});  // addps xmm2,xmm1
    SlotOp(code, 0x29, 2, row.change == kStoredElsewhere ? kOutput : kFinal);
    code = VoiceCallFrame(code);
    std::vector<BYTE> out;
    ASSERT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeVoices, out)) << row.name;
    EXPECT_EQ(TestsByte(out, kHeldValid), row.held) << row.name;
  }
}

}  // namespace

namespace {

// Poly voice code whose oscillator chooses its wave from the voice's frequency: where
// the frequency comes straight from a header slot that nothing in the code stores, the
// kept wave is taken on the byte at kHeaderWaveValid alone (test byte
// [rbp+kHeaderWaveValid],1); elsewhere the kept wave's bits are compared as before.
TEST(SoundCodeOptimiser, AWaveFromTheHeaderFrequencyIsTakenWithoutItsBits) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  constexpr int32_t kFrequency = 4240, kOne = 0x3310, kLast = 0x3320, kMask = 0x3330, kWave = 0x3340,
                    kComponent = 0x3350;
  enum Change { kNone, kStoredByTheCode, kComponentSlot, kBranchToTheChoice };
  struct Row {
    const char* name;
    Change change;
    bool withoutBits;
  };
  const Row rows[] = {
      {"the voice's frequency", kNone, true},
      {"the header slot also stored by the code", kStoredByTheCode, false},
      {"a frequency from a component's slot", kComponentSlot, false},
      {"a branch to the wave choice", kBranchToTheChoice, false},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> code;
    if (row.change == kBranchToTheChoice) code.insert(code.end(), {0x0F, 0x84, 7, 0, 0, 0});  // jz (the choice)
    SlotOp(code, 0x28, 0, row.change == kComponentSlot ? kComponent : kFrequency);  // movaps xmm0,[frequency]
    SlotOp(code, 0x28, 4, kOne);                                                  // movaps xmm4,[one]
    code.insert(code.end(), {0x0F, 0x5E, 0xE0});                                  // divps xmm4,xmm0
    code.insert(code.end(), {0x0F, 0x5D, 0xA5});                                  // minps xmm4,[last]
    Append32(code, kLast);
    code.insert(code.end(), {0xF3, 0x0F, 0x5B, 0xFC});  // cvttps2dq xmm7,xmm4
    code.insert(code.end(), {0x66, 0x0F, 0xDB, 0xBD});  // pand xmm7,[mask]
    Append32(code, kMask);
    code.insert(code.end(), {0x66, 0x0F, 0x72, 0xF7, 0x0B});  // pslld xmm7,11
    SlotOp(code, 0x29, 7, kWave);
    SlotOp(code, 0x28, 4, kOne);                                    // xmm4 and the flags written again
    code.insert(code.end(), {0x81, 0xE0, 3, 0, 0, 0});              // and eax,3
    if (row.change == kStoredByTheCode) SlotOp(code, 0x29, 4, kFrequency);
    code = VoiceCallFrame(code);
    std::vector<BYTE> out;
    ASSERT_TRUE(OptimiseSoundCode(code.data(), (int)code.size(), kSoundCodeVoices, out)) << row.name;
    EXPECT_EQ(TestsByte(out, kHeaderWaveValid), row.withoutBits) << row.name;
    EXPECT_NE(TestsByte(out, kXmm7Save), row.withoutBits) << row.name << ": the kept wave's test";
  }
}

}  // namespace
