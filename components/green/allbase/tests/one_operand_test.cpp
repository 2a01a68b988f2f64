// The one-operand maths components made by their type ids: their functions on
// values, points and arrays with the domain edges, Abs's own getters, and the
// older ids with their stored data.
#include <climits>
#include <cmath>

#include "components/green/allbase/OneOperandMaths.h"
#include "components/green/allbase/tests/MathsCaseKit.h"

using namespace qm::test;

namespace {

enum Id {
  kAbs = 1166, kAcos = 656, kAsin = 655, kAtan = 658, kCos = 652, kCosh = 664, kInverse = 466, kLn = 668,
  kLog10 = 666, kLog2 = 667, kReciprocal = 465, kSin = 651, kSinh = 659, kTan = 654, kTanh = 665,
  kGridToPixel = 430, kPixelToGrid = 464,
};

class OneOperand : public MathsCaseTest {};

TEST_F(OneOperand, FunctionsGiveTheirResultsOnEveryForm) {
  // Outside their domain the functions give 0 and not NaN: acos and asin beyond 1 or -1,
  // logarithms of 0 and of negative numbers. The reciprocal of 0 is the largest float,
  // 3.40282e+38, with a plus sign even for -0.
  struct Row {
    const char* name;
    int id;
    Operand x;
    // The type the output is expected to have once the operand is linked; it follows the operand,
    // so a point stays a point.
    int out;
    // Floats print with six significant digits, and array elements each end with a line break.
    // Negating INT_MIN has no 32-bit result and comes back as INT_MIN, also in Abs. Grid and pixel
    // values differ by a factor of 8: -0.5 becomes -4, and 12 pixels become 1.5.
    const char* expected;
  } rows[] = {
      {"acos of 1", kAcos, F(1), CT_FLOAT, "0"},
      {"acos just outside the domain", kAcos, F(1.0000001f), CT_FLOAT, "0"},
      {"acos of NaN", kAcos, F(std::nanf("")), CT_FLOAT, "0"},
      {"asin of -1", kAsin, F(-1), CT_FLOAT, "-1.5708"},
      {"asin outside", kAsin, F(-1.5f), CT_FLOAT, "0"},
      {"atan", kAtan, F(1), CT_FLOAT, "0.785398"},
      {"cos", kCos, F(0), CT_FLOAT, "1"},
      {"cosh of a large value", kCosh, F(1000), CT_FLOAT, "inf"},
      {"sinh", kSinh, F(0), CT_FLOAT, "0"},
      {"tan", kTan, F(0.5f), CT_FLOAT, "0.546302"},
      {"tanh", kTanh, F(100), CT_FLOAT, "1"},
      {"ln of 0", kLn, F(0), CT_FLOAT, "0"},
      {"ln of -1", kLn, F(-1), CT_FLOAT, "0"},
      {"ln of e", kLn, F(2.7182817f), CT_FLOAT, "1"},
      {"log2 of 8", kLog2, F(8), CT_FLOAT, "3"},
      {"log2 of 0", kLog2, F(0), CT_FLOAT, "0"},
      {"log10 of 1000", kLog10, F(1000), CT_FLOAT, "3"},
      {"log10 of NaN", kLog10, F(std::nanf("")), CT_FLOAT, "0"},
      {"reciprocal of 0", kReciprocal, F(0), CT_FLOAT, "3.40282e+38"},
      {"reciprocal of -0", kReciprocal, F(-0.0f), CT_FLOAT, "3.40282e+38"},
      {"reciprocal of 4", kReciprocal, F(4), CT_FLOAT, "0.25"},
      {"inverse of an int", kInverse, I(5), CT_INT, "-5"},
      {"inverse of INT_MIN wraps", kInverse, I(INT_MIN), CT_INT, "-2147483648"},
      {"inverse of an int array", kInverse, IA({1, -2}), CT_INTARRAY, "-1\r\n2\r\n"},
      {"inverse of a float", kInverse, F(-0.5f), CT_FLOAT, "0.5"},
      {"sin of an array", kSin, FA({0, 1.5707964f}), CT_FLOATARRAY, "0\r\n1\r\n"},
      {"sin of a point", kSin, P(0, 1.5707964f), CT_POINT, "0, 1"},
      {"log2 of a point array", kLog2, PA({{8, 4}, {0, 2}}), CT_POINTARRAY, "3, 2\r\n0, 1\r\n"},
      {"abs of a point", kAbs, P(-1.5f, 2), CT_POINT, "1.5, 2"},
      {"abs of an int array", kAbs, IA({-3, 4, INT_MIN}), CT_INTARRAY, "3\r\n4\r\n-2147483648\r\n"},
      {"abs of -0", kAbs, F(-0.0f), CT_FLOAT, "0"},
      {"abs of an int", kAbs, I(-7), CT_INT, "7"},
      {"abs of a float array", kAbs, FA({-1, 2}), CT_FLOATARRAY, "1\r\n2\r\n"},
      {"abs of a point array", kAbs, PA({{-1, -2}}), CT_POINTARRAY, "1, 2\r\n"},
      {"grid area to pixels", kGridToPixel, A(1, 2, 3, 4), CT_AREA, "8, 16, 24, 32"},
      {"grid float to pixels", kGridToPixel, F(-0.5f), CT_FLOAT, "-4"},
      {"grid point array to pixels", kGridToPixel, PA({{1, 0.5f}}), CT_POINTARRAY, "8, 4\r\n"},
      {"pixels to grid", kPixelToGrid, F(12), CT_FLOAT, "1.5"},
      {"pixel point to grid", kPixelToGrid, P(-4, 4), CT_POINT, "-0.5, 0.5"},
      {"pixel array to grid", kPixelToGrid, FA({8, 1}), CT_FLOATARRAY, "1\r\n0.125\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstAllBase* inst = Build(row.id, {row.x}, row.out);
    ASSERT_NE(inst, nullptr);
    // Comparing text lets one table hold numbers, points, areas and arrays together.
    EXPECT_EQ(Result(inst), row.expected);
  }
}

TEST_F(OneOperand, AbsAnswersOnlyInItsOutputsTypeAndCachesArrays) {
  CInstAllBase* abs = Build(kAbs, {IA({-1})}, CT_INTARRAY);
  // Reaches the source that Build linked to the input, in order to change its array and count its
  // reads.
  ValueSource* source = static_cast<ValueSource*>(abs->GetInput(0)->GetLink(0)->GetSource()->GetOwner());
  const int s = Stamp();
  // The output is an IntArray, so even the getter for a single Int answers 0 and not the first
  // element.
  EXPECT_EQ(abs->R2L_GetFloat(s, 0), 0.0f);
  EXPECT_EQ(abs->R2L_GetInt(s, 0), 0);
  EXPECT_EQ(abs->R2L_GetFloatArray(s, 0), nullptr);
  // Cleared after the getters above, so the count covers only the array reads that follow.
  source->asked = 0;
  IntArrayRef first = abs->R2L_GetIntArray(s, 0);
  source->intArray = {-9};
  EXPECT_EQ(abs->R2L_GetIntArray(s, 0), first);
  // The second read came after the change to -9 and still gave the first array, without going back
  // to the source.
  EXPECT_EQ(source->asked, 1);
  EXPECT_EQ(*abs->R2L_GetIntArray(Stamp(), 0), (std::vector<int>{9}));
  // Only the input side is the user's to fix.
  EXPECT_FALSE(abs->CanChangeOutputType(0));
  ProbeInst* sink = Watch(abs);
  abs->L2R_TriggerId(s, 0);
  ASSERT_EQ(sink->Count("trigger"), 1);
  // The stamp passes through unchanged, so readers further on ask with the same one.
  EXPECT_EQ(sink->calls.back().stamp, s);
}

TEST_F(OneOperand, LinkingAnArrayRetypesBothPinsAndUnlinkingFreesThem) {
  auto* sin = Make<CInstAllSin>(kSin, bench->module);
  ProbeInst* sink = Watch(sin);
  // The link is kept because the test cuts it again below.
  CLink* link = bench->Link(Source(CT_FLOATARRAY), 0, sin, 0);
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{23, 23}));
  // A value linked into a typed input makes the component react (the pin's
  // doing); the retyping itself sends nothing.
  EXPECT_LE(sink->Count("trigger"), 1);
  // Forgets what linking caused, so the check after the cut sees only what unlinking sends.
  sink->calls.clear();
  Cut(link);
  // With neither a link nor a user's choice both pins fall back to 20, undetermined.
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{20, 20}));
  EXPECT_EQ(sink->Count("trigger"), 0);
  // Both sides are the user's: a fixed output chooses the row.
  sin->SetOutputType(0, CT_POINT);
  // Only the output was set to Point; the input follows because the matching row has 52 on both
  // sides.
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{52, 52}));
  EXPECT_EQ(sin->GetFixedOutputs(), (std::vector<int>{0}));
}

