// The type-adaptive base: choosing a row from links and the user's choices, the
// choice lists, and the stored type block in all its forms, on two small classes
// with the pins of a two-operand and a one-operand maths type.
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/allbase/tests/AllBaseTestKit.h"

using namespace qm::test;

namespace {

// Two inputs, one output; rows in the order the real Add keeps them.
class TwoOperand : public CInstAllBase {
 public:
  // The id passed in is ignored: the base is given 1042, so the pins come from that type's
  // descriptor.
  TwoOperand(uint16_t, CInstCustom* parent, const float* position) : CInstAllBase(1042, parent, position) {}
  const SignatureTable& GetSignatures() override {
    // Each row lists the two inputs and then the output, so {2, 23, 23} takes a float and a float
    // array and gives a float array. Row order matters, because the first of equally good rows
    // wins. {3, 24, 24} has no mirrored row, which the choice tests below rely on.
    static const SignatureTable table = {{20, 20, 20}, {2, 2, 2},    {2, 23, 23}, {3, 3, 3},
                                         {23, 23, 23}, {23, 2, 23},  {1, 1, 1},   {3, 24, 24}};
    return table;
  }
  // Only the input side is opened to the user. The output side isn't, and RefusedChoicesDoNothing
  // depends on that.
  bool CanChangeInputType(int) override { return true; }
  // Keeps the stamp of each change, so that a test can count changes and compare a stamp with the
  // one its sink received.
  void TypesChanged(int stamp) override { typesChanged.push_back(stamp); }
  std::vector<int> typesChanged;
};

// One input, one output, both sides fixable.
class OneOperand : public CInstAllBase {
 public:
  OneOperand(uint16_t, CInstCustom* parent, const float* position) : CInstAllBase(651, parent, position) {}
  const SignatureTable& GetSignatures() override {
    // One input and then the output, with the same type on both sides in every row, so either pin
    // alone settles the other.
    static const SignatureTable table = {{20, 20}, {2, 2}, {23, 23}, {52, 52}, {29, 29}};
    return table;
  }
  bool CanChangeInputType(int) override { return true; }
  // Unlike TwoOperand, this class also lets the output be fixed, which the stored-block rows with
  // a fixed output 0 need.
  bool CanChangeOutputType(int) override { return true; }
  void TypesChanged(int stamp) override { typesChanged.push_back(stamp); }
  std::vector<int> typesChanged;
};

class TypeResolution : public AllBaseTest {
 protected:
  TwoOperand* Add() { return bench->Add<TwoOperand>(1042); }
  OneOperand* Sin() { return bench->Add<OneOperand>(651); }
};

TEST_F(TypeResolution, AnUnlinkedComponentStaysUndetermined) {
  EXPECT_EQ(PinTypes(Add()), (std::vector<int>{20, 20, 20}));
}

// For int and float, (2, 2, 2) and (3, 3, 3) each match one input, and the earlier row is taken. A
// float with a float array matches both inputs of (2, 23, 23), which beats the earlier (2, 2, 2)
// with its one match.
TEST_F(TypeResolution, LinksChooseTheFirstBestRow) {
  struct Row {
    const char* name;
    std::vector<int> sources;  // per input, 0 for none
    std::vector<int> expected;
  } rows[] = {
      {"one float", {2, 0}, {2, 2, 2}},
      {"int and float: (2,2,2) comes before (3,3,3)", {3, 2}, {2, 2, 2}},
      {"float and float array", {2, 23}, {2, 23, 23}},
      {"a type no row takes counts as undetermined", {13, 0}, {20, 20, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new component for each row, so that links from the previous row have no say.
    TwoOperand* add = Add();
    for (int i = 0; i < 2; ++i)
      if (row.sources[(size_t)i]) Feed(add, i, row.sources[(size_t)i]);
    EXPECT_EQ(PinTypes(add), row.expected);
  }
}

TEST_F(TypeResolution, FixingAnInputOutweighsTheLinksAndFiresOnce) {
  TwoOperand* add = Add();
  Feed(add, 0, CT_FLOAT);
  ProbeInst* sink = Watch(add);
  // Linking the float source has already retyped the component; clearing leaves only what
  // SetInputType causes.
  add->typesChanged.clear();
  add->SetInputType(1, CT_INT);
  // (3, 3, 3) is the only row with 3 on input 1, so input 0 becomes int too, although a float is
  // linked to it.
  EXPECT_EQ(PinTypes(add), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(add->GetFixedInputs(), (std::vector<int>{1}));
  ASSERT_EQ(add->typesChanged.size(), 1u);
  ASSERT_EQ(sink->Count("trigger"), 1);
  // The trigger carries the stamp that TypesChanged was given, so both belong to one change.
  EXPECT_EQ(sink->calls.back().stamp, add->typesChanged[0]);

  // The fixed input keeps its type through later link changes.
  Feed(add, 1, CT_FLOAT);
  EXPECT_EQ(PinTypes(add), (std::vector<int>{3, 3, 3}));

  // Fixing to 20 frees the pin: its link decides again.
  add->SetInputType(1, CT_TEMPLATE);
  EXPECT_TRUE(add->GetFixedInputs().empty());
  // Both inputs are still linked to float sources, so once nothing is fixed the float row fits
  // best.
  EXPECT_EQ(PinTypes(add), (std::vector<int>{2, 2, 2}));
}

TEST_F(TypeResolution, AFixedPinThatALaterChoiceOverridesIsFreed) {
  TwoOperand* add = Add();
  add->SetInputType(0, CT_FLOAT);
  EXPECT_EQ(PinTypes(add), (std::vector<int>{2, 2, 2}));
  // No row has (2, 1, x): the new choice wins and input 0 loses its fixed state.
  add->SetInputType(1, CT_STRING);
  // Only (1, 1, 1) has a string on input 1. Keeping input 0 in the fixed list would claim a choice
  // that no longer holds.
  EXPECT_EQ(PinTypes(add), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(add->GetFixedInputs(), (std::vector<int>{1}));
}

TEST_F(TypeResolution, RefusedChoicesDoNothing) {
  TwoOperand* add = Add();
  ProbeInst* sink = Watch(add);
  add->SetInputType(0, CT_COLOUR);  // not in any row
  add->SetInputType(5, CT_FLOAT);   // no such pin
  add->SetOutputType(0, CT_FLOAT);  // the output side is not the user's here
  EXPECT_EQ(PinTypes(add), (std::vector<int>{20, 20, 20}));
  EXPECT_TRUE(add->GetFixedInputs().empty());
  EXPECT_TRUE(add->GetFixedOutputs().empty());
  // A refused choice must not fire either, or consumers would read again for nothing.
  EXPECT_EQ(sink->Count("trigger"), 0);
}

TEST_F(TypeResolution, LinkingAndUnlinkingAnArrayRetypesWithoutATrigger) {
  OneOperand* sin = Sin();
  ProbeInst* sink = Watch(sin);
  ValueSource* source = Source(CT_FLOATARRAY);
  CLink* link = bench->Link(source, 0, sin, 0);
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{23, 23}));
  EXPECT_FALSE(sin->typesChanged.empty());
  Cut(link);
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{20, 20}));
  // Retyping through links reaches TypesChanged but sends no trigger here, in contrast to a choice
  // made with SetInputType.
  EXPECT_EQ(sink->Count("trigger"), 0);
}

TEST_F(TypeResolution, TheOutputsLinkProposesWhatItsTargetAsksFor) {
  OneOperand* sin = Sin();
  // This id equals kSourceIdBase, which Source would use only for type 0, so the descriptor
  // doesn't collide with a source's.
  MakeTypeDef(kSinkId + 1, {CT_POINT}, {});
  auto* target = bench->Add<ProbeInst>(kSinkId + 1);
  bench->Link(sin, 0, target, 0);
  // The input has no link, so the type comes from the output side alone: the point target selects
  // (52, 52).
  EXPECT_EQ(PinTypes(sin), (std::vector<int>{52, 52}));
}

TEST_F(TypeResolution, ChoicesAreTheRowsColumnSortedTemplateFirst) {
  TwoOperand* add = Add();
  // Repeated types in a column appear once, and 20 leads although 1 is smaller. 24 is absent here
  // because no row has it on input 0.
  EXPECT_EQ(add->GetInputTypeChoices(0), (std::vector<int>{20, 1, 2, 3, 23}));
  EXPECT_EQ(add->GetInputTypeChoices(1), (std::vector<int>{20, 1, 2, 3, 23, 24}));
  EXPECT_EQ(add->GetOutputTypeChoices(0), (std::vector<int>{20, 1, 2, 3, 23, 24}));
  // TwoOperand has inputs 0 and 1 only; an index beyond them gives an empty list and no error.
  EXPECT_TRUE(add->GetInputTypeChoices(2).empty());
  EXPECT_TRUE(add->IsInputTypeAllowed(1, CT_INTARRAY));
  EXPECT_FALSE(add->IsInputTypeAllowed(0, CT_INTARRAY));
  EXPECT_TRUE(add->IsOutputTypeAllowed(0, CT_TEMPLATE));
  EXPECT_FALSE(add->IsOutputTypeAllowed(1, CT_FLOAT));
}

TEST_F(TypeResolution, AComponentWithoutChoicesAllowsNoType) {
  ProbeInst* plain = Source(CT_FLOAT);
  // The probe has no signature table, so even the type its own output carries isn't offered as a
  // choice.
  EXPECT_FALSE(plain->IsOutputTypeAllowed(0, CT_FLOAT));
}

// ---- the stored type block ----

class TypeBlock : public TypeResolution {};

TEST_F(TypeBlock, AFixedComponentRoundTrips) {
  TwoOperand* add = Add();
  add->SetInputType(1, CT_INT);
  const Bytes saved = SaveData(add);
  // The resolved type of every pin is stored, including input 0, which was never chosen; the fixed
  // list tells choices from results. The name is qualified because the fixture class TypeBlock
  // hides the function.
  EXPECT_EQ(saved, qm::test::TypeBlock({3, 3}, {3}, {1}, {}));
  TwoOperand* copy = Add();
  LoadData(copy, saved, 175);
  // The copy has no links, so its types can only come from the block.
  EXPECT_EQ(PinTypes(copy), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(copy->GetFixedInputs(), (std::vector<int>{1}));
}

// Covers the older form, a fixed flag and one type, at versions 140 and 128, and the four-list
// form at 175. With {23} alone, input 0 is float array and (23, 23, 23) is the first row that
// fits. With {13, 2}, input 0 is skipped and the remaining entries still lead to (2, 2, 2). Old
// code 10 is read as 23.
TEST_F(TypeBlock, StoredFormsAndDamagedBlocksLoadWhatTheyCan) {
  struct Row {
    const char* name;
    bool oneOperand;
    Bytes data;
    int version;
    std::vector<int> types;
    std::vector<int> fixedIn;
    // Fixed outputs stay empty for TwoOperand even when a block lists output 0, since that class
    // doesn't let the user fix it.
    std::vector<int> fixedOut;
  } rows[] = {
      {"the single-type form fixes inputs only", true, Writer().u8(1).i32(2).bytes, 140, {2, 2}, {0}, {}},
      {"the single-type form unfixed", true, Writer().u8(0).i32(23).bytes, 128, {23, 23}, {}, {}},
      {"before the single-type form nothing is read", true, Bytes{}, 127, {20, 20}, {}, {}},
      {"more entries than pins: the rest is skipped", false,
       qm::test::TypeBlock({2, 2, 3, 3}, {2, 2}, {0}, {}), 175, {2, 2, 2}, {0}, {}},
      {"fewer entries than pins", false, qm::test::TypeBlock({23}, {}, {}, {}), 175, {23, 23, 23}, {}, {}},
      {"a type the pin does not allow is skipped", false, qm::test::TypeBlock({13, 2}, {2}, {}, {}), 175,
       {2, 2, 2}, {}, {}},
      {"fixed indices beyond the pins or on a side the user may not fix are skipped", false,
       qm::test::TypeBlock({2, 2}, {2}, {7, -1, 1}, {0}), 175, {2, 2, 2}, {1}, {}},
      {"an old array code is read as the current one", true, qm::test::TypeBlock({10}, {10}, {}, {0}), 175,
       {23, 23}, {}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The casts give both branches of the conditional one common pointer type.
    CInstAllBase* inst = row.oneOperand ? (CInstAllBase*)Sin() : (CInstAllBase*)Add();
    LoadData(inst, row.data, row.version);
    EXPECT_EQ(PinTypes(inst), row.types);
    EXPECT_EQ(inst->GetFixedInputs(), row.fixedIn);
    EXPECT_EQ(inst->GetFixedOutputs(), row.fixedOut);
  }
}

// The first row ends with types (2, 20, 20), which is no row of the table: entries are applied as
// they are read, and the exception comes before a row is chosen again. In the second, both inputs
// are set and skipping the surplus entries meets the end, so the output stays 20.
TEST_F(TypeBlock, ATruncatedBlockEndsInEndOfFileAndKeepsWhatWasRead) {
  struct Row {
    const char* name;
    Bytes data;
    std::vector<int> types;
  } rows[] = {
      {"inside the input entries", Writer().i32(2).i32(2).bytes, {2, 20, 20}},
      {"issue 34: a huge count with 8 bytes left", Writer().i32(0x7FFFFFFF).i32(23).i32(23).bytes, {23, 23, 20}},
      {"issue 34: a huge fixed count", Writer().i32(0).i32(0).i32(0x7FFFFFFF).i32(0).bytes, {20, 20, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TwoOperand* add = Add();
    try {
      LoadData(add, row.data, 175);
      // Reached only if loading returns normally, which would mean the short block went unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    // Checked after the exception, because the component must stay usable with the entries read so
    // far.
    EXPECT_EQ(PinTypes(add), row.types);
  }
}

TEST_F(TypeBlock, LoadingEmptiesTheFixedListsFirst) {
  TwoOperand* add = Add();
  // Leaves input 0 fixed to int, so a load that merely added to the list would still show it as
  // fixed.
  add->SetInputType(0, CT_INT);
  LoadData(add, qm::test::TypeBlock({2, 2}, {2}, {}, {}), 175);
  EXPECT_TRUE(add->GetFixedInputs().empty());
  // The stored float types replace the earlier int choice, although the block fixes no pin.
  EXPECT_EQ(PinTypes(add), (std::vector<int>{2, 2, 2}));
}

}  // namespace
