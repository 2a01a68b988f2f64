// Rotate and section: the results of the amounts, starts and lengths, the triggers,
// and the stored forms (an old rotate computes on its first read).
#include <gtest/gtest.h>

#include <climits>

#include "components/green/arrays/ArrayRotateSection.h"
#include "components/green/arrays/tests/ArrayTestKit.h"

namespace qm::test {
namespace {

// Rotate and section each turn an input array into a result they keep, and they compute it when
// their own action input is triggered. A table runs both through the same sources, then the other
// tests check the text form, the typed getters and the stored records. The exception is a rotate
// loaded from an old record, which has no stored result and computes on its first read.
class Reshape : public ArrayTest {};

// Both components share the array source and the source a, which is the amount for rotate and the
// start for section. Both recorders are attached after the links, so only the triggers caused by
// the table are counted.
TEST_F(Reshape, RotateAndSectionTable) {
  auto* rotate = MakeComponent<CInstAllArrayRotate>(629);
  auto* section = MakeComponent<CInstAllArraySection>(628);
  ValueSource* array = Source(CT_INTARRAY);
  ValueSource* a = Source(CT_INT);
  ValueSource* b = Source(CT_INT);
  bench->Link(array, 0, rotate, 0);
  bench->Link(a, 0, rotate, CInstAllArrayRotate::IN_AMOUNT);
  bench->Link(array, 0, section, 0);
  bench->Link(a, 0, section, CInstAllArraySection::IN_START);
  bench->Link(b, 0, section, CInstAllArraySection::IN_LENGTH);
  ProbeInst* rotated = Recorder(rotate);
  ProbeInst* cut = Recorder(section);
  EXPECT_EQ(rotate->GetElementType(), CT_INT);
  EXPECT_EQ(section->GetOutput(0)->GetType(), CT_INTARRAY);
  using V = std::optional<std::vector<int>>;
  const std::vector<int> four = {1, 2, 3, 4}, three = {1, 2, 3}, five = {1, 2, 3, 4, 5};
  // A positive amount moves elements to the right, and only its remainder by the count matters: 6
  // on four elements acts like 2. For three elements the smallest and largest int both act like 1.
  // A negative section length takes the elements before the start, so 3, -2 covers indexes 1 and
  // 2, clipped at the front. A negative start counts as 0 before the length applies, so -4, 2
  // gives the first two elements. A start at or past the end with a positive length gives nothing.
  struct Row {
    const char* name;
    bool isRotate;
    V input;
    int a, b;  // rotate: amount; section: start, length
    std::vector<int> expected;
  } rows[] = {
      {"by 1", true, four, 1, 0, {4, 1, 2, 3}},
      {"by -1", true, four, -1, 0, {2, 3, 4, 1}},
      {"by 4", true, four, 4, 0, {1, 2, 3, 4}},
      {"by 0", true, four, 0, 0, {1, 2, 3, 4}},
      {"by 6", true, four, 6, 0, {3, 4, 1, 2}},
      {"by the smallest int", true, three, INT_MIN, 0, {3, 1, 2}},
      {"by the largest int", true, three, INT_MAX, 0, {3, 1, 2}},
      {"empty", true, std::vector<int>(), 1, 0, {}},
      {"missing", true, std::nullopt, 1, 0, {}},
      {"1, 2", false, five, 1, 2, {2, 3}},
      {"1, 10", false, five, 1, 10, {2, 3, 4, 5}},
      {"3, -2", false, five, 3, -2, {2, 3}},
      {"1, -5", false, five, 1, -5, {1}},
      {"-4, 2", false, five, -4, 2, {1, 2}},
      {"5, 2", false, five, 5, 2, {}},
      {"1, 0", false, five, 1, 0, {}},
      {"1, largest", false, five, 1, INT_MAX, {2, 3, 4, 5}},
      {"largest, -2", false, five, INT_MAX, -2, {}},
      {"4, smallest", false, five, 4, INT_MIN, {1, 2, 3, 4}},
      {"missing", false, std::nullopt, 0, 2, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    array->ints = r.input;
    a->intValue = r.a;
    b->intValue = r.b;
    // One cast to the shared base is enough to give the conditional a common type.
    CInstArrayResultBase* inst = r.isRotate ? (CInstArrayResultBase*)rotate : section;
    ProbeInst* rec = r.isRotate ? rotated : cut;
    const int s = Stamp();
    inst->L2R_TriggerId(s, r.isRotate ? (int)CInstAllArrayRotate::IN_ROTATE : (int)CInstAllArraySection::IN_CUT);
    // Exactly one trigger, under the stamp of the request. Fired then empties the record for the
    // next row.
    EXPECT_EQ(Stamps(rec), (std::vector<int>{s}));
    Fired(rec);
    // Even an empty or missing input leaves an existing, empty int result, so the pointer is
    // checked before it is read.
    ASSERT_NE(inst->GetValues().Get<int>(), nullptr);
    EXPECT_EQ(*inst->GetValues().Get<int>(), r.expected);
  }
  // Changing the array, the amount, the start or the length sends nothing by itself; a new result
  // needs the action input.
  for (int in : {0, 1}) rotate->L2R_TriggerId(Stamp(), in);
  for (int in : {0, 1, 2}) section->L2R_TriggerId(Stamp(), in);
  EXPECT_TRUE(Fired(rotated).empty());
  EXPECT_TRUE(Fired(cut).empty());
}

TEST_F(Reshape, TextFormsAndGetters) {
  auto* section = MakeComponent<CInstAllArraySection>(628);
  ValueSource* array = Source(CT_STRINGARRAY);
  ValueSource* length = Source(CT_INT);
  array->strings = std::vector<CString>{"a", "b", "c"};
  length->intValue = 2;
  bench->Link(array, 0, section, 0);
  bench->Link(length, 0, section, CInstAllArraySection::IN_LENGTH);
  EXPECT_FALSE(section->GetValues().Exists());  // linking sends nothing
  section->L2R_TriggerId(Stamp(), CInstAllArraySection::IN_CUT);
  // The start is not linked and counts as 0, so a length of 2 takes a and b. Strings are joined
  // with nothing between them, while the floats below end with a line break.
  EXPECT_EQ(section->R2L_GetString(Stamp(), 0), "ab");
  EXPECT_EQ(Elements(section->R2L_GetStringArray(Stamp(), 0)), (std::vector<CString>{"a", "b"}));
  // Asking for an array of another type than the result's gives null, not a conversion.
  EXPECT_EQ(section->R2L_GetIntArray(Stamp(), 0), nullptr);
  auto* rotate = MakeComponent<CInstAllArrayRotate>(454);
  EXPECT_EQ(rotate->GetTypeId(), 629);
  EXPECT_EQ(rotate->GetElementType(), CT_FLOAT);
  ValueSource* floats = Source(CT_FLOATARRAY);
  floats->floats = std::vector<float>{1.5f};
  bench->Link(floats, 0, rotate, 0);
  rotate->L2R_TriggerId(Stamp(), CInstAllArrayRotate::IN_ROTATE);
  EXPECT_EQ(rotate->R2L_GetString(Stamp(), 0), "1.500000\r\n");
}

TEST_F(Reshape, OldRotateComputesOnItsFirstRead) {
  unsigned long long left = 9;
  std::unique_ptr<CInst> inst = ReadRecord(RecordHead(454, 150).bytes, 150, bench->module, &left);
  EXPECT_EQ(left, 0u);
  auto* rotate = dynamic_cast<CInstAllArrayRotate*>(inst.get());
  ASSERT_NE(rotate, nullptr);
  // The typed pointer was taken before the release, so it stays usable once the unique_ptr has
  // given the component up.
  bench->module->GetContents()->AddComponent(inst.release());
  ValueSource* floats = Source(CT_FLOATARRAY);
  ValueSource* amount = Source(CT_INT);
  floats->floats = std::vector<float>{1, 2, 3};
  amount->intValue = 1;
  bench->Link(floats, 0, rotate, 0);
  bench->Link(amount, 0, rotate, CInstAllArrayRotate::IN_AMOUNT);
  ProbeInst* r = Recorder(rotate);
  // This read computes 1, 2, 3 rotated by 1 and sends the trigger itself. The following read finds
  // the result present and sends nothing.
  EXPECT_EQ(Elements(rotate->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{3, 1, 2}));
  EXPECT_EQ(Fired(r), (std::vector<int>{0}));
  rotate->R2L_GetString(Stamp(), 0);
  EXPECT_TRUE(Fired(r).empty());
}

TEST_F(Reshape, StoredForms) {
  auto* section = MakeComponent<CInstAllArraySection>(628);
  section->SetInputType(0, CT_POINTARRAY);
  // A section that has computed nothing still stores its type, 52 for points, and a count of 0.
  EXPECT_EQ(SaveRecord(section), (Writer().u16(628).u16(0).u16(0).u8(0).i32(52).i32(0).bytes));
  std::unique_ptr<CInst> back =
      ReadRecord(RecordHead(628, 100).i32(3).i32(2).i32(8).i32(9).bytes, 100, bench->module);
  EXPECT_EQ(Elements(back->R2L_GetIntArray(Stamp(), 0)), (std::vector<int>{8, 9}));
  back = ReadRecord(RecordHead(629, 170).i32(1).i32(1).str("q").bytes, 170, bench->module);
  EXPECT_EQ(Elements(back->R2L_GetStringArray(Stamp(), 0)), (std::vector<CString>{"q"}));
  // The count claims 0x7FFFFFFF ints and the record ends right after it, so the load must throw.
  EXPECT_THROW(ReadRecord(RecordHead(629, 170).i32(3).i32(0x7FFFFFFF).bytes, 170, bench->module), CArchiveException);
}

}  // namespace
}  // namespace qm::test
