/*
 * Tests the links between component pins: the guards that cut feedback loops, the byte record a
 * link is saved to and loaded from, and the range rules of its bend points. The loop tests connect
 * a component's output to its own input, so a pull or trigger comes round through the same link
 * until it is cut. The record tests save from one bench and load into another, or load
 * hand-written bytes. A record names components by index, so a bench must have its components
 * added in the matching order before a link is loaded.
 */
#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/archive.h"

using namespace qm::test;

namespace {

constexpr int kFloatId = 750;    // Float in, Float out
constexpr int kIntArrayId = 751; // IntArray in, IntArray out
constexpr int kTwoInId = 752;    // two Float inputs, two Float outputs

// One component whose output 0 feeds its own input 0: a feedback loop through one link.
struct FloatLoop {
  // The callback set below captures this, so a FloatLoop has to stay where it was built and must
  // not be copied or moved.
  FloatLoop() {
    MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
    inst = bench.Add(kFloatId);
    link = bench.Link(inst, 0, inst, 0, false);
    inst->onGetFloat = [this](int stamp, int) {
      ++passes;
      // Taken inside the pull, so the depth already includes the current pass.
      depths.push_back(link->GetPullDepth());
      markedAt.push_back(bench.module->HasError());
      // While loop is set, each pass pulls its own input again and adds 1 to the answer. Otherwise
      // it answers 5 without going round.
      return loop ? inst->GetInput(0)->R2L_GetFloat(stamp) + 1.0f : 5.0f;
    };
  }
  Bench bench;
  ProbeInst* inst;
  CLink* link;
  bool loop = true;
  int passes = 0;
  std::vector<int> depths;
  std::vector<bool> markedAt;
};

TEST(LinkDepthGuard, FloatLoopIsCutAfterTwentyPassesAndClearsLater) {
  FloatLoop loop;
  // Enters at the input, so even the first pass goes through the link and is counted.
  const float value = loop.inst->GetInput(0)->R2L_GetFloat(loop.inst->NextStamp());
  // Twenty passes reach the component; the 21st answers 0.
  EXPECT_EQ(loop.passes, 20);
  // The cut pull answers 0 and twenty returning passes add 1 each, which gives 20.
  EXPECT_FLOAT_EQ(value, 20.0f);
  EXPECT_EQ(loop.depths.back(), 20);
  // Index 18 is the 19th pass, so the module is marked between that pass and the 20th.
  EXPECT_FALSE(loop.markedAt[18]);
  EXPECT_TRUE(loop.markedAt[19]);  // the 20th pass already marked the module
  // The depth counts running pulls and is back at 0 after they unwind, while the frozen state
  // stays until a later pull clears it.
  EXPECT_EQ(loop.link->GetPullDepth(), 0);
  EXPECT_TRUE(loop.link->IsPullFrozen());
  EXPECT_TRUE(loop.bench.module->HasError());

  // A later pull that enters at depth 1 clears the link and the module.
  loop.loop = false;
  EXPECT_FLOAT_EQ(loop.inst->GetInput(0)->R2L_GetFloat(loop.inst->NextStamp()), 5.0f);
  EXPECT_FALSE(loop.link->IsPullFrozen());
  EXPECT_FALSE(loop.bench.module->HasError());
}

TEST(LinkDepthGuard, IntArrayLoopIsCutAtThe22ndPassAndMarksAtTheOutermostReturn) {
  MakeTypeDef(kIntArrayId, {CT_INTARRAY}, {{CT_INTARRAY}});
  Bench bench;
  ProbeInst* inst = bench.Add(kIntArrayId);
  CLink* link = bench.Link(inst, 0, inst, 0, false);
  int passes = 0;
  bool markedDuring = false;
  inst->intArray = {1};
  inst->onGetIntArray = [&](int stamp, int) -> IntArrayRef {
    ++passes;
    // Collects the mark over all passes. It must stay false, unlike in the float loop, where the
    // 20th pass already sees it.
    markedDuring |= bench.module->HasError();
    IntArrayRef inner = inst->GetInput(0)->R2L_GetIntArray(stamp);
    // The innermost pass gets an empty reference from the cut link and lends its own array, which
    // the outer passes hand back unchanged.
    return inner ? inner : LendArray(inst->intArray);
  };
  IntArrayRef result = inst->GetInput(0)->R2L_GetIntArray(inst->NextStamp());
  EXPECT_EQ(passes, 21);  // the 22nd pass is cut
  EXPECT_FALSE(markedDuring);
  EXPECT_TRUE(link->IsPullFrozen());
  EXPECT_TRUE(bench.module->HasError());
  EXPECT_EQ(link->GetPullDepth(), 0);
  ASSERT_TRUE(result);
  // The cut costs the caller nothing here: the {1} lent by the 21st pass travels all the way out.
  EXPECT_EQ(*result, std::vector<int>{1});
}

TEST(LinkDepthGuard, TriggerLoopFreezesItsOwnPathOnly) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* inst = bench.Add(kFloatId);
  CLink* link = bench.Link(inst, 0, inst, 0, false);
  int triggers = 0;
  inst->onTrigger = [&](int stamp, int) {
    ++triggers;
    // Fires the same output from within its own trigger handler, so the calls nest until the link
    // refuses one.
    inst->GetOutput(0)->L2R_TriggerId(stamp);
  };
  inst->GetOutput(0)->L2R_TriggerId(inst->NextStamp());
  EXPECT_EQ(triggers, 20);
  EXPECT_TRUE(link->IsTriggerFrozen());
  // Triggers and pulls have separate frozen states, so a trigger loop leaves the link readable.
  EXPECT_FALSE(link->IsPullFrozen());
  EXPECT_EQ(link->GetTriggerDepth(), 0);
  EXPECT_TRUE(bench.module->HasError());

