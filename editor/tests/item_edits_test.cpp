// Pin and link edits through the item handle: inserted pins take their rows and
// their neighbour's type, removed pins come back with their links, pins move and
// are renamed and retyped, and the links of an input are reordered.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/TimedEvents.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// Ids for the test types: the first has inputs 0..2 and outputs at flat indices 3 and 4, the
// second has no inputs, so its output is flat index 0.
enum : int { kThreeInTwoOut = 772, kOneOut = 773 };

class ItemEdits : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kThreeInTwoOut, {CT_FLOAT, CT_INT, CT_STRING}, {{CT_FLOAT, 6}, {CT_INT, 6}});
    MakeTypeDef(kOneOut, {}, {{CT_INT, 6}});
    // Registered under the real script type id, because the item edits place the pins of that type
    // on different rows.
    MakeTypeDef(kScriptComponentTypeId, {CT_FLOAT, CT_INT, CT_STRING}, {{CT_FLOAT, 6}});
    m_engine = std::make_unique<CSynth>();
  }
  // Builds the item and adds it to the root module's contents, so that links can be made to it
  // there. Position (0, 0) will do where a test doesn't look at places.
  CInst* Add(int typeId, int x = 0, int y = 0) {
    const float at[2] = {(float)x, (float)y};
    auto* inst = new ProbeInst((uint16_t)typeId, Root(), at);
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  static std::vector<int> Rows(const CInst* item) {
    std::vector<int> rows;
    for (const CConnectorIn* pin : item->m_inputs) rows.push_back(pin->m_yOffset);
    return rows;
  }
  // Returns a copy, so a list taken before an edit doesn't change with the pin.
  static std::vector<CLink*> Links(const CConnectorBase* pin) { return pin->GetLinks(); }
  std::unique_ptr<CSynth> m_engine;
};

TEST_F(ItemEdits, AnInsertedInputTakesItsRowAndItsNeighboursType) {
  struct Row {
    int typeId;
    std::vector<int> rows;
  };
  // The new pin goes after pin 1, becomes input 2 and copies pin 1's CT_INT. Rows are two apart,
  // starting at 3 for a normal item and at 1 for the script type.
  for (const Row& row : {Row{kThreeInTwoOut, {3, 5, 7, 9}}, Row{kScriptComponentTypeId, {1, 3, 5, 7}}}) {
    SCOPED_TRACE(row.typeId);
    CInst* item = Add(row.typeId);
    const CSchematicItemRef handle(item);
    CConnectorIn* pin = handle.InsertInputPin(1);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(item->GetInput(2), pin);
    EXPECT_EQ(pin->m_index, 2);
    EXPECT_EQ(pin->GetType(), CT_INT);
    EXPECT_EQ(Rows(item), row.rows);
    // The old input 2 moves up one, and its stored index must follow.
    EXPECT_EQ(item->GetInput(3)->m_index, 3);
  }
  // At the front: the type of the pin that was first; on an item without inputs, 1.
  const CSchematicItemRef front(Add(kThreeInTwoOut));
  // Index -1 means before the first input.
  EXPECT_EQ(front.InsertInputPin(-1)->GetType(), CT_FLOAT);
  EXPECT_EQ(CSchematicItemRef(Add(kOneOut)).InsertInputPin(-1)->GetType(), 1);
  // The item has four inputs by now, so flat index 4 is an output and is refused, as is anything
  // below -1.
  EXPECT_EQ(front.InsertInputPin(4), nullptr);
  EXPECT_EQ(front.InsertInputPin(-2), nullptr);
  // Outputs: after flat output 4 (the first output), typed like it.
  CConnectorOut* out = front.InsertOutputPin(4);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(front.GetItem()->GetOutput(1), out);
  EXPECT_EQ(out->GetType(), CT_FLOAT);
  // For outputs the front is -2, not -1 as for inputs.
  CConnectorOut* atFront = front.InsertOutputPin(-2);
  EXPECT_EQ(front.GetItem()->GetOutput(0), atFront);
  EXPECT_EQ(front.GetItem()->GetOutputCount(), 4);
  EXPECT_EQ(front.InsertOutputPin(0), nullptr) << "an input is no output";
}

TEST_F(ItemEdits, ARemovedPinComesBackWithItsLinks) {
  CInst* source = Add(kOneOut);
  CInst* target = Add(kThreeInTwoOut, 20, 0);
  CInst* after = Add(kThreeInTwoOut, 40, 0);
  // One link into the target and one out of it, so that removal is checked on both sides.
  CLink* in = Connect(Root(), source, 0, target, 1);
  CLink* out = Connect(Root(), target, 1, after, 0);
  const CSchematicItemRef handle(target);
  // The removed pin isn't destroyed: it goes to the caller, who hands the same object back to the
  // restore.
  CConnectorIn* input = handle.RemoveInputPin(1);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(target->GetInputCount(), 2);
  // The string input closes the gap and moves from index 2 to 1.
  EXPECT_EQ(target->GetInput(1)->GetType(), CT_STRING);
  // The link is taken off the far end too, so the source doesn't keep a link to a pin that isn't
  // in the item.
  EXPECT_TRUE(Links(source->GetOutput(0)).empty());
  // No index is passed: the pin goes back to its old place by itself, the rows are laid out again,
  // and the very same link object reappears at both ends.
  handle.RestoreInputPin(input);
  EXPECT_EQ(target->GetInput(1), input);
  EXPECT_EQ(Rows(target), (std::vector<int>{3, 5, 7}));
  EXPECT_EQ(Links(source->GetOutput(0)), std::vector<CLink*>{in});
  EXPECT_EQ(Links(input), std::vector<CLink*>{in});

  // Flat index 4 is output 1 because the input is back and three inputs count first. With the
  // input still removed, the same index would lie past the last pin.
  CConnectorOut* output = handle.RemoveOutputPin(4);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(target->GetOutputCount(), 1);
  EXPECT_TRUE(Links(after->GetInput(0)).empty());
  handle.RestoreOutputPin(output);
  EXPECT_EQ(target->GetOutput(1), output);
  EXPECT_EQ(Links(after->GetInput(0)), std::vector<CLink*>{out});
  // Index 3 is the first output, so removing it as an input is refused.
  EXPECT_EQ(handle.RemoveInputPin(3), nullptr);
}

