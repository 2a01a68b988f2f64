// The array builder and split: rows of pins that grow and shrink with their links
// and park what they drop, element types that links must agree on, their body
// geometry and captions, and their stored forms, damaged counts included.
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/green/arrays/CInstAllArrayBuilder.h"
#include "components/green/arrays/CInstAllArraySplit.h"
#include "components/green/arrays/tests/ArrayTestKit.h"

namespace qm::test {
namespace {

// A consumer that asks its linked sources for one type.
class WantingInst : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  int wanted = 0;
  // Both arguments are ignored, so the same wish is given for any input. The split takes its
  // element type from this answer when it is linked.
  int R2L_GetOutputType(int, int) override { return wanted; }
};

class Growing : public ArrayTest {
 protected:
  // The wish is set before the caller links the consumer, because the link is the moment at which
  // the type is decided.
  WantingInst* Wanting(int type) {
    MakeTypeDef(757, {CT_TEMPLATE}, {});
    auto* w = bench->Add<WantingInst>(757);
    w->wanted = type;
    return w;
  }
};

// The row keeps one free pin after the last linked one: linking pin 0 gives two pins, linking pin
// 1 gives three. The free pin adds no element. Dropped pins are parked and reused, not destroyed.
TEST_F(Growing, BuilderGrowsWithItsLinks) {
  auto* builder = MakeComponent<CInstAllArrayBuilder>(1059);
  EXPECT_EQ(builder->GetInputCount(), 1);
  EXPECT_EQ(builder->GetElementType(), CT_TEMPLATE);
  ValueSource* a = Source(CT_FLOAT);
  MakeTypeDef(756, {}, {{CT_FLOAT}});
  auto* b = bench->Add<ValueSource>(756);
  a->floatValue = 1.0f;
  b->floatValue = 2.0f;
  CLink* la = bench->Link(a, 0, builder, 0);
  EXPECT_EQ(builder->GetInputCount(), 2);
  EXPECT_EQ(builder->GetElementType(), CT_FLOAT);
  EXPECT_EQ(builder->GetInput(1)->GetType(), CT_FLOAT);
  EXPECT_EQ(builder->GetOutput(0)->GetType(), CT_FLOATARRAY);
  EXPECT_EQ(Elements(builder->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{1.0f}));

  CLink* lb = bench->Link(b, 0, builder, 1);
  EXPECT_EQ(builder->GetInputCount(), 3);
  EXPECT_EQ(Elements(builder->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{1.0f, 2.0f}));
  // Remembered to prove identity later: after the row shrinks and grows again, this very object
  // must return at index 2.
  CConnectorIn* third = builder->GetInput(2);

  Cut(lb);
  EXPECT_EQ(builder->GetInputCount(), 2);
  EXPECT_EQ(builder->GetParkedCount(), 1);
  EXPECT_EQ(Elements(builder->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{1.0f}));
  lb = bench->Link(b, 0, builder, 1);
  EXPECT_EQ(builder->GetInput(2), third);  // the same connector object came back
  EXPECT_EQ(builder->GetParkedCount(), 0);

  // Pin 1 is still linked, so the row cannot shrink although pin 0 is now free. The gap stays in
  // the array as 0.0, which keeps 2.0 at index 1.
  Cut(la);
  EXPECT_EQ(builder->GetInputCount(), 3);
  EXPECT_EQ(Elements(builder->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{0.0f, 2.0f}));
  EXPECT_EQ(builder->GetElementType(), CT_FLOAT);
}

// The first link decides the element type and a later Int link does not change it; all pins stay
// Float. A type preset by an older id counts as fixed and wins even over the first link.
TEST_F(Growing, BuilderTypesMustAgree) {
  auto* builder = MakeComponent<CInstAllArrayBuilder>(1059);
  ValueSource* f = Source(CT_FLOAT);
  ValueSource* i = Source(CT_INT);
  bench->Link(f, 0, builder, 0);
  bench->Link(i, 0, builder, 1);
  EXPECT_EQ(builder->GetElementType(), CT_FLOAT);
  for (int k = 0; k < builder->GetInputCount(); ++k) EXPECT_EQ(builder->GetInput(k)->GetType(), CT_FLOAT);
  EXPECT_EQ(builder->GetOutput(0)->GetType(), CT_FLOATARRAY);

  auto* ints = MakeComponent<CInstAllArrayBuilder>(1008);
  EXPECT_EQ(ints->GetTypeId(), 1059);
  EXPECT_TRUE(ints->IsTypeFixed());
  f->floatValue = 2.9f;
  bench->Link(f, 0, ints, 0);
  EXPECT_EQ(ints->GetElementType(), CT_INT);
  // The Float source is read through an Int pin, so 2.9 arrives as 2.
  EXPECT_EQ(Elements(ints->R2L_GetIntArray(Stamp(), 0)), (std::vector<int>{2}));
  ints->SetOutputType(0, CT_TEMPLATE);  // frees the choice: the link decides
  EXPECT_FALSE(ints->IsTypeFixed());
  EXPECT_EQ(ints->GetElementType(), CT_FLOAT);
}

// The result is kept per stamp: two reads with s ask the source once, and the next stamp asks
// again. The trigger at the end enters on the free pin 1 and still passes on once, with its own
// stamp.
TEST_F(Growing, BuilderReadsEachSourceOncePerStamp) {
  auto* builder = MakeComponent<CInstAllArrayBuilder>(1059);
  ValueSource* a = Source(CT_INT);
  bench->Link(a, 0, builder, 0);
  ProbeInst* r = Recorder(builder);
  const int s = Stamp();
  builder->R2L_GetIntArray(s, 0);
  builder->R2L_GetIntArray(s, 0);
  EXPECT_EQ(a->asked.load(), 1);
  builder->R2L_GetIntArray(Stamp(), 0);
  EXPECT_EQ(a->asked.load(), 2);
  EXPECT_EQ(builder->R2L_GetFloatArray(Stamp(), 0), nullptr);
  builder->L2R_TriggerId(s, 1);
  EXPECT_EQ(Stamps(r), (std::vector<int>{s}));
}

// The component stands at 10, 20, and its rectangle starts one unit further left, at 9. At scale 2
// position and size double together: 9, 20, w, 9 becomes 18, 40, 2w, 18. The label rectangle
// starts 1.5 units above the given point, so y 4 gives 2.5.
TEST_F(Growing, BuilderGeometryAndCaptions) {
  const float at[2] = {10, 20};
  CInst* made = CreateComponent(1059, bench->module, at);
  bench->module->GetContents()->AddComponent(made);
  auto* builder = dynamic_cast<CInstAllArrayBuilder*>(made);
  ValueSource* a = Source(CT_INT);
  MakeTypeDef(755, {}, {{CT_INT}});
  auto* b = bench->Add<ValueSource>(755);
  bench->Link(a, 0, builder, 0);
  bench->Link(b, 0, builder, 1);
  ASSERT_EQ(builder->GetInputCount(), 3);
  const float w = builder->GetTypeDef()->body.w;
  EXPECT_EQ(builder->GetRect(1), (CRectF{9, 20, w, 9}));
  EXPECT_EQ(builder->GetRect(2), (CRectF{18, 40, 2 * w, 18}));
  EXPECT_EQ(builder->GetLabelRect(CPointF{3, 4}), (CRectF{3, 2.5f, 8, 2}));
  builder->DrawAt(nullptr, CPointF{10, 20}, 1, nullptr, 0);
  const auto& labels = builder->GetDrawnLabels();
  // Three pins but two captions: the free pin is drawn without a number.
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "0");
  EXPECT_EQ(labels[1].text, "1");
  EXPECT_EQ(labels[1].rect.y, 4.2f);
  // The body element is checked only if the type definition has one.
  if (CGraphicsObj* body = builder->GetTypeDef()->FindGuiElement(2001)) {
    EXPECT_EQ(body->GetRect(), (CRectF{0, 0, w - 2, 9}));
  }
}

