// The arithmetic, comparison, rounding, selection, packing and conversion primitives
// run in a plug-in's main process: test sources put chosen lanes on each input, and
// every lane of each output slot is read back from the process data block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "asm/CodeCache.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/primitives/ArithmeticPrimitives.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
// Registration has to happen before the tests start, which initialising this constant achieves.
// GoogleTest takes ownership of the environment.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kSourceId = 1198;
constexpr int kSinkId = 1199;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kDNaN = std::numeric_limits<double>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Decides whether a lane is written as 8 bytes or as 4, and with it which source text feeds the
// input.
bool IsDoubleType(int type) {
  return type == CT_STREAMDOUBLE || type == CT_MONODOUBLE || type == CT_MONO4DOUBLE || type == CT_POLYDOUBLE;
}

// The p_v constant receives the address of the test's lanes through PatchSymbol. The code loads
// from that address each time it runs, so lanes changed between samples take effect without
// recompiling.
const char* kFloatSource = "streamout out0; __const p_v; mov rax,p_v; movaps xmm0,[rax]; movaps out0,xmm0;";
// Four doubles fill two 16-byte registers, so lanes 0 and 1 move first and lanes 2 and 3 follow
// from offset 16.
const char* kDoubleSource =
    "streamdoubleout out0; __const p_v; mov rax,p_v; movapd xmm0,[rax]; movapd out0[0],xmm0;"
    "movapd xmm0,[rax+16]; movapd out0[2],xmm0;";

// Four lanes of one input, as floats or as doubles by the input's type.
struct Lanes {
  double v[4];
};

// A primitive of the given id fed by one test source per input, its outputs gathered
// by a sink that feeds the host's only output channel.
struct PrimitiveRun {
  // A constructor's template arguments can't be named at the call, so callers pass a null pointer
  // of the wanted class purely for deduction. The constructor builds the graph, links it and
  // renders one sample, after which the accessors below can read the results.
  template <class T>
  PrimitiveRun(T* /*class tag*/, int typeId, const std::vector<Lanes>& inputs) {
    const float at[2] = {0, 0};
    b.Output(1);
    prim = (CInstStreamBase*)T::Create(typeId, b.bench.module, at);
    b.bench.module->GetContents()->AddComponent(prim);
    std::vector<int> sinkInputs;
    for (int k = 0; k < prim->GetOutputCount(); ++k) sinkInputs.push_back(prim->GetOutput(k)->GetType());
    // The sink gets one input per output of the primitive, with matching types, so its definition
    // is made anew for each run and before the sink is added.
    MakeTypeDef(kSinkId, sinkInputs, {{CT_STREAM}});
    // The sink ignores its inputs and outputs silence. It is there to connect every output of the
    // primitive to the host, while the tests read the primitive's own slots.
    auto* sink = AddTemplate(b.bench, kSinkId, "test.sink", "streamout out0; xorps xmm0,xmm0; movaps out0,xmm0;");
    for (int k = 0; k < prim->GetOutputCount(); ++k) b.bench.Link(prim, k, sink, k);
    b.bench.Link(sink, 0, b.output, 0);
    // Sized once before the loop, because the sources are patched with addresses inside this
    // vector and a later reallocation would leave them dangling.
    values.resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      int type = prim->GetInput((int)i)->GetType();
      bool isDouble = IsDoubleType(type);
      for (int l = 0; l < 4; ++l) {
        // Doubles go in bit for bit at a stride of 8. Otherwise the value is narrowed to float
        // first, so 0.1 arrives as 0.1f, and lane 3 starts at byte 12.
        if (isDouble) std::memcpy(&values[i].bytes[8 * l], &inputs[i].v[l], 8);
        else {
          float f = (float)inputs[i].v[l];
          std::memcpy(&values[i].bytes[4 * l], &f, 4);
        }
      }
      // The same source id is redefined for each input so that its output has that input's type.
      MakeTypeDef(kSourceId, {}, {{type}});
      // The two texts need separate keys, since code is compiled once per key and a shared one
      // would stand for both.
      auto* source = AddTemplate(b.bench, kSourceId, isDouble ? "test.dsource" : "test.fsource",
                                 isDouble ? kDoubleSource : kFloatSource);
      source->PatchSymbol("p_v", values[i].bytes);
      b.bench.Link(source, 0, prim, (int)i);
    }
    // Comes after all links and patches, so the process is built from the finished graph.
    b.Rebuild();
    std::vector<float> out(1);
    float* outputs[] = {out.data()};
    b.Engine()->ProcessBlock(nullptr, outputs, 0, 1, 1);
  }
  // Points at the raw lanes of one output inside the output component's process data. They hold
  // the values of the last sample rendered. An output index out of range throws from at().
  const BYTE* Slot(int out) const {
    return b.output->GetSoundProcess()->GetData() + prim->GetOutputOffsets().at((size_t)out);
  }
  float Float(int out, int lane) const { return LaneOf(Slot(out), 0, lane); }
  // Copied with memcpy because the slot is a byte pointer, and reading it through a double pointer
  // would break the aliasing rules.
  double Double(int out, int lane) const {
    double d;
    std::memcpy(&d, Slot(out) + 8 * lane, 8);
    return d;
  }
  // Shows what a float comparison hides: the sign of a zero, the sign of a NaN, and masks of all
  // ones, which are NaNs when read as floats.
  uint32_t Bits(int out, int lane) const {
    uint32_t u;
    std::memcpy(&u, Slot(out) + 4 * lane, 4);
    return u;
  }
  // movaps and movapd fault on addresses that aren't 16-byte aligned. The 32 bytes hold four
  // doubles; four floats use the first 16.
  struct alignas(16) Values {
    BYTE bytes[32] = {};
  };
  PluginBench b;
  CInstStreamBase* prim = nullptr;
  std::vector<Values> values;
};

