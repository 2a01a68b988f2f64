// The code cache and the built-in snippets, run on a data block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "asm/AsmFault.h"
#include "asm/CExecutableBuffer.h"
#include "asm/CodeCache.h"
#include "asm/CodeUsers.h"
#include "asm/tests/asm_helpers.h"
#include "asm/tests/fakes.h"

namespace {

using qm::test::DataBlock;
using qm::test::Hex;

// Places in the data block behind the header.
constexpr int kIo = 13056, kTmp = 13120, kOut = 13184, kSecond = 13248;

// Prologue, the given pieces (their main stage buffer), epilogue; run once.
class Program {
 public:
  // Appends the stage 1 bytes of a piece and returns the program, so that calls can be chained.
  // The pieces run in the order they were added.
  Program& Add(const CCompiledCode& code) {
    const int n = code.GetStageSize(1);
    const size_t at = m_bytes.size();
    m_bytes.resize(at + (size_t)n);
    code.CopyStage(m_bytes.data() + at, 1);
    return *this;
  }
  // The prologue points rbp at the data block, through which the pieces reach their values, and
  // the epilogue restores rbp and returns, so the pieces must sit between the two and leave the
  // stack balanced. Together they must fit in the 4096 bytes. The result is false if the code
  // cannot be placed in executable memory.
  bool Run(DataBlock& block, intptr_t counter = 0) {
    std::vector<BYTE> all(4096);
    int n = CopySnippetCode(kSnippetPrologue, all.data(), 1);
    std::memcpy(all.data() + n, m_bytes.data(), m_bytes.size());
    n += (int)m_bytes.size();
    n += CopySnippetCode(kSnippetEpilogue, all.data() + n, 1);
    CExecutableBuffer code;
    if (!code.Assign(all.data(), (size_t)n)) return false;
    return CallGeneratedCode(code.Data(), code.End(), code.Data(), counter, block.Data());
  }

