// The array component: its commands and the triggers they send, deciding the
// element type from links and choices, its text form and its stored forms.
#include <gtest/gtest.h>

#include <optional>

#include "components/green/arrays/CInstAllArray.h"
#include "components/green/arrays/tests/ArrayTestKit.h"
#include "platform/log.h"

namespace qm::test {
namespace {

using IntList = std::optional<std::vector<int>>;

// Tests that need working commands call MakeIntArray first, then Fill to set the starting
// contents, and read the outcome through Contents and the recorder. The pointers stay null until a
// test or MakeIntArray sets them, so Fill must not come before MakeIntArray.
class ArrayComponent : public ArrayTest {
 protected:
  // An Int array with Int sources on its value, index and array inputs.
  void MakeIntArray() {
    array = MakeComponent<CInstAllArray>(336);
    ASSERT_NE(array, nullptr);
    value = Source(CT_INT);
    index = Source(CT_INT);
    source = Source(CT_INTARRAY);
    bench->Link(value, 0, array, CInstAllArray::IN_VALUE);
    bench->Link(index, 0, array, CInstAllArray::IN_INDEX);
    bench->Link(source, 0, array, CInstAllArray::IN_ARRAY);
    recorder = Recorder(array);
  }
  // Loads the contents the way a patch would, by a trigger on the array input. A start of nullopt
  // leaves the array without storage, which also wipes what an earlier table row left behind. The
  // recorder is cleared last, so that only triggers of the command under test are compared.
  void Fill(const IntList& start) {
    source->ints = start;
    array->L2R_TriggerId(Stamp(), CInstAllArray::IN_ARRAY);
    source->ints.reset();
    recorder->calls.clear();
  }
  // The null pointer for missing storage becomes nullopt, so a cleared array compares differently
  // from an empty list.
  IntList Contents() {
    const std::vector<int>* v = array->GetValues().Get<int>();
    return v ? IntList(*v) : std::nullopt;
  }

