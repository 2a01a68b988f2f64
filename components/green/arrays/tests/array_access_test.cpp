// Element access and fixed size: fetching by index, building to a length, their
// stored forms and the bound on the length.
#include <gtest/gtest.h>

#include "components/green/arrays/ArrayAccess.h"
#include "components/green/arrays/tests/ArrayTestKit.h"
#include "platform/log.h"

namespace qm::test {
namespace {

class ArrayAccess : public ArrayTest {};

// The older id 337 makes a component that reports id 392. Indices 3 and -1 lie outside the three
// elements and must give 0 rather than keep the element fetched before.
TEST_F(ArrayAccess, GetPicksByIndexAndSendsANewStamp) {
  auto* get = MakeComponent<CInstAllArrayGet>(337);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->GetTypeId(), 392);
  ValueSource* array = Source(CT_INTARRAY);
  ValueSource* index = Source(CT_INT);
  array->ints = std::vector<int>{10, 20, 30};
  bench->Link(array, 0, get, CInstAllArrayGet::IN_ARRAY);
  bench->Link(index, 0, get, CInstAllArrayGet::IN_INDEX);
  ProbeInst* r = Recorder(get);
  struct Row {
    int index, expected;
  } rows[] = {{2, 30}, {0, 10}, {3, 0}, {-1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    index->intValue = row.index;
    const int s = Stamp();
    get->L2R_TriggerId(s, CInstAllArrayGet::IN_FETCH);
    // Read under a fresh stamp, so the element must be kept from the fetch and not tied to the
    // stamp that caused it.
    EXPECT_EQ(get->R2L_GetInt(Stamp(), 0), row.expected);
    // Taken before Fired, which clears the recorded calls.
    std::vector<int> stamps = Stamps(r);
    EXPECT_EQ(Fired(r), (std::vector<int>{0, 1}));
    ASSERT_EQ(stamps.size(), 2u);
    // Both outputs fire under one new stamp, different from that of the trigger.
    EXPECT_NE(stamps[0], s);
    EXPECT_EQ(stamps[0], stamps[1]);
  }
  // A trigger at the index input alone neither fetches nor sends.
  get->L2R_TriggerId(Stamp(), CInstAllArrayGet::IN_INDEX);
  EXPECT_TRUE(Fired(r).empty());
}

TEST_F(ArrayAccess, GetWithoutArrayGivesTheDefaultElement) {
  auto* get = MakeComponent<CInstAllArrayGet>(273);
  // Id 273 brings its element type along, so the pins are typed before any link exists: the array
  // form at the input, the element form at the output.
  EXPECT_EQ(get->GetElementType(), CT_STRING);
  EXPECT_EQ(get->GetInput(0)->GetType(), CT_STRINGARRAY);
  EXPECT_EQ(get->GetOutput(0)->GetType(), CT_STRING);
  ValueSource* index = Source(CT_INT);
  bench->Link(index, 0, get, CInstAllArrayGet::IN_INDEX);
  get->L2R_TriggerId(Stamp(), CInstAllArrayGet::IN_FETCH);
  EXPECT_EQ(get->R2L_GetString(Stamp(), 0), "");
  EXPECT_EQ(index->asked.load(), 0);  // no array: the index is not read
}

TEST_F(ArrayAccess, GetDecidesFromItsArrayLink) {
  auto* get = MakeComponent<CInstAllArrayGet>(392);
  ValueSource* array = Source(CT_POINTARRAY);
  bench->Link(array, 0, get, 0);
  // Id 392 has no preset, so the point array link decides. Setting the output to float afterwards
  // overrides that decision with the link still in place, and the input follows in its array form.
  EXPECT_EQ(get->GetElementType(), CT_POINT);
  EXPECT_EQ(get->GetOutput(0)->GetType(), CT_POINT);
  get->SetOutputType(0, CT_FLOAT);
  EXPECT_EQ(get->GetInput(0)->GetType(), CT_FLOATARRAY);
}

TEST_F(ArrayAccess, GetStoredForms) {
  // Version 90: no data; one fetch at initialisation, no trigger.
  Bytes head = RecordHead(348, 90).bytes;
  // Starts at a value other than 0, so the check below shows that the reader set it and used up
  // the whole record.
  unsigned long long left = 9;
  std::unique_ptr<CInst> old = ReadRecord(head, 90, bench->module, &left);
  auto* get = dynamic_cast<CInstAllArrayGet*>(old.get());
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(get->FetchesAtInitialise());
  ValueSource* array = Source(CT_FLOATARRAY);
  array->floats = std::vector<float>{1.5f};
  bench->Link(array, 0, get, 0);
  ProbeInst* r = Recorder(get);
  // The links are made after loading and initialisation is run by hand. The index input has no
  // link, and the fetch gives element 0.
  get->Initialise();
  EXPECT_EQ(get->R2L_GetFloat(Stamp(), 0), 1.5f);
  EXPECT_TRUE(Fired(r).empty());

  // Current form: element type, then the element.
  auto* current = MakeComponent<CInstAllArrayGet>(273);
  Bytes saved = SaveRecord(current);
  // Written under id 392 although made as 273; the element type in the record carries what the
  // older id implied.
  EXPECT_EQ(saved, (Writer().u16(392).u16(0).u16(0).u8(0).i32(1).str("").bytes));
  std::unique_ptr<CInst> back =
      ReadRecord(Writer().u16(392).u16(0).u16(0).u8(0).i32(52).f32(1).f32(2).bytes, 175, bench->module, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back->R2L_GetPoint(Stamp(), 0), (CPointF{1, 2}));
  // Before 168 the element follows in the preset type.
  back = ReadRecord(RecordHead(337, 120).i32(42).bytes, 120, bench->module, &left);
  EXPECT_EQ(back->R2L_GetInt(Stamp(), 0), 42);
  // A single byte after the element type is too short for the element, so reading must throw.
  EXPECT_THROW(ReadRecord(Writer().u16(392).u16(0).u16(0).u8(0).i32(2).u8(1).bytes, 175, bench->module),
               CArchiveException);
}

class FixedSize : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    // Made by an older id; StoredForms shows that its record is written as 617.
    fixed = MakeComponent<CInstAllArrayFixedSize>(615);
    source = Source(CT_INTARRAY);
    length = Source(CT_INT);
    fill = Source(CT_INT);
    bench->Link(source, 0, fixed, CInstAllArrayFixedSize::IN_SOURCE);
    bench->Link(length, 0, fixed, CInstAllArrayFixedSize::IN_LENGTH);
    bench->Link(fill, 0, fixed, CInstAllArrayFixedSize::IN_FILL);
    // Linked last, so nothing sent while the inputs were being linked is recorded.
    recorder = Recorder(fixed);
  }
  CInstAllArrayFixedSize* fixed = nullptr;
  ValueSource *source = nullptr, *length = nullptr, *fill = nullptr;
  ProbeInst* recorder = nullptr;
};

