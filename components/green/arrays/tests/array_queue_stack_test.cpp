// Queue and stack: push, pop, clear and set with the triggers they send, their
// outputs, typing from links and their stored forms (old stacks stored reversed).
#include <gtest/gtest.h>

#include "components/green/arrays/ArrayQueueStack.h"
#include "components/green/arrays/tests/ArrayTestKit.h"

namespace qm::test {
namespace {

// Queue and stack are tested through their shared base class, and the id passed to MakeList
// decides which of the two is made. A change to the list sends on head, count and list, outputs 0,
// 1 and 2, under the stamp of the trigger that caused it. Stamps leaves the recorder's notes in
// place while Fired empties them, so where a test checks both, Stamps comes first.
class QueueStack : public ArrayTest {
 protected:
  // Makes a list with an int source on its value input. A link to a list of undecided type also
  // decides that type. Each call replaces value and recorder, so Push and the recorder checks
  // apply to the list made last.
  CInstArrayListBase* MakeList(int id) {
    auto* list = MakeComponent<CInstArrayListBase>(id);
    value = Source(CT_INT);
    bench->Link(value, 0, list, CInstArrayListBase::IN_VALUE);
    recorder = Recorder(list);
    return list;
  }
  void Push(CInstArrayListBase* list, std::initializer_list<int> values) {
    for (int v : values) {
      value->intValue = v;
      list->L2R_TriggerId(Stamp(), CInstArrayListBase::IN_PUSH);
    }
  }
  ValueSource* value = nullptr;
  ProbeInst* recorder = nullptr;
};

// After pushing 1, 2, 3 and popping once, the queue has lost 1 and holds 2, 3, while the stack has
// lost 3 and holds 2, 1. Head and count are 2 in both cases, so only the list output tells the two
// apart.
TEST_F(QueueStack, PushThenPopLeavesHeadAndCount) {
  struct Row {
    int id;
    std::vector<int> list;
  } rows[] = {{587, {2, 3}}, {588, {2, 1}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    CInstArrayListBase* list = MakeList(r.id);
    Push(list, {1, 2, 3});
    // Three pushes with three triggers each.
    EXPECT_EQ(Fired(recorder), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    const int s = Stamp();
    list->L2R_TriggerId(s, CInstArrayListBase::IN_POP);
    EXPECT_EQ(Stamps(recorder), (std::vector<int>{s, s, s}));
    EXPECT_EQ(Fired(recorder), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list->R2L_GetInt(Stamp(), CInstArrayListBase::OUT_HEAD), 2);
    EXPECT_EQ(list->R2L_GetInt(Stamp(), CInstArrayListBase::OUT_COUNT), 2);
    EXPECT_EQ(Elements(list->R2L_GetIntArray(Stamp(), CInstArrayListBase::OUT_LIST)), r.list);
    EXPECT_EQ(list->R2L_GetString(Stamp(), CInstArrayListBase::OUT_LIST),
              FormatString("%d\r\n%d\r\n", r.list[0], r.list[1]));
  }
}

TEST_F(QueueStack, PopOnEmptySendsNothingClearSendsAll) {
  auto* undecided = MakeComponent<CInstAllArrayQueue>(620);
  ProbeInst* quiet = Recorder(undecided);
  // While the element type is undecided, none of the five inputs causes a trigger, not even clear.
  for (int in = 0; in < 5; ++in) undecided->L2R_TriggerId(Stamp(), in);
  EXPECT_TRUE(Fired(quiet).empty());
  CInstArrayListBase* list = MakeList(620);
  EXPECT_EQ(list->GetElementType(), CT_INT);  // from the value link
  // Pop has nothing to remove from an empty list and stays silent, whereas clear sends all three
  // triggers even if the list was empty already.
  list->L2R_TriggerId(Stamp(), CInstArrayListBase::IN_POP);
  EXPECT_TRUE(Fired(recorder).empty());
  const int s = Stamp();
  list->L2R_TriggerId(s, CInstArrayListBase::IN_CLEAR);
  EXPECT_EQ(Stamps(recorder), (std::vector<int>{s, s, s}));
  EXPECT_EQ(Fired(recorder), (std::vector<int>{0, 1, 2}));
  // A trigger on the value input alone does not push.
  list->L2R_TriggerId(Stamp(), CInstArrayListBase::IN_VALUE);
  EXPECT_TRUE(Fired(recorder).empty());
}

// Setting from an unlinked array input drops the pushed element and leaves no list at all, which
// is why the list output is null and not an empty array. The count then reads 0 and the head an
// empty string.
TEST_F(QueueStack, SetWithoutArrayLeavesNoList) {
  CInstArrayListBase* list = MakeList(589);
  EXPECT_EQ(list->GetElementType(), CT_STRING);
  value->stringValue = "s";
  list->L2R_TriggerId(Stamp(), CInstArrayListBase::IN_PUSH);
  list->L2R_TriggerId(Stamp(), CInstArrayListBase::IN_ARRAY);
  EXPECT_EQ(list->R2L_GetInt(Stamp(), CInstArrayListBase::OUT_COUNT), 0);
  EXPECT_EQ(list->R2L_GetStringArray(Stamp(), CInstArrayListBase::OUT_LIST), nullptr);
  EXPECT_EQ(list->R2L_GetString(Stamp(), CInstArrayListBase::OUT_HEAD), "");
}

TEST_F(QueueStack, ArrayLinkedToDecidedQueueSetsItOnce) {
  auto* queue = MakeComponent<CInstAllArrayQueue>(620);
  ValueSource* first = Source(CT_FLOATARRAY);
  first->floats = std::vector<float>{1, 2};
  bench->Link(first, 0, queue, CInstArrayListBase::IN_ARRAY);
  // Undecided when linked: the type is decided, nothing taken over.
  EXPECT_EQ(queue->GetElementType(), CT_FLOAT);
  EXPECT_EQ(queue->GetInput(0)->GetType(), CT_FLOAT);
  EXPECT_EQ(queue->GetOutput(2)->GetType(), CT_FLOATARRAY);
  EXPECT_FALSE(queue->GetValues().Exists());
  // The array has to be linked again, now that the type is decided, to see it taken over. The
  // links are copied first because cutting one changes the collection being walked.
  for (CLink* l : std::vector<CLink*>(queue->GetInput(4)->GetLinks())) Cut(l);
  ProbeInst* r = Recorder(queue);
  bench->Link(first, 0, queue, CInstArrayListBase::IN_ARRAY);
  // One set of triggers shows that the link set the list exactly once.
  EXPECT_EQ(Fired(r), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Elements(queue->R2L_GetFloatArray(Stamp(), 2)), (std::vector<float>{1, 2}));
  EXPECT_EQ(queue->R2L_GetFloat(Stamp(), 0), 1.0f);
  EXPECT_EQ(queue->R2L_GetString(Stamp(), 2), "1.000000\r\n2.000000\r\n");
}

// An older id fixes the element type, but the component reports the current id: 620 for queues and
// 627 for stacks.
TEST_F(QueueStack, OlderIdsReportTheCurrentId) {
  struct Row {
    int id, current, element;
  } rows[] = {{559, 620, CT_FLOAT}, {587, 620, CT_INT}, {589, 620, CT_STRING},
              {238, 627, CT_FLOAT}, {588, 627, CT_INT}, {590, 627, CT_STRING}};
  for (const Row& r : rows) {
    auto* list = MakeComponent<CInstArrayListBase>(r.id);
    EXPECT_EQ(list->GetTypeId(), r.current) << r.id;
    EXPECT_EQ(list->GetElementType(), r.element) << r.id;
    EXPECT_EQ(list->GetOutput(2)->GetType(), qm::green::ElementTypeToArrayType(r.element)) << r.id;
  }
}

// Old stacks were stored with the top last, so a, b, c has to load as c, b, a. Old queues and
// current stacks load in stored order. The current form also puts the type code, here 1 for
// strings, before the count, while the old ids imply the type.
TEST_F(QueueStack, StoredForms) {
  struct Row {
    const char* name;
    int id, version;
    Bytes data;
    std::vector<CString> expected;
    unsigned long long left;
  } rows[] = {
      {"old stack reversed", 590, 150, Writer().i32(3).str("a").str("b").str("c").bytes, {"c", "b", "a"}, 0},
      {"old queue in order", 589, 150, Writer().i32(3).str("a").str("b").str("c").bytes, {"a", "b", "c"}, 0},
      {"current stack in order", 627, 168, Writer().i32(1).i32(2).str("a").str("b").bytes, {"a", "b"}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned long long left = 9;
    // Reads the row's body behind a head built for the same id and version.
    std::unique_ptr<CInst> inst =
        ReadRecord(RecordHead(r.id, r.version).raw(r.data).bytes, r.version, bench->module, &left);
    EXPECT_EQ(Elements(inst->R2L_GetStringArray(Stamp(), 2)), r.expected);
    EXPECT_EQ(left, r.left);
  }
  // A Float stack stored by version 100 holds nothing.
  unsigned long long left = 9;
  std::unique_ptr<CInst> old =
      ReadRecord(RecordHead(238, 100).i32(1).f32(1).bytes, 100, bench->module, &left);
  EXPECT_EQ(old->R2L_GetInt(Stamp(), 1), 0);
  // The eight bytes left are the int and the float after the head, which this version's reader
  // does not touch.
  EXPECT_EQ(left, 8u);
  // Round trip of the current form.
  auto* queue = MakeList(587);
  Push(queue, {4, 5});
  Bytes saved = SaveRecord(queue);
  // An old int queue is saved under the current id 620: type 3, count 2, then the elements from
  // the front.
  EXPECT_EQ(saved, (Writer().u16(620).u16(0).u16(0).u8(0).i32(3).i32(2).i32(4).i32(5).bytes));
  // A count the record cannot hold.
  EXPECT_THROW(ReadRecord(Writer().u16(620).u16(0).u16(0).u8(0).i32(3).i32(0x7FFFFFFF).i32(1).i32(2).bytes, 175,
                          bench->module),
               CArchiveException);
}

}  // namespace
}  // namespace qm::test
