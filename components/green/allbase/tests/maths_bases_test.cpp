// The maths operator bases: operands read by pin type, single values applied to
// every element, arrays of different lengths, per-stamp caching, the neutral
// answers of getters of another type, and the trigger pass-on.
#include <cmath>

#include "components/green/allbase/CInstAllMaths2.h"
#include "components/green/allbase/CInstAllMaths3.h"
#include "components/green/allbase/tests/AllBaseTestKit.h"

using namespace qm::test;

namespace {

// a + b on every form; strings joined, a number repeats the string n times.
class Sum : public CInstAllMaths3 {
 public:
  // The leading type id is ignored and 1042 is passed on, the same id that MakeSum asks for.
  Sum(uint16_t, CInstCustom* parent, const float* position) : CInstAllMaths3(1042, parent, position) {}
  const SignatureTable& GetSignatures() override {
    // A row lists the input types and then the output type, with 20 for undetermined. The table is
    // static because a reference to it is returned.
    static const SignatureTable table = {{20, 20, 20}, {2, 2, 2}, {3, 3, 3}, {23, 23, 23}, {23, 2, 23}};
    return table;
  }
  float EvaluateFloat(float a, float b, bool, bool) override {
    // Counted so that a test can prove that a trigger evaluates nothing.
    ++evaluations;
    return a + b;
  }
  CString EvaluateString(const CString& a, const CString& b, bool, bool) override { return a + b; }
  // A count of 0 or less gives no repetition. The marks "?" and "!" show up when the base reports
  // an operand as absent, so a plain expected text also proves that both flags arrived as true.
  CString EvaluateIntString(int n, const CString& s, bool hasN, bool hasS) override {
    CString r;
    for (int i = 0; i < n; ++i) r += s;
    return r + (hasN ? "" : "?") + (hasS ? "" : "!");
  }
  // Lets a test switch the base's flag after construction, so one object can be read in both
  // modes.
  void UseMask() { m_boolAsMask = true; }
  int evaluations = 0;
};

// -x on every form.
class Negate : public CInstAllMaths2 {
 public:
  Negate(uint16_t, CInstCustom* parent, const float* position) : CInstAllMaths2(651, parent, position) {}
  const SignatureTable& GetSignatures() override {
    static const SignatureTable table = {{20, 20}, {2, 2}, {23, 23}};
    return table;
  }
  // The integer form is left to the base, which derives it from this function; the last test of
  // the class calls it.
  float EvaluateFloat(float x) override { return -x; }
  CString EvaluateString(const CString& s) override { return "-" + s; }
};

class MathsBases : public AllBaseTest {
 protected:
  // Pin types set as a resolution would, after the links are made.
  static void Force(CInst* inst, std::vector<int> types) {
    // One index runs through both loops, so types must hold a value for each input and then for
    // each output. Setting the pins directly also allows combinations that Sum's table lacks, such
    // as {23, 3, 24}.
    size_t j = 0;
    for (int i = 0; i < inst->GetInputCount(); ++i) inst->GetInput(i)->SetType(types[j++]);
    for (int k = 0; k < inst->GetOutputCount(); ++k) inst->GetOutput(k)->SetType(types[j++]);
  }
  Sum* MakeSum() { return bench->Add<Sum>(1042); }
  Negate* MakeNegate() { return bench->Add<Negate>(651); }
  // Turns a null array into an empty one for easy comparison. A test that must tell the two apart
  // checks the reference itself.
  static std::vector<float> Floats(const FloatArrayRef& a) { return a ? *a : std::vector<float>{}; }
};

TEST_F(MathsBases, ArraysGoElementByElementAsLongAsTheLonger) {
  struct Row {
    const char* name;
    std::vector<float> a;
    std::vector<float> b;  // empty: the single value 10
    bool bIsArray;
    std::vector<float> expected;
  } rows[] = {
      {"a single value applies to every element", {1, 2, 3}, {}, false, {11, 12, 13}},
      {"missing elements count as 0", {1, 2, 3}, {10, 20}, true, {11, 22, 3}},
      {"the shorter array first", {10}, {1, 2, 3}, true, {11, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sum* sum = MakeSum();
    ValueSource* a = Feed(sum, 0, CT_FLOATARRAY);
    a->floatArray = row.a;
    a->hasFloatArray = true;
    ValueSource* b = Feed(sum, 1, row.bIsArray ? CT_FLOATARRAY : CT_FLOAT);
    b->floatArray = row.b;
    b->hasFloatArray = true;
    // Both the array and the single value are filled in, but the pin type decides which one is
    // read; with Float the 10 is added to each element.
    b->floatValue = 10;
    // Must follow the links, because making them can retype the pins. The third element of the
    // second row is 3 + 0, as b has no value there.
    Force(sum, {23, row.bIsArray ? 23 : 2, 23});
    EXPECT_EQ(Floats(sum->R2L_GetFloatArray(Stamp(), 0)), row.expected);
  }
}

TEST_F(MathsBases, FloatElementsReadAsIntegersRoundAHairBelowUp) {
  Sum* sum = MakeSum();
  ValueSource* a = Feed(sum, 0, CT_FLOATARRAY);
  a->floatArray = {2.9999998f, -0.5f, -1.99999f, -2.9999998f, std::nanf("")};
  a->hasFloatArray = true;
  // Left at its default value, so the sums below are simply the converted elements of the first
  // operand.
  Feed(sum, 1, CT_INT);
  Force(sum, {23, 3, 24});
  IntArrayRef r = sum->R2L_GetIntArray(Stamp(), 0);
  ASSERT_TRUE(r);
  // An element a hair away from an integer is taken as that integer: 2.9999998 reads as 3 and
  // -1.99999 as -2, where a plain cast would give 2 and -1. -0.5 becomes 0. NaN becomes 0 too,
  // since casting it to int is undefined in C++.
  EXPECT_EQ(*r, (std::vector<int>{3, 0, -2, -3, 0}));
}

TEST_F(MathsBases, TwoSingleValuesGiveAnEmptyArray) {
  Sum* sum = MakeSum();
  Feed(sum, 0, CT_FLOAT)->floatValue = 1;
  Feed(sum, 1, CT_FLOAT)->floatValue = 2;
  // The output is forced to FloatArray although no input is an array. With no array to set the
  // length the result has none, so 1 and 2 are not added into an array of one element.
  Force(sum, {2, 2, 23});
  FloatArrayRef r = sum->R2L_GetFloatArray(Stamp(), 0);
  // The reference must be valid even though the array is empty; null is the answer of a getter of
  // another type.
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

TEST_F(MathsBases, ArrayResultsAreComputedOncePerStamp) {
  Sum* sum = MakeSum();
  ValueSource* a = Feed(sum, 0, CT_FLOATARRAY);
  a->floatArray = {1, 2};
  a->hasFloatArray = true;
  ValueSource* b = Feed(sum, 1, CT_FLOATARRAY);
  b->floatArray = {1};
  b->hasFloatArray = true;
  Force(sum, {23, 23, 23});
  // Reset after linking, since making the links may already have read the source.
  a->asked = 0;
  const int s = Stamp();
  FloatArrayRef first = sum->R2L_GetFloatArray(s, 0);
  // Changed between two reads under the same stamp: had the component computed again, the second
  // answer would be {6, 5}.
  a->floatArray = {5, 5};
  FloatArrayRef second = sum->R2L_GetFloatArray(s, 0);
  EXPECT_EQ(a->asked, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Floats(second), (std::vector<float>{2, 2}));
  // A new stamp gives {5 + 1, 5 + 0} and raises the count to 2. The new values must go into
  // another array, because the caller may still hold the first.
  EXPECT_EQ(Floats(sum->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{6, 5}));
  EXPECT_EQ(a->asked, 2);
  // The first answer, still held, kept its values.
  EXPECT_EQ(Floats(first), (std::vector<float>{2, 2}));
}

TEST_F(MathsBases, GettersOfAnotherTypeGiveNeutralValues) {
  Sum* sum = MakeSum();
  Feed(sum, 0, CT_INT)->intValue = 4;
  Feed(sum, 1, CT_INT)->intValue = 5;
  Force(sum, {3, 3, 3});
  const int s = Stamp();
  // Int is the output's type, so this is the one getter that computes, 4 + 5. The others answer 0,
  // false, an empty string or null without converting the 9.
  EXPECT_EQ(sum->R2L_GetInt(s, 0), 9);
  EXPECT_EQ(sum->R2L_GetFloat(s, 0), 0.0f);
  // Index 1 is past the single output, and even the matching getter answers 0 there.
  EXPECT_EQ(sum->R2L_GetInt(s, 1), 0);
  EXPECT_FALSE(sum->R2L_GetBoolean(s, 0));
  EXPECT_EQ(sum->R2L_GetString(s, 0), "");
  EXPECT_EQ(sum->R2L_GetPoint(s, 0), CPointF{});
  EXPECT_EQ(sum->R2L_GetArea(s, 0), nullptr);
  EXPECT_EQ(sum->R2L_GetFloatArray(s, 0), nullptr);
  EXPECT_EQ(sum->R2L_GetStringArray(s, 0), nullptr);
  Negate* neg = MakeNegate();
  Force(neg, {2, 2});
  EXPECT_EQ(neg->R2L_GetInt(s, 0), 0);
  EXPECT_EQ(neg->R2L_GetIntArray(s, 0), nullptr);
}

TEST_F(MathsBases, ATriggerIsPassedOnWithItsStampAndComputesNothing) {
  Sum* sum = MakeSum();
  ValueSource* a = Feed(sum, 0, CT_FLOAT);
  ValueSource* b = Feed(sum, 1, CT_FLOAT);
  Force(sum, {2, 2, 2});
  ProbeInst* sink = Watch(sum);
  // Cleared last, as linking and watching may have read the values before.
  a->asked = b->asked = 0;
  sum->evaluations = 0;
  const int s = Stamp();
  sum->L2R_TriggerId(s, 1);
  ASSERT_EQ(sink->Count("trigger"), 1);
  EXPECT_EQ(sink->calls.back().stamp, s);
  // None of the counters can go below 0, so a sum of 0 means that neither source was read and
  // nothing was evaluated. The result is computed when a reader asks for it.
  EXPECT_EQ(a->asked + b->asked + sum->evaluations, 0);
}

TEST_F(MathsBases, NumbersBecomePointsAndAreasTakeEitherOrder) {
  Sum* sum = MakeSum();
  ValueSource* p = Feed(sum, 0, CT_POINT);
  p->pointValue = {1, 2};
  Feed(sum, 1, CT_INT)->intValue = 3;
  Force(sum, {52, 3, 52});
  // The integer 3 stands for the point {3, 3}, so the sum is {1 + 3, 2 + 3}.
  EXPECT_EQ(sum->R2L_GetPoint(Stamp(), 0), (CPointF{4, 5}));

  Sum* areaFirst = MakeSum();
  ValueSource* area = Feed(areaFirst, 0, CT_AREA);
  area->area = {1, 2, 3, 4};
  area->hasArea = true;
  Feed(areaFirst, 1, CT_FLOAT)->floatValue = 1;
  Sum* areaSecond = MakeSum();
  Feed(areaSecond, 0, CT_FLOAT)->floatValue = 1;
  // Links the existing area source to a second component, so both orders work on the same
  // rectangle and must agree.
  bench->Link(area, 0, areaSecond, 1);
  Force(areaFirst, {8, 2, 8});
  Force(areaSecond, {2, 8, 8});
  const int s = Stamp();
  ASSERT_TRUE(areaFirst->R2L_GetArea(s, 0));
  // Sum adds the number to each of the four members. The Add component in the two-operand tests
  // treats an area differently and grows it on its sides.
  EXPECT_EQ(*areaFirst->R2L_GetArea(s, 0), (CRectF{2, 3, 4, 5}));
  EXPECT_EQ(*areaSecond->R2L_GetArea(s, 0), (CRectF{2, 3, 4, 5}));

  // An area input that delivers none counts as zeros.
  area->hasArea = false;
  EXPECT_EQ(*areaFirst->R2L_GetArea(Stamp(), 0), (CRectF{1, 1, 1, 1}));
}

TEST_F(MathsBases, StringsTakeAnIntegerOperandFromEitherInput) {
  struct Row {
    const char* name;
    // The pin types of the two inputs and the output; they alone decide which of the values filled
    // in below are used.
    int t0, t1, out;
    std::vector<CString> expected;
  } rows[] = {
      {"two strings", CT_STRING, CT_STRING, CT_STRING, {"abxy"}},
      {"integer first", CT_INT, CT_STRING, CT_STRING, {"xyxy"}},
      {"integer second", CT_STRING, CT_INT, CT_STRING, {"abab"}},
      {"a string array with a single integer", CT_STRINGARRAY, CT_INT, CT_STRINGARRAY, {"pp", "qq"}},
      {"an integer array longer than the strings", CT_INTARRAY, CT_STRING, CT_STRINGARRAY, {"xy", "xyxy", "xyxyxy"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sum* sum = MakeSum();
    ValueSource* a = Feed(sum, 0, row.t0);
    ValueSource* b = Feed(sum, 1, row.t1);
    // Each source gets a string, an integer and both arrays whatever its type. An integer in
    // second place still reaches EvaluateIntString as n: "ab" with 2 gives "abab". With the
    // integers {1, 2, 3} the single string serves all three elements.
    a->stringValue = "ab";
    b->stringValue = "xy";
    a->intValue = b->intValue = 2;
    a->stringArray = {"p", "q"};
    a->hasStringArray = true;
    a->intArray = {1, 2, 3};
    a->hasIntArray = true;
    Force(sum, {row.t0, row.t1, row.out});
    const int s = Stamp();
    if (row.out == CT_STRING) {
      EXPECT_EQ(sum->R2L_GetString(s, 0), row.expected[0]);
    } else {
      StringArrayRef r = sum->R2L_GetStringArray(s, 0);
      // Stops the test here on null, because the next line dereferences the array.
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, row.expected);
    }
  }
}

TEST_F(MathsBases, ABooleanOperandIsOneOrAllBits) {
  Sum* sum = MakeSum();
  Feed(sum, 0, CT_BOOLEAN)->boolValue = true;
  Feed(sum, 1, CT_INT)->intValue = 5;
  Force(sum, {15, 3, 3});
  // Without the mask flag true reads as the number 1.
  EXPECT_EQ(sum->ReadIntOperand(0, Stamp()), 1);
  EXPECT_EQ(sum->ReadFloatOperand(0, Stamp()), 1.0f);
  sum->UseMask();
  // All bits set is -1 as an int, so a bitwise And with it leaves the other operand unchanged: 5 &
  // -1 is 5.
  EXPECT_EQ(sum->ReadIntOperand(0, Stamp()), -1);
  // The same bits seen as a float have a full exponent and a non-zero mantissa, which is a NaN.
  EXPECT_TRUE(std::isnan(sum->ReadFloatOperand(0, Stamp())));
  // The flag concerns Boolean operands; an Int keeps its own value.
  EXPECT_EQ(sum->ReadIntOperand(1, Stamp()), 5);
}

TEST_F(MathsBases, OneOperandAppliesToEveryElementAndCachesPerStamp) {
  Negate* neg = MakeNegate();
  ValueSource* a = Feed(neg, 0, CT_FLOATARRAY);
  a->floatArray = {1, -2};
  a->hasFloatArray = true;
  // No Force here: linking the array was enough for the table to choose the row {23, 23}.
  EXPECT_EQ(PinTypes(neg), (std::vector<int>{23, 23}));
  a->asked = 0;
  const int s = Stamp();
  EXPECT_EQ(Floats(neg->R2L_GetFloatArray(s, 0)), (std::vector<float>{-1, 2}));
  EXPECT_EQ(Floats(neg->R2L_GetFloatArray(s, 0)), (std::vector<float>{-1, 2}));
  // Two reads under one stamp ask the source once, so the second answer came from the cache.
  EXPECT_EQ(a->asked, 1);
  // The base int operation truncates the float one.
  EXPECT_EQ(neg->CInstAllMaths2::EvaluateInt(7), -7);
}

}  // namespace