// Expected lanes: a number, or a mask (all ones / zero) for boolean outputs.
struct Row {
  const char* name;
  int typeId;
  std::vector<Lanes> inputs;
  // With mask set, any non-zero number here stands for all ones in that lane and zero for no bits.
  double expect[4];
  bool mask = false;
};

// Builds a fresh engine for each row and checks the four lanes of output 0 only. The isDouble flag
// describes the output, not the inputs, and is ignored for mask rows.
template <class T>
void RunRows(const std::vector<Row>& rows, bool isDouble) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PrimitiveRun run((T*)nullptr, row.typeId, row.inputs);
    for (int l = 0; l < 4; ++l) {
      SCOPED_TRACE(l);
      if (row.mask) {
        EXPECT_EQ(run.Bits(0, l), row.expect[l] != 0 ? 0xffffffffu : 0u);
      } else if (isDouble) {
        double got = run.Double(0, l);
        // NaN compares unequal to itself, so an expected NaN needs its own check.
        if (std::isnan(row.expect[l])) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got, row.expect[l]);
      } else {
        float got = run.Float(0, l);
        // Allows a few units in the last place, which covers quotients such as -2/3; the double
        // branch above demands exact equality.
        if (std::isnan(row.expect[l])) EXPECT_TRUE(std::isnan(got));
        else EXPECT_FLOAT_EQ(got, (float)row.expect[l]);
      }
    }
  }
}

const Lanes kA{{1, -2, 0.5, 9}};
const Lanes kB{{4, 3, 0.25, -3}};
const Lanes kNaNs{{(double)kNaN, 1, (double)kNaN, 2}};