TEST_F(ItemEdits, PinsMoveOnlyWithinTheirListAndAreRenumbered) {
  CInst* item = Add(kThreeInTwoOut);
  const CSchematicItemRef handle(item);
  CConnectorOut* first = item->GetOutput(0);
  CConnectorOut* second = item->GetOutput(1);
  // The second argument means up. The first input has nothing above it, so the call fails and the
  // order stays.
  EXPECT_FALSE(handle.MovePin(0, true));
  EXPECT_EQ(item->GetInput(0)->GetType(), CT_FLOAT);
  EXPECT_FALSE(handle.MovePin(4, false)) << "the last output";
  // Flat index 3 is the first output; moving it down swaps it with the second.
  EXPECT_TRUE(handle.MovePin(3, false));
  EXPECT_EQ(item->GetOutput(0), second);
  EXPECT_EQ(item->GetOutput(1), first);
  EXPECT_EQ(second->m_index, 0);
  EXPECT_EQ(first->m_index, 1);
  // The row follows the new place, not the pin: the second row is 5.
  EXPECT_EQ(first->m_yOffset, 5);
}

TEST_F(ItemEdits, RenamingAndRetypingPins) {
  CInst* item = Add(kThreeInTwoOut);
  const CSchematicItemRef handle(item);
  handle.RenamePin(3, "Level");
  EXPECT_EQ(item->GetOutput(0)->GetLabel(), "Level");
  EXPECT_TRUE(handle.SetPinType(4, CT_STRING));
  EXPECT_EQ(item->GetOutput(1)->GetType(), CT_STRING);
  // Five pins use the indices 0..4, so 5 names none.
  EXPECT_FALSE(handle.SetPinType(5, CT_STRING));
  // A module's pin is named by its module input component.
  CInstCustom* module = Make<CInstCustom>(1, Root());
  auto* in = Make<CInstAllIn>(138, module);
  // The module has an input pin because the component was made inside it.
  ASSERT_EQ(CSchematicItemRef(module).InputCount(), 1);
  CSchematicItemRef(module).RenamePin(0, "Gain");
  // The new name must land on the inner component, as that is where the module pin's label is read
  // from.
  EXPECT_EQ(in->GetLabel(), "Gain");
}

TEST_F(ItemEdits, LinksOfAnInputAreReorderedAndKeepTheirPlaces) {
  CInst* a = Add(kOneOut);
  CInst* b = Add(kOneOut, 0, 10);
  CInst* c = Add(kOneOut, 0, 20);
  CInst* target = Add(kThreeInTwoOut, 20, 0);
  // The order of connecting is the order of the links on the input: la, lb, lc.
  CLink* la = Connect(Root(), a, 0, target, 0);
  CLink* lb = Connect(Root(), b, 0, target, 0);
  CLink* lc = Connect(Root(), c, 0, target, 0);
  const CSchematicItemRef handle(target);
  // Arguments are pin, from and to, and -1 stands for the last place: the last link moves to the
  // front and the others shift back.
  EXPECT_TRUE(handle.MoveInputLink(0, -1, 0));
  EXPECT_EQ(Links(target->GetInput(0)), (std::vector<CLink*>{lc, la, lb}));
  // Each link stores its own place on the target, so all three have to be renumbered, not just the
  // moved one.
  EXPECT_EQ(lc->m_targetPosition, 0u);
  EXPECT_EQ(la->m_targetPosition, 1u);
  EXPECT_EQ(lb->m_targetPosition, 2u);
  EXPECT_TRUE(handle.MoveInputLink(0, 0, -1));
  EXPECT_EQ(Links(target->GetInput(0)), (std::vector<CLink*>{la, lb, lc}));
  // Moving a link onto its own place is accepted.
  EXPECT_TRUE(handle.MoveInputLink(0, 1, 1));
  // Three links have the places 0..2, so 3 is refused.
  EXPECT_FALSE(handle.MoveInputLink(0, 3, 0));
  EXPECT_FALSE(handle.MoveInputLink(1, -1, 0)) << "an input without links";
  // Pin 3 is an output, and only inputs have an order of links to change here.
  EXPECT_FALSE(handle.MoveInputLink(3, 0, 0));
}

}  // namespace
