// The multiplexer and the selector: growing pins, the index, what passes through
// the selected path and what the others answer, requests, stream rebinding and the
// stored records.
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/green/routing/CInstMultiplexer.h"
#include "components/green/routing/CInstSelector.h"
#include "components/green/routing/tests/RoutingTestKit.h"

namespace qm::test {
namespace {

// The fixture links an index source to input 0; the value to pass on goes into input 1. Changing
// the index field alone sends nothing, so tests either trigger the index output or let a pull or
// an update read it.
class Multiplexer : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    mux = Component<CInstMultiplexer>(149);
    index = Probe(kValueSource);
    Link(index, kOutInt, mux, 0);
  }
  CInstMultiplexer* mux = nullptr;
  ProbeInst* index = nullptr;
};

TEST_F(Multiplexer, LinkingTheSpareAddsOneAndUnlinkingParksAllButOne) {
  ASSERT_EQ(mux->GetOutputCount(), 1);
  std::vector<CLink*> links;
  for (int i = 0; i < 3; ++i) {
    links.push_back(Link(mux, i, Probe(kFloatSink), 0));
    EXPECT_EQ(mux->GetOutputCount(), i + 2);
    // The pin after the last linked one is the spare, and it stays untyped until something is
    // linked to it.
    EXPECT_EQ(mux->GetOutput(i + 1)->GetType(), CT_TEMPLATE);
  }
  CConnectorOut* second = mux->GetOutput(1);
  // The cuts run from the last output to the first. Of the four outputs one stays and three are
  // parked, and with no link left the adopted type is given up.
  for (int i = 2; i >= 0; --i) Cut(links[(size_t)i]);
  EXPECT_EQ(mux->GetOutputCount(), 1);
  EXPECT_EQ(mux->GetParkedCount(), 3u);
  EXPECT_EQ(mux->GetOutput(0)->GetType(), CT_TEMPLATE);
  EXPECT_EQ(mux->GetAdoptedType(), CT_TEMPLATE);
  Link(mux, 0, Probe(kFloatSink), 0);
  // Parked outputs are kept, not deleted, so the pointer saved before the cuts still identifies
  // the pin that comes back.
  EXPECT_EQ(mux->GetOutput(1), second) << "a parked output returns as the same object";
}