// Each older id is given the same inputs and expected lanes as its current one. In lane 3, for
// example, 9 and -3 give 6, 12, -27 and -3 for add, sub, mul and div. The negate row can't tell -0
// from +0, because the comparison treats them as equal.
TEST(ArithmeticPrimitives, FloatMathByIdWithOlderIdsAsTheirCurrentOnes) {
  RunRows<CInstStreamMath>(
      {
          {"add", 15, {kA, kB}, {5, 1, 0.75, 6}},
          {"older add", 298, {kA, kB}, {5, 1, 0.75, 6}},
          {"sub", 295, {kA, kB}, {-3, -5, 0.25, 12}},
          {"older sub", 297, {kA, kB}, {-3, -5, 0.25, 12}},
          {"mul", 20, {kA, kB}, {4, -6, 0.125, -27}},
          {"older mul", 78, {kA, kB}, {4, -6, 0.125, -27}},
          {"div", 294, {kA, kB}, {0.25, -2.0 / 3, 2, -3}},
          {"older div", 296, {kA, kB}, {0.25, -2.0 / 3, 2, -3}},
          {"max", 85, {kA, kB}, {4, 3, 0.5, 9}},
          {"older max", 308, {kA, kB}, {4, 3, 0.5, 9}},
          {"min", 86, {kA, kB}, {1, -2, 0.25, -3}},
          {"older min", 307, {kA, kB}, {1, -2, 0.25, -3}},
          {"sqrt", 1137, {{{4, 9, 0.25, 0}}}, {2, 3, 0.5, 0}},
          {"negate of both zeros", 1135, {{{0.0, -0.0, 3, -4}}}, {0, 0, -3, 4}},
      },
      false);
}

// Negation has to act like 0 - x, which gives +0 for both zeros; flipping the sign bit would turn
// +0 into -0. Absolute value has to clear the sign bit even on a NaN, so these cases look at bits
// as well as values.
TEST(ArithmeticPrimitives, NegateGivesPositiveZeroAndAbsClearsEverySignBit) {
  PrimitiveRun inv((CInstStreamMath*)nullptr, 1135, {{{0.0, -0.0, 1, -1}}});
  EXPECT_EQ(inv.Bits(0, 0), 0u);
  EXPECT_EQ(inv.Bits(0, 1), 0u);
  PrimitiveRun abs((CInstStreamMath*)nullptr, 1133, {{{-(double)kNaN, -0.0, -2, 3}}});
  EXPECT_EQ(abs.Bits(0, 0) & 0x80000000u, 0u);
  EXPECT_TRUE(std::isnan(abs.Float(0, 0)));
  EXPECT_EQ(abs.Bits(0, 1), 0u);
  EXPECT_EQ(abs.Float(0, 2), 2.0f);
  EXPECT_EQ(abs.Float(0, 3), 3.0f);
  PrimitiveRun dabs((CInstStreamMathDouble*)nullptr, 1134, {{{-kDNaN, -0.0, -2, 3}}});
  uint64_t bits;
  std::memcpy(&bits, dabs.Slot(0), 8);
  // Shifting right by 63 leaves just the sign bit of the double.
  EXPECT_EQ(bits >> 63, 0u);
  EXPECT_TRUE(std::isnan(dabs.Double(0, 0)));
  EXPECT_EQ(dabs.Double(0, 2), 2.0);
  PrimitiveRun dinv((CInstStreamMathDouble*)nullptr, 1136, {{{-0.0, 0.0, 1, -1}}});
  std::memcpy(&bits, dinv.Slot(0), 8);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(dinv.Double(0, 3), 1.0);
}