 private:
  std::vector<BYTE> m_bytes;
};

// The values serve as indices into kTypeOfClass and also form the snippet numbers: a load is 10 +
// 3 * source + target, so D to B is 10 + 3 + 2 = 15. Merges count the same way from 20.
enum Class { F = 0, D = 1, B = 2 };
const int kTypeOfClass[] = {CT_STREAM, CT_STREAMDOUBLE, CT_STREAMBOOLEAN};

// Four lanes of a value of a class.
struct Lanes {
  double v[4];
};

// Doubles take 8 bytes a lane, 32 in all; floats and booleans take 4 a lane, 16 in all. A boolean
// lane is stored as a mask, -1 for any value but zero.
void Put(DataBlock& b, int offset, int cls, const Lanes& l) {
  for (int i = 0; i < 4; ++i) {
    if (cls == D) {
      std::memcpy(b.Data() + offset + 8 * i, &l.v[i], 8);
    } else if (cls == F) {
      float f = (float)l.v[i];
      std::memcpy(b.Data() + offset + 4 * i, &f, 4);
    } else {
      int32_t m = l.v[i] != 0 ? -1 : 0;
      std::memcpy(b.Data() + offset + 4 * i, &m, 4);
    }
  }
}

// Lanes read back as numbers; boolean lanes must be exact masks.
Lanes Get(const DataBlock& b, int offset, int cls) {
  Lanes l{};
  for (int i = 0; i < 4; ++i) {
    if (cls == D) {
      l.v[i] = b.At<double>((size_t)(offset + 8 * i));
    } else if (cls == F) {
      l.v[i] = b.At<float>((size_t)(offset + 4 * i));
    } else {
      const int32_t m = b.At<int32_t>((size_t)(offset + 4 * i));
      // 99 stands for a lane that is neither mask; it matches neither 0 nor 1, so the comparison
      // with the expected value fails.
      l.v[i] = m == -1 ? 1 : m == 0 ? 0 : 99;
    }
  }
  return l;
}

// Rounded to float through memory: the 32-bit build computes in x87 registers, whose
// excess precision a cast alone does not remove there.
double ToFloat(double v) {
  volatile float f = (float)v;
  return f;
}

// What a value of one class becomes in another.
Lanes Convert(const Lanes& in, int from, int to) {
  Lanes out = in;
  // A float source is rounded first because Put stored it that way: from F to D, 1e-3 stays the
  // nearest float, not the nearest double. With a boolean on either side a lane becomes 0 or 1, so
  // -2.25 gives 1.
  for (double& v : out.v) {
    if (from == F) v = ToFloat(v);
    if (to == B || from == B) v = v != 0 ? 1 : 0;
    if (to == F) v = ToFloat(v);
  }
  return out;
}

TEST(CodeCache, SnippetBytesAndSharing) {
  if (kBuildTarget == kTargetX64) {
    EXPECT_EQ(Hex(*GetSnippetCode(kSnippetPrologue, false)),
              "55 48 8B EA 0F 29 B5 60 10 00 00 0F 29 BD 70 10 00 00");
    EXPECT_EQ(Hex(*GetSnippetCode(kSnippetEpilogue, false)),
              "0F 28 BD 70 10 00 00 0F 28 B5 60 10 00 00 5D C3");
  } else {
    EXPECT_EQ(Hex(*GetSnippetCode(kSnippetPrologue, false)), "55 8B EA");
    EXPECT_EQ(Hex(*GetSnippetCode(kSnippetEpilogue, false)), "5D C3");
  }
  // The 32-bit texts, assembled for the 32-bit target.
  EXPECT_EQ(Hex(*qm::test::Compile("push rbp;mov rbp,rdx;", kTargetX86)), "55 8B EA");
  EXPECT_EQ(Hex(*qm::test::Compile("pop rbp;ret;", kTargetX86)), "5D C3");
  EXPECT_EQ(Hex(*GetSnippetCode(kSnippetPolySample, false)), "51 8B 85 30 10 00 00 29 C1");
  // 10 loads F as F and 18 loads B as B. Both move four 32-bit lanes unchanged, and they share one
  // object.
  EXPECT_EQ(GetSnippetCode(10, false), GetSnippetCode(18, false));
  // A number without a snippet gives null, with or without a clone being asked for, and
  // CopySnippetCode then copies 0 bytes.
  EXPECT_EQ(GetSnippetCode(4, false), nullptr);
  EXPECT_EQ(GetSnippetCode(33, true), nullptr);
  BYTE buffer[64];
  EXPECT_EQ(CopySnippetCode(4, buffer, 1), 0);
  EXPECT_EQ(CopySnippetCode(kSnippetPolySample, buffer, 7), 0);
  EXPECT_EQ(CopySnippetCode(30, buffer, 1), 7);  // movaps [ebp+d32],xmm0
  // 18 needs no entry here, being the same object as 10.
  for (int n : {(int)kSnippetTrace, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31}) {
    CCompiledCode* c = GetSnippetCode(n, false);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_EQ(c->m_error, 0) << n;
    EXPECT_GT(c->GetStageSize(1), 0) << n;
  }
  // With true the caller gets an object of its own and must delete it; with false it gets the
  // shared one, which it must not delete.
  std::unique_ptr<CCompiledCode> clone(GetSnippetCode(30, true));
  EXPECT_NE(clone.get(), GetSnippetCode(30, false));
}

TEST(CodeCache, KeysCompileOnceAndReplaceOnRequest) {
  // Looking up does not compile, so an unknown key gives null. The cache is shared by the process,
  // so this key must not have been cached before the test starts.
  EXPECT_EQ(LookupCompiledCode("cdq;", false), nullptr);
  BYTE buffer[16];
  // Copying, in contrast, compiles a missing key and caches it. The second copy below must find
  // the same object again.
  EXPECT_EQ(CopyCachedCode("cdq;", buffer, 1), 1);
  CCompiledCode* first = LookupCompiledCode("cdq;", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CopyCachedCode("cdq;", buffer, 1), 1);
  EXPECT_EQ(LookupCompiledCode("cdq;", false), first);
  EXPECT_EQ(CopyCachedCode("cdq;", buffer, 4), 0);
  // The key need not be the text that is compiled: from here on "cdq;" finds the code of "ret;".
  CCompiledCode* newer = CompileAndCacheCode("cdq;", "ret;");
  EXPECT_EQ(LookupCompiledCode("cdq;", false), newer);
  EXPECT_EQ(Hex(*first), "99");  // the replaced object stays valid
  // A text that fails is cached as the emptied object.
  EXPECT_EQ(CopyCachedCode("bogus", buffer, 1), 0);
  ASSERT_NE(LookupCompiledCode("bogus", false), nullptr);
  EXPECT_EQ(LookupCompiledCode("bogus", false)->m_error, 1);
}

TEST(CodeCache, ConversionErrors) {
  // Both types are of class F, so nothing is converted and -1, no place for a temporary, is
  // accepted.
  EXPECT_NO_THROW(delete GetConversionLoadCode(CT_STREAM, CT_POLY, kIo, -1));
  try {
    // A load that changes the class needs the temporary and throws without one. What is thrown is
    // a plain string, which a handler for std::exception would miss.
    delete GetConversionLoadCode(CT_STREAM, CT_STREAMDOUBLE, kIo, -1);
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unexpected stream type difference");
  }
  EXPECT_THROW(delete GetConversionMergeCode(CT_POLYBOOLEAN, CT_MONODOUBLE, kIo, -1), const char*);
  std::unique_ptr<CCompiledCode> c(GetConversionLoadCode(CT_STREAM, CT_POLYDOUBLE, kIo, kTmp));
  // The offsets passed in end up in the variables "io" and "tmp" of the returned code. A load
  // within one class has no "tmp" at all.
  EXPECT_EQ(c->FindVariable("io")->GetOffset(), kIo);
  EXPECT_EQ(c->FindVariable("tmp")->GetOffset(), kTmp);
  std::unique_ptr<CCompiledCode> same(GetConversionLoadCode(CT_STREAM, CT_STREAM, kIo, kTmp));
  EXPECT_EQ(same->FindVariable("tmp"), nullptr);
  EXPECT_EQ(GetStreamValueClass(48), 1);
  EXPECT_EQ(GetStreamValueClass(31), 2);
  EXPECT_EQ(GetStreamValueClass(CT_MONO), 0);
}

// 1e-3 has no exact binary form, so it shows whether a lane went through float. In a merge of the
// two rows, lanes 0 and 2 are set only in the first, lane 1 only in the second and lane 3 in both.
const Lanes kInputs[] = {
    {{1.5, 0.0, -2.25, 1e-3}},
    {{0.0, 3.0, 0.0, -7.0}},
};

TEST(ConversionSnippets, LoadThenStoreConvertsEveryPairOfClasses) {
  for (int s : {F, D, B}) {
    for (int t : {F, D, B}) {
      for (const Lanes& in : kInputs) {
        SCOPED_TRACE(testing::Message() << "load " << 10 + 3 * s + t);
        DataBlock block(16384);
        block.Fill(0x5A);  // whatever lies behind the value must not matter
        Put(block, kIo, s, in);
        std::unique_ptr<CCompiledCode> load(GetConversionLoadCode(kTypeOfClass[s], kTypeOfClass[t], kIo, kTmp));
        std::unique_ptr<CCompiledCode> store(GetConversionStoreCode(kTypeOfClass[t], kOut));
        // The load leaves the value in registers for the store to write out, so both must run in
        // one program and in this order.
        ASSERT_TRUE(Program().Add(*load).Add(*store).Run(block));
        const Lanes expected = Convert(in, s, t);
        const Lanes got = Get(block, kOut, t);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.v[i], expected.v[i]) << "lane " << i;
      }
    }
  }
}