TEST_F(Multiplexer, IndexIsClampedToTheRealOutputs) {
  for (int i = 0; i < 2; ++i) Link(mux, i, Probe(kFloatSink), 0);  // two real outputs and a spare
  struct Row {
    int index, selected;
  } rows[] = {{0, 0}, {1, 1}, {3, 1}, {-1, 0}, {2, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    index->intValue = row.index;
    mux->UpdateSelection(Stamp());
    EXPECT_EQ(mux->GetSelected(), row.selected);
  }
}

TEST_F(Multiplexer, OnlyTheSelectedOutputAnswersPulls) {
  ProbeInst* value = Probe(kValueSource);
  value->floatValue = 2.5f;
  Link(value, kOutFloat, mux, 1);
  EXPECT_EQ(mux->GetAdoptedType(), CT_FLOAT);
  ProbeInst* a = Probe(kFloatSink);
  ProbeInst* b = Probe(kFloatSink);
  Link(mux, 0, a, 0);
  Link(mux, 1, b, 0);
  index->intValue = 1;
  EXPECT_EQ(b->GetInput(0)->R2L_GetFloat(Stamp()), 2.5f);
  EXPECT_EQ(a->GetInput(0)->R2L_GetFloat(Stamp()), 0.0f);
  // Output 0 is not selected, so it answers with neutral values; a caller pulling an array must
  // accept null.
  EXPECT_EQ(mux->R2L_GetString(Stamp(), 0), CString());
  EXPECT_EQ(mux->R2L_GetFloatArray(Stamp(), 0), nullptr);
  EXPECT_EQ(mux->R2L_GetInt(Stamp(), 0), 0);
}

TEST_F(Multiplexer, TriggersLeaveThroughTheSelectedOutputAndAnIndexChangeFiresIt) {
  ProbeInst* value = Probe(kValueSource);
  Link(value, kOutTrigger, mux, 1);
  ProbeInst* a = Probe(kTriggerSink);
  ProbeInst* b = Probe(kTriggerSink);
  Link(mux, 0, a, 0);
  Link(mux, 1, b, 0);
  a->calls.clear();
  b->calls.clear();
  // The index is changed without a trigger, so the passing trigger itself has to read the new
  // index to leave through b.
  index->intValue = 1;
  const int s = Stamp();
  value->GetOutput(kOutTrigger)->L2R_TriggerId(s);
  EXPECT_EQ(a->Count("trigger"), 0);
  EXPECT_EQ(b->Count("trigger"), 1);

  b->calls.clear();
  index->intValue = 0;
  const int t = Stamp();
  index->GetOutput(kOutInt)->L2R_TriggerId(t);
  ASSERT_EQ(a->Count("trigger"), 1);
  EXPECT_EQ(a->calls.back().stamp, t) << "the newly selected output fires with the same stamp";
  EXPECT_EQ(b->Count("trigger"), 0);
  index->GetOutput(kOutInt)->L2R_TriggerId(Stamp());
  EXPECT_EQ(a->Count("trigger"), 1) << "an unchanged index fires nothing";
}

TEST_F(Multiplexer, AKindZeroRequestThroughOneOutputReachesEveryOther) {
  Link(Probe<StreamProbe>(kStreamSource), 0, mux, 1);
  ProbeInst* sinks[3];
  for (int i = 0; i < 3; ++i) Link(mux, i, sinks[i] = Probe(kStreamSink), 0);
  CRequestList list;
  // The request enters through output 0 and goes on to outputs 1 and 2, but not back to the one it
  // came from.
  mux->R2L_Request(Stamp(), 0, list, 0);
  EXPECT_EQ(sinks[0]->Count("request"), 0);
  EXPECT_EQ(sinks[1]->Count("request"), 1);
  EXPECT_EQ(sinks[2]->Count("request"), 1);
  CRequestList other;
  mux->R2L_Request(Stamp(), 5, other, 0);
  EXPECT_EQ(sinks[1]->Count("request"), 1) << "other kinds go up only";
}

TEST_F(Multiplexer, StreamSelectionChangeRebindsEveryConsumer) {
  auto* source = Probe<StreamProbe>(kStreamSource);
  Link(source, 0, mux, 1);
  ASSERT_EQ(mux->GetAdoptedType(), CT_MONO);
  StreamProbe* sinks[2];
  for (int i = 0; i < 2; ++i) Link(mux, i, sinks[i] = Probe<StreamProbe>(kStreamSink), 0);
  int cursor = 2048;
  mux->R2L_AllocateOffsets(1, cursor, 0);
  EXPECT_EQ(mux->GetZeroOffset(), 2048);
  // The multiplexer reserves 32 bytes at the cursor for the zero variable that unselected
  // consumers read.
  EXPECT_EQ(cursor, 2048 + 32);
  // The selected output hands out the source's own offset, 1000. Each query uses a new number, so
  // it counts as a fresh pull.
  EXPECT_EQ(mux->R2L_GetOffset(7, 0), 1000);
  EXPECT_EQ(mux->R2L_GetOffset(8, 1), 2048) << "an unselected consumer reads the zero variable";

  index->intValue = 1;
  index->GetOutput(kOutInt)->L2R_TriggerId(Stamp());
  // Both consumers are rebound, since one gains the source and the other falls back to zero.
  // Offsets must be fetched before the relink, and the relink must run under the lock; other
  // events may lie between.
  for (StreamProbe* sink : sinks) {
    ASSERT_GE(sink->events.size(), 2u);
    EXPECT_EQ(sink->events.front(), "offset");
    EXPECT_EQ(sink->events.back(), "relink");
    EXPECT_TRUE(sink->relinkLocked);
  }
  EXPECT_EQ(mux->R2L_GetOffset(9, 0), 2048);
  EXPECT_EQ(mux->R2L_GetOffset(10, 1), 1000);
}

TEST_F(Multiplexer, FiveOutputsReloadWithTheAdoptedTypeAndASpare) {
  ProbeInst* value = Probe(kValueSource);
  Link(value, kOutFloat, mux, 1);
  for (int i = 0; i < 4; ++i) Link(mux, i, Probe(kFloatSink), 0);
  ASSERT_EQ(mux->GetOutputCount(), 5);
  // Loading without a parent or links shows that the pin count and the types come from the record
  // alone.
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(mux), 175, nullptr);
  ASSERT_EQ(back->GetOutputCount(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back->GetOutput(i)->GetType(), CT_FLOAT);
  EXPECT_EQ(back->GetOutput(4)->GetType(), CT_TEMPLATE);
  EXPECT_EQ(back->GetInput(1)->GetType(), CT_FLOAT);
}

// Growing rows hold at most 4096 pins: a stored count that would take one past
// that is damage.
TEST_F(RoutingTest, StoredPinCountsOutsideTheLimitAreCorrupt) {
  struct Row {
    const char* name;
    int typeId;
    Bytes data;
  };
  const Row rows[] = {
      {"multiplexer -1", 149, Writer().i32(-1).i32(2).bytes},
      {"multiplexer 100000000", 149, Writer().i32(100000000).i32(2).bytes},
      {"multiplexer one past the limit", 149, Writer().i32(4096).i32(2).bytes},
      {"selector -1", 137, Writer().i32(-1).i32(2).bytes},
      {"selector 100000000", 137, Writer().i32(100000000).i32(2).bytes},
      {"matrix inputs -1", 541, Writer().i32(39).i32(-1).i32(0).str("").bytes},
      {"matrix outputs 100000000", 541, Writer().i32(39).i32(0).i32(100000000).str("").bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The common header comes first: type id, two zero words and an empty string, followed by the
    // component's own data.
    Bytes record = Writer().u16(row.typeId).u16(0).u16(0).str("").raw(row.data).bytes;
    try {
      ReadRecord(record, 175, nullptr);
      // Reached only when the load did not throw; an exception of another type escapes the catch
      // and fails the test too.
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "File corrupted!");
    }
  }
}

TEST_F(RoutingTest, AStoredTypeThatNamesNoTypeLeavesThePinsAdaptive) {
  for (int id : {149, 137}) {
    SCOPED_TRACE(id);
    // One real pin with type 99, which names no type: the load must succeed and leave the pin a
    // template.
    Bytes record = Writer().u16(id).u16(0).u16(0).str("").i32(1).i32(99).bytes;
    std::unique_ptr<CInst> loaded = ReadRecord(record, 175, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInput(1)->GetType(), CT_TEMPLATE);
  }
}

// Mirrors the multiplexer's fixture: the index goes into input 0, and the values to choose from
// start at input 1.
class Selector : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    sel = Component<CInstSelector>(137);
    index = Probe(kValueSource);
    Link(index, kOutInt, sel, 0);
  }
  CInstSelector* sel = nullptr;
  ProbeInst* index = nullptr;
};