TEST_F(FixedSize, BuildsToTheLength) {
  source->ints = std::vector<int>{1, 2, 3};
  fill->intValue = 9;
  // With source {1, 2, 3} and fill 9: length 5 pads with two nines, 2 cuts, 3 copies, and 0 and -4
  // both give an empty array.
  struct Row {
    int length;
    std::vector<int> expected;
  } rows[] = {{5, {1, 2, 3, 9, 9}}, {2, {1, 2}}, {0, {}}, {-4, {}}, {3, {1, 2, 3}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    length->intValue = r.length;
    fixed->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD);
    // Also guards the dereference on the next line.
    ASSERT_NE(fixed->GetValues().Get<int>(), nullptr);  // empty, not none
    EXPECT_EQ(*fixed->GetValues().Get<int>(), r.expected);
    EXPECT_EQ(Fired(recorder), (std::vector<int>{0}));
  }
  // The source now answers with no array at all, so each element comes from the fill value.
  source->ints.reset();
  length->intValue = 2;
  fixed->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD);
  EXPECT_EQ(*fixed->GetValues().Get<int>(), (std::vector<int>{9, 9}));
}

TEST_F(FixedSize, ReactsOnlyToTheBuildInput) {
  source->ints = std::vector<int>{1};
  length->intValue = 1;
  // Source, length and fill are read when the build input fires; triggers at these three must not
  // build or send.
  for (int in : {0, 1, 2}) fixed->L2R_TriggerId(Stamp(), in);
  EXPECT_FALSE(fixed->GetValues().Exists());
  EXPECT_TRUE(Fired(recorder).empty());
  // Linking a new source sends nothing either.
  ValueSource* other = Source(CT_INTARRAY);
  other->ints = std::vector<int>{4};
  bench->Link(other, 0, fixed, CInstAllArrayFixedSize::IN_SOURCE);
  EXPECT_FALSE(fixed->GetValues().Exists());
}