TEST(ConversionSnippets, MergesAddNumbersAndOrBooleans) {
  for (int s : {F, D, B}) {
    for (int t : {F, D, B}) {
      SCOPED_TRACE(testing::Message() << "merge " << 20 + 3 * s + t);
      DataBlock block(16384);
      block.Fill(0x5A);
      Put(block, kSecond, t, kInputs[0]);  // the first upstream value, already of the target class
      Put(block, kIo, s, kInputs[1]);
      std::unique_ptr<CCompiledCode> load(GetConversionLoadCode(kTypeOfClass[t], kTypeOfClass[t], kSecond, kTmp));
      std::unique_ptr<CCompiledCode> merge(GetConversionMergeCode(kTypeOfClass[s], kTypeOfClass[t], kIo, kTmp));
      std::unique_ptr<CCompiledCode> store(GetConversionStoreCode(kTypeOfClass[t], kOut));
      ASSERT_TRUE(Program().Add(*load).Add(*merge).Add(*store).Run(block));
      // Converting a class to itself is not idle: it rounds floats and turns booleans into 0 or 1,
      // just as Put stored them.
      const Lanes a = Convert(kInputs[0], t, t);
      const Lanes b = Convert(kInputs[1], s, t);
      const Lanes got = Get(block, kOut, t);
      for (int i = 0; i < 4; ++i) {
        // Booleans are combined with OR. Floats are rounded before and after the addition, to
        // match a sum made in single precision; doubles are added as they are.
        const double expected = t == B ? (a.v[i] != 0 || b.v[i] != 0 ? 1 : 0)
                                : t == F ? ToFloat(ToFloat(a.v[i]) + ToFloat(b.v[i]))
                                         : a.v[i] + b.v[i];
        EXPECT_EQ(got.v[i], expected) << "lane " << i;
      }
    }
  }
}

