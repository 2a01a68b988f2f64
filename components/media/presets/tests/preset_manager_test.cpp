// The preset manager: the program list and its inputs, program selection inside a
// bulk change, the host-parameter table and what front-panel edits send the host.
#include <thread>

#include "components/media/presets/CInstPresetFloatArray.h"
#include "components/media/presets/CInstPresetManager.h"
#include "components/media/presets/PresetValues.h"
#include "components/media/presets/tests/PresetTestKit.h"
#include "engine/root/CPresetState.h"

using namespace qm::test;

namespace {

using M = CInstPresetManager;

// Components hang on the manager's presets output; program, lock and store messages reach them
// over that link, so tests act on the manager and look at the component.
class PresetManager : public PresetTest {
 protected:
  M* MakeManager() { return Make<M>(190, root); }
  template <class T>
  T* Hang(M* manager, int typeId) {
    auto* c = Make<T>(typeId, root);
    Connect(root, manager, M::OUT_PRESETS, c, 0);
    return c;
  }
};

TEST_F(PresetManager, ANewManagerHasOneProgram) {
  M* m = MakeManager();
  EXPECT_EQ(m->GetProgramCount(), 1);
  EXPECT_EQ(m->GetCurrentProgram(), 0);
  EXPECT_EQ(m->GetProgramName(0), CString("Program 1"));
  // Default names are the index plus one, and asking for one past the list still gives such a
  // name.
  EXPECT_EQ(m->GetProgramName(5), CString("Program 6"));
  EXPECT_EQ(root->FindPresetManager(), m);
}

TEST_F(PresetManager, TheCountInputResizesAndReselects) {
  M* m = MakeManager();
  auto* f = Hang<CInstPresetFloat>(m, 189);
  ProbeInst* count = Feed(m, M::IN_COUNT);
  // Ten programs allow the selection of 7. Cutting the list to 4 then has to move both the manager
  // and the component to the last one left, 3.
  count->intValue = 10;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  m->SelectProgram(7, true, true);
  EXPECT_EQ(f->GetCurrentProgram(), 7);
  ProbeInst* sink = Watch(m, {1, 2, 3, 4, 5});
  count->intValue = 4;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  EXPECT_EQ(m->GetCurrentProgram(), 3);
  EXPECT_EQ(f->GetProgramCount(), 4);
  EXPECT_EQ(f->GetCurrentProgram(), 3);
  // Outputs 1 and 2 fire twice: once between 4 and 5, within the bulk change, and once more after
  // it, before 3.
  EXPECT_EQ(Fired(sink), (std::vector<int>{4, 1, 2, 5, 1, 2, 3}));
  // No programs: the components stay as they are.
  count->intValue = 0;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  EXPECT_EQ(m->GetProgramCount(), 0);
  EXPECT_EQ(f->GetProgramCount(), 4);
  EXPECT_EQ(m->R2L_GetString(0, M::OUT_PRESETS), CString("PRESET no programs"));
  count->intValue = 10000;  // above the limit: ignored
  m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  EXPECT_EQ(m->GetProgramCount(), 0);
}

TEST_F(PresetManager, StatusAndNameTexts) {
  M* m = MakeManager();
  ProbeInst* count = Feed(m, M::IN_COUNT);
  count->intValue = 10;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  m->SelectProgram(2, true, true);
  // The current and last index count from 0 while the total counts programs, so the third of ten
  // reads 2/9.
  EXPECT_EQ(m->R2L_GetString(0, M::OUT_PRESETS), CString("PRESET prog=2/9 total=10"));
  // Indices past the list are clamped to the last program; negative ones to the first.
  m->SelectProgram(12, true, true);
  EXPECT_EQ(m->GetCurrentProgram(), 9);
  m->SelectProgram(-3, true, true);
  EXPECT_EQ(m->GetCurrentProgram(), 0);
  // Names treat bad indices differently from selection: 40 goes to the last program, but -1 is
  // ignored instead of naming the first.
  m->SetProgramName(40, "Last");
  EXPECT_EQ(m->GetProgramName(9), CString("Last"));
  m->SetProgramName(-1, "None");
  EXPECT_EQ(m->GetProgramName(0), CString("Program 1"));
}

TEST_F(PresetManager, NamesTextsSplitAtCommasAndLineEnds) {
  // Two commas in a row enclose an empty name, which leaves that program its default, here
  // "Program 2". A comma followed by a line end counts as one separator, so "A,\r\nB" gives two
  // names and not three.
  struct Row {
    const char* text;
    std::vector<const char*> names;
  } rows[] = {
      {"A,B\r\nC", {"A", "B", "C"}},
      {"A,,B", {"A", "", "B"}},
      {"A,\r\nB", {"A", "B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    M* m = MakeManager();
    ProbeInst* count = Feed(m, M::IN_COUNT);
    count->intValue = 3;
    m->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
    ProbeInst* names = Feed(m, M::IN_NAMES);
    names->stringValue = row.text;
    m->L2R_TriggerId(engine->NextStamp(), M::IN_NAMES);
    for (size_t i = 0; i < row.names.size(); ++i)
      EXPECT_EQ(m->GetProgramName((int)i), *row.names[i] ? CString(row.names[i]) : FormatString("Program %d", (int)i + 1));
    // A text with fewer names than programs leaves the remaining ones alone.
    if (row.names.size() == 2) {
      EXPECT_EQ(m->GetProgramName(2), CString("Program 3"));
    }
  }
}

TEST_F(PresetManager, NameInputCutsAndTheStoreTriggerStoresOncePerWave) {
  M* m = MakeManager();
  auto* f = Hang<CInstPresetFloat>(m, 189);
  ProbeInst* name = Feed(m, M::IN_NAME);
  // The text has 30 characters. The name input keeps 24 of them, up to "x", while the store
  // trigger below takes the whole text.
  name->stringValue = "abcdefghijklmnopqrstuvwxyz0123";
  m->L2R_TriggerId(engine->NextStamp(), M::IN_NAME);
  EXPECT_EQ(m->GetProgramName(0), CString("abcdefghijklmnopqrstuvwx"));
  ProbeInst* sink = Watch(m, {2, 3});
  m->L2R_SetLock(false, 0);
  // Only the component is locked, so the change to 0.4 stays live and reaches the program through
  // the store trigger alone.
  f->L2R_SetLock(true, 0);
  f->SetParameterValue(0, 0.4f);
  const int stamp = engine->NextStamp();
  m->L2R_TriggerId(stamp, M::IN_STORE);
  // The same stamp stands for the same wave, so the second trigger does nothing; otherwise 2 and 3
  // would show up twice in the sink.
  m->L2R_TriggerId(stamp, M::IN_STORE);
  EXPECT_EQ(m->GetProgramName(0), CString("abcdefghijklmnopqrstuvwxyz0123"));
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.4f);
  EXPECT_EQ(Fired(sink), (std::vector<int>{2, 3}));
}

TEST_F(PresetManager, UnlockingStoresTheLockedEdit) {
  M* m = MakeManager();
  auto* f = Hang<CInstPresetFloat>(m, 189);
  ProbeInst* lock = Feed(m, M::IN_LOCK);
  // The lock is set on the manager and must arrive at the component: 0.7 stays out of the program
  // until the manager is unlocked, with no store trigger in between.
  lock->boolValue = true;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_LOCK);
  EXPECT_TRUE(f->IsLocked());
  f->SetParameterValue(0, 0.7f);
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.0f);
  lock->boolValue = false;
  m->L2R_TriggerId(engine->NextStamp(), M::IN_LOCK);
  EXPECT_FALSE(f->IsLocked());
  EXPECT_FLOAT_EQ(f->GetStored(0), 0.7f);
}