TEST_F(Growing, BuilderStoredForms) {
  auto* builder = MakeComponent<CInstAllArrayBuilder>(1059);
  std::vector<ValueSource*> sources;
  for (int k = 0; k < 5; ++k) {
    MakeTypeDef(740 + k, {}, {{CT_FLOAT}});
    sources.push_back(bench->Add<ValueSource>(740 + k));
    // Links must be made in rising order, since pin k exists only after pin k - 1 has been linked.
    bench->Link(sources.back(), 0, builder, k);
  }
  ASSERT_EQ(builder->GetInputCount(), 6);
  Bytes saved = SaveRecord(builder);
  // After the head come the fixed flag 0, type 2 for Float and a count of 5. The count leaves out
  // the free pin, so six pins are stored as 5 and the load adds one back.
  EXPECT_EQ(saved, (Writer().u16(1059).u16(0).u16(0).u8(0).u8(0).i32(2).i32(5).bytes));
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, bench->module);
  ASSERT_EQ(back->GetInputCount(), 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(back->GetInput(k)->GetIndex(), k);
    EXPECT_EQ(back->GetInput(k)->GetType(), CT_FLOAT);
  }
  EXPECT_EQ(back->GetOutput(0)->GetType(), CT_FLOATARRAY);
  // Before 128 the first number means two pins fewer than the row has, so 4 gives six inputs, and
  // the type is taken as fixed. In the later forms the count is one fewer: 2 gives three inputs
  // and 0 gives one. The ignored 99 must still be consumed, or bytes would be left over.
  struct Row {
    const char* name;
    int version;
    Bytes data;
    int inputs, type;
    bool fixed;
  } rows[] = {
      {"before 128: c, ignored, type", 120, Writer().i32(4).i32(99).i32(3).bytes, 6, CT_INT, true},
      {"128 to 147: fixed, type, count, ignored", 140, Writer().u8(0).i32(1).i32(2).i32(99).bytes, 3, CT_STRING, false},
      {"from 148", 160, Writer().u8(1).i32(52).i32(0).bytes, 1, CT_POINT, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned long long left = 9;
    std::unique_ptr<CInst> inst = ReadRecord(RecordHead(1059, r.version).raw(r.data).bytes, r.version, bench->module, &left);
    auto* b = dynamic_cast<CInstAllArrayBuilder*>(inst.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(b->GetInputCount(), r.inputs);
    EXPECT_EQ(b->GetElementType(), r.type);
    EXPECT_EQ(b->IsTypeFixed(), r.fixed);
  }
}

// A link can only attach to a pin that exists, so the loaded builder must have its whole row
// before the module's links are restored. Otherwise links to the later pins would have nowhere to
// go.
TEST_F(Growing, BuilderLinksReattachAfterAModuleReload) {
  auto* module = Make<CInstCustom>(1, bench->module, 4, 4);
  auto* builder = Make<CInstAllArrayBuilder>(1059, module, 20, 2);
  for (int k = 0; k < 5; ++k) Connect(module, Make(11, module, 2, 2 + 4 * k), 0, builder, k);
  ASSERT_EQ(builder->GetInputCount(), 6);
  // The module is saved rather than the builder alone, so that the sources and the links between
  // them go along.
  const Bytes saved = SaveRecord(module);

  // Declared before the loaded module, so it is destroyed after it; the module is loaded into this
  // synth's root.
  CSynth other;
  std::unique_ptr<CInst> loaded = ReadRecord(saved, 175, other.GetRootModule());
  auto* copy = dynamic_cast<CInstCustom*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  CInstAllArrayBuilder* back = nullptr;
  for (int i = 0; i < copy->GetContents()->GetChildCount(); ++i)
    if (auto* b = dynamic_cast<CInstAllArrayBuilder*>(copy->GetContents()->GetChild(i))) back = b;
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetInputCount(), 6);
  // One link per pin shows that each source came back to its own pin and that none were gathered
  // on the first.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(back->GetInput(k)->GetLinkCount(), 1) << k;
  EXPECT_EQ(back->GetInput(5)->GetLinkCount(), 0);
  EXPECT_EQ(back->GetOutput(0)->GetType(), CT_FLOATARRAY);
}

