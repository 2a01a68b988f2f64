// The pointer's shape and the hint texts for what lies under the pointer and the
// gesture in progress, without a display: the cursor each press state shows, the link
// cursors with their modifier keys, the frozen link's tool tip, the panel's marks and
// the selection summaries (several items, a module, a wireless walk, a component).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "editor/links/CLinkRef.h"
#include "engine/links/CLink.h"
#include "engine/modules/CModuleContents.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/StatusText.h"
#include "window/authoring/PointerHints.h"
#include "window/authoring/tests/PanelTestKit.h"

namespace {

using namespace qm::test;

// One number ties the test type together: SetUp defines the type under it and puts the factory in
// the table slot with the same index, so both uses must keep the same value.
enum : int { kPlainType = 797 };

// Has the signature the factory table expects, so components of the test type are built as
// ProbeInst objects.
CInst* MakeProbe(int typeId, CInstCustom* parent, const float* at) { return new ProbeInst((uint16_t)typeId, parent, at); }

// Holds what the pointer tests share: a component type with two pins in each of its two lists, and
// helpers that turn grid positions into window points and ask for the hints there. The hints are
// computed from a filled-in facts record, so no real mouse or cursor is needed.
class PointerHints : public PanelFixture {
 protected:
  // The base set-up runs first, then the type definition is made, and only then is the table slot
  // replaced. The old entry must be read before it is overwritten, or TearDown would have nothing
  // to put back.
  void SetUp() override {
    PanelFixture::SetUp();
    MakeTypeDef(kPlainType, {CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}, PinSpec{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    m_saved = m_factories[kPlainType];
    m_factories[kPlainType] = &MakeProbe;
  }
  // Undoes SetUp in reverse. The slot gets its former factory back before the base tears down, so
  // MakeProbe does not stay in the table for later tests.
  void TearDown() override {
    m_factories[kPlainType] = m_saved;
    PanelFixture::TearDown();
  }
  // A null parent means the root. Positions are passed to Make unchanged, in the same grid units
  // the tests hand to Grid.
  CInst* AddPlain(float x, float y, CInstCustom* parent = nullptr) {
    return Make(kPlainType, parent ? parent : Root(), x, y);
  }
  // Takes a window point, not a schematic one. Authoring is switched on for each call, while keys
  // and the left button default to released, so a test names only the facts it varies.
  CPointerHints Hints(const CPointF& window, CAuthoringKeys keys = {}, bool leftButton = false) {
    CPointerFacts facts;
    facts.point = window;
    facts.keys = keys;
    facts.authoring = true;
    facts.leftButton = leftButton;
    return ComputePointerHints(editor, *view, *panel, *layer, facts);
  }
  // Converts schematic grid squares to a window point: the factor z scales squares to schematic
  // units, then the editor applies its view transform.
  CPointF Grid(float x, float y) { return editor.PointToView({x * z, y * z}); }

  ComponentFactory* m_factories = nullptr;
  // The entry that was in the slot before the test, held only so that TearDown can restore it.
  ComponentFactory m_saved = nullptr;
};

// Checks the cursor in two ways: first by forcing the view's state, which isolates the mapping
// from state to cursor, then by pressing on the panel, which also proves that the press enters the
// expected state.
TEST_F(PointerHints, EachPressStateShowsItsCursor) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 10, 6}, "Knob");
  Open();
  struct Row {
    int state;
    bool leftButton;
    int cursor;
  };
  // The state alone does not settle the cursor: moving items shows the moving cursor with the
  // button down but the plain arrow with it up. A link dragged over empty space shows the invalid
  // cursor, because the pointer is on no pin there.
  const Row rows[] = {
      {kStatePanning, false, kCursorPanning},          {kStateMovingItems, true, kCursorMoving},
      {kStateMovingItems, false, kCursorArrow},        {kStateBendingLink, true, kCursorDragBend},
      {kStateMovingPanelItems, true, kCursorDragBend}, {kStateResizingItem, true, kCursorSizeNwse},
      {kStateTogglingUnits, true, kCursorPanelControl}, {kStateTogglingAlignment, true, kCursorPanelControl},
      {kStateRubberBand, true, kCursorArrow},          {kStatePanelBandSelect, true, kCursorArrow},
      {kStateSyncPainter, false, kCursorSyncElsewhere}, {kStateDraggingLink, true, kCursorLinkInvalid},
  };
  const CPointF empty = Grid(90, 60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    view->SetState(row.state);
    EXPECT_EQ(Hints(empty, {}, row.leftButton).cursor, row.cursor);
  }
  // The sync painter depends on what lies under the pointer. The table above covered empty space;
  // here the point is over the module, which changes the cursor and adds texts, and Ctrl turns the
  // cursor back into the arrow.
  view->SetState(kStateSyncPainter);
  const CPointerHints sync = Hints(At(20, 20));
  EXPECT_EQ(sync.cursor, kCursorSyncOverModule);
  EXPECT_STREQ((const char*)sync.title, "Synchronize Painter On");
  EXPECT_STREQ((const char*)sync.description, "Press Escape to exit");
  EXPECT_EQ(Hints(At(20, 20), kCtrlKey).cursor, kCursorArrow);
  // The forced state must be cleared, so that the presses below start from idle and the state they
  // reach is their own doing.
  view->SetState(kStateIdle);

