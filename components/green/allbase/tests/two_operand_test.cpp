// The two-operand maths and bitwise components made by their type ids: the results
// of their operations on every form, the safe integer edges, and the older ids
// with their stored data.
#include <climits>

#include "components/green/allbase/TwoOperandMaths.h"
#include "components/green/allbase/tests/MathsCaseKit.h"

using namespace qm::test;

namespace {

enum Id {
  kAdd = 1042, kSub = 1043, kMul = 1044, kDiv = 1045, kMod = 1170, kMax = 1046, kMin = 1047, kPow = 675,
  kAtan2 = 1194, kHypot = 1199, kAnd = 676, kOr = 677, kXor = 678, kShl = 679, kShr = 680,
};

class TwoOperand : public MathsCaseTest {};

// The integer rows cover results that don't fit in 32 bits. INT_MIN / -1 would be 2147483648,
// which is undefined in C++ and can trap, yet the expected answer is INT_MIN, and 0 for the
// remainder. INT_MAX + 1 wraps to INT_MIN, and 65536 * 65536 is 2^32, which leaves 0. The array
// rows repeat this because elements must follow the same rules as single values.
TEST_F(TwoOperand, OperationsGiveTheirResultsOnEveryForm) {
  // Division by zero depends on the type: an integer gives 0, while a float gives plus infinity
  // whatever the sign of the dividend, even for 0 / 0. A remainder by zero is 0 in both. Shift
  // counts keep their low five bits, so 33 acts as 1 and 1 << 33 gives 2.
  struct Row {
    const char* name;
    int id;
    // The order matters for some operations. Pow raises b to a, so 3 and 2 give 2^3 = 8, and the
    // integers 2 and 3 give 3^2 = 9. Atan2 takes b as y, so 0 and 1 give pi / 2. And accepts its
    // Boolean gate in either place.
    Operand a, b;
    // Differs from the operand types where one is widened: an Int array with a Float array gives a
    // Float array, and a point with a number gives a point. Where arrays differ in length, Add
    // counts the absent elements as 0, but Max and Min pass the longer array's elements through:
    // min of {1, 5, 3} and {4} keeps 5 and 3.
    int out;
    // Areas are x, y, width and height. Adding 5 to 10, 10, 100, 50 moves each side out by 5: the
    // origin drops to 5, 5 and the size grows by 10. Multiplying keeps the centre at 60, 35, so a
    // factor of 0.5 gives a size of 50 by 25 starting at 35, 22.5. A point moves the area without
    // changing its size.
    const char* expected;
  } rows[] = {
      {"strings join", kAdd, S("ab"), S("cd"), CT_STRING, "abcd"},
      {"a string before every element", kAdd, S("x"), SA({"a", "b"}), CT_STRINGARRAY, "xa\r\nxb\r\n"},
      {"float division by zero", kDiv, F(5), F(0), CT_FLOAT, "inf"},
      {"negative float division by zero", kDiv, F(-5), F(0), CT_FLOAT, "inf"},
      {"zero by zero", kDiv, F(0), F(0), CT_FLOAT, "inf"},
      {"integer division by zero", kDiv, I(7), I(0), CT_INT, "0"},
      {"integer division truncates toward zero", kDiv, I(-7), I(2), CT_INT, "-3"},
      {"issue 34: INT_MIN / -1 wraps", kDiv, I(INT_MIN), I(-1), CT_INT, "-2147483648"},
      {"issue 34: INT_MIN % -1 is 0", kMod, I(INT_MIN), I(-1), CT_INT, "0"},
      {"issue 34: INT_MIN / -1 in arrays", kDiv, IA({INT_MIN, 6}), I(-1), CT_INTARRAY, "-2147483648\r\n-6\r\n"},
      {"issue 34: INT_MIN % -1 in arrays", kMod, IA({INT_MIN, 7}), IA({-1, -1}), CT_INTARRAY, "0\r\n0\r\n"},
      {"integer remainder keeps the sign of a", kMod, I(-7), I(3), CT_INT, "-1"},
      {"float remainder keeps the sign of a", kMod, F(-7), F(3), CT_FLOAT, "-1"},
      {"remainders by zero", kMod, I(7), I(0), CT_INT, "0"},
      {"float remainder by zero", kMod, F(7), F(0), CT_FLOAT, "0"},
      {"B raised to A", kPow, F(3), F(2), CT_FLOAT, "8"},
      {"Pow of ints truncates", kPow, I(2), I(3), CT_INT, "9"},
      {"atan2 with B as y", kAtan2, F(0), F(1), CT_FLOAT, "1.5708"},
      {"hypot", kHypot, F(3), F(4), CT_FLOAT, "5"},
      {"and of ints", kAnd, I(12), I(10), CT_INT, "8"},
      {"a float gated by true", kAnd, F(2.5f), B(true), CT_FLOAT, "2.5"},
      {"a float gated by false", kAnd, F(2.5f), B(false), CT_FLOAT, "0"},
      {"a string gated by false", kAnd, S("text"), B(false), CT_STRING, ""},
      {"a string gated by true", kAnd, B(true), S("text"), CT_STRING, "text"},
      {"an array gated by false", kAnd, IA({1, 2}), B(false), CT_INTARRAY, "0\r\n0\r\n"},
      {"a point gated by true", kAnd, P(1.5f, -2), B(true), CT_POINT, "1.5, -2"},
      {"an area gated by false", kAnd, A(1, 2, 3, 4), B(false), CT_AREA, "0, 0, 0, 0"},
      {"booleans", kAnd, B(true), B(true), CT_BOOLEAN, "True"},
      {"or", kOr, I(12), I(10), CT_INT, "14"},
      {"or of booleans", kOr, B(false), B(true), CT_BOOLEAN, "True"},
      {"xor", kXor, I(6), I(3), CT_INT, "5"},
      {"xor of booleans", kXor, B(true), B(true), CT_BOOLEAN, "False"},
      {"shift counts use five bits", kShl, I(1), I(33), CT_INT, "2"},
      {"shift right copies the sign", kShr, I(-8), I(1), CT_INT, "-4"},
      {"shift into the sign bit", kShl, I(3), I(31), CT_INT, "-2147483648"},
      {"max passes the longer array through", kMax, FA({1, 5, 3}), FA({4}), CT_FLOATARRAY, "4\r\n5\r\n3\r\n"},
      {"min passes the longer array through", kMin, FA({1, 5, 3}), FA({4}), CT_FLOATARRAY, "1\r\n5\r\n3\r\n"},
      {"max with the shorter array first", kMax, FA({4}), FA({1, 5, 3}), CT_FLOATARRAY, "4\r\n5\r\n3\r\n"},
      {"min of ints", kMin, I(-3), I(2), CT_INT, "-3"},
      {"add counts missing elements as 0", kAdd, FA({1, 5, 3}), FA({4}), CT_FLOATARRAY, "5\r\n5\r\n3\r\n"},
      {"an int array and a float array", kAdd, IA({1, 2}), FA({0.5f}), CT_FLOATARRAY, "1.5\r\n2\r\n"},
      {"a number becomes a point", kAdd, P(1, 2), F(3), CT_POINT, "4, 5"},
      {"a float array becomes points", kAdd, PA({{1, 1}, {2, 2}}), FA({10}), CT_POINTARRAY, "11, 11\r\n2, 2\r\n"},
      {"division by a zero coordinate", kDiv, P(1, 2), P(0, 2), CT_POINT, "inf, 1"},
      {"an area grown", kAdd, A(10, 10, 100, 50), F(5), CT_AREA, "5, 5, 110, 60"},
      {"an area shrunk", kSub, A(10, 10, 100, 50), F(5), CT_AREA, "15, 15, 90, 40"},
      {"an area scaled about its centre", kMul, A(10, 10, 100, 50), F(0.5f), CT_AREA, "35, 22.5, 50, 25"},
      {"an area divided", kDiv, A(10, 10, 100, 50), F(2), CT_AREA, "35, 22.5, 50, 25"},
      {"an area divided by 0 collapses to its centre", kDiv, A(10, 10, 100, 50), F(0), CT_AREA, "60, 35, 0, 0"},
      {"the number first", kMul, I(2), A(10, 10, 100, 50), CT_AREA, "-40, -15, 200, 100"},
      {"an area moved back by a point", kSub, A(10, 10, 100, 50), P(3, 4), CT_AREA, "7, 6, 100, 50"},
      {"an area moved by a point", kAdd, A(10, 10, 100, 50), P(3, 4), CT_AREA, "13, 14, 100, 50"},
      {"the point first", kAdd, P(3, 4), A(10, 10, 100, 50), CT_AREA, "13, 14, 100, 50"},
      {"integer add wraps", kAdd, I(INT_MAX), I(1), CT_INT, "-2147483648"},
      {"integer subtract wraps", kSub, I(INT_MIN), I(1), CT_INT, "2147483647"},
      {"integer multiply wraps", kMul, I(65536), I(65536), CT_INT, "0"},
      {"integer arrays wrap too", kMul, IA({INT_MAX, 3}), I(2), CT_INTARRAY, "-2\r\n6\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Links both operands and lets the table settle the pins, so a row also checks that this pair
    // of types reaches the expected output.
    CInstAllBase* inst = Build(row.id, {row.a, row.b}, row.out);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(Result(inst), row.expected);
  }
}

TEST_F(TwoOperand, AnUnlinkedAreaOperandIsZeros) {
  // The first input has no link, so the Float on the second decides the output at first.
  CInstAllBase* mul = Build(kMul, {None(), F(2)}, CT_FLOAT);
  // The user's choice retypes an input that has no source behind it. The output becomes Area, and
  // the operand must then read as 0, 0, 0, 0, not as a null area.
  mul->SetInputType(0, CT_AREA);
  ASSERT_EQ(mul->GetOutput(0)->GetType(), CT_AREA);
  EXPECT_EQ(Result(mul), "0, 0, 0, 0");
}

TEST_F(TwoOperand, AddsTableDecidesItsPinsFromLinksAndTheUsersChoice) {
  auto* add = Make<CInstAllAdd>(kAdd, bench->module);
  EXPECT_EQ(PinTypes(add), (std::vector<int>{20, 20, 20}));
  Feed(add, 0, CT_INT);
  Feed(add, 1, CT_FLOAT);
  // Int and Float together settle on Float for all three pins.
  EXPECT_EQ(PinTypes(add), (std::vector<int>{2, 2, 2}));

  auto* fixed = Make<CInstAllAdd>(kAdd, bench->module);
  Feed(fixed, 0, CT_FLOAT);
  // Watched before the choice is made, so the single trigger counted below is the one that the
  // change of type sends.
  ProbeInst* sink = Watch(fixed);
  fixed->SetInputType(1, CT_INT);
  // The user's Int outweighs the Float that the link on input 0 suggests, and that linked input is
  // retyped as well.
  EXPECT_EQ(PinTypes(fixed), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(sink->Count("trigger"), 1);
  const Bytes saved = SaveData(fixed);
  auto* copy = Make<CInstAllAdd>(kAdd, bench->module);
  LoadData(copy, saved, 175);
  // The copy has no links, so its types can only come from the saved data.
  EXPECT_EQ(PinTypes(copy), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(copy->GetFixedInputs(), (std::vector<int>{1}));
  // Choosing the undetermined type withdraws the user's choice; the linked Float decides again.
  fixed->SetInputType(1, CT_TEMPLATE);
  EXPECT_EQ(PinTypes(fixed), (std::vector<int>{2, 2, 2}));
  // The output side is not the user's.
  fixed->SetOutputType(0, CT_INT);
  EXPECT_TRUE(fixed->GetFixedOutputs().empty());
}

TEST_F(TwoOperand, AResultFedBackIntoItsOwnInputEndsAtTheLinksDepthLimit) {
  for (int type : {CT_FLOATARRAY, CT_FLOAT, CT_AREA}) {
    SCOPED_TRACE(type);
    auto* add = Make<CInstAllAdd>(kAdd, bench->module);
    // Both inputs are fixed before the loop is closed, so the link from the component's own output
    // doesn't get to decide their types.
    add->SetInputType(0, type == CT_AREA ? CT_AREA : type);
    add->SetInputType(1, type == CT_AREA ? CT_FLOAT : type);
    // Reading the output now needs input 1, which asks the same output again. What ends this
    // recursion is the depth limit of the link.
    bench->Link(add, 0, add, 1);
    ASSERT_EQ(add->GetOutput(0)->GetType(), type);
    // The value is of no interest and is thrown away; the check is that both reads return.
    for (int i = 0; i < 2; ++i) (void)Result(add);  // once fresh, once with a cached kind
  }
}

// ---- older ids and stored data ----

Writer RecordHead(int typeId) { return Writer().u16(typeId).u16(1).u16(1).str(""); }

TEST_F(TwoOperand, AnOlderArrayAddLoadsFixedWithoutABlockAndSavesAsAdd) {
  unsigned long long left = 1;
  std::unique_ptr<CInst> add = ReadRecord(RecordHead(359).bytes, 175, bench->module, &left);
  // Stops here on null, since the lines below dereference the component.
  ASSERT_TRUE(add);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(add->GetTypeId(), 1042);
  // The types come from the id alone: a FloatArray plus a single Float.
  EXPECT_EQ(PinTypes(add.get()), (std::vector<int>{23, 2, 23}));
  // The cast proves that the older id made the ordinary Add class, and it gives access to the
  // fixed inputs.
  auto* base = dynamic_cast<CInstAllAdd*>(add.get());
  ASSERT_TRUE(base);
  EXPECT_EQ(base->GetFixedInputs(), (std::vector<int>{0, 1}));
  const Bytes saved = SaveRecord(add.get());
  // Compared byte for byte: the id is now 1042, and the block names both inputs as fixed, because
  // the new id no longer implies their types.
  EXPECT_EQ(saved, RecordHead(1042).raw(TypeBlock({23, 2}, {23}, {0, 1}, {})).bytes);
  std::unique_ptr<CInst> again = ReadRecord(saved, 175, bench->module, &left);
  EXPECT_EQ(left, 0u);
  // Loading under the new id must give the same pins as the older record did.
  EXPECT_EQ(PinTypes(again.get()), (std::vector<int>{23, 2, 23}));
}

TEST_F(TwoOperand, OlderIdsReadWhatTheirDataHolds) {
  // Int throughout, unlike the types that the older ids below stand for, so {3, 3, 3} in a row
  // means that the block was read.
  const Bytes block = TypeBlock({3, 3}, {3}, {0}, {});
  struct Row {
    const char* name;
    int id;
    int version;
    // Whether a block follows depends on the id as well as the version: at 175 the Float add 59
    // has one and the String add 128 has none. For Pow the version decides, with no block at 169
    // and one at 170.
    bool withBlock;
    // Without a block an older id gives its own types, while the current Pow id names none and
    // stays at 20.
    std::vector<int> types;
  } rows[] = {
      {"Float add, with a block", 59, 175, true, {3, 3, 3}},
      {"String add, without", 128, 175, false, {1, 1, 1}},
      {"FloatArray subtract, without", 548, 175, false, {23, 2, 23}},
      {"Float divide, without", 66, 175, false, {2, 2, 2}},
      {"untyped modulo, without", 173, 175, false, {20, 20, 20}},
      {"Int max, through the base", 299, 175, true, {3, 3, 3}},
      {"Pow before the block", 99, 169, false, {2, 2, 2}},
      {"Pow with the block", 99, 170, true, {3, 3, 3}},
      {"Boolean and before the block", 439, 169, false, {15, 15, 15}},
      {"current Pow before the block", 675, 169, false, {20, 20, 20}},
      {"current Pow with the block", 675, 170, true, {3, 3, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Writer w = RecordHead(row.id);
    if (row.withBlock) w.raw(block);
    unsigned long long left = 1;
    std::unique_ptr<CInst> inst = ReadRecord(w.bytes, row.version, bench->module, &left);
    ASSERT_TRUE(inst);
    // Zero shows that a block was consumed where the row has one.
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(PinTypes(inst.get()), row.types);
  }
}

TEST_F(TwoOperand, AnOlderUntypedDivideTypesItselfFromItsLinksOnceLoaded) {
  unsigned long long left = 1;
  std::unique_ptr<CInst> loaded = ReadRecord(RecordHead(174).bytes, 175, bench->module, &left);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(left, 0u);
  // Gives up the pointer's ownership, as the component goes into the module's contents on the next
  // line.
  CInst* div = loaded.release();
  bench->module->GetContents()->AddComponent(div);
  EXPECT_EQ(PinTypes(div), (std::vector<int>{20, 20, 20}));
  // The loader attaches links without telling the pins.
  bench->Link(Source(CT_INT), 0, div, 0, false);
  bench->Link(Source(CT_INT), 0, div, 1, false);
  // Still undetermined although both links exist, because the pins were not told of them.
  EXPECT_EQ(PinTypes(div), (std::vector<int>{20, 20, 20}));
  div->Initialise();
  // Initialise looks at the links that are now there and finds Int on both inputs.
  EXPECT_EQ(PinTypes(div), (std::vector<int>{3, 3, 3}));
  // Only the older id resolves at Initialise.
  auto* current = Make<CInstAllBase>(kDiv, bench->module);
  // Set on the pin directly, with no link or choice behind it. Resolving would turn it back to
  // undetermined, so a Float that survives Initialise shows that nothing was resolved.
  current->GetInput(0)->SetType(CT_FLOAT);
  current->Initialise();
  EXPECT_EQ(current->GetInput(0)->GetType(), CT_FLOAT);
}

}  // namespace
