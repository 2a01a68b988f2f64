// The array loop: order, stamps, re-entrant starts, the time limit on the
// installed clock and the stored record.
#include <gtest/gtest.h>

#include "components/green/arrays/CInstAllArrayLoop.h"
#include "components/green/arrays/tests/ArrayTestKit.h"
#include "platform/clock.h"

namespace qm::test {
namespace {

// The tests start an array loop and watch it from inside its own triggers. For every per-element
// trigger the recorder's callback reads the value and index back with that trigger's stamp, stores
// the pair in seen and then calls onEach; the end trigger calls onDone. Through these two hooks a
// test can restart the loop, change the source or move the clock while the loop is still sending.
// Fired lists the outputs used, 2 for an element and 3 for the end.
class ArrayLoop : public ArrayTest {
 protected:
  // Makes the loop and its three sources. No array is set here, so each test fills the source
  // before it starts the loop.
  void SetUp() override {
    ArrayTest::SetUp();
    loop = MakeComponent<CInstAllArrayLoop>(152);
    array = Source(CT_INTARRAY);
    reverse = Source(CT_BOOLEAN);
    shortLimit = Source(CT_BOOLEAN);
    bench->Link(array, 0, loop, CInstAllArrayLoop::IN_ARRAY);
    bench->Link(reverse, 0, loop, CInstAllArrayLoop::IN_REVERSE);
    bench->Link(shortLimit, 0, loop, CInstAllArrayLoop::IN_SHORT_LIMIT);
    recorder = Recorder(loop);
    // The pair has to be read during the trigger, because the next element replaces the value and
    // index. The recorder's input number equals the loop's output number, which lets it be
    // compared with OUT_EACH and OUT_DONE.
    recorder->onTrigger = [this](int stamp, int in) {
      if (in == CInstAllArrayLoop::OUT_EACH) {
        seen.push_back({loop->R2L_GetInt(stamp, 0), loop->R2L_GetInt(stamp, 1)});
        if (onEach) onEach(stamp);
      }
      if (in == CInstAllArrayLoop::OUT_DONE && onDone) onDone(stamp);
    };
  }
  // One visited element. The defaulted comparison lets EXPECT_EQ compare whole vectors of these.
  struct Seen {
    int value, index;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  CInstAllArrayLoop* loop = nullptr;
  ValueSource *array = nullptr, *reverse = nullptr, *shortLimit = nullptr;
  ProbeInst* recorder = nullptr;
  std::vector<Seen> seen;
  // Both are empty unless a test sets them, and the recorder checks that before calling.
  std::function<void(int)> onEach, onDone;
};

TEST_F(ArrayLoop, VisitsEveryElementWithNewStamps) {
  EXPECT_EQ(loop->GetElementType(), CT_INT);
  EXPECT_EQ(loop->GetOutput(0)->GetType(), CT_INT);
  array->ints = std::vector<int>{5, 6, 7};
  const int s = Stamp();
  loop->L2R_TriggerId(s, CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen, (std::vector<Seen>{{5, 0}, {6, 1}, {7, 2}}));
  EXPECT_EQ(Fired(recorder), (std::vector<int>{2, 2, 2, 3}));
  std::vector<int> stamps;
  for (const auto& c : recorder->calls) stamps.push_back(c.stamp);
  seen.clear();
  reverse->boolValue = true;
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen, (std::vector<Seen>{{7, 2}, {6, 1}, {5, 0}}));
  // After the end the outputs keep the last element visited, which in reverse order is the first
  // one, value 5 at index 0.
  EXPECT_EQ(loop->R2L_GetInt(Stamp(), 0), 5);
  EXPECT_EQ(loop->R2L_GetInt(Stamp(), 1), 0);
}

// Two elements and the end give three triggers. The first stamp differs from the one that started
// the loop, and neighbouring stamps differ from each other, so components that keep one result per
// stamp compute again for each element.
TEST_F(ArrayLoop, EachTriggerCarriesANewStamp) {
  array->ints = std::vector<int>{1, 2};
  const int s = Stamp();
  loop->L2R_TriggerId(s, CInstAllArrayLoop::IN_START);
  std::vector<int> stamps = Stamps(recorder);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_NE(stamps[0], s);
  EXPECT_NE(stamps[0], stamps[1]);
  EXPECT_NE(stamps[1], stamps[2]);
}

TEST_F(ArrayLoop, StartsFromInsideAndAfter) {
  array->ints = std::vector<int>{1, 2, 3};
  // A start sent back from the per-element chain is ignored.
  onEach = [this](int stamp) { loop->L2R_TriggerId(stamp, CInstAllArrayLoop::IN_START); };
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen.size(), 3u);
  // One sent from the end trigger runs the next loop at once.
  onEach = nullptr;
  seen.clear();
  int loops = 0;
  onDone = [&](int stamp) {
    // The first and second end start another loop and the third does not, so three loops over
    // three elements give nine visits.
    if (++loops < 3) loop->L2R_TriggerId(stamp, CInstAllArrayLoop::IN_START);
  };
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(loops, 3);
  EXPECT_EQ(seen.size(), 9u);
}

// The end output feeds the start input, so the loop would restart itself without end if the chain
// were not cut. The test only asks for more than one and at most 25 loops, and that the loop is no
// longer marked as running afterwards. The onDone counter is set before the link because the link
// itself starts the loop.
TEST_F(ArrayLoop, EndWiredBackToStartStopsAtTheLinkDepthCut) {
  array->ints = std::vector<int>{1};
  int loops = 0;
  onDone = [&](int) { ++loops; };
  bench->Link(loop, CInstAllArrayLoop::OUT_DONE, loop, CInstAllArrayLoop::IN_START);  // starts at once
  EXPECT_GT(loops, 1);
  EXPECT_LE(loops, 25);
  EXPECT_FALSE(loop->IsRunning());
}

// The source is emptied during the first element, yet all three elements are visited: the loop
// goes on with the array it read at the start.
TEST_F(ArrayLoop, ChangingTheSourceDoesNotDisturbTheLoop) {
  array->ints = std::vector<int>{1, 2, 3};
  onEach = [this](int) { array->ints = std::vector<int>(); };
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen, (std::vector<Seen>{{1, 0}, {2, 1}, {3, 2}}));
}