TEST_F(PresetManager, OptionBitsShapeTheBulkChange) {
  struct Row {
    // Bit 1 leaves out the mute and bit 4 the rebuild, so 0 does both and 7 does neither.
    int options;
    bool muted;
    bool rebuilt;
  } rows[] = {{0, true, true}, {1, false, true}, {4, true, false}, {7, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    M* m = MakeManager();
    ProbeInst* options = Feed(m, M::IN_OPTIONS);
    options->intValue = row.options;
    ChangeSpy spy(engine.get());
    engine->AddPreCompileListener(&spy);
    // Starts at a value no mute count has, so an output 4 that never fires fails the comparison.
    int muteDuring = -1;
    bool changingDuring = false, lockedDuring = false;
    ProbeInst* sink = Watch(m, {4, 5});
    // The state is sampled inside the callback because the mute, the changing flag and the mutex
    // are held only while the change runs and are gone once SelectProgram returns.
    sink->onTrigger = [&](int, int in) {
      if (in == 4) {
        muteDuring = engine->GetMuteCount();
        changingDuring = engine->GetPresetState().IsProgramChanging();
      }
      if (in == 5) {
        // Output 5 fires under the engine mutex: another thread cannot take it.
        lockedDuring = EngineMutexHeld();
      }
    };
    // Program 0 is already current, yet the call still runs the full bulk change.
    m->SelectProgram(0, true, true);
    // The spy is local to the loop while the engine lives on, so it has to be taken off before it
    // goes out of scope.
    engine->RemovePreCompileListener(&spy);
    EXPECT_EQ(muteDuring, row.muted ? 1 : 0);
    EXPECT_TRUE(changingDuring);
    EXPECT_FALSE(engine->GetPresetState().IsProgramChanging());
    EXPECT_TRUE(lockedDuring);
    EXPECT_EQ(spy.precompiles, row.rebuilt ? 1 : 0);
    // Each mute needs its matching unmute, whatever the options.
    EXPECT_EQ(engine->GetMuteCount(), 0);
  }
}

TEST_F(PresetManager, TheHostTableListsVisibleComponentsFirst) {
  M* m = MakeManager();
  auto* f1 = Hang<CInstPresetFloat>(m, 189);
  auto* hidden = Hang<CInstPresetFloat>(m, 189);
  auto* f3 = Hang<CInstPresetFloat>(m, 189);
  // The array takes its element count only in authoring mode, so the mode is switched around that
  // one trigger.
  SetRunMode(RUNMODE_AUTHORING);
  auto* array = Hang<CInstPresetFloatArray>(m, 409);
  ProbeInst* elements = Feed(array, CInstPresetFloatArray::IN_COUNT);
  elements->intValue = 4;
  array->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_COUNT);
  SetRunMode(RUNMODE_VST3);
  Feed(hidden, PV_IN_VISIBLE)->boolValue = false;
  // Order values: the array after the first two visible floats.
  int order = 0;
  // The hidden component gets order 1, between the two visible ones with 0 and 2. The table must
  // pass over it all the same.
  for (CInstPresetBase* p : std::initializer_list<CInstPresetBase*>{f1, hidden, f3}) {
    Feed(p, PV_IN_ORDER)->floatValue = (float)order++;
    p->L2R_TriggerId(engine->NextStamp(), PV_IN_ORDER);
  }
  Feed(array, CInstPresetFloatArray::IN_ORDER)->floatValue = 5;
  array->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_ORDER);
  EXPECT_EQ(m->GetParameterCount(), 6);  // counted before the table exists
  m->BuildParameterTable();
  EXPECT_EQ(m->GetParameterCount(), 6);
  // Two visible floats come first with kind 0, then the array's four elements with kind 1, which
  // makes the six parameters.
  const int kinds[] = {0, 0, 1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->GetParameterKind(i), kinds[i]) << i;
  // The hidden component still gets an index, the first one after the visible parameters, so its
  // own name works while the host cannot reach it.
  EXPECT_EQ(hidden->GetBaseIndex(), 6);
  EXPECT_EQ(m->GetParameterName(1), CString("Param1"));
  EXPECT_EQ(hidden->GetParameterName(6), CString("Param6"));
  // Index 6 is the interesting one: it belongs to the hidden component, and the manager must
  // answer as for any other index out of range. The check after the loop shows that the 0.3 never
  // got there.
  for (int bad : {-1, 6, 100}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(m->GetParameterName(bad), CString());
    EXPECT_EQ(m->GetParameterUnits(bad), CString());
    EXPECT_EQ(m->GetParameterKind(bad), 0);
    EXPECT_EQ(m->GetParameterValue(bad), 0.0f);
    m->SetParameterValue(bad, 0.3f);
  }
  EXPECT_FLOAT_EQ(hidden->GetLive(), 0.0f);
  // Indices 0 and 1 are the floats, so 2 is the array's first element.
  m->SetParameterValue(2, 0.25f);
  EXPECT_FLOAT_EQ(array->GetLiveArray()[0], 0.25f);
  EXPECT_FLOAT_EQ(m->GetParameterValue(2), 0.25f);
}

