// The array history: pushes, length changes, the oldest-first order, linking and
// its stored forms.
#include <gtest/gtest.h>

#include "components/green/arrays/CInstAllArrayHistory.h"
#include "components/green/arrays/tests/ArrayTestKit.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// The tests drive one history made from id 611 through three linked sources: the value to push,
// the length and the oldest-first flag. The helpers change a source's field and then trigger the
// matching input, so a new number has no effect until its trigger arrives. The recorder is
// attached last and notes the output triggers. Fired returns what was noted and empties the
// record, so a test calls it once to discard the earlier triggers before the step it checks.
class History : public ArrayTest {
 protected:
  // The length source must hold 3 before it is linked, because that link already builds the list.
  // The recorder comes after the links so that the trigger from this first build is not counted.
  void SetUp() override {
    ArrayTest::SetUp();
    history = MakeComponent<CInstAllArrayHistory>(611);
    value = Source(CT_INT);
    length = Source(CT_INT);
    oldestFirst = Source(CT_BOOLEAN);
    length->intValue = 3;
    bench->Link(value, 0, history, CInstAllArrayHistory::IN_VALUE);
    bench->Link(length, 0, history, CInstAllArrayHistory::IN_LENGTH);
    bench->Link(oldestFirst, 0, history, CInstAllArrayHistory::IN_OLDEST_FIRST);
    recorder = Recorder(history);
  }
  // Pushes one value per trigger, each under a new stamp, because the history takes the value the
  // source holds when the push arrives.
  void Push(std::initializer_list<int> values) {
    for (int v : values) {
      value->intValue = v;
      history->L2R_TriggerId(Stamp(), CInstAllArrayHistory::IN_PUSH);
    }
  }
  void Length(int n) {
    length->intValue = n;
    history->L2R_TriggerId(Stamp(), CInstAllArrayHistory::IN_LENGTH);
  }
  std::vector<int> Offered() { return Elements(history->R2L_GetIntArray(Stamp(), 0)); }

  CInstAllArrayHistory* history = nullptr;
  ValueSource *value = nullptr, *length = nullptr, *oldestFirst = nullptr;
  ProbeInst* recorder = nullptr;
};

// A second source on the length input adds to the first: 3 + 2 gives 5 elements and one trigger.
// Another link on the value input sends nothing.
TEST_F(History, LinkingTheLengthAppliesItAtOnce) {
  EXPECT_EQ(history->GetTypeId(), 619);
  EXPECT_EQ(history->GetElementType(), CT_INT);
  // The length link (made before the recorder) created the history already.
  EXPECT_EQ(history->GetValues().Count(), 3);
  ValueSource* other = Source(CT_INT);
  other->intValue = 2;
  bench->Link(other, 0, history, CInstAllArrayHistory::IN_LENGTH);
  EXPECT_EQ(history->GetValues().Count(), 5);
  EXPECT_EQ(Fired(recorder), (std::vector<int>{0}));
  ValueSource* second = Source(CT_INT);
  bench->Link(second, 0, history, CInstAllArrayHistory::IN_VALUE);
  EXPECT_TRUE(Fired(recorder).empty());
}

// The unused places hold 0, so the first push gives 7, 0, 0. Four more pushes into three places
// drop 7 and 1 and leave 4, 3, 2.
TEST_F(History, PushesKeepTheLastValuesNewestFirst) {
  Push({7});
  EXPECT_EQ(Offered(), (std::vector<int>{7, 0, 0}));
  Push({1, 2, 3, 4});
  EXPECT_EQ(Offered(), (std::vector<int>{4, 3, 2}));
  EXPECT_EQ(history->R2L_GetString(Stamp(), 0), "4\r\n3\r\n2\r\n");
  oldestFirst->boolValue = true;
  history->L2R_TriggerId(Stamp(), CInstAllArrayHistory::IN_OLDEST_FIRST);
  EXPECT_EQ(Offered(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(history->R2L_GetString(Stamp(), 0), "2\r\n3\r\n4\r\n");
  // Five pushes and the oldest-first trigger make six sends on output 0.
  EXPECT_EQ(Fired(recorder), (std::vector<int>(6, 0)));
  // The stored record keeps the newest first.
  EXPECT_EQ(SaveRecord(history), (Writer().u16(619).u16(0).u16(0).u8(0).i32(3).i32(3).i32(4).i32(3).i32(2).bytes));
}

// Growing adds zeros at the old end, shrinking keeps the newest values, and setting the same
// length again sends nothing.
TEST_F(History, LengthChanges) {
  Push({1, 2, 3, 4});
  Fired(recorder);
  Length(5);
  EXPECT_EQ(Offered(), (std::vector<int>{4, 3, 2, 0, 0}));
  Length(1);
  EXPECT_EQ(Offered(), (std::vector<int>{4}));
  EXPECT_EQ(Fired(recorder), (std::vector<int>{0, 0}));
  Length(1);
  EXPECT_TRUE(Fired(recorder).empty());
  // The oldest-first copy follows a length change read in the same wave.
  oldestFirst->boolValue = true;
  std::vector<int> seen;
  // Reads with the trigger's own stamp from inside the send, when the list must already have its
  // new length. The newest-first list is then 4, 0, which reads 0, 4 when turned round.
  recorder->onTrigger = [&](int stamp, int) { seen = Elements(history->R2L_GetIntArray(stamp, 0)); };
  Length(2);
  EXPECT_EQ(seen, (std::vector<int>{0, 4}));
}

// A length of -3 counts as 0. The two expected triggers are the length change and the push, which
// sends although no value can be kept.
TEST_F(History, NegativeLengthEmptiesAndPushesStillSend) {
  Push({1});
  Fired(recorder);
  Length(-3);
  EXPECT_EQ(history->GetValues().Count(), 0);
  Push({2});
  EXPECT_EQ(Fired(recorder), (std::vector<int>{0, 0}));
  EXPECT_TRUE(Offered().empty());
}

TEST_F(History, OversizedLengthIsRefusedAndLogged) {
  Push({1});
  Fired(recorder);
  LogRecorder log;
  // Both lengths are refused, the old list stays as it was and no trigger goes out. The two
  // refusals together leave a single log line.
  EXPECT_NO_THROW(Length(2147483647));
  EXPECT_NO_THROW(Length(16777217));
  EXPECT_EQ(Offered(), (std::vector<int>{1, 0, 0}));
  EXPECT_TRUE(Fired(recorder).empty());
  EXPECT_EQ(log.Count("above the limit"), 1);
}

TEST_F(History, OlderIdsAndStoredForms) {
  auto* strings = MakeComponent<CInstAllArrayHistory>(612);
  EXPECT_EQ(strings->GetTypeId(), 619);
  EXPECT_EQ(strings->GetElementType(), CT_STRING);
  EXPECT_EQ(strings->GetOutput(0)->GetType(), CT_STRINGARRAY);
  // Before 168 the type comes from the id.
  unsigned long long left = 9;
  // The body holds the count 2 and the two floats, with no type code in front. The variable left
  // starts at 9 so that a 0 proves the reader consumed the whole record.
  std::unique_ptr<CInst> old = ReadRecord(RecordHead(449, 150).i32(2).f32(1).f32(2).bytes, 150, bench->module, &left);
  EXPECT_EQ(Elements(old->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{1, 2}));
  EXPECT_EQ(left, 0u);
  // The record announces two ints but holds one, so the load must throw.
  EXPECT_THROW(ReadRecord(RecordHead(619, 175).i32(3).i32(2).i32(1).bytes, 175, bench->module), CArchiveException);
}

}  // namespace
}  // namespace qm::test