// The fake clock moves only when onEach advances it, by 2000 per element. It stands at 4000 after
// the second element, where the loop goes on, and at 6000 after the third, where it stops. The end
// trigger is sent even when the limit cuts the loop short.
TEST_F(ArrayLoop, ShortLimitStopsAfterTheDeadline) {
  CFakeClock clock;
  array->ints = std::vector<int>{1, 2, 3, 4, 5};
  shortLimit->boolValue = true;
  onEach = [&](int) { clock.Advance(2000); };
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(Fired(recorder), (std::vector<int>{2, 2, 2, 3}));
  seen.clear();
  // Without the short limit the same 10000 on the clock does not stop the loop, and all five
  // elements are visited.
  shortLimit->boolValue = false;
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(seen.size(), 5u);
}

// The first loop leaves value 5 and index 1 behind, so the zeros read later show that an empty
// array resets both outputs. A missing array and a loop whose type is still undecided also send
// just the end trigger.
TEST_F(ArrayLoop, EmptyOrMissingArrayOnlyFinishes) {
  array->ints = std::vector<int>{4, 5};
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  Fired(recorder);
  array->ints = std::vector<int>();
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(Fired(recorder), (std::vector<int>{3}));
  EXPECT_EQ(loop->R2L_GetInt(Stamp(), 1), 0);
  EXPECT_EQ(loop->R2L_GetInt(Stamp(), 0), 0);
  array->ints.reset();
  loop->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(Fired(recorder), (std::vector<int>{3}));
  auto* undecided = MakeComponent<CInstAllArrayLoop>(152);
  ProbeInst* r = Recorder(undecided);
  undecided->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  EXPECT_EQ(Fired(r), (std::vector<int>{3}));
}

TEST_F(ArrayLoop, RecordRoundTrips) {
  auto* floats = MakeComponent<CInstAllArrayLoop>(152);
  floats->SetOutputType(0, CT_FLOAT);
  ValueSource* source = Source(CT_FLOATARRAY);
  source->floats = std::vector<float>{0.25f, 1.5f};
  bench->Link(source, 0, floats, 0);
  floats->L2R_TriggerId(Stamp(), CInstAllArrayLoop::IN_START);
  Bytes saved = SaveRecord(floats);
  // After the head come the element type 2, the index 1, a byte 1 saying that a value follows, and
  // the last value 1.5.
  EXPECT_EQ(saved, (Writer().u16(152).u16(0).u16(0).u8(0).i32(2).i32(1).u8(1).f32(1.5f).bytes));
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, bench->module);
  EXPECT_EQ(back->R2L_GetFloat(Stamp(), 0), 1.5f);
  EXPECT_EQ(back->R2L_GetInt(Stamp(), 1), 1);
  // Without a value: the byte 0 ends the record.
  unsigned long long left = 9;
  back = ReadRecord(RecordHead(152, 100).i32(1).i32(4).u8(0).bytes, 100, bench->module, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back->R2L_GetInt(Stamp(), 1), 4);
  EXPECT_EQ(back->R2L_GetString(Stamp(), 0), "");
  // The byte 1 promises a value but the record ends there, so reading it must throw.
  EXPECT_THROW(ReadRecord(RecordHead(152, 175).i32(1).i32(0).u8(1).bytes, 175, bench->module), CArchiveException);
}

}  // namespace
}  // namespace qm::test
