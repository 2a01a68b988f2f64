// Edits becoming undoable actions in the schematic window: committed values applied
// at once without a history, refused by a locked one, copied to synchronised
// modules and undone with them; unchanged code-editor states dropped; an auto-link
// plan's duplicate links added once; a rename's Tab stepping through the pins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "editor/actions/SchematicActions.h"
#include "engine/modules/CInstCustom.h"
#include "factory/tests/ModuleTestKit.h"
#include "engine/EngineHooks.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;

// Feeds edits straight to a window that is never created on a display and checks which actions
// come out and what they do to the components. An edit enters through OnNotify, OnRenameEnd, the
// data-change hook or the auto-link host. The window turns it into a group that either goes to a
// history or, without one, runs at once. ValueInst counts the records it receives, TestHistory
// runs and keeps groups, and RecordingMaker logs actions when made and again when run. Tests that
// change the run mode, the global hooks or the settings put them back, as later tests share them.
enum : int { kValueId = 763 };

// A component whose data is a text; it logs every record it is given.
class ValueInst : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Accepts both the plain edit record and the code editor's record. Another kind leaves the text
  // alone but is still counted, so `applied` shows every call.
  void SetData(CStateData* data) override {
    if (const auto* edit = dynamic_cast<CEditStateData*>(data)) value = edit->text;
    if (const auto* code = dynamic_cast<CMultiLineStateRecord*>(data)) value = code->state.text;
    ++applied;
  }
  CStateData* GetData() override { return new CEditStateData(value); }
  CString value;
  int applied = 0;
};

// A history that keeps its groups (run when recorded) and can be locked.
class TestHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    // A refused group is neither run nor moved from, so it stays with the caller.
    if (locked) return false;
    // Must come before the move below, which takes the actions out of the list.
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  // Keeps the group, so that RedoLast can run the same one forwards again.
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  void RedoLast() { ApplyActionGroup(groups.back(), 0); }
  bool locked = false;
  std::vector<CActionList> groups;
};

// Records what the editor tools would be asked to make.
class RecordingMaker : public ISchematicActionMaker {
 public:
  struct Made : CSchematicAction {
    // The log belongs to the maker, so an action can be run only while its maker exists.
    Made(std::vector<std::string>* log, std::string what) : CSchematicAction(nullptr), log(log), what(std::move(what)) {}
    void Apply(int step, int phase) override {
      // Logs in phase 0 alone, so an action applied in several phases gives one line per run. A
      // nonzero step means undo.
      if (phase == 0) log->push_back((step ? "undo " : "do ") + what);
    }
    std::vector<std::string>* log;
    std::string what;
  };
  std::unique_ptr<CSchematicAction> Make(const std::string& what) {
    // Noted on making, whereas `applied` grows on running; comparing the two tells a proposed
    // action from a performed one.
    made.push_back(what);
    return std::make_unique<Made>(&applied, what);
  }
  std::unique_ptr<CSchematicAction> RenameItem(CSchematicEditor*, const CSchematicItemRef&, const CString& text) override {
    return Make(std::string("rename ") + text.GetString());
  }
  std::unique_ptr<CSchematicAction> RenameConnector(CSchematicEditor*, const CSchematicItemRef&, int pin,
                                                    const CString& text) override {
    return Make("rename pin " + std::to_string(pin) + " " + text.GetString());
  }
  std::unique_ptr<CSchematicAction> AddLink(CSchematicEditor*, const CLinkSpec& link, int) override {
    return Make("add link " + std::to_string(link.inputIndex));
  }
  std::unique_ptr<CSchematicAction> DeleteLink(CSchematicEditor*, const CLinkSpec& link) override {
    return Make("delete link " + std::to_string(link.inputIndex));
  }
  std::unique_ptr<CSchematicAction> DeleteItems(CSchematicEditor*, const std::vector<CSchematicItemRef>& items) override {
    return Make("delete " + std::to_string(items.size()));
  }
  std::vector<std::string> made, applied;
};