// The split follows the same rule on its output side: one free output after the last linked one,
// with dropped pins parked. A linked array then decides the type of all outputs.
TEST_F(Growing, SplitGrowsWithItsOutputLinks) {
  auto* split = MakeComponent<CInstAllArraySplit>(1063);
  EXPECT_EQ(split->GetOutputCount(), 1);
  WantingInst* w0 = Wanting(0);
  CLink* l0 = bench->Link(split, 0, w0, 0);
  EXPECT_EQ(split->GetOutputCount(), 2);
  Cut(l0);
  EXPECT_EQ(split->GetOutputCount(), 1);
  EXPECT_EQ(split->GetParkedCount(), 1);

  ValueSource* array = Source(CT_INTARRAY);
  array->ints = std::vector<int>{10, 20};
  bench->Link(array, 0, split, 0);
  EXPECT_EQ(split->GetElementType(), CT_INT);
  MakeTypeDef(754, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
  ProbeInst* r = bench->Add<ProbeInst>(754);
  for (int k = 0; k < 3; ++k) bench->Link(split, k, r, k);
  ASSERT_EQ(split->GetOutputCount(), 4);
  EXPECT_EQ(split->GetOutput(0)->GetType(), CT_INT);
  // Clears whatever linking caused, so only the triggers from the next call are compared.
  r->calls.clear();
  split->L2R_TriggerId(Stamp(), 0);
  EXPECT_EQ(Fired(r), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(split->R2L_GetInt(Stamp(), 1), 20);
  // Reads outside the array give the default of the asked type: index 2 is past the two elements,
  // pin 5 does not exist, and Point does not match the Int elements.
  EXPECT_EQ(split->R2L_GetInt(Stamp(), 2), 0);
  EXPECT_EQ(split->R2L_GetString(Stamp(), 5), "");
  EXPECT_EQ(split->R2L_GetPoint(Stamp(), 0), (CPointF{}));
}

// The first consumer's wish for String decides the type, and the later wish for Float is not
// followed. A choice by the user is stronger: it fixes the type and changes the outputs even while
// consumers are linked.
TEST_F(Growing, SplitKeepsItsTypeOnConflictingWishes) {
  auto* split = MakeComponent<CInstAllArraySplit>(1063);
  bench->Link(split, 0, Wanting(CT_STRING), 0);
  EXPECT_EQ(split->GetElementType(), CT_STRING);
  EXPECT_EQ(split->GetInput(0)->GetType(), CT_STRINGARRAY);
  MakeTypeDef(753, {CT_TEMPLATE}, {});
  auto* other = bench->Add<WantingInst>(753);
  other->wanted = CT_FLOAT;
  bench->Link(split, 1, other, 0);
  EXPECT_EQ(split->GetElementType(), CT_STRING);
  EXPECT_EQ(split->GetOutput(2)->GetType(), CT_STRING);
  split->SetInputType(0, CT_POINTARRAY);
  EXPECT_TRUE(split->IsTypeFixed());
  EXPECT_EQ(split->GetOutput(1)->GetType(), CT_POINT);
}

TEST_F(Growing, SplitCaptionsStandRightAligned) {
  auto* split = MakeComponent<CInstAllArraySplit>(1063);
  bench->Link(split, 0, Wanting(0), 0);
  split->DrawAt(nullptr, CPointF{0, 0}, 1, nullptr, 0);
  const auto& labels = split->GetDrawnLabels();
  ASSERT_EQ(labels.size(), 1u);
  const float w = split->GetTypeDef()->body.w;
  EXPECT_EQ(labels[0].text, "0");
  // The caption's right edge stays 2 units inside the body width. With a width of at most w - 3,
  // its left edge is never less than 1.
  EXPECT_FLOAT_EQ(labels[0].rect.x, w - labels[0].rect.w - 2);
  EXPECT_LE(labels[0].rect.w, w - 3);
}

// The field order differs from the builder's: between 128 and 147 the ignored number comes second
// and the type last, and before 128 the count precedes the type with no fixed flag. The count
// again leaves out the free pin, so 3 gives four outputs.
TEST_F(Growing, SplitStoredForms) {
  struct Row {
    const char* name;
    int version;
    Bytes data;
    int outputs, type;
  } rows[] = {
      {"128 to 147: fixed, ignored, count, type", 140, Writer().u8(1).i32(99).i32(3).i32(2).bytes, 4, CT_FLOAT},
      {"before 128: count, type", 100, Writer().i32(2).i32(1).bytes, 3, CT_STRING},
      {"from 148", 170, Writer().u8(0).i32(3).i32(1).bytes, 2, CT_INT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned long long left = 9;
    std::unique_ptr<CInst> inst = ReadRecord(RecordHead(1063, r.version).raw(r.data).bytes, r.version, bench->module, &left);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(inst->GetOutputCount(), r.outputs);
    for (int k = 0; k < r.outputs; ++k) EXPECT_EQ(inst->GetOutput(k)->GetType(), r.type);
    EXPECT_EQ(inst->GetInput(0)->GetType(), qm::green::ElementTypeToArrayType(r.type));
  }
  auto* split = MakeComponent<CInstAllArraySplit>(1063);
  bench->Link(split, 0, Wanting(CT_INT), 0);
  // Two outputs are saved as a count of 1, after the flag 0 and type 3 for Int.
  EXPECT_EQ(SaveRecord(split), (Writer().u16(1063).u16(0).u16(0).u8(0).u8(0).i32(3).i32(1).bytes));
}

// The counts cover a negative value, one that is positive but far too large, and 2147483647 in the
// old form, where adding the two extra pins would overflow an int. Each has to be refused before
// the row is touched.
TEST_F(Growing, DamagedPinCountsAreRefusedBeforeAnyPinIsMade) {
  struct Row {
    int id, version;
    Bytes data;
  } rows[] = {
      {1059, 175, Writer().u8(0).i32(2).i32(-1).bytes},
      {1059, 175, Writer().u8(0).i32(2).i32(100000000).bytes},
      {1059, 120, Writer().i32(2147483647).i32(0).i32(2).bytes},
      {1063, 175, Writer().u8(0).i32(2).i32(-1).bytes},
      {1063, 175, Writer().u8(0).i32(2).i32(100000000).bytes},
      {1063, 100, Writer().i32(-1).i32(2).bytes},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const float at[2] = {0, 0};
    // LoadData is called on the component directly, so the object outlives the exception and its
    // pins can be counted afterwards. One input and one output is the state of a new component.
    std::unique_ptr<CInst> inst(CreateComponent((unsigned)r.id, bench->module, at));
    Bytes bytes = r.data;
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    try {
      inst->LoadData(ar, r.version);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "File corrupted!");
    }
    EXPECT_EQ(inst->GetInputCount(), 1);
    EXPECT_EQ(inst->GetOutputCount(), 1);
  }
}

}  // namespace
}  // namespace qm::test
