// Min, max, sort, sum and length: their results, triggers, older ids and stored
// forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "components/green/arrays/ArrayReductions.h"
#include "components/green/arrays/tests/ArrayTestKit.h"

namespace qm::test {
namespace {

// The tests link array sources to the reducing components and compare what their outputs return.
// Min and max compute when triggered and keep the result, which is also saved with them. Sort and
// sum compute when an output is read and keep one result per stamp, so a test must read with a new
// stamp to see a changed source. The older ids fix the input type, while components made with the
// current sort, sum and length ids take theirs from the link or the stored record.
class Reductions : public ArrayTest {};

// Output 0 gives the extreme value and output 1 its index. With equal extremes the first wins: 7
// stands at indexes 1 and 2 and index 1 is reported, and likewise for -1.5.
TEST_F(Reductions, MinAndMaxFindTheFirstExtreme) {
  auto* max = MakeComponent<CInstAllArrayMax>(161);
  auto* min = MakeComponent<CInstAllArrayMin>(155);
  EXPECT_EQ(max->GetTypeId(), 161);
  EXPECT_EQ(min->GetTypeId(), 155);
  ValueSource* ints = Source(CT_INTARRAY);
  ValueSource* floats = Source(CT_FLOATARRAY);
  ints->ints = std::vector<int>{3, 7, 7, 1};
  floats->floats = std::vector<float>{2.5f, -1.5f, -1.5f};
  bench->Link(ints, 0, max, 0);
  bench->Link(floats, 0, min, 0);
  EXPECT_EQ(max->GetOutput(0)->GetType(), CT_INT);
  EXPECT_EQ(min->GetOutput(0)->GetType(), CT_FLOAT);
  ProbeInst* r = Recorder(max);
  const int s = Stamp();
  max->L2R_TriggerId(s, 0);
  EXPECT_EQ(max->R2L_GetInt(Stamp(), 0), 7);
  EXPECT_EQ(max->R2L_GetInt(Stamp(), 1), 1);
  EXPECT_EQ(max->R2L_GetFloat(Stamp(), 0), 7.0f);
  EXPECT_EQ(Stamps(r), (std::vector<int>{s, s}));
  min->L2R_TriggerId(Stamp(), 0);
  EXPECT_EQ(min->R2L_GetFloat(Stamp(), 0), -1.5f);
  // Read as an int, -1.5 loses its fraction towards zero and becomes -1, not -2.
  EXPECT_EQ(min->R2L_GetInt(Stamp(), 0), -1);
  EXPECT_EQ(min->R2L_GetInt(Stamp(), 1), 1);

  // An empty array sets value and index back to 0, replacing the earlier 7 and 1, and still sends
  // both triggers.
  ints->ints = std::vector<int>();
  Fired(r);
  max->L2R_TriggerId(Stamp(), 0);
  EXPECT_EQ(max->R2L_GetInt(Stamp(), 0), 0);
  EXPECT_EQ(max->R2L_GetInt(Stamp(), 1), 0);
  EXPECT_EQ(Fired(r), (std::vector<int>{0, 1}));
}

TEST_F(Reductions, MinMaxStoreTheirResult) {
  auto* min = MakeComponent<CInstAllArrayMin>(155);
  ValueSource* floats = Source(CT_FLOATARRAY);
  floats->floats = std::vector<float>{4.75f, 1e30f};
  bench->Link(floats, 0, min, 0);
  min->L2R_TriggerId(Stamp(), 0);
  // The copy read back has no array linked, so the 4.75 it returns can only come from the record.
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(min), 175, bench->module);
  EXPECT_EQ(back->GetTypeId(), 155);
  EXPECT_EQ(back->R2L_GetFloat(Stamp(), 0), 4.75f);
  EXPECT_EQ(back->R2L_GetInt(Stamp(), 0), 4);
  EXPECT_EQ(back->GetOutput(0)->GetType(), CT_FLOAT);
  // A huge float saturates as an integer instead of being undefined.
  auto* max = MakeComponent<CInstAllArrayMax>(161);
  bench->Link(floats, 0, max, 0);
  max->L2R_TriggerId(Stamp(), 0);
  // 1e30 is far outside the int range, and converting it directly would be undefined in C++, so
  // the largest int is expected.
  EXPECT_EQ(max->R2L_GetInt(Stamp(), 0), std::numeric_limits<int>::max());
}

TEST_F(Reductions, SortOrdersACopy) {
  // Older ids come from old files: the load settles the other pin.
  auto loaded = [this](int id) {
    // The record is nothing but a head, since these ids imply their type. The pointer is released
    // so that the unique_ptr does not delete a component the module still uses.
    CInst* inst = ReadRecord(RecordHead(id, 150).bytes, 150, bench->module).release();
    bench->module->GetContents()->AddComponent(inst);
    return inst;
  };
  CInst* sortStrings = loaded(277);
  EXPECT_EQ(sortStrings->GetTypeId(), 1169);
  EXPECT_EQ(sortStrings->GetInput(0)->GetType(), CT_STRINGARRAY);
  ValueSource* strings = Source(CT_STRINGARRAY);
  // The order goes by character code, so the capital B comes before a and b. The source must keep
  // its own order.
  strings->strings = std::vector<CString>{"b", "B", "a"};
  bench->Link(strings, 0, sortStrings, 0);
  EXPECT_EQ(Elements(sortStrings->R2L_GetStringArray(Stamp(), 0)), (std::vector<CString>{"B", "a", "b"}));
  EXPECT_EQ(*strings->strings, (std::vector<CString>{"b", "B", "a"}));

  auto* sortInts = MakeComponent<CInstAllSort>(1169);
  ValueSource* ints = Source(CT_INTARRAY);
  ints->ints = std::vector<int>{3, 1, 2};
  bench->Link(ints, 0, sortInts, 0);
  const int s = Stamp();
  EXPECT_EQ(Elements(sortInts->R2L_GetIntArray(s, 0)), (std::vector<int>{1, 2, 3}));
  // The source changes, but a read with the same stamp s still returns the first result. The next
  // read uses a new stamp and finds the array missing, which gives an empty result.
  ints->ints = std::vector<int>{0};
  EXPECT_EQ(Elements(sortInts->R2L_GetIntArray(s, 0)), (std::vector<int>{1, 2, 3}));
  ints->ints.reset();
  EXPECT_TRUE(Elements(sortInts->R2L_GetIntArray(Stamp(), 0)).empty());

  CInst* sortFloats = loaded(147);
  ValueSource* floats = Source(CT_FLOATARRAY);
  // NaN compares false with every number, which breaks the ordering that std::sort requires. The
  // sort therefore has to treat NaNs separately, and it places them after the numbers.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  floats->floats = std::vector<float>{2, nan, 1, nan, -1};
  bench->Link(floats, 0, sortFloats, 0);
  std::vector<float> sorted = Elements(sortFloats->R2L_GetFloatArray(Stamp(), 0));
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0], -1);
  EXPECT_EQ(sorted[1], 1);
  EXPECT_EQ(sorted[2], 2);
  EXPECT_TRUE(std::isnan(sorted[3]) && std::isnan(sorted[4]));
  // Many NaNs among numbers: the order holds and nothing is read outside the array.
  std::vector<float> many;
  // Every index divisible by 3 becomes NaN. From 0 to 199 that is 67 of them, which leaves 133
  // numbers, hence the boundary used in the checks below.
  for (int i = 0; i < 200; ++i) many.push_back(i % 3 ? (float)(200 - i) : nan);
  floats->floats = many;
  sorted = Elements(sortFloats->R2L_GetFloatArray(Stamp(), 0));
  ASSERT_EQ(sorted.size(), many.size());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.begin() + 133));
  EXPECT_TRUE(std::all_of(sorted.begin() + 133, sorted.end(), [](float v) { return std::isnan(v); }));
}