  // The panel's edges and the item's corners, pressed for real.
  Select({knob});
  struct Press {
    const char* name;
    CPointF at;
    int state, cursor;
  };
  // Points are in panel grid squares. The panel is 40 by 30, so x = 40 is its right edge and y =
  // 30 its bottom. The knob starts at (4, 4) and is 10 by 6, so its right side is at 4 + 10 = 14;
  // 13.9 and 4.1 lie a tenth of a square inside its corners.
  const Press presses[] = {
      {"right edge", {40, 10}, kStateResizingPanel, kCursorSizeWe},
      {"bottom edge", {20, 30}, kStateResizingPanel, kCursorSizeNs},
      {"top-left corner", {4.1f, 4.1f}, kStateResizingPanelItems, kCursorSizeNwse},
      {"top-right corner", {13.9f, 4.1f}, kStateResizingPanelItems, kCursorSizeNesw},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    // Selected anew for each row, so that a press on the panel's edge cannot leave the next row
    // without a selected item whose corners can be grabbed.
    Select({knob});
    ASSERT_TRUE(panel->MouseDown(CSchematicItemRef(target), At(press.at.x, press.at.y), kNoKeys));
    EXPECT_EQ(view->GetState(), press.state);
    // Asked between press and release, with the button reported as down, because the resize cursor
    // belongs to the gesture in progress.
    EXPECT_EQ(Hints(At(press.at.x, press.at.y), {}, true).cursor, press.cursor);
    panel->MouseUp(At(press.at.x, press.at.y), kNoKeys);
  }
}

TEST_F(PointerHints, ThePanelsMarksShowTheirCursorsWhileIdle) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 10, 6}, "Knob");
  AddItem(target, targetGui, {20, 4, 4, 4}, "Fader");
  Open();
  Select({knob});
  struct Row {
    const char* name;
    CPointF at;
    CAuthoringKeys keys;
    int cursor;
  };
  // The alignment button sits halfway down the knob's left side: 4 + 6 / 2 = 7. The label point at
  // y = 2.5 is above the knob's top at 4, so it is outside the item itself. The point (21, 5)
  // falls inside the fader, which spans 20 to 24 across and 4 to 8 down.
  const Row rows[] = {
      {"alignment button", {4, 7}, kNoKeys, kCursorPanelControl},
      {"left edge", {0, 15}, kNoKeys, kCursorSizeWe},
      {"top edge", {20, 0}, kNoKeys, kCursorSizeNs},
      {"bottom-right corner", {14, 10}, kNoKeys, kCursorSizeNwse},
      {"bottom-left corner", {4.1f, 9.9f}, kNoKeys, kCursorSizeNesw},
      {"another item", {21, 5}, kNoKeys, kCursorOverBend},
      {"the coordinate label with Ctrl", {4.5f, 2.5f}, kCtrlKey, kCursorPanelControl},
      {"empty panel", {30, 25}, kNoKeys, kCursorArrow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hints(At(row.at.x, row.at.y), row.keys).cursor, row.cursor);
  }
}

