// The preset float array: element selection, the value inputs, host values per
// element, the manager's messages and its stored records.
#include "components/media/presets/CInstPresetFloatArray.h"
#include "components/media/presets/tests/PresetTestKit.h"

using namespace qm::test;

namespace {

using Array = std::vector<float>;

// Most tests start from MakeArray, which leaves the component in plug-in mode with its element and
// program counts already set.
class PresetFloatArray : public PresetTest {
 protected:
  // An array of `elements` elements in `programs` programs, default `def`.
  CInstPresetFloatArray* MakeArray(int elements, int programs = 1, float def = 0.0f) {
    // The count input is ignored outside authoring mode, so the mode is switched for the set-up
    // and put back to plug-in mode before the test goes on.
    SetRunMode(RUNMODE_AUTHORING);
    auto* a = Make<CInstPresetFloatArray>(409, root);
    defaults = Feed(a, CInstPresetFloatArray::IN_DEFAULT);
    // The default goes in before the count is triggered, because new elements are filled from it.
    defaults->floatValue = def;
    count = Feed(a, CInstPresetFloatArray::IN_COUNT);
    count->intValue = elements;
    a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_COUNT);
    a->L2R_SetNProgs(programs, 0, false);
    SetRunMode(RUNMODE_VST3);
    return a;
  }
  ProbeInst* defaults = nullptr;
  ProbeInst* count = nullptr;
};

TEST_F(PresetFloatArray, ANewArrayHasOneEmptyProgram) {
  // Made directly, without MakeArray, to show the state before any count or program message has
  // arrived.
  auto* a = Make<CInstPresetFloatArray>(409, root);
  EXPECT_EQ(a->GetProgramCount(), 1);
  EXPECT_EQ(a->GetValueCount(), 0);
  EXPECT_EQ(a->GetTypeName(), CString("Float Array"));
}

