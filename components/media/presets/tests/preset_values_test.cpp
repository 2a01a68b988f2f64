// The single-value preset components: values from the front panel and from the
// host, the lock, the manager's messages, host names and their stored records.
#include "components/media/presets/PresetValues.h"
#include "components/media/presets/tests/PresetTestKit.h"
#include "engine/root/CPresetState.h"

using namespace qm::test;

namespace {

// Adds nothing to PresetTest and only gives these tests a suite name of their own.
class PresetValues : public PresetTest {};

TEST_F(PresetValues, ALockedFloatShowsItsValueAndStoresItWhenSaved) {
  auto* f = Make<CInstPresetFloat>(189, root);
  ProbeInst* value = Feed(f, PV_IN_VALUE);
  ProbeInst* sink = Watch(f, {0, 1, 2});
  f->L2R_SetLock(true, 0);
  value->floatValue = 0.7f;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_VALUE);
  // Output 1 fires before the value output 0 and output 2 after it, so whatever hangs on them can
  // act around the new value. The lock does not change this order; it only keeps 0.7 out of the
  // stored program.
  EXPECT_EQ(Fired(sink), (std::vector<int>{1, 0, 2}));
  EXPECT_FLOAT_EQ(f->R2L_GetFloat(0, 0), 0.7f);
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.0f);
  // The manager's unlock stores the live value into the current program.
  f->L2R_SaveCurrentProg(0);
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.7f);
}

TEST_F(PresetValues, HostValuesFireUnlessEqualOrDuringAnEditGesture) {
  auto* f = Make<CInstPresetFloat>(189, root);
  ProbeInst* editing = Feed(f, PV_IN_EDITING);
  ProbeInst* sink = Watch(f, {0, 1, 2});
  // The component starts at 0, so this host value equals the one it holds and nothing may fire.
  f->SetParameterValue(0, 0.0f);
  EXPECT_TRUE(Fired(sink).empty());
  // Components that limit redraws see the process-wide host-value mark meanwhile.
  std::vector<bool> marked;
  // The mark is sampled inside each firing because it holds only while the host value is passed
  // on. It must be true in all three firings and false once the call returns.
  sink->onTrigger = [&](int, int) { marked.push_back(CPresetState::IsHostValueInProgress()); };
  f->SetParameterValue(0, 0.25f);
  EXPECT_EQ(Fired(sink), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(marked, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(CPresetState::IsHostValueInProgress());
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.25f);
  sink->calls.clear();
  // Setting the input alone does not start the gesture; the trigger that follows makes the
  // component read it. From then on the host's 0.5 is dropped and the value stays at 0.25.
  editing->boolValue = true;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_EDITING);
  f->SetParameterValue(0, 0.5f);
  EXPECT_TRUE(Fired(sink).empty());
  EXPECT_FLOAT_EQ(f->GetParameterValue(0), 0.25f);
}

TEST_F(PresetValues, BoolHostValuesTurnTrueAboveZero) {
  // The threshold is zero and not one half: 0.2 already turns the value true. It is then reported
  // back as 1, not as the 0.2 that was sent.
  struct Row {
    float x;
    bool expected;
  } rows[] = {{0.2f, true}, {1.0f, true}, {0.0f, false}, {-0.5f, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    // A new component for each row starts from false, so no result is carried over from the row
    // before.
    auto* b = Make<CInstPresetBool>(462, root);
    b->SetParameterValue(0, row.x);
    EXPECT_EQ(b->R2L_GetBoolean(0, 0), row.expected);
    EXPECT_FLOAT_EQ(b->GetParameterValue(0), row.expected ? 1.0f : 0.0f);
  }
}

TEST_F(PresetValues, ProgramMessagesResizeSelectAndClear) {
  auto* f = Make<CInstPresetFloat>(189, root);
  ProbeInst* def = Feed(f, PV_IN_DEFAULT);
  ProbeInst* sink = Watch(f, {0});
  def->floatValue = 0.3f;
  // Asking for 0 programs still leaves one, filled from the default input with 0.3.
  f->L2R_SetNProgs(0, 0, true);
  EXPECT_EQ(f->GetProgramCount(), 1);
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.3f);
  // The added programs also take the default, which is why selecting program 2 below gives 0.3
  // while program 0 keeps its own 0.9.
  f->L2R_SetNProgs(3, 0, false);
  EXPECT_EQ(f->GetProgramCount(), 3);
  f->SetParameterValue(0, 0.9f);
  sink->calls.clear();
  // Selecting the current program again needs force; an index past the list is ignored.
  f->L2R_SetCurrentProg(0, 0, false);
  // Force does not help here: three programs have the indices 0 to 2, so 3 must leave both the
  // selection and the output alone.
  f->L2R_SetCurrentProg(3, 0, true);
  EXPECT_TRUE(Fired(sink).empty());
  f->L2R_SetCurrentProg(2, 0, false);
  EXPECT_EQ(Fired(sink), (std::vector<int>{0}));
  EXPECT_EQ(f->GetCurrentProgram(), 2);
  EXPECT_FLOAT_EQ(f->GetLive(), 0.3f);
  f->L2R_SetCurrentProg(0, 0, false);
  EXPECT_FLOAT_EQ(f->GetLive(), 0.9f);
  // The default is read when the program is cleared, not when it was created, so both the live and
  // the stored value become 0.1 and not 0.3.
  def->floatValue = 0.1f;
  f->L2R_ClearCurrentProg(0, true);
  EXPECT_FLOAT_EQ(f->GetLive(), 0.1f);
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.1f);
  // A bulk change begun without notification holds the output back.
  sink->calls.clear();
  engine->BeginBulkChange(false, false, false);
  // Even a forced selection must stay silent here, and ending the bulk change with these flags
  // must not send the output afterwards either.
  f->L2R_SetCurrentProg(1, 0, true);
  engine->EndBulkChange(false, false, false, false);
  EXPECT_TRUE(Fired(sink).empty());
}