class Actions : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Two string inputs and two string outputs: pins 0 and 1 are inputs, 2 and 3 outputs. The link
    // and Tab tests depend on this numbering.
    MakeTypeDef(kValueId, {CT_STRING, CT_STRING}, {{CT_STRING}, {CT_STRING}});
    engine = std::make_unique<CSynth>();
    // Installed before the engine is bound, because binding in the authoring mode with no maker
    // set brings in the real edit actions.
    SetSchematicActionMaker(&maker);
    window.BindEngine(engine.get());
  }
  void TearDown() override {
    window.UnbindEngine();
    SetSchematicActionMaker(nullptr);
    ModuleTest::TearDown();
  }
  ValueInst* Value(CInstCustom* module, const char* text) {
    auto* inst = new ValueInst(kValueId, module, nullptr);
    module->GetContents()->AddComponent(inst);
    // Set directly and not through SetData, so `applied` starts at 0.
    inst->value = text;
    return inst;
  }
  // A 99000 notification of the component's value from `before` to `after`.
  void Commit(CInst* inst, const char* before, const char* after) {
    // Both states and the record live on the stack and end with this call, so what an undo needs
    // later must be the window's own copy.
    CEditStateData old(before), now(after);
    CEditNotification record;
    record.instance = inst;
    record.oldState = &old;
    record.newState = &now;
    EXPECT_EQ(window.OnNotify(kNotifyValueCommitted, &record), 1);
  }

  std::unique_ptr<CSynth> engine;
  CSchematicWnd window;
  RecordingMaker maker;
};

TEST_F(Actions, InAPlugInACommittedValueAppliesAtOnceAndAnUnchangedOneRecordsNothing) {
  ValueInst* value = Value(engine->GetRootModule(), "a");
  Commit(value, "a", "b");
  EXPECT_EQ(value->value, "b");
  EXPECT_EQ(value->applied, 1);
  // Old and new are equal, so no record may reach the component; otherwise the counter would stand
  // at 2.
  Commit(value, "b", "b");
  EXPECT_EQ(value->applied, 1);
}

TEST_F(Actions, ALockedHistoryDropsTheGroupUnapplied) {
  TestHistory history;
  history.locked = true;
  window.SetActionHistory(&history);
  ValueInst* value = Value(engine->GetRootModule(), "a");
  Commit(value, "a", "b");
  EXPECT_EQ(value->value, "a");
  EXPECT_TRUE(history.groups.empty());
  // The history is local to the test while the window lives on into TearDown, so the pointer is
  // cleared before it dangles.
  window.SetActionHistory(nullptr);
}

TEST_F(Actions, AChangeInASynchronisedModuleIsAGroupWithItsCopies) {
  TestHistory history;
  window.SetActionHistory(&history);
  CInstCustom* root = engine->GetRootModule();
  std::vector<CInstCustom*> copies;
  std::vector<ValueInst*> values;
  for (int i = 0; i < 3; ++i) {
    CInstCustom* module = Make<CInstCustom>(1, root, 4.0f + 10 * i, 4.0f);
    module->SetSyncId(7);
    // Puts the edited component at position 1 in each module, so a copy applied to a module's
    // first component would miss its counterpart.
    Value(module, "other");  // position 0
    values.push_back(Value(module, "a"));
    copies.push_back(module);
  }
  // The edit takes place in the module being shown; the other two share its sync id and should
  // follow.
  engine->GetWindowState().m_currentModule = copies[0];
  Commit(values[0], "a", "b");
  ASSERT_EQ(history.groups.size(), 1u);
  // One action for the edited component and one for each of its two counterparts, so a single undo
  // reverts all three.
  EXPECT_EQ(history.groups[0].size(), 3u);
  for (ValueInst* v : values) EXPECT_EQ(v->value, "b");
  history.UndoLast();
  for (ValueInst* v : values) EXPECT_EQ(v->value, "a");
  history.RedoLast();
  for (ValueInst* v : values) EXPECT_EQ(v->value, "b");
  engine->GetWindowState().m_currentModule = nullptr;
  window.SetActionHistory(nullptr);
}

// The front panel's data changes reach the window through the engine's hook; the
// record stays the component's, the window keeps a clone.
void RecordThroughWindow(CSchematicWnd* window, CInst* inst, CStateData* data) {
  // A null record is passed on as null instead of being cloned.
  window->RecordDataChange(inst, std::unique_ptr<CStateData>(data ? data->Clone() : nullptr));
}

TEST_F(Actions, InAPlugInAFrontPanelDataChangeIsPerformedOnceWithoutAHistory) {
  // The expected outcome holds for the plug-in mode, so the test stops if an earlier one left
  // another mode set.
  ASSERT_EQ(GetRunMode(), RUNMODE_VST3);
  qm::CFakeClock clock;
  qm::CUiLoop loop;
  SetRecordDataChangeHook(&RecordThroughWindow);
  ValueInst* value = Value(engine->GetRootModule(), "a");
  CEditStateData record("b");
  value->ShowStateData(&record);
  EXPECT_EQ(value->value, "b");
  EXPECT_EQ(value->applied, 1);
  EXPECT_EQ(record.text, "b") << "the caller's record is left alone";
  // Nothing was kept to save later: no autosave timer runs.
  clock.Advance(120000);
  EXPECT_EQ(loop.Pump(), 0);
  // The hook is global and would otherwise stay installed for the tests that follow.
  SetRecordDataChangeHook(nullptr);
}

