// Switches, selection and trigger gates: what each passes and holds, held values of
// every kind through sample and hold, string formats and fonts, and the older
// single-type ids loading as the current classes.
#include <gtest/gtest.h>

#include "components/green/logic/Compare.h"
#include "components/green/logic/Switches.h"
#include "components/green/logic/TriggerGates.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "drawing/GdiplusLibrary.h"

namespace qm::logictest {
namespace {

using qm::test::Bytes;
using qm::test::Writer;

// Feeds the bytes to LoadData as a file of the given version would. left, if asked for, receives
// the number of bytes not read, which lets a test check that a load takes exactly its own data.
void LoadData(CInst* inst, const Bytes& bytes, int version, unsigned long long* left = nullptr) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  inst->LoadData(ar, version);
  if (left) *left = ar.Remaining();
}

Bytes SaveData(CInst* inst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  inst->SaveData(ar);
  return file.Data();
}

class Switches : public LogicBench {
 protected:
  // The drawing library is started before a test makes a StringFormat; the format test still has a
  // branch for a format without a native object.
  void SetUp() override { StartupGdiplus(); }
};

TEST_F(Switches, SelectPassesTheSelectedInput) {
  auto* select = Make<CInstAllSelect>(1057);
  Source* a = AddSource();
  Source* b = AddSource();
  Source* selector = AddSource();
  a->i = 1;
  b->i = 2;
  Link(a, kOutInt, select, 0);
  Link(b, kOutInt, select, 1);
  // Input 2 chooses: false passes input 0, true input 1.
  Link(selector, kOutBool, select, 2);
  Sink* sink = AddSink();
  Link(select, 0, sink, 0);
  EXPECT_EQ(select->GetOutput(0)->GetType(), CT_INT);
  // Counted as a difference, so pulls made before this point do not matter.
  const int pulls = a->Pulls(kOutInt);
  EXPECT_EQ(select->R2L_GetInt(50, 0), 1);
  EXPECT_EQ(select->R2L_GetInt(50, 0), 1);
  EXPECT_EQ(a->Pulls(kOutInt), pulls + 1) << "one pull per stamp";
  a->FireWith(kOutInt, 51);
  b->FireWith(kOutInt, 52);
  EXPECT_EQ(sink->stamps, (std::vector<int>{51})) << "B is not selected";
  selector->b = true;
  selector->FireWith(kOutBool, 53);
  // The selector fires again with the same true, which is no change, so 54 does not reach the
  // sink.
  selector->FireWith(kOutBool, 54);
  EXPECT_EQ(sink->stamps, (std::vector<int>{51, 53})) << "one trigger per change of the selection";
  EXPECT_EQ(select->R2L_GetInt(55, 0), 2);
  EXPECT_EQ(SaveData(select).back(), 1) << "the remembered state, one byte";
  auto* loaded = Make<CInstAllSelect>(1057);
  LoadData(loaded, SaveData(select), 175);
  // This instance has no links, so the state can only come from the saved byte.
  EXPECT_TRUE(loaded->GetSelectorState());
}

TEST_F(Switches, LatchAnswersTheValueAtItsLastTrigger) {
  auto* latch = Make<CInstAllLSwitch>(1054);
  Source* a = AddSource();
  Source* b = AddSource();
  a->text = "a";
  b->text = "b";
  Link(a, kOutString, latch, 0);
  Link(b, kOutString, latch, 1);
  Sink* sink = AddSink();
  Link(latch, 0, sink, 0);
  EXPECT_EQ(latch->R2L_GetString(1, 0), CString("a")) << "the first pull copies the remembered input";
  b->FireWith(kOutString, 2);
  // Changed after the trigger and without one of its own: the latch must go on answering the copy
  // it took at stamp 2.
  b->text = "changed";
  EXPECT_EQ(latch->R2L_GetString(3, 0), CString("b"));
  EXPECT_EQ(sink->stamps, (std::vector<int>{2}));
  // Its own output looped back within the same send is ignored.
  sink->onTrigger = [&](int stamp, int) { latch->L2R_TriggerId(stamp, 0); };
  // While the latch is sending, the sink triggers its input 0. If that were taken, the remembered
  // input would become 0 and the latch would answer the text of a.
  b->FireWith(kOutString, 4);
  EXPECT_EQ(latch->GetLastInput(), 1);
  EXPECT_EQ(latch->R2L_GetString(5, 0), CString("changed"));
  sink->onTrigger = nullptr;
  b->FireWith(kOutString, 4);
  // Two entries, stamps 2 and 4: the second send at stamp 4 adds none.
  EXPECT_EQ(sink->stamps.size(), 2u) << "the same wave through the same input again";
  EXPECT_EQ(SaveData(latch).back(), 1);

  // After a load the first pull copies the input that was last active.
  auto* loaded = Make<CInstAllLSwitch>(1054);
  LoadData(loaded, SaveData(latch), 175);
  test::Connect(Root(), a, kOutString, loaded, 0, false);
  test::Connect(Root(), b, kOutString, loaded, 1, false);
  // b is at input 1 and holds "changed" while a still holds "a", so the answer shows that input 1
  // was restored.
  EXPECT_EQ(loaded->R2L_GetString(6, 0), CString("changed"));
}

TEST_F(Switches, LatchIsNotLeftDeafByAReceiverThatThrows) {
  auto* latch = Make<CInstAllLSwitch>(1054);
  Source* a = AddSource();
  Link(a, kOutInt, latch, 0);
  Sink* sink = AddSink();
  Link(latch, 0, sink, 0);
  sink->onTrigger = [](int, int) { throw std::runtime_error("receiver"); };
  // The exception passes out through the latch in mid-send. Whatever marks the latch as sending,
  // to ignore loops, has to be undone on this way out too, or the trigger at stamp 2 would be
  // taken for a loop and dropped.
  EXPECT_THROW(a->FireWith(kOutInt, 1), std::runtime_error);
  sink->onTrigger = nullptr;
  a->FireWith(kOutInt, 2);
  EXPECT_EQ(sink->stamps.back(), 2);
}

TEST_F(Switches, SampleAndHoldFiresOnItsTriggerOnly) {
  auto* hold = Make<CInstAllTSwitch>(1053);
  Source* v = AddSource();
  v->f = 1.5f;
  Link(v, kOutFloat, hold, 0);
  Sink* sink = AddSink();
  Link(hold, 0, sink, 0);
  // Input 0 only carries the value; its trigger is neither passed on nor sampled, so the pull at
  // stamp 2 still gives 0.
  v->FireWith(kOutFloat, 1);
  EXPECT_TRUE(sink->stamps.empty());
  EXPECT_EQ(hold->R2L_GetFloat(2, 0), 0.0f) << "nothing sampled yet";
  hold->L2R_TriggerId(3, 1);
  hold->L2R_TriggerId(4, 1);
  EXPECT_EQ(sink->stamps, (std::vector<int>{3, 4})) << "fires although the value is unchanged";
  // Changed after the last sample at stamp 4, so a pull that reached the source would give 9.
  v->f = 9;
  EXPECT_EQ(hold->R2L_GetFloat(5, 0), 1.5f) << "never pulls";
  EXPECT_FALSE(hold->CanChangeInputType(1));
}

// Values of the fourteen kinds, set on a source.
struct KindRow {
  const char* name;
  int type;
  std::function<void(Source&)> set;
};

TEST_F(Switches, HeldValuesOfEveryKindRoundTripThroughSampleAndHold) {
  const KindRow rows[] = {
      {"String", CT_STRING, [](Source& s) { s.text = "held"; }},
      {"Float", CT_FLOAT, [](Source& s) { s.f = -0.75f; }},
      {"Int", CT_INT, [](Source& s) { s.i = 123; }},
      {"Boolean", CT_BOOLEAN, [](Source& s) { s.b = true; }},
      {"Point", CT_POINT, [](Source& s) { s.point = {3, 4}; }},
      {"Colour", CT_COLOUR, [](Source& s) { s.colour = 0x80FF0000; }},
      {"PaintTool", CT_PAINTTOOL, [](Source& s) { s.tool = std::make_unique<CPaintTool>(); }},
      {"Font", CT_FONT, [](Source& s) { s.font = std::make_unique<CFontDesc>(CString("Courier New"), 14.0f, 2); }},
      {"StringFormat", CT_STRINGFORMAT,
       [](Source& s) {
         s.format = std::make_unique<Gdiplus::StringFormat>(0x1000, 0);
         s.format->SetAlignment(Gdiplus::StringAlignmentCenter);
         s.format->SetLineAlignment(Gdiplus::StringAlignmentFar);
       }},
      {"Area", CT_AREA, [](Source& s) { s.area = {1, 2, 3, 4}; }},
      {"FloatArray", CT_FLOATARRAY, [](Source& s) { s.floats = {1, 2}; }},
      {"IntArray", CT_INTARRAY, [](Source& s) { s.ints = {3}; }},
      {"StringArray", CT_STRINGARRAY, [](Source& s) { s.strings = {"x", ""}; }},
      {"PointArray", CT_POINTARRAY, [](Source& s) { s.points = {{5, 6}}; }},
  };
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* hold = Make<CInstAllTSwitch>(1053);
    Source* s = AddSource();
    row.set(*s);
    Link(s, OutputOf(row.type), hold, 0);
    // Input 0 takes the type of its link and the output follows. The saved bytes depend on it, so
    // the test stops here if it is wrong.
    ASSERT_EQ(hold->GetOutput(0)->GetType(), row.type);
    hold->L2R_TriggerId(1, 1);
    const Bytes saved = SaveData(hold);
    auto* loaded = Make<CInstAllTSwitch>(1053);
    // Starts at 99, so the 0 expected below must have been written by the load helper.
    unsigned long long left = 99;
    LoadData(loaded, saved, 175, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(loaded->GetOutput(0)->GetType(), row.type);
    // Equals is not required of paint tools, fonts and string formats; for them the comparison of
    // the saved bytes below has to do.
    EXPECT_TRUE(loaded->GetHeld().Equals(hold->GetHeld()) || row.type == CT_PAINTTOOL || row.type == CT_FONT ||
                row.type == CT_STRINGFORMAT);
    EXPECT_EQ(SaveData(loaded), saved);
  }
}

TEST_F(Switches, StringFormatsAndFonts) {
  Source* s = AddSource();
  s->format = std::make_unique<Gdiplus::StringFormat>(0x1000, 0);
  s->format->SetAlignment(Gdiplus::StringAlignmentCenter);
  s->format->SetLineAlignment(Gdiplus::StringAlignmentFar);
  // The property that tells the two holders apart: sample and hold keeps flags, alignment and line
  // alignment, while the latch clones the format with its trimming.
  s->format->SetTrimming(3);
  auto* hold = Make<CInstAllTSwitch>(1053);
  auto* latch = Make<CInstAllLSwitch>(1054);
  Link(s, kOutFormat, hold, 0);
  Link(s, kOutFormat, latch, 0);
  hold->L2R_TriggerId(1, 1);
  latch->L2R_TriggerId(2, 0);
  // What is saved ahead of the value: two inputs and their types, one output and its type, then
  // two zeros.
  const Bytes block = Writer().i32(2).i32(CT_STRINGFORMAT).i32(CT_TRIGGER).i32(1).i32(CT_STRINGFORMAT).i32(0).i32(0).bytes;
  if (s->format->Native()) {
    // The flags come first, then 1 for centre and 2 for far.
    EXPECT_EQ(SaveData(hold), Writer().raw(block).i32(0x1000).i32(1).i32(2).bytes) << "exactly three int32";
    GpStringFormat* held = hold->R2L_GetStringFormat(3, 0);
    GpStringFormat* clone = latch->R2L_GetStringFormat(3, 0);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, s->format->Native()) << "a copy of its own";
    EXPECT_EQ(Gdiplus::StringFormat::GetFormatFlags(held), 0x1000);
    EXPECT_EQ(Gdiplus::StringFormat::GetTrimming(clone), 3) << "the latch holds a full clone";
    EXPECT_NE(Gdiplus::StringFormat::GetTrimming(held), 3) << "sample and hold takes three properties";
  } else {
    EXPECT_EQ(SaveData(hold), Writer().raw(block).i32(0).i32(0).i32(0).bytes) << "without the drawing library";
  }