TEST_F(Reductions, SumAccumulatesInSinglePrecision) {
  auto* sum = MakeComponent<CInstAllSum>(1168);
  ValueSource* floats = Source(CT_FLOATARRAY);
  floats->floats = std::vector<float>{0.5f, 0.25f};
  bench->Link(floats, 0, sum, 0);
  EXPECT_EQ(sum->GetOutput(0)->GetType(), CT_FLOAT);
  EXPECT_EQ(sum->R2L_GetFloat(Stamp(), 0), 0.75f);

  auto* intSum = MakeComponent<CInstAllSum>(1168);
  ValueSource* ints = Source(CT_INTARRAY);
  bench->Link(ints, 0, intSum, 0);
  EXPECT_EQ(intSum->GetOutput(0)->GetType(), CT_INT);
  ints->ints = std::vector<int>{-2, 1};
  EXPECT_EQ(intSum->R2L_GetInt(Stamp(), 0), -1);
  // A float has 24 significant bits, so 16777216 + 1 rounds back to 16777216 and both ones are
  // lost. An exact int sum would give 16777218, so accumulating in int would change this result.
  ints->ints = std::vector<int>{16777216, 1, 1};
  const int s = Stamp();
  EXPECT_EQ(intSum->R2L_GetInt(s, 0), 16777216);
  ints->ints = std::vector<int>{5};
  EXPECT_EQ(intSum->R2L_GetInt(s, 0), 16777216);  // one result per stamp
  // A missing array sums to 0, read with a new stamp so that the kept result does not hide it.
  ints->ints.reset();
  EXPECT_EQ(intSum->R2L_GetInt(Stamp(), 0), 0);

  auto* old = MakeComponent<CInstAllSum>(148);
  EXPECT_EQ(old->GetTypeId(), 1168);
  EXPECT_EQ(old->GetInput(0)->GetType(), CT_FLOATARRAY);
}