TEST_F(Actions, AnUnchangedCodeEditorStateIsDropped) {
  ValueInst* value = Value(engine->GetRootModule(), "code");
  auto notify = [&](const char* before, const char* after, int topLine) {
    // The two states can differ only in their text and in the last field, the top line, so each
    // call below tests one kind of change.
    CMultiLineStateData a{before, {{1, 2}}, 0}, b{after, {{1, 2}}, topLine};
    // The record and its states are made with new and left to the receiver, unlike the stack ones
    // that Commit passes.
    auto* record = new CEditNotification;
    record->instance = value;
    record->oldState = new CMultiLineStateRecord(a);
    record->newState = new CMultiLineStateRecord(b);
    EXPECT_EQ(window.OnNotify(kNotifyValueChanged, record), 1);
  };
  notify("code", "code", 0);
  EXPECT_EQ(value->applied, 0);
  notify("code", "code", 3);  // scrolled: a change of its state
  EXPECT_EQ(value->applied, 1);
  notify("code", "new code", 0);
  EXPECT_EQ(value->applied, 2);
  EXPECT_EQ(value->value, "new code");
}

TEST_F(Actions, APlanProposingALinkTwiceAddsItOnce) {
  CInstCustom* root = engine->GetRootModule();
  ValueInst* a = Value(root, "a");
  ValueInst* b = Value(root, "b");
  CLinkSpec one(CSchematicItemRef(a), 2, CSchematicItemRef(b), 0);
  CLinkSpec two(CSchematicItemRef(a), 2, CSchematicItemRef(b), 1);
  // Fills the plan by hand as a planner would: output pin 2 of `a` to input 0 of `b` twice, and to
  // input 1 once.
  window.GetAuthoringHost().GetAutoLinkPlan().links = {one, one, two};
  window.GetAuthoringHost().GetAutoLinkPlan().active = true;
  window.GetAuthoringHost().CommitAutoLinks();
  // Two makings for three proposals: the duplicate is dropped before an action is made for it, not
  // merely when the group runs.
  EXPECT_EQ(maker.made, (std::vector<std::string>{"add link 0", "add link 1"}));
  EXPECT_EQ(maker.applied, (std::vector<std::string>{"do add link 0", "do add link 1"}));
  EXPECT_FALSE(window.GetAuthoringHost().GetAutoLinkPlan().active);
  EXPECT_TRUE(window.GetAuthoringHost().GetAutoLinkPlan().links.empty());
}

TEST_F(Actions, TabStepsThroughThePinsAndWraps) {
  CInstCustom* root = engine->GetRootModule();
  ValueInst* item = Value(root, "a");  // two inputs and two outputs: pins 0 to 3
  const CSchematicItemRef ref(item);
  window.SetHighlight(ref, 3);
  // The item has four pins, so Tab steps from 3 round to 0. The text equals the current label, so
  // only the highlight changes.
  window.OnRenameEnd(ref.GetPinLabel(3), true, false);
  EXPECT_EQ(window.GetHighlight().pin, 0);
  EXPECT_TRUE(maker.made.empty());  // the same text renames nothing
  SetKeyDown(VK_SHIFT, true);
  // With Shift held the step goes backwards, from 0 round to 3.
  window.OnRenameEnd(ref.GetPinLabel(0), true, false);
  SetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(window.GetHighlight().pin, 3);
  // The rename applies to pin 3, highlighted when the text was entered, and only then does the
  // highlight move on to 0.
  window.OnRenameEnd("level", true, false);
  EXPECT_EQ(maker.made, (std::vector<std::string>{"rename pin 3 level"}));
  EXPECT_EQ(window.GetHighlight().pin, 0);
}