  // Detaching the frozen link lets the module clear its mark.
  link->Detach(true);
  EXPECT_FALSE(bench.module->HasError());
  // The link object still exists after Detach, so the test has to end it itself.
  link->Destroy();
}

TEST(LinkDepthGuard, BlockedLinkStopsTriggersButPassesPulls) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  CLink* link = bench.Link(a, 0, b, 0, false);
  link->m_triggersBlocked = true;
  a->floatValue = 4.5f;
  a->GetOutput(0)->L2R_TriggerId(a->NextStamp());
  EXPECT_EQ(b->Count("trigger"), 0);
  // A blocked trigger must leave no depth behind, or later triggers would start too deep.
  EXPECT_EQ(link->GetTriggerDepth(), 0);
  EXPECT_FLOAT_EQ(b->GetInput(0)->R2L_GetFloat(b->NextStamp()), 4.5f);
}

// ---- the link record ----

std::vector<BYTE> SaveLink(CLink* link) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  link->Save(ar);
  return file.Data();
}

// cause has a meaning only when threw is set, and link is then null.
struct Loaded {
  CLink* link = nullptr;
  bool threw = false;
  int cause = 0;
};

Loaded LoadLink(Bench& bench, const std::vector<BYTE>& bytes, int version) {
  Loaded result;
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  auto* link = new CLink(bench.module);
  try {
    link->Load(ar, version);
  } catch (const CArchiveException& e) {
    result.threw = true;
    result.cause = e.m_cause;
    delete link;
    return result;
  }
  // Only a link with both ends joins the module's contents. One that lacks an end stays with the
  // caller, who has to delete it.
  if (link->GetSource() && link->GetTarget())
    bench.module->GetContents()->AddLink(link);
  result.link = link;
  return result;
}

// Copies through iterators because a braced list of ints cannot initialise bytes directly without
// narrowing.
std::vector<BYTE> Bytes(std::initializer_list<int> v) { return std::vector<BYTE>(v.begin(), v.end()); }

TEST(LinkRecord, StraightLinkWithThreePoints) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  SetRunMode(RUNMODE_AUTHORING);
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  CLink* link = bench.Link(a, 0, b, 0, false);
  link->m_straight = true;
  for (int i = 1; i <= 3; ++i) link->EnsurePoints().Add(i * 10, i);
  std::vector<BYTE> bytes = SaveLink(link);
  // The leading 4 counts the three points and the marker pair of a straight link. A coordinate
  // takes two bytes, low byte first, so the first point (10, 1) is stored as 10, 0, 1, 0.
  EXPECT_EQ(bytes, Bytes({4, 10, 0, 1, 0, 20, 0, 2, 0, 30, 0, 3, 0, 0x19, 0xFC, 0x19, 0xFC,  // points, marker
                          0, 0, 0, 1, 0, 0,                                                 // ends
                          0, 0, 0, 0, 0}));                                                 // positions, flags
  struct Row {
    const char* name;
    int runMode;
    bool hasPoints;
  } rows[] = {{"authoring keeps the points", RUNMODE_AUTHORING, true}, {"plug-in drops them", RUNMODE_VST2, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetRunMode(row.runMode);
    // Needs two components, since the record refers to indexes 0 and 1.
    Bench other;
    other.Add(kFloatId);
    other.Add(kFloatId);
    Loaded loaded = LoadLink(other, bytes, 175);
    ASSERT_TRUE(loaded.link);
    // Checked in both modes: the plug-in drops the points but still takes the straight state from
    // the marker.
    EXPECT_TRUE(loaded.link->m_straight);
    ASSERT_EQ(loaded.link->GetPoints() != nullptr, row.hasPoints);
    if (row.hasPoints) {
      ASSERT_EQ(loaded.link->GetPoints()->GetCount(), 3);
      EXPECT_EQ(loaded.link->GetPoints()->GetX(2), 30);
      EXPECT_EQ(loaded.link->GetPoints()->GetY(2), 3);
    }
  }
  SetRunMode(RUNMODE_AUTHORING);
}