// A string counts its bytes and an array its elements, and a missing array counts 0. Two strings
// linked to the same input add up: ab and cd give 4.
TEST_F(Reductions, LengthCountsBytesOrElements) {
  auto* length = MakeComponent<CInstAllLength>(434);
  EXPECT_EQ(length->GetTypeId(), 1172);
  ValueSource* ab = Source(CT_STRING);
  // Declares a second source type with one string output, which has to exist before the component
  // with id 751 is added.
  MakeTypeDef(751, {}, {{CT_STRING}});
  auto* cd = bench->Add<ValueSource>(751);
  ab->stringValue = "abc";
  bench->Link(ab, 0, length, 0);
  EXPECT_EQ(length->R2L_GetInt(Stamp(), 0), 3);
  ab->stringValue = "ab";
  cd->stringValue = "cd";
  bench->Link(cd, 0, length, 0);
  EXPECT_EQ(length->R2L_GetInt(Stamp(), 0), 4);

  auto* points = MakeComponent<CInstAllLength>(1172);
  ValueSource* p = Source(CT_POINTARRAY);
  p->points = std::vector<CPointF>(5);
  bench->Link(p, 0, points, 0);
  // The link decides the input type, here an array of points.
  EXPECT_EQ(points->GetInput(0)->GetType(), CT_POINTARRAY);
  EXPECT_EQ(points->R2L_GetInt(Stamp(), 0), 5);
  p->points.reset();
  EXPECT_EQ(points->R2L_GetInt(Stamp(), 0), 0);
}

// For these older ids the head is the whole record, so nothing may be left over and the type
// follows from the id. Rows with version 175 show that the id, not just the file version, rules
// out a type block.
TEST_F(Reductions, LegacyRecordsReadNoTypeBlock) {
  struct Row {
    int id, version, type;
  } rows[] = {{277, 175, CT_STRINGARRAY}, {147, 160, CT_FLOATARRAY}, {148, 175, CT_FLOATARRAY},
              {434, 151, CT_STRING}};
  for (const Row& r : rows) {
    unsigned long long left = 9;
    std::unique_ptr<CInst> inst = ReadRecord(RecordHead(r.id, r.version).bytes, r.version, bench->module, &left);
    EXPECT_EQ(left, 0u) << r.id;
    EXPECT_EQ(inst->GetInput(0)->GetType(), r.type) << r.id;
  }
  // The current ids read the type block.
  auto* sort = MakeComponent<CInstAllSort>(277);
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(sort), 175, bench->module);
  EXPECT_EQ(back->GetInput(0)->GetType(), CT_STRINGARRAY);
  EXPECT_EQ(back->GetOutput(0)->GetType(), CT_STRINGARRAY);
}

}  // namespace
}  // namespace qm::test