TEST_F(FixedSize, OversizedLengthIsRefusedAndLogged) {
  length->intValue = 3;
  fixed->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD);
  // Empties the recorder, so the later check covers the refused builds alone.
  Fired(recorder);
  LogRecorder log;
  // The values are 2^24 + 1 and the largest 32-bit int.
  for (int n : {16777217, 2147483647}) {
    length->intValue = n;
    EXPECT_NO_THROW(fixed->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD));
  }
  // A refusal keeps the array built before it and sends nothing. Two refusals give one log entry,
  // since a component logs just its first.
  EXPECT_EQ(fixed->GetValues().Count(), 3);
  EXPECT_TRUE(Fired(recorder).empty());
  EXPECT_EQ(log.Count("above the limit"), 1);
}

TEST_F(FixedSize, UndecidedStillSends) {
  auto* undecided = MakeComponent<CInstAllArrayFixedSize>(617);
  ProbeInst* r = Recorder(undecided);
  // With no element type there is nothing to build, yet the output still fires.
  undecided->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD);
  EXPECT_EQ(Fired(r), (std::vector<int>{0}));
  EXPECT_FALSE(undecided->GetValues().Exists());
}

TEST_F(FixedSize, StoredForms) {
  source->ints = std::vector<int>{4, 5};
  length->intValue = 2;
  fixed->L2R_TriggerId(Stamp(), CInstAllArrayFixedSize::IN_BUILD);
  Bytes saved = SaveRecord(fixed);
  // After the common head come the element type, the count 2 and the elements 4 and 5.
  EXPECT_EQ(saved, (Writer().u16(617).u16(0).u16(0).u8(0).i32(3).i32(2).i32(4).i32(5).bytes));
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, bench->module);
  EXPECT_EQ(Elements(back->R2L_GetIntArray(Stamp(), 0)), (std::vector<int>{4, 5}));
  // Before 168: count and elements in the preset type.
  back = ReadRecord(RecordHead(614, 150).i32(1).f32(0.5f).bytes, 150, bench->module);
  // This older record holds no element type; float comes from id 614.
  EXPECT_EQ(Elements(back->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{0.5f}));
  // Asked for a string, the array output answers with its element as text, ended by a line break.
  EXPECT_EQ(back->R2L_GetString(Stamp(), 0), "0.500000\r\n");
  try {
    // The record claims 0x7FFFFFFF elements but holds two. The count must be refused as the end of
    // the file, not lead to a huge allocation.
    ReadRecord(Writer().u16(617).u16(0).u16(0).u8(0).i32(2).i32(0x7FFFFFFF).i32(1).i32(2).bytes, 175,
               bench->module);
    ADD_FAILURE() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

}  // namespace
}  // namespace qm::test