TEST_F(PointerHints, LinkCursorsFollowTheModifierKeys) {
  CInst* a = AddPlain(60, 10);
  CInst* c = AddPlain(60, 40);
  Root()->LinkPins(a, 0, c, 0);
  const CLinkRef link(Root()->GetContents()->m_links.back());
  const CSchematicItemRef from(a), to(c);
  // LinkPins counts pins from 0 on each side, but GetPinPosition uses one numbering for the whole
  // component. With two pins numbered before it, the first pin on the linked side of the upper
  // component is 2.
  const CPointF start = editor.PointToView(from.GetPinPosition(2, z)), end = editor.PointToView(to.GetPinPosition(0, z));
  const CPointF middle{std::round((start.x + end.x) / 2), std::round((start.y + end.y) / 2)};
  // Confirms that the midpoint really hits the link; otherwise the rows below would be testing
  // empty space. The hit test wants schematic coordinates, hence the conversion back from the
  // window point.
  ASSERT_FALSE(view->HitTestLink(editor.PointFromView(middle)).IsNull());
  struct Row {
    const char* name;
    CAuthoringKeys keys;
    int cursor;
  };
  const Row straight[] = {
      {"no key: bend", kNoKeys, kCursorOverLink},
      {"Ctrl: delete", kCtrlKey, kCursorArrow},
      {"Shift without bends: bend", kShiftKey, kCursorOverLink},
      {"Ctrl+Shift on a link that blocks triggers", kCtrlShiftKeys, kCursorArrow},
  };
  for (const Row& row : straight) {
    SCOPED_TRACE(row.name);
    const CPointerHints hints = Hints(middle, row.keys);
    EXPECT_EQ(hints.cursor, row.cursor);
    // The description is the same for each key combination; only the cursor tells which action a
    // click would take.
    EXPECT_STREQ((const char*)hints.description,
                 "Click and drag to bend the link; CTRL+Click to delete; SHIFT+Click to straighten; "
                 "CTRL+SHIFT+Click to toggle triggers");
    EXPECT_TRUE(hints.tip.IsEmpty());
  }
  // The bend is placed to the left of both components' x of 60. With a bend present, Shift now has
  // something to straighten, so its cursor differs from the one in the table above.
  link.SetBendPoints({{52 * z, 25 * z}}, z);
  const CPointF bend = Grid(52, 25);
  ASSERT_FALSE(view->HitTestLink(editor.PointFromView(bend)).IsNull());
  EXPECT_EQ(Hints(bend, kShiftKey).cursor, kCursorStraighten);
  EXPECT_EQ(Hints(bend).cursor, kCursorOverBend);
  EXPECT_EQ(Hints(bend, kCtrlKey).cursor, kCursorArrow);
}

TEST_F(PointerHints, AFrozenLinkShowsItsTipWhereverThePointerRests) {
  CInst* a = AddPlain(60, 10);
  CInst* c = AddPlain(60, 40);
  Root()->LinkPins(a, 0, c, 0);
  CLink* link = Root()->GetContents()->m_links.back();
  const CSchematicItemRef from(a), to(c);
  const CPointF start = editor.PointToView(from.GetPinPosition(2, z)), end = editor.PointToView(to.GetPinPosition(0, z));
  // Interpolates between the two pins, 0 being the start and 1 the end, and rounds to whole window
  // units as a pointer position would be.
  const auto along = [&](float t) {
    return CPointF{std::round(start.x + (end.x - start.x) * t), std::round(start.y + (end.y - start.y) * t)};
  };
  // Asked before the flag is set, so that the tip seen later can only come from the freeze.
  EXPECT_TRUE(Hints(along(0.5f)).tip.IsEmpty());
  link->m_triggerFrozen = true;
  for (float t : {0.3f, 0.5f, 0.7f}) {
    SCOPED_TRACE(t);
    const CPointF at = along(t);
    ASSERT_FALSE(view->HitTestLink(editor.PointFromView(at)).IsNull());
    const CPointerHints hints = Hints(at);
    EXPECT_STREQ((const char*)hints.tip, GetHintText(EHintText::kTipFrozenLink));
    EXPECT_TRUE(std::string((const char*)hints.tip).starts_with("Frozen Link\nLinks shown as dotted red lines"));
    // The rectangle is centred on the pointer, 3 units to each side: a pointer at (100, 50) gives
    // (97, 47, 6, 6). It therefore differs for each of the three positions.
    EXPECT_EQ(hints.tipRect, (CRectF{at.x - 3, at.y - 3, 6, 6}));
  }
}

TEST_F(PointerHints, TheSelectionIsSummarisedWhenNothingElseSpeaks) {
  CInst* items[3] = {AddPlain(60, 10), AddPlain(70, 10), AddPlain(80, 10)};
  const CPointF empty = Grid(90, 60);
  EXPECT_TRUE(Hints(empty).description.IsEmpty()) << "nothing selected";
  // Selecting adds to what is already selected, which gives the count of three here and is why the
  // later cases clear the selection first.
  for (CInst* item : items) editor.SetSelected(CSchematicItemRef(item), true);
  CPointerHints hints = Hints(empty);
  EXPECT_STREQ((const char*)hints.description, "3 Components Selected");
  EXPECT_TRUE(hints.title.IsEmpty());

  editor.ClearSelection(false);
  editor.SetSelected(CSchematicItemRef(items[1]), true);
  hints = Hints(empty);
  EXPECT_STREQ((const char*)hints.title, (const char*)(CString("Selected Component: ") + items[1]->GetName()));
  EXPECT_STREQ((const char*)hints.description, (const char*)items[1]->GetDescription());

  editor.ClearSelection(false);
  editor.SetSelected(CSchematicItemRef(target), true);
  hints = Hints(empty);
  EXPECT_STREQ((const char*)hints.title, "1 Module Selected");
  // The grid figures are the pixel sizes divided by 8: 320 / 8 = 40 and 240 / 8 = 30.
  EXPECT_STREQ((const char*)hints.description, "320 x 240 pixels (40 x 30 grid squares)");
  // This module has no panel size to report, so the count moves from the title to the description
  // and the title stays empty.
  CInstCustom* plain = Make<CInstCustom>(1, Root(), 70, 40);
  editor.ClearSelection(false);
  editor.SetSelected(CSchematicItemRef(plain), true);
  hints = Hints(empty);
  EXPECT_TRUE(hints.title.IsEmpty());
  EXPECT_STREQ((const char*)hints.description, "1 Module Selected");
}