TEST_F(Selector, AnOlderIdReportsAndSavesTheCurrentOne) {
  auto* old = Component<CInstSelector>(444);
  EXPECT_EQ(old->GetTypeId(), 137);
  Bytes record = SaveRecord(old);
  // The record begins with the type id, low byte first, so an old id is replaced by 137 on the
  // next save.
  EXPECT_EQ(record[0] | record[1] << 8, 137);
}

TEST_F(Selector, TheSpareInputGrowsTheIndexRange) {
  ProbeInst* values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = Probe(kValueSource);
    values[i]->floatValue = 10.0f + i;
    Link(values[i], kOutFloat, sel, i + 1);
  }
  // The index, three linked values and the spare make five inputs.
  EXPECT_EQ(sel->GetInputCount(), 5);
  ProbeInst* sink = Probe(kFloatSink);
  Link(sel, 0, sink, 0);
  struct Row {
    int index;
    float value;
  } rows[] = {{0, 10}, {2, 12}, {7, 12}, {-4, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    index->intValue = row.index;
    EXPECT_EQ(sink->GetInput(0)->R2L_GetFloat(Stamp()), row.value);
  }
}

TEST_F(Selector, StreamRetypingStaysWithinItsFamily) {
  Link(Probe<StreamProbe>(kStreamSource), 0, sel, 1);
  ASSERT_EQ(sel->GetAdoptedType(), CT_MONO);
  // Mono to four-lane mono is accepted, while the double type below is turned down without an
  // error and the previous type stays.
  sel->R2L_SetInOutType(Stamp(), CT_MONO4, 0);
  EXPECT_EQ(sel->GetAdoptedType(), CT_MONO4);
  sel->R2L_SetInOutType(Stamp(), CT_MONODOUBLE, 0);
  EXPECT_EQ(sel->GetAdoptedType(), CT_MONO4) << "a double type is refused";
}