  CInstAllArray* array = nullptr;
  ValueSource *value = nullptr, *index = nullptr, *source = nullptr;
  ProbeInst* recorder = nullptr;
};

// The fired lists follow one pattern: output 0 fires on every change, output 2 when the count
// changes, and output 1 on set, insert and remove but not on clear. A refused command fires
// nothing and leaves the contents alone. Padding example: an insert at 7 into three elements fills
// indexes 3 to 6 with 0 and puts 9 at 7, giving eight elements.
TEST_F(ArrayComponent, CommandsChangeTheArrayAndAnnounceIt) {
  const std::vector<int> abc = {5, 6, 7};
  struct Row {
    const char* name;
    IntList start;
    int command;
    int index;
    IntList expected;
    std::vector<int> fired;
  } rows[] = {
      {"set past the end of nothing", std::nullopt, 2, 3, std::vector<int>{0, 0, 0, 9}, {0, 1, 2}},
      {"set an existing index", abc, 2, 1, std::vector<int>{5, 9, 7}, {0, 1}},
      {"clear", abc, 3, 0, std::nullopt, {0, 2}},
      {"insert inside", abc, 5, 1, std::vector<int>{5, 9, 6, 7}, {0, 1, 2}},
      {"insert far past the end pads", abc, 5, 7, std::vector<int>{5, 6, 7, 0, 0, 0, 0, 9}, {0, 1, 2}},
      {"insert at the end", abc, 5, 3, std::vector<int>{5, 6, 7, 9}, {0, 1, 2}},
      {"remove", abc, 6, 1, std::vector<int>{5, 7}, {0, 1, 2}},
      {"remove at the count", abc, 6, 3, abc, {}},
      {"remove without storage", std::nullopt, 6, 0, std::nullopt, {}},
      {"set at a negative index", abc, 2, -1, abc, {}},
      {"insert at a negative index", abc, 5, -2, abc, {}},
      {"remove at a negative index", abc, 6, -1, abc, {}},
      {"the value input does nothing", abc, 0, 0, abc, {}},
      {"an index far too large is refused", abc, 2, 2147483647, abc, {}},
      {"an insert far too large is refused", abc, 5, 16777216, abc, {}},
      {"the largest allowed index", std::nullopt, 2, 16777215, std::nullopt, {0, 1, 2}},
  };
  MakeIntArray();
  value->intValue = 9;
  // The rows share one array, so each must start with Fill and then set its own index.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fill(r.start);
    index->intValue = r.index;
    EXPECT_NO_THROW(array->L2R_TriggerId(Stamp(), r.command));
    // This row's expected field is not read. Index 16777215 gives 16777216 elements, so the count
    // and the last element are checked instead of comparing against a list of that size. One index
    // higher is refused, as the row above it shows for insert.
    if (r.index == 16777215) {
      EXPECT_EQ(array->GetValues().Count(), 16777216);
      EXPECT_EQ(array->GetValues().Get<int>()->back(), 9);
    } else {
      EXPECT_EQ(Contents(), r.expected);
    }
    EXPECT_EQ(Fired(recorder), r.fired);
  }
}

// Set and insert share the one log entry: two refused commands on the same array give a count of
// 1. A refused index must not create storage either.
TEST_F(ArrayComponent, OversizedIndexIsLoggedOnce) {
  MakeIntArray();
  LogRecorder log;
  index->intValue = 2147483647;
  array->L2R_TriggerId(Stamp(), CInstAllArray::IN_SET);
  array->L2R_TriggerId(Stamp(), CInstAllArray::IN_INSERT);
  EXPECT_EQ(log.Count("above the limit"), 1);
  EXPECT_FALSE(array->GetValues().Exists());
}

TEST_F(ArrayComponent, TriggersCarryTheIncomingStamp) {
  MakeIntArray();
  const int s = Stamp();
  array->L2R_TriggerId(s, CInstAllArray::IN_SET);
  // Three stamps, because setting an element in an array without storage also changes the count,
  // so all three outputs fire.
  EXPECT_EQ(Stamps(recorder), (std::vector<int>{s, s, s}));
}

// Without links the element type stays open, so a trigger on any of inputs 0 to 6 has no effect
// and reads give defaults: 0 for the count, an empty text and a null array.
TEST_F(ArrayComponent, UndecidedArrayDoesNothing) {
  array = MakeComponent<CInstAllArray>(391);
  recorder = Recorder(array);
  for (int in = 0; in < 7; ++in) array->L2R_TriggerId(Stamp(), in);
  EXPECT_TRUE(Fired(recorder).empty());
  EXPECT_EQ(array->R2L_GetInt(Stamp(), 2), 0);
  EXPECT_EQ(array->R2L_GetString(Stamp(), 0), "");
  EXPECT_EQ(array->R2L_GetFloatArray(Stamp(), 0), nullptr);
}

TEST_F(ArrayComponent, LinkedStringArrayDecidesTypeAndSecondLinkTakesOver) {
  array = MakeComponent<CInstAllArray>(391);
  ValueSource* first = Source(CT_STRINGARRAY);
  first->strings = std::vector<CString>{"a"};
  bench->Link(first, 0, array, CInstAllArray::IN_ARRAY);
  EXPECT_EQ(array->GetElementType(), CT_STRING);
  EXPECT_EQ(array->GetInput(0)->GetType(), CT_STRING);
  EXPECT_EQ(array->GetInput(4)->GetType(), CT_STRINGARRAY);
  EXPECT_EQ(array->GetOutput(0)->GetType(), CT_STRINGARRAY);
  // The first link decides the type but brings no contents. The second link, made once the type is
  // known, pulls the arrays at once without a trigger.
  EXPECT_FALSE(array->GetValues().Exists());

  MakeTypeDef(758, {}, {{CT_STRINGARRAY}});
  auto* second = bench->Add<ValueSource>(758);
  // Joined with the first source's single "a", index 0 becomes "ax", while "y" has no partner and
  // stays as it is.
  second->strings = std::vector<CString>{"x", "y"};
  CLink* link = bench->Link(second, 0, array, CInstAllArray::IN_ARRAY);
  ASSERT_NE(array->GetValues().Get<CString>(), nullptr);
  // Both links feed input 4: their arrays combine element by element.
  EXPECT_EQ(*array->GetValues().Get<CString>(), (std::vector<CString>{"ax", "y"}));

  Cut(link);
  // The loop runs over a copy of the link list, because cutting a link changes the list it is in.
  for (CLink* l : std::vector<CLink*>(array->GetInput(4)->GetLinks())) Cut(l);
  // The type outlives its links. Only choosing CT_TEMPLATE, further down, opens it again, and that
  // also drops the contents.
  EXPECT_EQ(array->GetElementType(), CT_STRING);
  EXPECT_EQ(array->GetOutput(0)->GetType(), CT_STRINGARRAY);

  array->SetInputType(0, CT_TEMPLATE);
  EXPECT_EQ(array->GetElementType(), CT_TEMPLATE);
  EXPECT_EQ(array->GetInput(4)->GetType(), CT_TEMPLATE);
  EXPECT_FALSE(array->GetValues().Exists());
}

// A choice on one typed pin sets the whole component: the value input takes element types, while
// the array input and output 0 take array types. The three calls after the first choice are
// refused without any error, so the element type is still Point; then Int array on input 4 is
// accepted and makes it Int.
TEST_F(ArrayComponent, UserChoicesAndRefusedChoices) {
  array = MakeComponent<CInstAllArray>(391);
  array->SetOutputType(0, CT_POINTARRAY);
  EXPECT_EQ(array->GetElementType(), CT_POINT);
  array->SetInputType(1, CT_FLOAT);  // the index is not typed by the user
  array->SetInputType(0, CT_BOOLEAN);
  array->SetOutputType(0, CT_FLOAT);  // an element type on an array pin
  EXPECT_EQ(array->GetElementType(), CT_POINT);
  array->SetInputType(4, CT_INTARRAY);
  EXPECT_EQ(array->GetElementType(), CT_INT);
  EXPECT_TRUE(array->CanChangeInputType(0) && array->CanChangeInputType(4) && array->CanChangeOutputType(0));
  EXPECT_FALSE(array->CanChangeInputType(1) || array->CanChangeOutputType(2));
  EXPECT_EQ(array->GetInputTypeChoices(0), qm::green::ElementTypeChoices());
  EXPECT_EQ(array->GetInputTypeChoices(4), qm::green::ArrayTypeChoices());
  EXPECT_TRUE(array->GetInputTypeChoices(2).empty());
}

// An older id only selects a starting type. The component reports 391 afterwards, so the id it was
// made from cannot be read back from it.
TEST_F(ArrayComponent, OlderIdsPresetTheElementType) {
  struct Row {
    int id, element;
  } rows[] = {{336, CT_INT}, {338, CT_STRING}, {350, CT_FLOAT}, {391, CT_TEMPLATE}};
  for (const Row& r : rows) {
    auto* a = MakeComponent<CInstAllArray>(r.id);
    EXPECT_EQ(a->GetTypeId(), 391) << r.id;
    EXPECT_EQ(a->GetElementType(), r.element) << r.id;
    EXPECT_EQ(a->GetOutput(0)->GetType(), qm::green::ElementTypeToArrayType(r.element)) << r.id;
  }
}

TEST_F(ArrayComponent, TextFormsAndCount) {
  // Filled through a load, as the component keeps no other setter.
  auto* a = MakeComponent<CInstAllArray>(391);
  // The record is the element type (52, Point), a count of 2, then two floats for each point.
  Bytes points = Writer().i32(52).i32(2).f32(1).f32(2).f32(3).f32(4).bytes;
  CMemFile file(points.data(), points.size());
  CArchive ar(&file, CArchive::load);
  a->LoadData(ar, 175);
  EXPECT_EQ(a->R2L_GetInt(Stamp(), 2), 2);
  // Every element ends with a line break, the last one included, and floats carry six decimals.
  EXPECT_EQ(a->R2L_GetString(Stamp(), 0), "(1.000000, 2.000000)\r\n(3.000000, 4.000000)\r\n");
  EXPECT_EQ(Elements(a->R2L_GetPointArray(Stamp(), 0)).size(), 2u);
  // Reading with a getter of another element type, or reading an array from the count output,
  // gives null instead of a conversion.
  EXPECT_EQ(a->R2L_GetFloatArray(Stamp(), 0), nullptr);
  EXPECT_EQ(a->R2L_GetPointArray(Stamp(), 2), nullptr);
}

// Source and target are the same storage here. Releasing the old contents before reading the new
// ones would lose the strings, and joining instead of replacing would give more than 3.
TEST_F(ArrayComponent, OwnOutputLinkedBackIsTakenOverIntact) {
  array = MakeComponent<CInstAllArray>(338);
  ValueSource* v = Source(CT_STRING);
  bench->Link(v, 0, array, CInstAllArray::IN_VALUE);
  ValueSource* i = Source(CT_INT);
  bench->Link(i, 0, array, CInstAllArray::IN_INDEX);
  v->stringValue = "a long string that does not fit in place";
  // Rising indexes append one element per pass, so the count goes 1, 2, 3 with no padding.
  for (int n = 0; n < 3; ++n) {
    i->intValue = n;
    array->L2R_TriggerId(Stamp(), CInstAllArray::IN_SET);
  }
  bench->Link(array, 0, array, CInstAllArray::IN_ARRAY);  // takes itself over at once
  array->L2R_TriggerId(Stamp(), CInstAllArray::IN_ARRAY);
  ASSERT_NE(array->GetValues().Get<CString>(), nullptr);
  EXPECT_EQ(array->GetValues().Get<CString>()->size(), 3u);
  EXPECT_EQ(array->GetValues().Get<CString>()->at(2), "a long string that does not fit in place");
}

// ---- stored forms ----

std::unique_ptr<CInst> LoadArray(int id, int version, const Bytes& data, CInstCustom* module,
                                 unsigned long long* left = nullptr) {
  // The version goes in twice, once to build the head and once to tell the reader how to interpret
  // the data.
  return ReadRecord(RecordHead(id, version).raw(data).bytes, version, module, left);
}

// The left column shows whether the data was read at all. Int at 88 leaves three 4-byte values, 12
// bytes, untouched, while at 89 the count and both elements are consumed. From 168 the record of
// id 391 starts with its element type, so 3, 1, 7 means Int, one element, 7.
TEST_F(ArrayComponent, OlderRecordsStoreElementsFromTheirVersions) {
  struct Row {
    const char* name;
    int id, version;
    Bytes data;
    int count;
    unsigned long long left;
  } rows[] = {
      {"Int at 88 stores nothing", 336, 88, Writer().i32(2).i32(1).i32(2).bytes, 0, 12},
      {"Int at 89 stores its elements", 336, 89, Writer().i32(2).i32(1).i32(2).bytes, 2, 0},
      {"String at 69 stores nothing", 338, 69, Writer().i32(1).str("a").bytes, 0, 6},
      {"String at 70 stores its elements", 338, 70, Writer().i32(1).str("a").bytes, 1, 0},
      {"Float in every version", 350, 40, Writer().i32(1).f32(2.5f).bytes, 1, 0},
      {"undecided before 168 stores nothing", 391, 120, Writer().i32(1).bytes, 0, 4},
      {"typed record from 168", 391, 168, Writer().i32(3).i32(1).i32(7).bytes, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned long long left = 99;
    std::unique_ptr<CInst> inst = LoadArray(r.id, r.version, r.data, bench->module, &left);
    auto* a = dynamic_cast<CInstAllArray*>(inst.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetValues().Count(), r.count);
    EXPECT_EQ(left, r.left);
  }
}

// The component made as 350 is saved under 391, so the Float type survives only through the stored
// element type 2. The final 0 is the element count.
TEST_F(ArrayComponent, SavedRecordBeginsWithTheElementType) {
  auto* a = MakeComponent<CInstAllArray>(350);
  Bytes saved = SaveRecord(a);
  // id, x, y, empty label, then the record.
  Bytes expected = Writer().u16(391).u16(0).u16(0).u8(0).i32(2).i32(0).bytes;
  EXPECT_EQ(saved, expected);
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, bench->module);
  EXPECT_EQ(dynamic_cast<CInstAllArray*>(back.get())->GetElementType(), CT_FLOAT);
}

// The count promises 2147483647 elements but just two follow. The load has to stop with the
// archive's own end-of-file error, which must reach the caller.
TEST_F(ArrayComponent, CorruptCountRaisesEndOfFile) {
  Bytes data = Writer().i32(3).i32(0x7FFFFFFF).i32(1).i32(2).bytes;
  try {
    LoadArray(391, 175, data, bench->module);
    ADD_FAILURE() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

}  // namespace
}  // namespace qm::test