TEST_F(PointerHints, AWirelessWalkNamesTheSourceAndEachPartner) {
  CInstCustom* modules[2] = {Make<CInstCustom>(1, Root(), 60, 30), Make<CInstCustom>(1, Root(), 75, 30)};
  const float at[2] = {10, 10};
  for (CInstCustom* module : modules) {
    auto* input = static_cast<CInstWirelessIn*>(CInstWirelessInStatic::Create(402, module, at));
    module->GetContents()->AddComponent(input);
    input->m_label = "A";
    input->SetOutputType(0, CT_INT);
  }
  auto* source = static_cast<CInstWirelessOut*>(CInstWirelessOutStaticInt::Create(401, Root(), at));
  Root()->GetContents()->AddComponent(source);
  source->m_label = "A";
  source->SetInputType(0, CT_INT);
  // Matching is redone last, once both inputs and the source carry the same label and type, so
  // that the source finds both partners.
  source->Rematch();
  struct Step {
    const char* title;
    const char* description;
  };
  const Step steps[] = {
      {"Connected wireless input selected", "1 of 2"},
      {"Connected wireless input selected", "2 of 2"},
      {"", "Source wireless output selected"},
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // The first call names the source to start the walk; the empty references after it continue
    // the same walk. With two partners, the third step comes back to the source.
    editor.FollowWirelessNext(k == 0 ? CSchematicItemRef(source) : CSchematicItemRef());
    ASSERT_EQ(editor.GetSelection().size(), 1u);
    CString title, description;
    SummariseSelection(editor, title, description);
    EXPECT_STREQ((const char*)title, steps[k].title);
    EXPECT_STREQ((const char*)description, steps[k].description);
  }
}

// ---- the status record ----

LRESULT IgnoringProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
// Global because a window procedure has no other place here to leave its results. Entries have the
// form title, bar, description.
std::vector<std::string> g_taken;
LRESULT TakingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_NOTIFY || wParam != kNotifyStatusText) return 0;
  auto* record = reinterpret_cast<CStatusTextNotify*>(lParam);
  // The texts are copied into a std::string before the record is deleted, since pointers into it
  // would not survive the delete.
  g_taken.push_back(std::string((const char*)record->title) + "|" + (const char*)record->description);
  // The flag decides who frees the record: the receiver deletes it only when ownership was handed
  // over.
  if (record->ownedByReceiver) delete record;
  return 1;
}

TEST(StatusRecord, APostedRecordIsFreedByItsReceiverOrWhenNobodyTakesIt) {
  // Counts are compared with this starting value, so records left by earlier tests cannot upset
  // the result.
  const int before = CountPostedStatusTexts();
  SetThreadMainWnd(nullptr);
  NotifyStatusText(nullptr, "nowhere", "", false);
  EXPECT_EQ(CountPostedStatusTexts(), before) << "no main window: no record";
  // The main window goes before the record arrives: the window layer frees it.
  HWND gone = qm::CreateWindowHandle(&IgnoringProc);
  SetThreadMainWnd(gone);
  NotifyStatusText(nullptr, "Later", "", false);
  // The notification is posted, not sent: with no message loop running yet, the record is still
  // waiting and counted.
  EXPECT_EQ(CountPostedStatusTexts(), before + 1);
  DestroyWindow(gone);
  EXPECT_EQ(CountPostedStatusTexts(), before);
  // A receiver takes and frees it.
  g_taken.clear();
  HWND taker = qm::CreateWindowHandle(&TakingProc);
  SetThreadMainWnd(taker);
  NotifyStatusText(nullptr, "3 Components Selected", "", false);
  // Drains the queue without blocking; PeekMessage returns zero once nothing is left, and
  // dispatching is what brings the record to TakingProc.
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  // A single text arrives as the description with an empty title, so the entry begins with the
  // bar.
  EXPECT_EQ(g_taken, std::vector<std::string>{"|3 Components Selected"});
  EXPECT_EQ(CountPostedStatusTexts(), before);
  // The thread's main window is unset before the window is destroyed, so no later notification is
  // posted to a dead handle.
  SetThreadMainWnd(nullptr);
  DestroyWindow(taker);
}

}  // namespace