TEST_F(PresetFloatArray, TheCountInputActsOnlyWhenAuthoring) {
  auto* a = MakeArray(2, 3, 0.5f);
  // Still in plug-in mode, so the first trigger leaves 2 elements. The same probe value triggered
  // again in authoring mode gives 4, in all three programs and in the live array, filled with the
  // default 0.5.
  count->intValue = 4;
  a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_COUNT);
  EXPECT_EQ(a->GetValueCount(), 2);
  SetRunMode(RUNMODE_AUTHORING);
  a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_COUNT);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(a->GetStoredArray(p), (Array{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(a->GetLiveArray().size(), 4u);
}

TEST_F(PresetFloatArray, SelectionIsClamped) {
  auto* a = MakeArray(4);
  ProbeInst* select = Feed(a, CInstPresetFloatArray::IN_SELECT);
  // Four elements allow 0 to 3: 10 becomes 3, -1 becomes 0 and 2 passes unchanged. Output 2 must
  // report the clamped index, not the input.
  for (auto [in, expected] : {std::pair{10, 3}, {-1, 0}, {2, 2}}) {
    select->intValue = in;
    a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_SELECT);
    EXPECT_EQ(a->GetSelectedElement(), expected) << in;
    EXPECT_EQ(a->R2L_GetInt(0, 2), expected);
  }
}

TEST_F(PresetFloatArray, WholeArraysAreCutOrFilledToTheElementCount) {
  // With three elements and a default of 0.25, five values lose their last two and two values gain
  // one 0.25. An empty input fills all three with the default, yet then only output 3 fires.
  struct Row {
    const char* name;
    Array in;
    Array live;
    std::vector<int> fired;
  } rows[] = {
      {"longer", {1, 2, 3, 4, 5}, {1, 2, 3}, {3, 0, 1, 4}},
      {"shorter", {1, 2}, {1, 2, 0.25f}, {3, 0, 1, 4}},
      {"empty", {}, {0.25f, 0.25f, 0.25f}, {3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new array per row, so that values left by the row before cannot pass for the result.
    auto* a = MakeArray(3, 1, 0.25f);
    ProbeInst* values = Feed(a, CInstPresetFloatArray::IN_ARRAY);
    ProbeInst* sink = Watch(a, {0, 1, 2, 3, 4});
    values->floatArray = row.in;
    values->hasFloatArray = true;
    a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_ARRAY);
    EXPECT_EQ(a->GetLiveArray(), row.live);
    EXPECT_EQ(a->GetStoredArray(0), row.live);
    EXPECT_EQ(Fired(sink), row.fired);
  }
}

TEST_F(PresetFloatArray, HostValuesAddressElements) {
  auto* a = MakeArray(3);
  ProbeInst* name = Feed(a, CInstPresetFloatArray::IN_NAME);
  name->stringValue = "Gain";
  // Three elements from base index 5 occupy host indices 5 to 7, and their names count from 1.
  // Index 4 lies outside and gets the name without a suffix.
  a->SetBaseIndex(5);
  EXPECT_EQ(a->GetParameterName(5), CString("Gain-1"));
  EXPECT_EQ(a->GetParameterName(7), CString("Gain-3"));
  EXPECT_EQ(a->GetParameterName(4), CString("Gain"));
  ProbeInst* sink = Watch(a, {0, 1, 3, 4});
  // Index 6 minus base 5 is element 1; the change reaches the live array and the current program
  // alike.
  a->SetParameterValue(6, 0.5f);
  EXPECT_EQ(a->GetLiveArray(), (Array{0, 0.5f, 0}));
  EXPECT_EQ(a->GetStoredArray(0), (Array{0, 0.5f, 0}));
  EXPECT_EQ(Fired(sink), (std::vector<int>{3, 0, 1, 4}));
  sink->calls.clear();
  // Neither an unchanged value nor an index outside the array may fire an output.
  a->SetParameterValue(6, 0.5f);  // already so
  a->SetParameterValue(4, 0.9f);  // below the first element
  EXPECT_TRUE(Fired(sink).empty());
  EXPECT_FLOAT_EQ(a->GetParameterValue(6), 0.5f);
}

// A change while locked stays out of the program; a later change of another element,
// by a host value or by input 3, writes only its own element.
TEST_F(PresetFloatArray, AnElementChangeWritesOnlyItsElementIntoTheProgram) {
  struct Row {
    const char* name;
    bool byInput;
  } rows[] = {{"host value", false}, {"input 3", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* a = MakeArray(3);
    a->SetBaseIndex(0);
    ProbeInst* select = Feed(a, CInstPresetFloatArray::IN_SELECT);
    ProbeInst* value = Feed(a, CInstPresetFloatArray::IN_VALUE);
    // Makes the same change in either of two ways. By input, the element has to be selected before
    // the value is triggered, because input 3 writes to the selected element.
    auto set = [&](int e, float v) {
      if (!row.byInput) return a->SetParameterValue(e, v);
      select->intValue = e;
      a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_SELECT);
      value->floatValue = v;
      a->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_VALUE);
    };
    a->L2R_SetLock(true, 0);
    set(1, 0.7f);
    a->L2R_SetLock(false, 0);
    set(0, 0.3f);
    EXPECT_EQ(a->GetLiveArray(), (Array{0.3f, 0.7f, 0}));
    // Element 1 shows 0.7 live but 0 in the program. Storing the whole live array on the second
    // change would have carried the locked 0.7 along.
    EXPECT_EQ(a->GetStoredArray(0), (Array{0.3f, 0, 0}));
  }
}

TEST_F(PresetFloatArray, ProgramMessages) {
  auto* a = MakeArray(4, 3, 0.5f);
  a->SetParameterValue(-1, 0.0f);
  // Growing from 3 to 8 programs must give the new ones full arrays of 4 elements too; shrinking
  // to 2 then keeps program 0 for the steps below.
  a->L2R_SetNProgs(8, 0, false);
  EXPECT_EQ(a->GetProgramCount(), 8);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(a->GetStoredArray(p).size(), 4u) << p;
  a->L2R_SetNProgs(2, 0, false);
  EXPECT_EQ(a->GetProgramCount(), 2);
  a->SetBaseIndex(0);
  // Only program 0 gets 0.75. Program 1 still shows the defaults, and going back to program 0
  // brings the 0.75 out of storage.
  a->SetParameterValue(1, 0.75f);
  a->L2R_SetCurrentProg(1, 0, false);
  EXPECT_EQ(a->GetLiveArray(), (Array{0.5f, 0.5f, 0.5f, 0.5f}));
  a->L2R_SetCurrentProg(0, 0, false);
  EXPECT_FLOAT_EQ(a->GetLiveArray()[1], 0.75f);
  // Clearing puts the default of 0.5 back into each element, not zero.
  a->L2R_ClearCurrentProg(0, true);
  EXPECT_EQ(a->GetStoredArray(0), (Array{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(PresetFloatArray, RecordsBeforeAndAfterVersion72) {
  // All rows hold two programs of two elements, {1, 2} and {3, 4}, then the lock byte. Version 60
  // ends there, so the live values come from program 0 and the order is FLT_MAX. Version 90 adds
  // the live values 7 and 8 and an integer order, version 175 the same with a float order.
  struct Row {
    int version;
    Bytes data;
    Array live;
    float order;
  } rows[] = {
      {60, Writer().i32(2).i32(2).f32(1).f32(2).f32(3).f32(4).u8(1).bytes, {1, 2}, FLT_MAX},
      {90, Writer().i32(2).i32(2).f32(1).f32(2).f32(3).f32(4).u8(1).f32(7).f32(8).i32(5).bytes, {7, 8}, 5.0f},
      {175, Writer().i32(2).i32(2).f32(1).f32(2).f32(3).f32(4).u8(1).f32(7).f32(8).f32(2.5f).bytes, {7, 8}, 2.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    std::unique_ptr<CInst> inst = ReadWholeRecord(RecordHead(409, row.version).raw(row.data).bytes, row.version);
    auto* a = dynamic_cast<CInstPresetFloatArray*>(inst.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetStoredArray(1), (Array{3, 4}));
    EXPECT_EQ(a->GetLiveArray(), row.live);
    EXPECT_TRUE(a->IsLocked());
    EXPECT_EQ(a->GetOrderValue(), row.order);
    ExpectResavedUnchanged(inst.get());
  }
  // Counts that the record cannot hold fail before anything is allocated.
  for (Bytes bad : {Writer().i32(2).i32(0x40000000).bytes, Writer().i32(0x7FFFFFFF).i32(0).u8(0).f32(0).bytes,
                    Writer().i32(-1).i32(0).bytes}) {
    // In the first record 2 * 0x40000000 floats of 4 bytes come to 2^33, which wraps to 0 in 32
    // bits. In the second the product of the counts is 0, so a check on the size of the values
    // alone would let it through. The third has a negative count.
    EXPECT_THROW(ReadRecord(RecordHead(409, 175).raw(bad).bytes, 175, root), CArchiveException);
  }
}

}  // namespace
