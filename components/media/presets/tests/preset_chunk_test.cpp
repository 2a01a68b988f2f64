// The plug-in state chunk: the bytes the host stores, the rules by which a chunk
// from the host is taken or refused, damaged and mutated chunks, and host values
// that run against program changes and state loads.
#include <atomic>
#include <random>
#include <thread>

#include "components/media/presets/CInstPresetFloatArray.h"
#include "components/media/presets/CInstPresetManager.h"
#include "components/media/presets/PresetValues.h"
#include "components/media/presets/tests/PresetTestKit.h"

using namespace qm::test;

namespace {

using M = CInstPresetManager;

class PresetChunk : public PresetRigTest {
 protected:
  void SetUp() override {
    PresetRigTest::SetUp();
    // The writer puts this number into the chunk header, which is why the expected chunks below
    // are made with header 9.
    plugin.version = 9;
  }
};

// A chunk from parts: header (negative: none), tag, version, P, current (version 2),
// names, N and the records.
Bytes MakeChunk(int header, const char* tag, int version, int programs, int current,
                std::vector<const char*> names, int records, const Bytes& body) {
  // The counts are written as given, not taken from the names or the body, so a test can build a
  // block that claims -1 records and still carries one.
  Writer w;
  if (header >= 0) w.u8('/').u8('C').u8('/').i32(header);
  for (int i = 0; i < 4; ++i) w.u8(tag[i]);
  w.i32(version).i32(programs);
  if (version == 2) w.i32(current);
  for (const char* n : names) w.str(n);
  w.i32(records).raw(body);
  return w.bytes;
}

TEST_F(PresetChunk, TheGoldenChunk) {
  plugin.version = 3;
  Rig r = FloatRig();
  r.manager->SetProgramName(0, "Init");
  r.f->SetParameterValue(0, 0.5f);
  // Literal bytes, built without MakeChunk, so a change of field order or width in the writer
  // fails here even if the helper were changed along with it.
  const Bytes golden = {0x2F, 0x43, 0x2F, 0x03, 0x00, 0x00, 0x00, 0x51, 0x6D, 0x43, 0x61, 0x02, 0x00, 0x00, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x49, 0x6E, 0x69, 0x74, 0x01, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};
  EXPECT_EQ(GetChunk(r.manager), golden);

  Rig copy = FloatRig();
  EXPECT_TRUE(copy.manager->SetChunk(golden.data(), golden.size(), false));
  EXPECT_FLOAT_EQ(copy.f->GetLive(), 0.5f);
  EXPECT_EQ(copy.manager->GetProgramName(0), CString("Init"));
  EXPECT_EQ(copy.manager->GetChunkHeaderNumber(), 3);
  // Watch links output i to sink input i, so these are output indices: a chunk that is taken fires
  // 3, 8, 6 in this order, a refused one 3, 7.
  EXPECT_EQ(Fired(copy.sink), (std::vector<int>{3, 8, 6}));
}

TEST_F(PresetChunk, WhatTheWriterPutsIn) {
  Rig r = FloatRig(5);
  r.manager->SetProgramName(3, "Three");
  r.manager->SelectProgram(3, true, true);
  Bytes current = GetChunk(r.manager, true);
  // The current-only block has one name and one value, with no value count after the record's
  // kind, yet the current index stays 3, the program's place among the five.
  const Bytes head = MakeChunk(9, "QmCc", 2, 1, 3, {"Three"}, 1, Writer().i32(0).f32(0.0f).bytes);
  EXPECT_EQ(current, head);

  // A locked edit is in the chunk as the current program's value.
  r.f->L2R_SetLock(true, 0);
  r.f->SetParameterValue(0, 0.7f);
  // The stored value is still 0 here, so the 0.7 expected at index 3 of the chunk can only come
  // from the live value.
  EXPECT_FLOAT_EQ(r.f->GetStored(3), 0.0f);
  Bytes all = GetChunk(r.manager);
  Writer values;
  values.i32(0).i32(5).f32(0).f32(0).f32(0).f32(0.7f).f32(0);
  EXPECT_EQ(all, MakeChunk(9, "QmCa", 2, 5, 3, {"Program 1", "Program 2", "Program 3", "Three", "Program 5"}, 1,
                           values.bytes));

  // Names the writer lacks count from 0.
  Rig more = FloatRig(1);
  // Only the component grows to three programs; the manager's count input is not touched. The
  // names for indices 1 and 2 are then made from the index itself, hence "Program 1" twice.
  more.f->L2R_SetNProgs(3, 0, false);
  Bytes lacking = GetChunk(more.manager);
  EXPECT_EQ(lacking, MakeChunk(9, "QmCa", 2, 3, 0, {"Program 1", "Program 1", "Program 2"}, 1,
                               Writer().i32(0).i32(3).f32(0).f32(0).f32(0).bytes));
}

TEST_F(PresetChunk, TakeOrRefuse) {
  // One value for the two programs of most rows: a record with fewer values than programs is no
  // reason to refuse a chunk.
  const Bytes one = Writer().i32(0).i32(1).f32(0.5f).bytes;
  // A header number is taken from lowest to highest, when it equals lowest even though highest is
  // below it, or when it is the plug-in's own version, which lets 9 pass outside 3 to 5. A chunk
  // with no header skips this test and leaves the number at 0.
  struct Row {
    const char* name;
    int lowest, highest;  // inputs 7 and 8 (highest -1: unlinked)
    Bytes chunk;
    bool currentOnly;
    bool applied;
    int header;
  } rows[] = {
      {"header 3", 3, 5, MakeChunk(3, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 3},
      {"header 4", 3, 5, MakeChunk(4, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 4},
      {"header 5", 3, 5, MakeChunk(5, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 5},
      {"own version", 3, 5, MakeChunk(9, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 9},
      {"header 2", 3, 5, MakeChunk(2, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, false, 0},
      {"header 6", 3, 5, MakeChunk(6, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, false, 0},
      {"highest below lowest", 3, 1, MakeChunk(4, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, false, 0},
      {"highest below lowest, 3", 3, 1, MakeChunk(3, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 3},
      {"no header", 3, 5, MakeChunk(-1, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 0},
      {"unlinked highest", 3, -1, MakeChunk(400, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), false, true, 400},
      {"current block for all", 0, -1, MakeChunk(-1, "QmCc", 2, 1, 0, {"a"}, 1, Writer().i32(0).f32(1).bytes), false,
       false, 0},
      {"all block for current", 0, -1, MakeChunk(-1, "QmCa", 2, 2, 0, {"a", "b"}, 1, one), true, false, 0},
      {"current block", 0, -1, MakeChunk(-1, "QmCc", 2, 1, 0, {"a"}, 1, Writer().i32(0).f32(1).bytes), true, true,
       0},
      {"version 3", 0, -1, MakeChunk(-1, "QmCa", 3, 2, 0, {"a", "b"}, 1, one), false, false, 0},
      {"more programs", 0, -1, MakeChunk(-1, "QmCa", 2, 3, 0, {"a", "b", "c"}, 1, one), false, false, 0},
      {"no programs", 0, -1, MakeChunk(-1, "QmCa", 2, 0, 0, {}, 1, one), false, false, 0},
      {"kind mismatch", 0, -1, MakeChunk(-1, "QmCa", 2, 2, 0, {"a", "b"}, 1, Writer().i32(3).i32(1).u8(1).bytes),
       false, false, 0},
      {"negative count", 0, -1, MakeChunk(-1, "QmCa", 2, 2, 0, {"a", "b"}, -1, one), false, false, 0},
      {"short", 0, -1, Bytes{'Q', 'm'}, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new manager for each row, so that the header number 0 expected after a refusal cannot be
    // hidden by one that an earlier row left behind.
    Rig r = FloatRig(2);
    Feed(r.manager, M::IN_LOWEST)->intValue = row.lowest;
    if (row.highest >= 0) Feed(r.manager, M::IN_HIGHEST)->intValue = row.highest;
    // The chunks name program 0 as current, so a refused chunk that still moved the program would
    // show against this 1.
    r.manager->SelectProgram(1, true, true);
    // Drops what the set-up and the selection fired, so that Fired lists only the outputs of
    // SetChunk.
    r.sink->calls.clear();
    const Bytes before = State(r);
    EXPECT_EQ(r.manager->SetChunk(row.chunk.data(), row.chunk.size(), row.currentOnly), row.applied);
    EXPECT_EQ(r.manager->GetChunkHeaderNumber(), row.header);
    if (row.applied) {
      EXPECT_EQ(Fired(r.sink), (std::vector<int>{3, 8, 6}));
    } else {
      EXPECT_EQ(Fired(r.sink), (std::vector<int>{3, 7}));
      EXPECT_EQ(State(r), before);
      EXPECT_EQ(r.manager->GetCurrentProgram(), 1);
    }
  }
}

TEST_F(PresetChunk, ShortAndLongBlocks) {
  // Version 1 keeps the first component's current program.
  {
    Rig r = FloatRig(3);
    r.manager->SelectProgram(2, true, true);
    // The 0 for the current program is not written in version 1, so program 2 stays selected and
    // the third value, 3, goes live.
    Bytes v1 = MakeChunk(-1, "QmCa", 1, 3, 0, {"a", "b", "c"}, 1, Writer().i32(0).i32(3).f32(1).f32(2).f32(3).bytes);
    EXPECT_TRUE(r.manager->SetChunk(v1.data(), v1.size(), false));
    EXPECT_EQ(r.manager->GetCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(r.f->GetLive(), 3.0f);
  }
  // Fewer programs fill the rest with defaults; fewer records reset the rest;
  // extra records and extra stored values are passed over.
  {
    Rig r = FullRig(3);
    // FullRig stores no 0.9 anywhere, so finding it in a program shows that the default was filled
    // in and not that an old value was left.
    Feed(r.f, PV_IN_DEFAULT)->floatValue = 0.9f;
    Feed(r.b, PV_IN_DEFAULT)->boolValue = true;
    Bytes body = Writer().i32(0).i32(1).f32(0.5f).bytes;
    Bytes fewer = MakeChunk(-1, "QmCa", 2, 1, 0, {"x"}, 1, body);
    EXPECT_TRUE(r.manager->SetChunk(fewer.data(), fewer.size(), false));
    EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.5f);
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.9f);
    EXPECT_FLOAT_EQ(r.f->GetStored(2), 0.9f);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(r.b->GetStored(p));
    EXPECT_EQ(r.manager->GetProgramName(0), CString("x"));
    // Names are not reset as values are: a program beyond the chunk's count keeps the name it had.
    EXPECT_EQ(r.manager->GetProgramName(1), CString("P1"));

    Writer all;
    all.i32(0).i32(4).f32(1).f32(2).f32(3).f32(4);  // four values for three programs
    // Records must come in the order of the components, not of their kind numbers: float, bool,
    // bypass, string, array gives the kinds 0, 3, 4, 2, 1.
    all.i32(3).i32(1).u8(0);
    all.i32(4).i32(1).u8(1);
    all.i32(2).i32(1).str("s");
    // One program's array of four elements for a component of three: the 4 is dropped, and program
    // 1, which has no array here, gets three zeros.
    all.i32(1).i32(1).i32(4).f32(1).f32(2).f32(3).f32(4);
    all.i32(0).i32(1).f32(7);  // a record with no component left
    Bytes longer = MakeChunk(-1, "QmCa", 2, 3, 1, {"a", "b", "c"}, 6, all.bytes);
    EXPECT_TRUE(r.manager->SetChunk(longer.data(), longer.size(), false));
    EXPECT_FLOAT_EQ(r.f->GetStored(2), 3.0f);
    EXPECT_EQ(r.s->GetStored(0), CString("s"));
    EXPECT_EQ(r.array->GetStoredArray(0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.array->GetStoredArray(1), (std::vector<float>(3, 0.0f)));
    EXPECT_EQ(r.manager->GetCurrentProgram(), 1);
  }
}

TEST_F(PresetChunk, ASchematicWithoutPresetComponentsRoundTrips) {
  M* m = Make<M>(190, root);
  Bytes chunk = GetChunk(m);
  EXPECT_EQ(chunk, MakeChunk(9, "QmCa", 2, 0, 0, {}, 0, {}));
  // Zero programs are accepted when there is no component to fill, whereas the "no programs" row
  // above is refused; the manager still counts one program afterwards.
  EXPECT_TRUE(m->SetChunk(chunk.data(), chunk.size(), false));
  EXPECT_EQ(m->GetProgramCount(), 1);
}

TEST_F(PresetChunk, EveryTruncationIsRefusedAndChangesNothing) {
  Rig r = FullRig(3);
  const Bytes chunk = GetChunk(r.manager);
  // Another state, so that a partly applied chunk would show.
  Rig source = FullRig(3);
  source.manager->SelectProgram(2, true, true);
  source.manager->SetParameterValue(0, 0.95f);
  const Bytes other = GetChunk(source.manager);
  const Bytes before = State(r);
  for (size_t length = 0; length < other.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(r.manager->SetChunk(other.data(), length, false));
    // Stops at the first difference, because every later length is compared with the same snapshot
    // and would fail too.
    ASSERT_EQ(State(r), before);
  }
  // The full length is taken, which shows that the refusals came from the missing bytes and not
  // from the content.
  EXPECT_TRUE(r.manager->SetChunk(other.data(), other.size(), false));
  EXPECT_TRUE(r.manager->SetChunk(chunk.data(), chunk.size(), false));
  EXPECT_EQ(State(r), before);
}

TEST_F(PresetChunk, MutatedChunksNeverCrashAndRefusedOnesChangeNothing) {
  Rig r = FullRig(3);
  const Bytes good = GetChunk(r.manager);
  // A fixed seed makes the same edits on every run, so a round number in a failure message can be
  // reproduced.
  std::mt19937 random(20261217);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes chunk = MutatedCopy(good, random);
    const Bytes before = State(r);
    // Every fifth round, 600 of the 3000, offers the all-programs block as a current-only one,
    // which its tag gets refused unless an edit changes it.
    if (!r.manager->SetChunk(chunk.data(), chunk.size(), round % 5 == 0)) {
      ++refused;
      ASSERT_EQ(State(r), before) << "round " << round;
    } else {
      // Whatever was taken, the good chunk brings the state back.
      ASSERT_TRUE(r.manager->SetChunk(good.data(), good.size(), false));
    }
  }
  // More than the 600 mismatched rounds can explain: at least 401 refusals must come from the
  // damage itself.
  EXPECT_GT(refused, 1000);
}

TEST_F(PresetChunk, HostValuesRunAgainstProgramChangesAndStateLoads) {
  Rig r = FullRig(4);
  const Bytes chunk = GetChunk(r.manager);
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; !done.load(); ++i) {
      // Runs over six parameter indices with values from 0.0 to 0.9, without any lock of its own
      // against the main thread.
      r.manager->SetParameterValue(i % 6, (float)(i % 10) / 10.0f);
      (void)r.manager->GetParameterValue(i % 6);
    }
  });
  for (int i = 0; i < 200; ++i) {
    r.manager->SelectProgram(i % 4, true, true);
    if (i % 10 == 0) {
      // Gives 2, 3, 4 and 2 again at steps 0, 10, 20 and 30, so the selection above also asks for
      // programs beyond the count.
      r.count->intValue = 2 + i % 3;
      r.manager->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
    }
    // The chunk holds four programs and can be refused while the count is 2 or 3, so the result is
    // not checked.
    if (i % 7 == 0) (void)r.manager->SetChunk(chunk.data(), chunk.size(), false);
  }
  done.store(true);
  // The flag must be set before this or the join would never return; the join must come before the
  // rig and the flag that the thread uses by reference go away.
  host.join();
  EXPECT_GE(r.manager->GetProgramCount(), 2);
}

}  // namespace