TEST(ArithmeticPrimitives, ReciprocalOfZeroIsInfinityAndOtherwiseClose) {
  PrimitiveRun rcp((CInstStreamMath*)nullptr, 38, {{{0, 3, -4, 0.5}}});
  EXPECT_EQ(rcp.Float(0, 0), kInf);
  // The single-precision result may be an approximation: the allowed relative error is 1.5/4096,
  // about 0.00012 for 1/3. The double version below must match the exact division.
  EXPECT_NEAR(rcp.Float(0, 1), 1.0 / 3, 1.0 / 3 * 1.5 / 4096);
  EXPECT_NEAR(rcp.Float(0, 2), -0.25, 0.25 * 1.5 / 4096);
  PrimitiveRun drcp((CInstStreamMathDouble*)nullptr, 1132, {{{0, 3, -4, 0.5}}});
  EXPECT_EQ(drcp.Double(0, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(drcp.Double(0, 1), 1.0 / 3);
  EXPECT_EQ(drcp.Double(0, 3), 2.0);
}

TEST(ArithmeticPrimitives, DoubleMathByIdKeepsFullPrecision) {
  // Floats near 1 are about 1.2e-7 apart, so the added 1e-12 would vanish if any step went through
  // single precision.
  const Lanes a{{1e-12 + 1, -2, 0.5, 9}};
  RunRows<CInstStreamMathDouble>(
      {
          {"add", 522, {a, kB}, {5 + 1e-12, 1, 0.75, 6}},
          {"sub", 524, {a, kB}, {1e-12 + 1 - 4, -5, 0.25, 12}},
          {"mul", 525, {kA, kB}, {4, -6, 0.125, -27}},
          {"div", 1114, {kA, kB}, {0.25, -2.0 / 3, 2, -3}},
          {"min", 1118, {kA, kB}, {1, -2, 0.25, -3}},
          {"max", 1119, {kA, kB}, {4, 3, 0.5, 9}},
          {"sqrt", 1138, {{{4, 2, 0.25, 0}}}, {2, std::sqrt(2.0), 0.5, 0}},
      },
      true);
}

TEST(ArithmeticPrimitives, ComparisonsWithNaNLanesFollowTheirPredicates) {
  // Against the NaN inputs, lanes 0 and 2 pair a NaN with a number, lane 1 compares 1 with 1, and
  // lane 3 compares 2 with 3. Greater and greater-or-equal are the negations of less-or-equal and
  // less, so they are true for NaN, while less, less-or-equal and equal are false.
  const Lanes rhs{{1, 1, 0, 3}};
  const std::vector<Row> floats = {
      {"less", 318, {kNaNs, rhs}, {0, 0, 0, 1}, true},
      {"older less", 322, {kNaNs, rhs}, {0, 0, 0, 1}, true},
      {"less or equal", 319, {kNaNs, rhs}, {0, 1, 0, 1}, true},
      {"older less or equal", 323, {kNaNs, rhs}, {0, 1, 0, 1}, true},
      {"greater", 320, {kNaNs, rhs}, {1, 0, 1, 0}, true},
      {"older greater", 324, {kNaNs, rhs}, {1, 0, 1, 0}, true},
      {"greater or equal", 321, {kNaNs, rhs}, {1, 1, 1, 0}, true},
      {"older greater or equal", 325, {kNaNs, rhs}, {1, 1, 1, 0}, true},
      {"equal", 1123, {kNaNs, rhs}, {0, 1, 0, 0}, true},
  };
  RunRows<CInstStreamCompare>(floats, false);
  const Lanes dnan{{kDNaN, 1, kDNaN, 2}};
  // The inputs are doubles but the result is still one 32-bit mask per lane, hence false for the
  // output type.
  RunRows<CInstStreamCompareDouble>(
      {
          {"less", 1125, {dnan, rhs}, {0, 0, 0, 1}, true},
          {"less or equal", 1126, {dnan, rhs}, {0, 1, 0, 1}, true},
          {"greater", 1127, {dnan, rhs}, {1, 0, 1, 0}, true},
          {"greater or equal", 1128, {dnan, rhs}, {1, 1, 1, 0}, true},
          {"equal", 1124, {dnan, rhs}, {0, 1, 0, 0}, true},
      },
      false);
}

TEST(ArithmeticPrimitives, RoundingOutOfRangeAndTies) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 1e10 doesn't fit an int32,
  // for which SSE conversions return -2147483648, the same value they give for NaN.
  const Lanes ties{{2.5, 3.5, -2.5, 1e10}};
  const Lanes mixed{{-1.5, 1.5, (double)kNaN, -1e10}};
  RunRows<CInstStreamRound>(
      {
          {"nearest ties to even, out of range", 1121, {ties}, {2, 4, -2, -2147483648.0}},
          {"floor", 1106, {mixed}, {-2, 1, -2147483648.0, -2147483648.0}},
          {"ceil", 1108, {mixed}, {-1, 2, -2147483648.0, -2147483648.0}},
          {"trunc", 1122, {mixed}, {-1, 1, -2147483648.0, -2147483648.0}},
      },
      false);
  // Doubles can hold the neighbours of -2147483648, so a correction of one after the conversion
  // shows here. A float can't represent -2147483649 and rounds it back, which is why the float
  // rows above show no such offset.
  const Lanes dmixed{{-1.5, 1.5, kDNaN, -1e12}};
  // The ceiling of 1e12 converts to -2147483648, which is below the input, so one is added and
  // -2147483647 results. The nearest value of -0.5 is written as -0.0, but the comparison would
  // accept either zero.
  const Lanes dlarge{{1e12, 2.5, 3.5, -0.5}};
  RunRows<CInstStreamRoundDouble>(
      {
          {"nearest", 523, {dlarge}, {-2147483648.0, 2, 4, -0.0}},
          // The greater-than step is "not less or equal", true against a NaN: its lane
          // loses one more, as a large negative does.
          {"floor of a large negative", 1105, {dmixed}, {-2, 1, -2147483649.0, -2147483649.0}},
          {"ceil of a large positive", 1107, {dlarge}, {-2147483647.0, 3, 4, 0}},
          {"trunc", 1120, {dmixed}, {-1, 1, -2147483648.0, -2147483648.0}},
      },
      true);
}

TEST(ArithmeticPrimitives, SelectorTakesTheSecondInputForAnyNonZeroLane) {
  // NaN counts as non-zero and picks the second input, while -0.0 equals zero and picks the first.
  // The lanes therefore come out as 4, 3, 0.25 and 9.
  const Lanes sel{{(double)kNaN, 1.0, -1.0, -0.0}};
  PrimitiveRun run((CInstStreamSelect*)nullptr, 1139, {kA, kB, sel});
  EXPECT_EQ(run.Float(0, 0), 4.0f);
  EXPECT_EQ(run.Float(0, 1), 3.0f);
  EXPECT_EQ(run.Float(0, 2), 0.25f);
  EXPECT_EQ(run.Float(0, 3), 9.0f);
  PrimitiveRun zero((CInstStreamSelect*)nullptr, 1139, {kA, kB, {{0.0, 0.0, 0.0, 1}}});
  EXPECT_EQ(zero.Float(0, 0), 1.0f);
  EXPECT_EQ(zero.Float(0, 3), -3.0f);
  PrimitiveRun dsel((CInstStreamSelectDouble*)nullptr, 1140, {kA, kB, sel});
  EXPECT_EQ(dsel.Double(0, 0), 4.0);
  EXPECT_EQ(dsel.Double(0, 1), 3.0);
  EXPECT_EQ(dsel.Double(0, 2), 0.25);
  EXPECT_EQ(dsel.Double(0, 3), 9.0);
}

TEST(ArithmeticPrimitives, SelectorMaskOfAllOnes) {
  PrimitiveRun run((CInstStreamSelect*)nullptr, 1139, {kA, kB, {{0, 0, 0, 0}}});
  // All ones is a NaN as a float, so it is written as raw bits; going through the double inputs
  // wouldn't promise this exact pattern.
  uint32_t ones = 0xffffffffu;
  // Rewrite the selector's source memory to an all-ones mask and run one more sample.
  std::memcpy(run.values[2].bytes, &ones, 4);
  std::vector<float> out(1);
  float* outputs[] = {out.data()};
  run.b.Engine()->ProcessBlock(nullptr, outputs, 0, 1, 1);
  EXPECT_EQ(run.Float(0, 0), 4.0f);
  EXPECT_EQ(run.Float(0, 1), -2.0f);
}

TEST(ArithmeticPrimitives, PackUnpackAndConversions) {
  // Each output carries one input lane in its lane 0, with the other three lanes at exactly zero
  // bits.
  PrimitiveRun unpack((CInstStreamUnpack*)nullptr, 206, {{{1, 2, 3, 4}}});
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(unpack.Float(k, 0), (float)(k + 1));
    for (int l = 1; l < 4; ++l) EXPECT_EQ(unpack.Bits(k, l), 0u);
  }
  // Only lane 0 of each input may be used; a 9 in the result would mean another lane leaked in.
  PrimitiveRun pack((CInstStreamPack*)nullptr, 205,
                    {{{1, 9, 9, 9}}, {{2, 9, 9, 9}}, {{3, 9, 9, 9}}, {{4, 9, 9, 9}}});
  for (int l = 0; l < 4; ++l) EXPECT_EQ(pack.Float(0, l), (float)(l + 1));
  PrimitiveRun dpack((CInstStreamPackDouble*)nullptr, 1130,
                     {{{1, 9, 9, 9}}, {{2, 9, 9, 9}}, {{3, 9, 9, 9}}, {{4, 9, 9, 9}}});
  for (int l = 0; l < 4; ++l) EXPECT_EQ(dpack.Double(0, l), (double)(l + 1));
  PrimitiveRun dunpack((CInstStreamUnpackDouble*)nullptr, 1131, {{{1, 2, 3, 4}}});
  EXPECT_EQ(dunpack.Double(0, 0), 1.0);
  EXPECT_EQ(dunpack.Double(0, 1), 2.0);
  EXPECT_EQ(dunpack.Double(1, 0), 2.0);
  EXPECT_EQ(dunpack.Double(2, 0), 3.0);
  EXPECT_EQ(dunpack.Double(3, 0), 4.0);
  // The double unpack doesn't clear its other lanes as the float one does. Output 3 holds the
  // upper pair swapped, with 4 in lane 0 and 3 in lane 1.
  EXPECT_EQ(dunpack.Double(3, 1), 3.0);
  PrimitiveRun widen((CInstStreamToDouble*)nullptr, 520, {{{0.1, -2, 3, 1e30}}});
  // The input was already narrowed to float, so the expected value is 0.1f widened, which differs
  // from the double 0.1.
  EXPECT_EQ(widen.Double(0, 0), (double)0.1f);
  EXPECT_EQ(widen.Double(0, 3), (double)1e30f);
  PrimitiveRun narrow((CInstStreamDoubleToStream*)nullptr, 521, {{{0.1, -2, 1 + 1e-12, 1e300}}});
  EXPECT_EQ(narrow.Float(0, 0), 0.1f);
  // 1 + 1e-12 rounds to 1 in single precision, and 1e300 in the next lane overflows to infinity.
  EXPECT_EQ(narrow.Float(0, 2), 1.0f);
  EXPECT_EQ(narrow.Float(0, 3), kInf);
}