TEST(TraceSnippet, KeepsMinimumMaximumAndWrapsItsRing) {
  for (int isDouble : {0, 1}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    DataBlock block(16384);
    block.Fill(0);
    // The block holds the offset of the traced value, not the value itself, so each run picks up
    // whatever Put last wrote at kIo.
    std::memcpy(block.Data() + kTraceValueOffset, &kIo, 4);
    std::memcpy(block.Data() + kTraceIsDouble, &isDouble, 4);
    const int minusOne = -1;
    // The index is advanced before the sample is stored, so starting from -1 puts the first sample
    // in entry 0.
    std::memcpy(block.Data() + kTraceRingIndex, &minusOne, 4);
    Program trace;
    trace.Add(*GetSnippetCode(kSnippetTrace, false));
    const int cls = isDouble ? D : F;
    const int entry = isDouble ? 32 : 16;
    // 300 runs exceed the 256 entries of the ring: run 256 writes entry 0 again, and the last, run
    // 299, writes entry 43.
    for (int k = 0; k < 300; ++k) {
      // Lane i holds k - 100 + i: all positive at first, so the minimum must come from
      // a later sample, not from the zeroed block.
      const double base = (k < 150 ? 10 + k : -(k - 150)) + 0.5;
      Put(block, kIo, cls, Lanes{{base, base + 1, base + 2, base + 3}});
      ASSERT_TRUE(trace.Run(block));
      const int index = block.At<int>(kTraceRingIndex);
      ASSERT_EQ(index, k & 255);
      EXPECT_EQ(Get(block, kTraceRing + entry * index, cls).v[2], base + 2);
    }
    const Lanes mn = Get(block, kTraceMinimum, cls), mx = Get(block, kTraceMaximum, cls);
    for (int i = 0; i < 4; ++i) {
      // Lane 0 climbs from 10.5 to 159.5 at k = 149, drops to 0.5 at k = 150 and falls to -148.5
      // at k = 299; lane i lies i higher. These values are exact in float too, so comparing for
      // equality works for both types.
      EXPECT_EQ(mx.v[i], 10 + 149 + 0.5 + i);
      EXPECT_EQ(mn.v[i], -149 + 0.5 + i);
    }
  }
}

TEST(PolySampleSnippet, TurnsTheCounterIntoAnOffsetFromTheSamplePosition) {
  DataBlock block(16384);
  const int position = 40;
  std::memcpy(block.Data() + kSamplePosOffset, &position, 4);
  // pop ecx restores the counter that the snippet pushed; store the adjusted one first.
  auto store = qm::test::Compile("mov [rbp+13056], ecx; pop rcx; mov [rbp+13060], ecx;", kBuildTarget);
  ASSERT_EQ(store->m_error, 0);
  // The appended code must come second, as it reads what the snippet leaves in ecx and on the
  // stack. Its pop also removes the pushed counter; otherwise the epilogue would restore rbp from
  // the wrong slot.
  ASSERT_TRUE(Program().Add(*GetSnippetCode(kSnippetPolySample, false)).Add(*store).Run(block, 100));
  // The counter 100 less the sample position 40 is 60.
  EXPECT_EQ(block.At<int>(kIo), 60);
  EXPECT_EQ(block.At<int>(kIo + 4), 100);
}

}  // namespace