TEST(LinkRecord, LoadsByVersion) {
  // Two pins on each side make pin index 1 valid, while the 7 and 9 in the rows below are not.
  MakeTypeDef(kTwoInId, {CT_FLOAT, CT_FLOAT}, {{CT_FLOAT}, {CT_FLOAT}});
  SetRunMode(RUNMODE_AUTHORING);
  // An end takes three bytes: a two-byte component index, low byte first, then the pin. In the
  // version 125 row the ends are 0, 0, 1 and 1, 0, 0, so output 1 of component 0 feeds input 0 of
  // component 1. Its points use one byte per coordinate, and 200 must not turn negative.
  struct Row {
    const char* name;
    int version;
    std::vector<BYTE> bytes;
    std::vector<std::pair<int, int>> points;
    bool hasSource, hasTarget;
    bool triggerFrozen, blocked;
    int throwsCause;  // 0: no exception
  } rows[] = {
      {"version 125 reads byte points", 125, Bytes({2, 200, 5, 7, 9, 0, 0, 1, 1, 0, 0, 0, 0}), {{200, 5}, {7, 9}},
       true, true, false, false, 0},
      {"version 126 drops (1021, 5) and stray markers", 126,
       Bytes({3, 0xFD, 0x03, 5, 0, 0x19, 0xFC, 1, 0, 4, 0, 6, 0, 0, 0, 1, 1, 0, 0, 0, 0}), {{4, 6}}, true, true,
       false, false, 0},
      {"version 61 has no positions", 61, Bytes({0, 0, 0, 0, 1, 0, 0}), {}, true, true, false, false, 0},
      {"version 175 flags", 175, Bytes({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1}), {}, true, true, true, true, 0},
      {"target pin out of range", 175, Bytes({0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0}), {}, true, false, false, false, 0},
      {"source pin out of range", 175, Bytes({0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0}), {}, false, true, false, false, 0},
      {"point count beyond the data", 175, Bytes({200, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), {}, false,
       false, false, false, CArchiveException::endOfFile},
      {"record cut short", 175, Bytes({0, 0, 0, 0}), {}, false, false, false, false, CArchiveException::endOfFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new bench per row, so indexes 0 and 1 mean the two components added here.
    Bench bench;
    bench.Add(kTwoInId);
    bench.Add(kTwoInId);
    Loaded loaded = LoadLink(bench, row.bytes, row.version);
    EXPECT_EQ(loaded.threw, row.throwsCause != 0);
    if (loaded.threw) {
      EXPECT_EQ(loaded.cause, row.throwsCause);
      // LoadLink has already deleted the link, so there is nothing more to check.
      continue;
    }
    ASSERT_TRUE(loaded.link);
    // A bad pin index leaves just that end null and the load goes on, whereas a bad component
    // index throws.
    EXPECT_EQ(loaded.link->GetSource() != nullptr, row.hasSource);
    EXPECT_EQ(loaded.link->GetTarget() != nullptr, row.hasTarget);
    EXPECT_EQ(loaded.link->IsTriggerFrozen(), row.triggerFrozen);
    EXPECT_EQ(loaded.link->m_triggersBlocked, row.blocked);
    std::vector<std::pair<int, int>> points;
    if (CLinkPointList* list = loaded.link->GetPoints())
      for (int i = 0; i < list->GetCount(); ++i) points.push_back({list->GetX(i), list->GetY(i)});
    EXPECT_EQ(points, row.points);
    // A link that lacks an end never reached a pin and is only deleted.
    if (!(row.hasSource && row.hasTarget)) delete loaded.link;
  }
}

TEST(LinkRecord, ComponentIndexOutOfRangeIsAnError) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  bench.Add(kFloatId);
  // The source, component 0 and pin 0, is valid. The target names component 5 in a module that
  // holds one.
  std::vector<BYTE> bytes = Bytes({0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0});
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CLink link(bench.module);
  EXPECT_THROW(link.Load(ar, 175), CString);
  // The valid source must not be taken either: a failed load leaves the link without that end.
  EXPECT_EQ(link.GetSource(), nullptr);
}

TEST(LinkRecord, PointCountNeverExceedsOneByte) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  SetRunMode(RUNMODE_AUTHORING);
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight ? "straight" : "curved");
    Bench bench;
    ProbeInst* a = bench.Add(kFloatId);
    ProbeInst* b = bench.Add(kFloatId);
    CLink* link = bench.Link(a, 0, b, 0, false);
    link->m_straight = straight;
    // 300 points are more than a one-byte count can hold, so saving has to cut the list.
    for (int i = 0; i < 300; ++i) link->EnsurePoints().Add(i % 1000, 1);
    std::vector<BYTE> bytes = SaveLink(link);
    EXPECT_EQ(bytes[0], 255);
    Bench other;
    other.Add(kFloatId);
    other.Add(kFloatId);
    Loaded loaded = LoadLink(other, bytes, 175);
    ASSERT_TRUE(loaded.link);
    ASSERT_TRUE(loaded.link->GetSource());
    EXPECT_EQ(loaded.link->m_straight, straight);
    // The marker of a straight link uses one of the 255 entries, which leaves 254 for points.
    EXPECT_EQ(loaded.link->GetPoints()->GetCount(), straight ? 254 : 255);
  }
}