TEST(ArithmeticPrimitives, OlderIdsCarryTheirCurrentIdAndEachKeyCompilesOnce) {
  PluginBench b;
  const float at[2] = {0, 0};
  CInst* older = CInstStreamMath::Create(298, b.bench.module, at);
  EXPECT_EQ(older->GetTypeId(), 15);
  CInst* compare = CInstStreamCompare::Create(323, b.bench.module, at);
  EXPECT_EQ(compare->GetTypeId(), 319);
  const auto* cached = GetCodeCache().at(CString("CInstStreamMath:add"));
  // Taken after the comparison was created, since that adds its own entry. Creating id 15 next
  // must then leave the size unchanged, as id 298 already compiled the same key.
  size_t size = GetCodeCache().size();
  CInst* again = CInstStreamMath::Create(15, b.bench.module, at);
  EXPECT_EQ(GetCodeCache().size(), size);
  EXPECT_EQ(GetCodeCache().at(CString("CInstStreamMath:add")), cached);
  EXPECT_EQ(GetCodeCache().count(CString("CInstStreamCompare:lte")), 1u);
  // A component made without an engine has no code.
  CInst* loose = CInstStreamMath::Create(20, nullptr, at);
  EXPECT_EQ(((CInstStreamBase*)loose)->GetCode(), nullptr);
  // These components were never added to a module's contents, so the test deletes them itself,
  // while the engine they were made with still exists.
  for (CInst* c : {older, compare, again, loose}) delete c;
}