TEST_F(Actions, TheAuthoringWindowMakesRealActionsAndKeepsThemUndoable) {
  // Unbound and bound again because the run mode takes effect on binding: that is when the window
  // gets its own history and the real action maker.
  window.UnbindEngine();
  SetSchematicActionMaker(nullptr);
  SetRunMode(RUNMODE_AUTHORING);
  window.BindEngine(engine.get());
  EXPECT_EQ(GetSchematicActionMaker(), &GetEditActionMaker());
  CActionHistory* history = window.GetOwnHistory();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(window.GetActionHistory(), history);
  ValueInst* value = Value(engine->GetRootModule(), "a");
  Commit(value, "a", "b");
  window.SetHighlight(CSchematicItemRef(value), -1);
  window.OnRenameEnd("Named", false, false);
  EXPECT_EQ(value->value, "b");
  EXPECT_EQ(value->GetLabel(), "Named");
  EXPECT_EQ(history->GetDoneCount(), 2u);
  EXPECT_STREQ(history->GetUndoName(), "Rename Item");
  // Undo runs in reverse order: the rename goes first, then the committed value.
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(value->GetLabel(), "");
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(value->value, "a");
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(value->value, "b");
  // The history goes with the engine; one given to the window is kept.
  window.UnbindEngine();
  EXPECT_EQ(window.GetOwnHistory(), nullptr);
  EXPECT_EQ(window.GetActionHistory(), nullptr);
  TestHistory given;
  window.SetActionHistory(&given);
  // A history is already set, so binding must neither replace it nor make one of the window's own.
  window.BindEngine(engine.get());
  EXPECT_EQ(window.GetOwnHistory(), nullptr);
  EXPECT_EQ(window.GetActionHistory(), &given);
  window.SetActionHistory(nullptr);
  SetRunMode(RUNMODE_VST3);
  // Gives back the maker that the fixture installed, since this test ran with the real one.
  SetSchematicActionMaker(&maker);
}

TEST_F(Actions, AutoLinkProposalsBlinkAfterTheDelayAndAreMadeHalfASecondLater) {
  qm::CFakeClock clock;
  qm::CUiLoop loop;
  SetRunMode(RUNMODE_AUTHORING);
  GetAppSettings().m_enableAutoLink = true;
  GetAppSettings().m_autoComplete = true;
  GetAppSettings().m_completeDelay = 1000;
  CInstCustom* root = engine->GetRootModule();
  ValueInst* a = Value(root, "a");
  ValueInst* b = Value(root, "b");
  const CLinkSpec link(CSchematicItemRef(a), 2, CSchematicItemRef(b), 0);
  auto& plan = window.GetAuthoringHost().GetAutoLinkPlan();
  // Stands for one move of the item. The proposals are written after the start, so they replace
  // whatever the planner found itself.
  const auto move = [&] {
    window.GetAuthoringHost().StartAutoLink(CSchematicItemRef(a));
    plan.links = {link, link};  // the planner proposing one link twice
  };
  move();
  EXPECT_TRUE(plan.active);
  EXPECT_EQ(plan.countdown, 6);
  // Moved again 700 ms later: the delay starts again.
  clock.Advance(700);
  loop.Pump();
  move();
  // One millisecond short of the 1000 ms delay, counted from the second move; a delay still
  // running from the first would have ended by now.
  clock.Advance(999);
  loop.Pump();
  EXPECT_EQ(plan.redraws, 0);
  clock.Advance(1);
  loop.Pump();
  EXPECT_EQ(plan.redraws, 1) << "first redrawn 1 s after the item last moved";
  EXPECT_EQ(plan.countdown, 5);
  // The countdown drops from 6 to 5 at 1000 ms, then by one every 100 ms to reach 1 at 1400 ms.
  // Odd values are solid, even ones dashed, and the next tick makes the link.
  std::vector<bool> flashes{CAuthoringView::IsAutoLinkFlash(plan.countdown)};
  for (int tick = 0; tick < 4; ++tick) {
    clock.Advance(100);
    loop.Pump();
    flashes.push_back(CAuthoringView::IsAutoLinkFlash(plan.countdown));
  }
  EXPECT_EQ(plan.redraws, 5);
  EXPECT_EQ(flashes, (std::vector<bool>{false, true, false, true, false})) << "solid and dashed in turn";
  EXPECT_TRUE(maker.made.empty());
  clock.Advance(100);
  loop.Pump();
  EXPECT_EQ(maker.made, (std::vector<std::string>{"add link 0"})) << "made once, 1.5 s after the last move";
  EXPECT_FALSE(plan.active);
  EXPECT_EQ(window.GetAuthoringHost().GetPendingAutoLinks().size(), 1u) << "a preview until the move records it";
  // Another second brings no second making, so the countdown has really ended.
  clock.Advance(1000);
  loop.Pump();
  EXPECT_EQ(maker.made.size(), 1u);
  window.GetAuthoringHost().GetPendingAutoLinks().clear();
  // The clock and the loop are local, so the auto-link timing is stopped while they still exist.
  window.GetAuthoringHost().StopAutoLink();
  // The settings are global; a default-made object puts back all three changed fields at once.
  GetAppSettings() = CAppSettings();
  SetRunMode(RUNMODE_VST3);
}

}  // namespace