TEST_F(PresetValues, HostNamesFallBackToTheHostIndex) {
  auto* f = Make<CInstPresetFloat>(189, root);
  EXPECT_EQ(f->GetParameterName(0), CString("Param"));
  // Moves the component to host index 2. Index 0 gives plain "Param", any later index is appended
  // as in "Param2", and a wired name replaces both.
  f->SetBaseIndex(2);
  EXPECT_EQ(f->GetParameterName(2), CString("Param2"));
  ProbeInst* name = Feed(f, PV_IN_NAME);
  name->stringValue = "Cutoff";
  EXPECT_EQ(f->GetParameterName(2), CString("Cutoff"));
}

TEST_F(PresetValues, FrontPanelEditsReachTheHost) {
  auto* f = Make<CInstPresetFloat>(189, root);
  ProbeInst* value = Feed(f, PV_IN_VALUE);
  ProbeInst* editing = Feed(f, PV_IN_EDITING);
  // Without a manager above it nothing reaches the host, and nothing breaks.
  value->floatValue = 0.7f;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_VALUE);
  editing->boolValue = true;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_EDITING);
  EXPECT_TRUE(plugin.automated.empty());
  // The edit gesture is kept in the component itself, so it holds even though no manager passed it
  // on.
  EXPECT_TRUE(f->IsEditing());
}

TEST_F(PresetValues, TheVst3BypassIsAlwaysOfferedAndAMember) {
  for (int mode : {RUNMODE_VST3, RUNMODE_VST2}) {
    SCOPED_TRACE(mode);
    // The mode is set before the component is made, so it is in force from the component's
    // construction on.
    SetRunMode(mode);
    auto* b = Make<CInstPresetBypass>(463, root);
    ProbeInst* visible = Feed(b, PV_IN_VISIBLE);
    ProbeInst* member = Feed(b, PV_IN_MEMBER);
    // Both inputs say no. VST2 follows them, while VST3 overrides them, so the bypass stays
    // visible and a preset member there.
    visible->boolValue = member->boolValue = false;
    EXPECT_EQ(b->IsHostVisible(), mode == RUNMODE_VST3);
    EXPECT_EQ(b->IsPresetMember(), mode == RUNMODE_VST3);
    EXPECT_EQ(b->GetPresetKind(), 4);
  }
}