TEST_F(Selector, IndexChangeFiresWithANewStampThenRebinds) {
  auto* a = Probe<StreamProbe>(kStreamSource);
  auto* b = Probe<StreamProbe>(kStreamSource);
  // A different offset from the first source's 1000 shows which input the output is bound to.
  b->offset = 1500;
  Link(a, 0, sel, 1);
  Link(b, 0, sel, 2);
  auto* sink = Probe<StreamProbe>(kStreamSink);
  Link(sel, 0, sink, 0);
  int cursor = 0;
  sel->R2L_AllocateOffsets(1, cursor, 0);
  EXPECT_EQ(sel->R2L_GetOffset(3, 0), 1000);
  // Forgets the events caused by linking, so exactly the two from the index change remain.
  sink->events.clear();
  index->intValue = 1;
  index->GetOutput(kOutInt)->L2R_TriggerId(Stamp());
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0], "offset");
  EXPECT_EQ(sink->events[1], "relink");
  EXPECT_TRUE(sink->relinkLocked);
  EXPECT_EQ(sel->R2L_GetOffset(4, 0), 1500);
}

TEST_F(Selector, AKindZeroRequestReachesTheSelectedInputFirst) {
  std::vector<ProbeInst*> order;
  for (int i = 0; i < 2; ++i) Link(Probe<StreamProbe>(kStreamSource), 0, sel, i + 1);
  // Records the order in which requests arrive; the two plain stream sources on inputs 1 and 2 do
  // not write to this list.
  struct Recorder : ProbeInst {
    using ProbeInst::ProbeInst;
    std::vector<ProbeInst*>* seen = nullptr;
    void R2L_Request(int, int, CRequestList&, int) override { seen->push_back(this); }
  };
  auto* first = Probe<Recorder>(kStreamSource);
  auto* second = Probe<Recorder>(kStreamSource);
  first->seen = second->seen = &order;
  Link(first, 0, sel, 3);
  Link(second, 0, sel, 4);
  // Index 3 means input pin 4, because pin 0 is the index itself, so second must be asked before
  // first.
  index->intValue = 3;
  CRequestList list;
  sel->R2L_Request(Stamp(), 0, list, 0);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], second);
  EXPECT_EQ(order[1], first);
}

TEST_F(Selector, ATemplateLoadTakesItsTypeFromTheConsumersAtInitialise) {
  Bytes record = Writer().u16(137).u16(0).u16(0).str("").i32(1).i32(CT_TEMPLATE).bytes;
  CMemFile file(record.data(), record.size());
  CArchive ar(&file, CArchive::load);
  CInst* loaded = ReadComponent(ar, 175, Root());
  Root()->GetContents()->AddComponent(loaded);
  auto* selector = dynamic_cast<CInstSelector*>(loaded);
  ASSERT_NE(selector, nullptr);
  // The stored count of 1 gives three inputs: the index, one value input and the spare.
  EXPECT_EQ(selector->GetInputCount(), 3);
  Link(selector, 0, Probe(kStringSink), 0);
  // The record holds no usable type, so the selector takes it from the linked string consumer
  // here. The link must therefore exist before Initialise runs.
  selector->Initialise();
  EXPECT_EQ(selector->GetAdoptedType(), CT_STRING);
  EXPECT_EQ(selector->GetInput(1)->GetType(), CT_STRING);
  // The spare stays a template even after the others have taken the type.
  EXPECT_EQ(selector->GetInput(2)->GetType(), CT_TEMPLATE);
}

}  // namespace
}  // namespace qm::test