TEST_F(PresetManager, FrontPanelEditsReachThePlugin) {
  M* m = MakeManager();
  auto* f = Hang<CInstPresetFloat>(m, 189);
  auto* outside = Hang<CInstPresetFloat>(m, 189);
  Feed(outside, PV_IN_VISIBLE)->boolValue = false;
  // The table has to exist before the edits, because the plug-in is told a parameter index; here
  // the only visible component gets 0.
  m->BuildParameterTable();
  ProbeInst* value = Feed(f, PV_IN_VALUE);
  ProbeInst* editing = Feed(f, PV_IN_EDITING);
  ProbeInst* outsideValue = Feed(outside, PV_IN_VALUE);
  plugin.automated.clear();  // what linking delivered
  plugin.edits.clear();
  // The order follows a drag on a control: editing on, value, editing off. The plug-in must see
  // the start as {0, 1}, one value for parameter 0, and the end as {0, 0}.
  editing->boolValue = true;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_EDITING);
  value->floatValue = 0.7f;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_VALUE);
  editing->boolValue = false;
  f->L2R_TriggerId(engine->NextStamp(), PV_IN_EDITING);
  ASSERT_EQ(plugin.automated.size(), 1u);
  EXPECT_EQ(plugin.automated[0], (std::pair<int, float>{0, 0.7f}));
  EXPECT_EQ(plugin.edits, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
  // A component outside the host table sends nothing.
  outsideValue->floatValue = 0.5f;
  outside->L2R_TriggerId(engine->NextStamp(), PV_IN_VALUE);
  EXPECT_EQ(plugin.automated.size(), 1u);
}