  // A Font input saves the font record; an unlinked one holds Arial 1.0, style 0.
  auto* font = Make<CInstAllTSwitch>(1053);
  // Set by hand instead of through a link, which is why the block below has an entry for input 0
  // where the format's block had none.
  font->SetInputType(0, CT_FONT);
  font->L2R_TriggerId(4, 1);
  CFontDesc* held = font->R2L_GetFont(5, 1.0f, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetFace(), CString("Arial"));
  EXPECT_EQ(held->GetSize(), 1.0f);
  EXPECT_EQ(held->GetStyle(), 0);
  const Bytes fontBlock = Writer().i32(2).i32(CT_FONT).i32(CT_TRIGGER).i32(1).i32(CT_FONT).i32(1).i32(0).i32(0).bytes;
  // After the block come the face, the size as a float and the style, then one more int32 of 0.
  EXPECT_EQ(SaveData(font), Writer().raw(fontBlock).str("Arial").f32(1.0f).i32(0).i32(0).bytes);
}

TEST_F(Switches, AnAreaBeforeVersion128LoadsAsZeros) {
  auto* hold = Make<CInstAllTSwitch>(129);
  ASSERT_EQ(hold->GetInput(0)->GetType(), CT_AREA);
  unsigned long long left = 0;
  LoadData(hold, Writer().f32(1).f32(2).f32(3).f32(4).bytes, 127, &left);
  // The sixteen bytes are the four floats: at version 127 nothing is read for an area, so 1, 2, 3
  // and 4 never reach the held value.
  EXPECT_EQ(left, 16u);
  CRectF* area = hold->R2L_GetArea(1, 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(*area, (CRectF{0, 0, 0, 0}));
}

// ---- trigger gates ----

TEST_F(Switches, TheBlockerPassesValuesButNoTriggers) {
  auto* blocker = Make<CInstAllTriggerBlocker>(1056);
  Source* s = AddSource();
  Link(s, kOutFloat, blocker, 0);
  Sink* sink = AddSink();
  Link(blocker, 0, sink, 0);
  EXPECT_EQ(blocker->GetOutput(0)->GetType(), CT_FLOAT);
  s->f = 3.5f;
  s->Fire(kOutFloat);
  EXPECT_TRUE(sink->triggers.empty());
  EXPECT_EQ(blocker->R2L_GetFloat(9, 0), 3.5f) << "the new value on a pull";
  // Only the getter of the linked type goes through; asking a Float for an Int gives 0 rather than
  // 3.
  EXPECT_EQ(blocker->R2L_GetInt(9, 0), 0) << "another type's getter";
  EXPECT_TRUE(blocker->CanChangeOutputType(0));
}

TEST_F(Switches, TheTriggerSwitchGatesInputZero) {
  auto* gate = Make<CInstAllTriggerSwitch>(1060);
  Source* s = AddSource();
  Source* on = AddSource();
  Link(s, kOutInt, gate, 0);
  Sink* sink = AddSink();
  Link(gate, 0, sink, 0);
  s->FireWith(kOutInt, 1);
  EXPECT_TRUE(sink->stamps.empty()) << "an unlinked switch blocks";
  Link(on, kOutBool, gate, 1);
  on->b = true;
  // The switch's own trigger is not passed on; it only decides about later ones at input 0.
  on->FireWith(kOutBool, 2);
  EXPECT_TRUE(sink->stamps.empty()) << "switching on does not fire";
  s->FireWith(kOutInt, 3);
  EXPECT_EQ(sink->stamps, (std::vector<int>{3}));
  // Changed after the trigger at stamp 3 and still answered as 12: the gate pulls the value
  // through instead of holding it.
  s->i = 12;
  EXPECT_EQ(gate->GetOutput(0)->GetType(), CT_INT);
  EXPECT_EQ(gate->GetInput(0)->GetType(), CT_INT);
  EXPECT_EQ(gate->R2L_GetInt(4, 0), 12);
  EXPECT_FALSE(gate->CanChangeInputType(1));

  auto* triggers = Make<CInstAllTriggerSwitch>(259);
  EXPECT_EQ(triggers->GetTypeId(), 1060);
  EXPECT_EQ(triggers->GetInput(0)->GetType(), CT_TRIGGER);
  Link(on, kOutBool, triggers, 1);
  Link(s, kOutTrigger, triggers, 0);
  Link(triggers, 0, sink, 1);
  s->FireWith(kOutTrigger, 5);
  EXPECT_EQ(sink->Count(1), 1);
  // A trigger carries no value, so the getters answer 0 and an empty text.
  EXPECT_EQ(triggers->R2L_GetInt(6, 0), 0);
  EXPECT_EQ(triggers->R2L_GetString(6, 0), CString());
}

// ---- older ids ----

TEST_F(Switches, OlderIdsLoadAsTheCurrentClassesWithTheirInputsFixed) {
  struct Row {
    int oldId;
    int currentId;
    // The inputs whose type the old id settles: two for the ids that become 1057, where both
    // values share one type.
    std::vector<int> fixedInputs;
    int type;
  };
  const Row rows[] = {
      {314, 1048, {0}, CT_STRING},      {95, 1048, {0}, CT_INT},          {208, 1049, {0}, CT_FLOAT},
      {317, 1052, {0}, CT_FLOAT},       {94, 1057, {0, 1}, CT_STRING},    {293, 1057, {0, 1}, CT_INT},
      {450, 1054, {0}, CT_FLOATARRAY},  {404, 1054, {0}, CT_COLOUR},      {1017, 1054, {0}, CT_STRINGARRAY},
      {129, 1053, {0}, CT_AREA},        {498, 1053, {0}, CT_STRINGARRAY}, {67, 1056, {0}, CT_FLOAT},
      {561, 1056, {0}, CT_STRING},      {563, 1056, {0}, CT_BOOLEAN},     {259, 1060, {0}, CT_TRIGGER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oldId);
    auto* inst = Make<CInstAllBase>(row.oldId);
    ASSERT_NE(inst, nullptr);
    // The old id is already replaced when the instance is made; the round trip below then shows
    // that the current one is what gets saved.
    EXPECT_EQ(inst->GetTypeId(), row.currentId);
    EXPECT_EQ(inst->GetFixedInputs(), row.fixedInputs);
    for (int in : row.fixedInputs) EXPECT_EQ(inst->GetInput(in)->GetType(), row.type);
    CInst* back = RoundTrip(inst);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTypeId(), row.currentId) << "saves the current id";
  }
  // These ids have no newer class to move to here: each keeps the id it is made with.
  for (int id : {622, 623, 624, 625, 626, 1058}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Make(id)->GetTypeId(), id);
  }
}

}  // namespace
}  // namespace qm::logictest