// The record up to the component's own data, which the rows below append.
Writer RecordHead(int typeId) { return Writer().u16(typeId).u16(1).u16(1).str(""); }

TEST_F(OneOperand, OlderIdsReadWhatTheirDataHolds) {
  // Point on both sides with input 0 fixed. It differs from the Float that the older Sin id stands
  // for, so the resulting types tell whether the block was read.
  const Bytes block = TypeBlock({52}, {52}, {0}, {});
  struct Row {
    const char* name;
    int id;
    // The format version decides what is read. For the older Sin id the block starts at 170: the
    // same id gives {2, 2} at 169 and {52, 52} with the block at 170.
    int version;
    // The bytes after the head. Ln shows an earlier form at version 140: a byte 1 and the 32-bit
    // type 2 leave its input fixed to Float.
    Bytes data;
    int currentId;
    std::vector<int> types;
    // The fixed inputs after loading. The list is empty for Cos at version 140, where neither the
    // id nor the data names a type, so its pins stay at 20.
    std::vector<int> fixed;
  } rows[] = {
      {"an older Sin: Float, no block before 170", 410, 169, {}, kSin, {2, 2}, {0}},
      {"an older Sin with its block", 410, 170, block, kSin, {52, 52}, {0}},
      {"an older Abs never has a block", 547, 175, {}, kAbs, {23, 23}, {0}},
      {"an older Int Abs", 302, 175, {}, kAbs, {3, 3}, {0}},
      {"the current Abs has one", kAbs, 175, block, kAbs, {52, 52}, {0}},
      {"an older Int Inverse", 303, 169, {}, kInverse, {3, 3}, {0}},
      {"the older Tan id", 39, 127, {}, kTan, {2, 2}, {0}},
      {"Ln always reads through the base", kLn, 140, Writer().u8(1).i32(2).bytes, kLn, {2, 2}, {0}},
      {"Log2 likewise", kLog2, 169, block, kLog2, {52, 52}, {0}},
      {"Cos before the block reads nothing", kCos, 140, {}, kCos, {20, 20}, {}},
      {"the Float ToPixel", 422, 150, {}, kGridToPixel, {2, 2}, {0}},
      {"the Area ToPixel", 423, 150, {}, kGridToPixel, {8, 8}, {0}},
      {"the Float ToGrid", 424, 150, {}, kPixelToGrid, {2, 2}, {0}},
      {"the Area ToGrid", 425, 150, {}, kPixelToGrid, {8, 8}, {0}},
      {"the current ToGrid has its block", kPixelToGrid, 175, TypeBlock({8}, {8}, {0}, {}), kPixelToGrid, {8, 8}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unsigned long long left = 1;
    std::unique_ptr<CInst> inst = ReadRecord(RecordHead(row.id).raw(row.data).bytes, row.version, bench->module, &left);
    ASSERT_TRUE(inst);
    // A block that was present but not read would leave bytes over here.
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(inst->GetTypeId(), row.currentId);
    EXPECT_EQ(PinTypes(inst.get()), row.types);
    EXPECT_EQ(static_cast<CInstAllBase*>(inst.get())->GetFixedInputs(), row.fixed);
    // Holds for these records because the ids fix inputs and the blocks list no fixed output.
    EXPECT_TRUE(static_cast<CInstAllBase*>(inst.get())->GetFixedOutputs().empty());
  }
}

TEST_F(OneOperand, AnOlderSinSavesAsTheCurrentIdWithABlock) {
  std::unique_ptr<CInst> sin = ReadRecord(RecordHead(410).bytes, 169, bench->module);
  ASSERT_TRUE(sin);
  // The older id implied Float; the current id does not. The type must therefore be written into
  // the block, or it would be lost on the next load.
  EXPECT_EQ(SaveRecord(sin.get()), RecordHead(kSin).raw(TypeBlock({2}, {2}, {0}, {})).bytes);
}

}  // namespace