TEST_F(PresetManager, ManagerRecordsOfEveryAge) {
  // All records begin with two names. Version 40 adds the lock byte and version 100 a program
  // count of its own; without that count the manager has one program, even though two names were
  // stored.
  struct Row {
    int version;
    Bytes data;
    int count;
    bool lock;
  } rows[] = {
      {20, Writer().i32(2).str("A").str("B").bytes, 1, false},
      {40, Writer().i32(2).str("A").str("B").u8(1).bytes, 1, true},
      {100, Writer().i32(2).str("A").str("B").u8(1).i32(2).bytes, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    std::unique_ptr<CInst> inst = ReadWholeRecord(RecordHead(190, row.version).raw(row.data).bytes, row.version);
    auto* m = dynamic_cast<M*>(inst.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetProgramName(0), CString("A"));
    EXPECT_EQ(m->GetProgramCount(), row.count);
    EXPECT_EQ(m->IsLocked(), row.lock);
    // Checks that an old record is written back as it was read.
    ExpectResavedUnchanged(inst.get());
  }
  // The record claims 0x7FFFFFFF names and ends right after the number, so reading must fail with
  // an archive exception.
  EXPECT_THROW(ReadRecord(RecordHead(190, 175).i32(0x7FFFFFFF).bytes, 175, root), CArchiveException);
}

}  // namespace
