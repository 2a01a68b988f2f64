// The float array painter: the pen's segments written between applies, the array's
// size from a pin (negative counts as none, an impossible size changes nothing),
// loading values cut or padded to the size, and its stored form.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "components/gui/primitives/CInstFloatArrayDraw.h"
#include "components/gui/tests/GuiTestKit.h"

using namespace qm::test;

namespace {

enum : int { kFloatArrayDraw = 613, kArraySinkId = 793 };

class FloatArrayDraw : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kArraySinkId, {CT_FLOATARRAY}, {});
    painter = Make<CInstFloatArrayDraw>(kFloatArrayDraw, module);
    ASSERT_NE(painter, nullptr);
    heard = Add<ProbeInst>(kArraySinkId);
    Link(painter, 0, heard, 0);
    Feed(painter, CInstFloatArrayDraw::IN_SIZE, S_INT);
    Feed(painter, CInstFloatArrayDraw::IN_INDEX, S_INT2);
    Feed(painter, CInstFloatArrayDraw::IN_VALUE, S_FLOAT);
    Feed(painter, CInstFloatArrayDraw::IN_PEN_DOWN, S_BOOL);
    Feed(painter, CInstFloatArrayDraw::IN_LOAD, S_FLOATS);
    heard->calls.clear();
  }
  // Fires and answers whether output 0 fired.
  bool Trigger(int in) {
    const size_t before = heard->calls.size();
    painter->L2R_TriggerId(engine->NextStamp(), in);
    return heard->calls.size() > before;
  }
  bool Resize(int size) {
    source->ints[S_INT] = size;
    return Trigger(CInstFloatArrayDraw::IN_SIZE);
  }
  bool Apply(int index, float value, bool down = true) {
    source->ints[S_INT2] = index;
    source->floats[S_FLOAT] = value;
    source->boolValue = down;
    return Trigger(CInstFloatArrayDraw::IN_APPLY);
  }
  const std::vector<float>& Values() const { return painter->GetValues(); }
  void ExpectValues(const std::vector<float>& expected) {
    ASSERT_EQ(Values().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(Values()[i], expected[i], 1e-3f) << i;
  }

  CInstFloatArrayDraw* painter = nullptr;
  ProbeInst* heard = nullptr;
};

TEST_F(FloatArrayDraw, ThePenWritesEachSegmentUpToItsEndAndTheNextApplyWritesTheEnd) {
  EXPECT_TRUE(Resize(8));
  ExpectValues({0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(Apply(2, 0.5f));  // the pen goes down
  ExpectValues({0, 0, 0.5f, 0, 0, 0, 0, 0});
  EXPECT_TRUE(Apply(5, 1.0f));
  ExpectValues({0, 0, 0.5f, 0.667f, 0.833f, 0, 0, 0});
  EXPECT_TRUE(Apply(5, 1.0f));  // the same index again writes the value there
  ExpectValues({0, 0, 0.5f, 0.667f, 0.833f, 1.0f, 0, 0});
  // Moving down to 2 writes 5, 4 and 3, falling towards the new value; 2 waits.
  EXPECT_TRUE(Apply(2, 0.4f));
  ExpectValues({0, 0, 0.5f, 0.6f, 0.8f, 1.0f, 0, 0});
  EXPECT_FALSE(Apply(2, 0.5f, false));  // the pen lifts: nothing is written
  EXPECT_FALSE(Apply(7, 0.9f, false));
  ExpectValues({0, 0, 0.5f, 0.6f, 0.8f, 1.0f, 0, 0});
  // An index beyond the array is held at its end.
  EXPECT_TRUE(Apply(99, 0.25f));
  EXPECT_NEAR(Values()[7], 0.25f, 1e-6f);
  // The same value written again changes nothing and fires nothing.
  EXPECT_FALSE(Apply(7, 0.25f));
}

// A table whose size follows a control may shrink under a pen that is still down:
// the segment from the pen's last place starts at the new end of the array.
TEST_F(FloatArrayDraw, AnArrayCutWhileThePenIsDownIsPaintedOnlyInsideItsNewSize) {
  EXPECT_TRUE(Resize(8));
  EXPECT_TRUE(Apply(7, 1.0f));  // the pen goes down at the last element
  EXPECT_TRUE(Resize(3));
  // From the new last index (2) down to just above 0, falling towards 0.
  EXPECT_TRUE(Apply(0, 0.0f));
  ExpectValues({0, 0.5f, 1.0f});
  EXPECT_TRUE(Apply(0, 0.25f));  // the end point, written by the next apply
  ExpectValues({0.25f, 0.5f, 1.0f});
}

TEST_F(FloatArrayDraw, ASizeBelowZeroEmptiesTheArrayAndOneThatCannotBeHadLeavesIt) {
  struct Row {
    const char* name;
    int size;
    size_t expected;
    bool fires;
  } const rows[] = {
      {"4", 4, 4, true},
      {"4 again: no change", 4, 4, false},
      {"the largest int", INT_MAX, 4, false},
      {"one past the largest allowed", CInstFloatArrayDraw::kMaxSize + 1, 4, false},
      {"2", 2, 2, true},
      {"-1 counts as 0", -1, 0, true},
      {"INT_MIN", INT_MIN, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Resize(row.size), row.fires);
    EXPECT_EQ(Values().size(), row.expected);
  }
  // The pen on an empty array has nowhere to write.
  EXPECT_FALSE(Apply(0, 1.0f));
  EXPECT_FALSE(Apply(3, 1.0f));
  EXPECT_TRUE(Values().empty());
}

TEST_F(FloatArrayDraw, LoadedValuesAreCutOrPaddedToTheSizeAndFireNothing) {
  struct Row {
    const char* name;
    std::vector<float> loaded;
    std::vector<float> expected;
  } const rows[] = {
      {"five into three keep the first three", {1, 2, 3, 4, 5}, {1, 2, 3}},
      {"two get a zero", {7, 8}, {7, 8, 0}},
      {"none change nothing", {}, {7, 8, 0}},
  };
  Resize(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    source->floatArrays[S_FLOATS] = row.loaded;
    EXPECT_FALSE(Trigger(CInstFloatArrayDraw::IN_LOAD));
    ExpectValues(row.expected);
  }
}

TEST_F(FloatArrayDraw, TheArrayIsStoredAsACountAndItsValuesAndAShortRecordRaisesTheArchiveError) {
  Resize(2);
  Apply(1, 0.5f);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    painter->SaveData(ar);
    ar.Flush();
  }
  const Bytes stored = file.Data();
  EXPECT_EQ(stored, Writer().i32(2).f32(0).f32(0.5f).bytes);
  auto* other = Make<CInstFloatArrayDraw>(kFloatArrayDraw, module);
  CMemFile in(stored.data(), stored.size());
  CArchive load(&in, CArchive::load);
  other->LoadData(load, 175);
  EXPECT_EQ(other->GetValues(), painter->GetValues());
  // A count far beyond the record ends at the record's end, not in an allocation.
  const Bytes huge = Writer().i32(INT_MAX).f32(1).bytes;
  CMemFile hugeFile(huge.data(), huge.size());
  CArchive hugeLoad(&hugeFile, CArchive::load);
  auto* third = Make<CInstFloatArrayDraw>(kFloatArrayDraw, module);
  EXPECT_THROW(third->LoadData(hugeLoad, 175), CArchiveException);
}

}  // namespace