// Every id of every class, older ids included, finds an operation whose text assembles.
TEST(ArithmeticPrimitives, EveryIdAssembles) {
  PluginBench b;
  const float at[2] = {0, 0};
  // Pairs a class's Create function with one id it must accept, so a single loop can cover all the
  // classes.
  struct Id {
    CInst* (*create)(int, CInstCustom*, const float*);
    int id;
  };
  const Id ids[] = {
      {CInstStreamMath::Create, 15},          {CInstStreamMath::Create, 20},
      {CInstStreamMath::Create, 38},          {CInstStreamMath::Create, 85},
      {CInstStreamMath::Create, 86},          {CInstStreamMath::Create, 294},
      {CInstStreamMath::Create, 295},         {CInstStreamMath::Create, 1133},
      {CInstStreamMath::Create, 1135},        {CInstStreamMath::Create, 1137},
      {CInstStreamMath::Create, 78},          {CInstStreamMath::Create, 296},
      {CInstStreamMath::Create, 297},         {CInstStreamMath::Create, 298},
      {CInstStreamMath::Create, 307},         {CInstStreamMath::Create, 308},
      {CInstStreamMathDouble::Create, 522},   {CInstStreamMathDouble::Create, 524},
      {CInstStreamMathDouble::Create, 525},   {CInstStreamMathDouble::Create, 1114},
      {CInstStreamMathDouble::Create, 1118},  {CInstStreamMathDouble::Create, 1119},
      {CInstStreamMathDouble::Create, 1132},  {CInstStreamMathDouble::Create, 1134},
      {CInstStreamMathDouble::Create, 1136},  {CInstStreamMathDouble::Create, 1138},
      {CInstStreamCompare::Create, 318},      {CInstStreamCompare::Create, 319},
      {CInstStreamCompare::Create, 320},      {CInstStreamCompare::Create, 321},
      {CInstStreamCompare::Create, 1123},     {CInstStreamCompare::Create, 322},
      {CInstStreamCompare::Create, 323},      {CInstStreamCompare::Create, 324},
      {CInstStreamCompare::Create, 325},      {CInstStreamCompareDouble::Create, 1124},
      {CInstStreamCompareDouble::Create, 1125}, {CInstStreamCompareDouble::Create, 1126},
      {CInstStreamCompareDouble::Create, 1127}, {CInstStreamCompareDouble::Create, 1128},
      {CInstStreamRound::Create, 1106},       {CInstStreamRound::Create, 1108},
      {CInstStreamRound::Create, 1121},       {CInstStreamRound::Create, 1122},
      {CInstStreamRoundDouble::Create, 523},  {CInstStreamRoundDouble::Create, 1105},
      {CInstStreamRoundDouble::Create, 1107}, {CInstStreamRoundDouble::Create, 1120},
      {CInstStreamSelect::Create, 1139},      {CInstStreamSelectDouble::Create, 1140},
      {CInstStreamPack::Create, 205},         {CInstStreamPackDouble::Create, 1130},
      {CInstStreamUnpack::Create, 206},       {CInstStreamUnpackDouble::Create, 1131},
      {CInstStreamToDouble::Create, 520},     {CInstStreamDoubleToStream::Create, 521},
  };
  for (const Id& row : ids) {
    SCOPED_TRACE(row.id);
    CInst* inst = row.create(row.id, b.bench.module, at);
    // Stops the test on null, because the following checks dereference the component.
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(((CInstStreamBase*)inst)->GetCode(), nullptr);
    EXPECT_FALSE(inst->HasError());
    delete inst;
  }
}

}  // namespace
