// The push button: a press on the button sends a trigger, a press passed on from its
// property panel goes on with the panel's stamp, and its record is the property data.
#include <gtest/gtest.h>

#include <memory>

#include "base/ConnectorCodes.h"
#include "components/gui/properties/CInstButtonTrigger.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// Puts a push button, linked to a probe receiver, through mouse events, hit points, property
// notices, and a save and reload. The receiver logs calls until its list is cleared, so the list
// is emptied right before each action whose triggers are counted.
enum : int { kButtonId = 17, kReceiverId = 798 };

class PushButton : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    Start(kReceiverId, {CT_TRIGGER});
  }
};

TEST_F(PushButton, APressFiresAndThePanelsPressIsPassedOn) {
  auto* button = Make<CInstButtonTrigger>(kButtonId, module, 4, 6);
  ASSERT_NE(button, nullptr);
  Connect(module, button, 0, receiver, 0);
  receiver->calls.clear();
  struct Row {
    int kind;
    int fired;
  };
  for (const Row& row : {Row{CGuiMouseEvent::LeftDown, 1}, Row{CGuiMouseEvent::LeftUp, 0},
                         Row{CGuiMouseEvent::RightDown, 0}, Row{CGuiMouseEvent::Move, 0}}) {
    SCOPED_TRACE(row.kind);
    receiver->calls.clear();
    // Event positions are in the module's units: (6, 9) on a button placed at (4, 6) is (2, 3)
    // inside it, within the hit area probed below. A row expecting 0 therefore stays silent
    // because of its kind, not its place.
    CGuiMouseEvent event(row.kind, 6, 9, 8);
    button->OnMouse(event);
    EXPECT_EQ(receiver->Count("trigger"), row.fired);
  }
  EXPECT_NE(button->HitTest(CPointF{1, 2}), nullptr);
  EXPECT_NE(button->HitTest(CPointF{2.9f, 3.9f}), nullptr);
  EXPECT_EQ(button->HitTest(CPointF{3, 3}), nullptr);
  EXPECT_EQ(button->HitTest(CPointF{0.5f, 3}), nullptr);

  receiver->calls.clear();
  button->PropertyChanged(77, 0);
  EXPECT_EQ(receiver->Count("trigger"), 0) << "not in the panel: nothing to pass on";
  button->ToggleProperty();
  ASSERT_NE(button->GetPropertyItem(), nullptr);
  // Cleared after the toggle, so the one trigger counted comes from PropertyChanged alone.
  receiver->calls.clear();
  button->PropertyChanged(78, 0);
  ASSERT_EQ(receiver->Count("trigger"), 1);
  EXPECT_EQ(receiver->calls.back().stamp, 78);

  // Starts at 1, so the 0 expected below must have been written by ReadRecord.
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(button), 175, module, &left);
  auto* copy = dynamic_cast<CInstButtonTrigger*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(copy->IsPropertyEnabled());
}

}  // namespace