TEST(LinkRecord, LinkOrderSurvivesSaveAndLoad) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  std::vector<ProbeInst*> from;
  for (int i = 0; i < 3; ++i) from.push_back(bench.Add(kFloatId));
  ProbeInst* sink = bench.Add(kFloatId);
  bench.Link(from[0], 0, sink, 0, false);
  // Linking source 2 before source 1 makes the input's order differ from the order of the
  // components.
  bench.Link(from[2], 0, sink, 0, false);
  bench.Link(from[1], 0, sink, 0, false);
  // Records written in another order than the input's.
  std::vector<std::vector<BYTE>> records;
  // Walks the links backwards, so the records come from sources 1, 2, 0. Loading can restore 0, 2,
  // 1 only from the positions stored in them, not from the order of arrival.
  for (auto it = bench.module->GetContents()->m_links.rbegin(); it != bench.module->GetContents()->m_links.rend(); ++it)
    records.push_back(SaveLink(*it));

  Bench other;
  std::vector<ProbeInst*> again;
  // Three sources and then the sink, in the same order as above, so the stored indexes fit.
  for (int i = 0; i < 4; ++i) again.push_back(other.Add(kFloatId));
  for (const auto& bytes : records) ASSERT_TRUE(LoadLink(other, bytes, 175).link);
  CConnectorIn* in = again[3]->GetInput(0);
  ASSERT_EQ(in->GetLinkCount(), 3);
  EXPECT_EQ(in->GetLink(0)->GetSource()->GetOwner(), again[0]);
  EXPECT_EQ(in->GetLink(1)->GetSource()->GetOwner(), again[2]);
  EXPECT_EQ(in->GetLink(2)->GetSource()->GetOwner(), again[1]);
}

TEST(LinkPoints, EditsStayInRange) {
  CLinkPointList points;
  points.InsertAt(0, 1, 1);  // an empty list ignores inserts
  EXPECT_EQ(points.GetCount(), 0);
  points.Add(1, 2);
  points.Add(3, 4);
  // A negative index goes to the front: (9, 9), (1, 2), (3, 4). The next insert puts (7, 7) before
  // (3, 4).
  points.InsertAt(-5, 9, 9);
  points.InsertAt(2, 7, 7);  // before the last point
  points.InsertAt(4, 0, 0);  // past the end: ignored
  ASSERT_EQ(points.GetCount(), 4);
  EXPECT_EQ(points.GetX(0), 9);
  EXPECT_EQ(points.GetX(2), 7);
  // Index 7 and the -1 below are outside the four points, so both calls must change nothing.
  points.RemoveAt(7);
  points.SetAt(-1, 0, 0);
  EXPECT_EQ(points.GetX(10), 0);
  // Truncation makes this +1 and -1, so point 1 moves from (1, 2) to (2, 1). Rounding would give
  // (3, 0).
  points.Offset(1.9f, -1.9f);
  EXPECT_EQ(points.GetX(1), 2);
  EXPECT_EQ(points.GetY(1), 1);
  // A full list (32764 coordinates, a 16-bit count) takes no more points.
  for (int i = 0; i < 20000; ++i) points.Add(1, 1);
  // Four points were there already, so 16378 of the 20000 adds succeed and the rest are ignored.
  EXPECT_EQ(points.GetCount(), 16382);
  points.InsertAt(0, 5, 5);
  EXPECT_EQ(points.GetCount(), 16382);
  // Still the first point, 9 moved by 1. A 5 here would mean the full list had taken the insert.
  EXPECT_EQ(points.GetX(0), 10);
}

}  // namespace