TEST_F(PresetValues, StringTakesItsValueWithoutTheHost) {
  auto* s = Make<CInstPresetString>(536, root);
  ProbeInst* value = Feed(s, CInstPresetString::IN_VALUE);
  ProbeInst* sink = Watch(s, {0, 1, 2});
  value->stringValue = "hello";
  s->L2R_TriggerId(engine->NextStamp(), CInstPresetString::IN_VALUE);
  EXPECT_EQ(Fired(sink), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(s->R2L_GetString(0, 0), CString("hello"));
  EXPECT_EQ(s->GetStored(0), CString("hello"));
  // A string has no numeric form for the host, so this value is ignored and reading it back gives
  // 0.
  s->SetParameterValue(0, 1.0f);
  EXPECT_FALSE(s->IsHostVisible());
  EXPECT_FLOAT_EQ(s->GetParameterValue(0), 0.0f);
}

// ---- stored records ----

struct RecordRow {
  const char* name;
  int typeId;
  int version;
  Bytes data;  // the component's own data
  // One entry per program, whose number must match the loaded program count. Bools are written as
  // 0 and 1 here, and the entries themselves are compared only for floats.
  std::vector<float> stored;
  float live;
  bool lock;
  // Records older than version 83 hold no order value, and the component then reports FLT_MAX.
  float order;
  bool editing;
};

// Builds the data in the layout of the given version: the count and the stored values, then the
// lock, live value, order and editing flag, each from the version that brought it in. Version 22
// thus has 4 + 8 = 12 bytes and version 101 has 22. The order is an integer before version 147 and
// a float from then on.
Bytes FloatRecord(int version) {
  Writer w;
  w.i32(2).f32(0.25f).f32(0.5f);
  if (version > 22) w.u8(1);
  if (version >= 72) w.f32(0.75f);
  if (version >= 147)
    w.f32(2.5f);
  else if (version >= 83)
    w.i32(3);
  if (version >= 101) w.u8(1);
  return w.bytes;
}

TEST_F(PresetValues, StoredRecordsLoadAtEveryVersionAndSaveBackAlike) {
  SetRunMode(RUNMODE_VST3);  // no track record is read or written here
  // The versions lie on both sides of the layout changes. Version 22 carries no live value, so it
  // is expected to be 0.25, the first stored one.
  const std::vector<RecordRow> rows = {
      {"float v22", 189, 22, FloatRecord(22), {0.25f, 0.5f}, 0.25f, false, FLT_MAX, false},
      {"float v72", 189, 72, FloatRecord(72), {0.25f, 0.5f}, 0.75f, true, FLT_MAX, false},
      {"float v83", 189, 83, FloatRecord(83), {0.25f, 0.5f}, 0.75f, true, 3.0f, false},
      {"float v101", 189, 101, FloatRecord(101), {0.25f, 0.5f}, 0.75f, true, 3.0f, true},
      {"float v147", 189, 147, FloatRecord(147), {0.25f, 0.5f}, 0.75f, true, 2.5f, true},
      {"float v162", 189, 162, FloatRecord(162), {0.25f, 0.5f}, 0.75f, true, 2.5f, true},
      {"bool", 462, 175, Writer().i32(2).u8(0).u8(1).u8(1).u8(1).f32(4.0f).u8(0).bytes, {0, 1}, 1, true, 4.0f,
       false},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes record = RecordHead(row.typeId, row.version).raw(row.data).bytes;
    std::unique_ptr<CInst> inst = ReadWholeRecord(record, row.version);
    ASSERT_NE(inst, nullptr);
    auto* p = dynamic_cast<CInstPresetBase*>(inst.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetProgramCount(), (int)row.stored.size());
    EXPECT_FLOAT_EQ(p->GetParameterValue(0), row.live);
    EXPECT_EQ(p->IsLocked(), row.lock);
    EXPECT_EQ(p->GetOrderValue(), row.order);
    if (auto* f = dynamic_cast<CInstPresetFloat*>(p)) {
      EXPECT_EQ(f->IsEditing(), row.editing);
      for (size_t i = 0; i < row.stored.size(); ++i) EXPECT_FLOAT_EQ(f->GetStored((int)i), row.stored[i]);
    }
    // A record loaded from an old version must be saved in that version's layout again, byte for
    // byte, and not be upgraded.
    ExpectResavedUnchanged(inst.get());
  }
}

TEST_F(PresetValues, StringRecordsKeepTheirOrderForm) {
  for (int version : {120, 147}) {
    SCOPED_TRACE(version);
    Writer w = RecordHead(536, version);
    // Two stored texts, the lock byte and the live text come first; the order value after them is
    // an integer 7 or a float 1.5, depending on the version.
    w.i32(2).str("a").str("bc").u8(0).str("live");
    if (version >= 147)
      w.f32(1.5f);
    else
      w.i32(7);
    std::unique_ptr<CInst> inst = ReadWholeRecord(w.bytes, version);
    auto* s = dynamic_cast<CInstPresetString*>(inst.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetStored(1), CString("bc"));
    EXPECT_EQ(s->GetLive(), CString("live"));
    EXPECT_EQ(s->GetOrderValue(), version >= 147 ? 1.5f : 7.0f);
    ExpectResavedUnchanged(inst.get());
  }
}

TEST_F(PresetValues, AuthoringRecordsCarryTheirAutomationTrack) {
  // The track is part of a record only in this mode, so it must be set before anything is read or
  // saved.
  SetRunMode(RUNMODE_AUTHORING);
  Bytes data = FloatRecord(175);
  Writer w;
  // The track follows the component's own data, and the last integer is its number of clips, here
  // 0, so the record ends right there.
  w.u16(189).u16(1).u16(2).str("p").raw(data).i32(4).u8(1).u8(1).u8(0).u8(0).f32(1.0f).i32(0);
  std::unique_ptr<CInst> inst = ReadWholeRecord(w.bytes, 175);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(SaveRecord(inst.get()), w.bytes);
  // A track record that claims a clip it does not hold fails cleanly.
  Writer clips;
  clips.u16(189).u16(1).u16(2).str("p").raw(data).i32(4).u8(1).u8(1).u8(0).u8(0).f32(1.0f).i32(1);
  EXPECT_THROW(ReadRecord(clips.bytes, 175, root), CArchiveException);
}

TEST_F(PresetValues, HugeCountsInRecordsFailBeforeAllocating) {
  Writer w;
  // The count promises 2147483647 floats, over 8 GB, but only one follows. The reader has to
  // compare the count with the data left before it makes room for them.
  w.u16(189).u16(1).u16(2).str("p").i32(0x7FFFFFFF).f32(0.0f);
  EXPECT_THROW(ReadRecord(w.bytes, 175, root), CArchiveException);
  Writer neg;
  // A negative count must be refused as well, before it can turn into a huge unsigned size.
  neg.u16(462).u16(1).u16(2).str("p").i32(-1);
  EXPECT_THROW(ReadRecord(neg.bytes, 175, root), CArchiveException);
}

}  // namespace
