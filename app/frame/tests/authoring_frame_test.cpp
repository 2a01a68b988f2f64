// The authoring frame on a virtual X display of the test's own: selected modules
// dragged from the schematic window onto the toolbox's list (XTest) become stored
// modules written as module files, with their picture following the pointer over the
// list and no move recorded; typing in the search box ranks the list again; and the
// schematic window's shortcuts place a toolbox entry or open the quick selector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/CAuthoringFrame.h"
#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/CActionHistory.h"
#include "window/toolbox/CQuickSelectorWnd.h"
#include "editor/toolbox/CToolboxModule.h"
#include "editor/toolbox/tests/QuickSettingsFile.h"
#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/StatusText.h"
#include "window/ThemeTables.h"
#include "window/authoring/EditorStates.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "app/frame/tests/FrameTestKit.h"
#include "platform/tests/ScratchFiles.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace qm::test;

constexpr int kKeyF4 = 0x73, kKeyF5 = 0x74;

std::vector<std::string> FilesIn(const CString& folder) { return qm::test::NamesInFolder(OsPathOf(folder)); }

// Unlike a fixture that opens the frame in SetUp, this one leaves it closed, so each test can
// first add the entries and modules that Open should find.
class AuthoringFrame : public AuthoringFrameTest {
 protected:
  CGOToolboxItem* AddPrimitive(int typeId) {
    return m_frame->GetToolbox().AddItem(
        std::make_unique<CGOToolboxItem>(&m_frame->GetToolbox(), Make(typeId, nullptr)));
  }
  // This module goes into the engine the frame edits, not the one behind the toolbox entries; its
  // position is in squares.
  CInstCustom* AddModule(const char* label, float x, float y) {
    auto* module = Make<CInstCustom>(1, m_engine->GetRootModule(), x, y);
    module->SetLabel(label);
    return module;
  }
  // Screen pixels: the frame sits at the screen's corner, the schematic window right of
  // the toolbox's column.
  void MoveTo(int x, int y) {
    // XTest's last argument is a delay in milliseconds; CurrentTime is 0, so the event is sent at
    // once. Pump then syncs and dispatches it to the frame's windows before the test goes on.
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  void Button(bool down) {
    XTestFakeButtonEvent(m_x, 1, down, CurrentTime);
    Pump();
  }
  // Works for characters whose keysym name is the character itself, such as letters and digits,
  // but not for a space. Shift is not pressed, so capitals would arrive as small letters. The keys
  // go to whichever window has the X focus.
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      const KeySym sym = XStringToKeysym(std::string(1, *c).c_str());
      XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
      XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
      Pump();
    }
  }
  CPointF Pos(CInst* item) { return {(float)item->GetX(), (float)item->GetY()}; }
  std::vector<CString> Labels(const std::vector<CGOToolboxItem*>& items) {
    std::vector<CString> labels;
    for (const CGOToolboxItem* item : items) labels.push_back(item->GetLabel());
    return labels;
  }
  std::vector<int> RootTypes() {
    std::vector<int> types;
    for (CInst* item : Root()) types.push_back(item->GetTypeId());
    return types;
  }
};

TEST_F(AuthoringFrame, HoldsTheToolboxBesideTheSchematicWindowAndIsTheMainWindow) {
  if (!Ready()) return;
  AddEntry("Reverb");
  ASSERT_TRUE(Open());
  Pump();
  CSchematicWnd& schematic = m_frame->GetSchematicWnd();
  EXPECT_EQ(schematic.GetToolboxHost().GetToolbox(), &m_frame->GetToolbox());
  EXPECT_EQ(m_frame->GetToolbox().GetSchematicWnd(), &schematic.GetToolboxHost());
  EXPECT_EQ(m_frame->GetItemsWnd().GetItems().size(), 1u) << "ranked when opened";
  EXPECT_EQ(schematic.GetClientScreenRect().X, CAuthoringFrame::kToolboxWidth);
  EXPECT_EQ(m_frame->GetItemsWnd().GetClientScreenRect().Y, CAuthoringFrame::kFilterHeight + CAuthoringFrame::kSearchHeight);
  // The points are relative to the schematic window, which starts 220 pixels in: -100 is screen x
  // 120, inside the column, and 100 is screen x 320, outside it. The list starts at y 24 + 22 =
  // 46, so 200 is on it and 10 is not.
  EXPECT_TRUE(schematic.GetToolboxHost().IsOverToolboxWindow({-100, 200}));
  EXPECT_FALSE(schematic.GetToolboxHost().IsOverToolboxWindow({-100, 10})) << "over the filter buttons";
  EXPECT_FALSE(schematic.GetToolboxHost().IsOverToolboxWindow({100, 200}));
  EXPECT_EQ(GetThreadMainWnd(), m_frame->GetSafeHwnd());
  NotifyStatusText(&schematic, "text", "title", true);
  EXPECT_EQ(m_frame->GetStatusTitle(), CString("title"));
  // The schematic reference is used again after this, so Close must leave the window object in
  // place and only cut its link to the toolbox.
  m_frame->Close();
  EXPECT_EQ(GetThreadMainWnd(), nullptr);
  EXPECT_EQ(schematic.GetToolboxHost().GetToolbox(), nullptr);
}

TEST_F(AuthoringFrame, SelectedModulesDraggedOntoTheListBecomeEntriesAndTypingRanksThem) {
  if (!Ready()) return;
  AddEntry("Osc Bank");
  AddEntry("Reverb");
  CInstCustom* oscillator = AddModule("Oscillator", 10, 10);
  CInstCustom* delay = AddModule("Delay", 30, 10);
  ASSERT_TRUE(Open());
  Pump();
  CSchematicWnd& schematic = m_frame->GetSchematicWnd();
  schematic.GetEditor().SetSelected(CSchematicItemRef(oscillator), true);
  schematic.GetEditor().SetSelected(CSchematicItemRef(delay), true);
  const CRectF r = CSchematicItemRef(oscillator).GetRect(kZoom);
  // The rectangle is in pixels of the schematic window at zoom 8. Adding the column's width turns
  // x into a screen position; y needs nothing added, as the window starts at the top of the frame.
  const int x0 = CAuthoringFrame::kToolboxWidth + (int)(r.x + r.w / 2), y0 = (int)(r.y + r.h / 2);

  MoveTo(x0, y0);
  Button(true);
  ASSERT_EQ(schematic.GetAuthoringView().GetState(), kStateMovingItems);
  // At 8 pixels to a square, 40 and 16 pixels are 5 and 2 squares, so (10, 10) becomes (15, 12).
  MoveTo(x0 + 40, y0 + 16);
  EXPECT_EQ(Pos(oscillator), (CPointF{15, 12})) << "the items follow the pointer on the schematic";
  EXPECT_EQ(schematic.GetToolboxHost().GetToolboxDragImage(), nullptr);
  MoveTo(150, 200);
  MoveTo(110, 220);
  EXPECT_EQ(Pos(oscillator), (CPointF{10, 10})) << "over the toolbox the items wait at their place";
  EXPECT_EQ(Pos(delay), (CPointF{30, 10}));
  const CDragImage* image = schematic.GetToolboxHost().GetToolboxDragImage();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsDragging());
  ASSERT_NE(image->GetImageWindow(), nullptr);
  const Gdiplus::Rect at = image->GetImageWindow()->GetClientScreenRect();
  EXPECT_TRUE(at.X <= 110 && 110 < at.X + at.Width && at.Y <= 220 && 220 < at.Y + at.Height) << "under the pointer";
  const std::vector<unsigned char>& mask = image->GetMaskBits();
  // A zero in the mask is a cut-out place and any other value a visible one, so the picture must
  // hold both.
  EXPECT_TRUE(std::count(mask.begin(), mask.end(), 0) > 0) << "the grey around the modules is cut out";
  EXPECT_TRUE(std::any_of(mask.begin(), mask.end(), [](unsigned char bits) { return bits != 0; })) << "the modules show";
  MoveTo(100, 240);
  const Gdiplus::Rect moved = image->GetImageWindow()->GetClientScreenRect();
  // The pointer went from (110, 220) to (100, 240), so the picture must shift by -10 and 20.
  EXPECT_EQ(moved.X - at.X, -10) << "it follows the pointer";
  EXPECT_EQ(moved.Y - at.Y, 20);
  Button(false);

  EXPECT_EQ(schematic.GetAuthoringView().GetState(), kStateIdle);
  EXPECT_EQ(schematic.GetToolboxHost().GetToolboxDragImage(), nullptr) << "the picture goes at the release";
  EXPECT_EQ(Pos(oscillator), (CPointF{10, 10}));
  EXPECT_EQ(schematic.GetOwnHistory()->GetDoneCount(), 0u) << "no move recorded";
  CToolbox& toolbox = m_frame->GetToolbox();
  // Two entries were there before, and each dragged module adds one behind them.
  ASSERT_EQ(toolbox.GetItems().size(), 4u);
  EXPECT_EQ(toolbox.GetItems()[2]->GetLabel(), CString("Oscillator"));
  EXPECT_EQ(toolbox.GetItems()[3]->GetLabel(), CString("Delay"));
  // SetUp emptied this folder and the first two entries were never saved, so only the dragged
  // modules have files. The names are expected in alphabetical order, although Oscillator was
  // added first.
  EXPECT_EQ(FilesIn(GetModuleFolder(MODULE_FOLDER_USER)), (std::vector<std::string>{"Delay.zqd", "Oscillator.zqd"}));
  EXPECT_EQ(m_frame->GetItemsWnd().GetSelected(), toolbox.GetItems()[3].get()) << "the entry added last";
  // Typed keys go to the window with the X focus, and a focus change arrives as an event, so the
  // test waits for it before typing.
  ASSERT_TRUE(FocusArrives(m_frame->GetSearchWnd().GetWindowId(), [&] { Pump(); })) << "the search box has the keys";

  Type("osc");
  EXPECT_EQ(toolbox.GetFilter().searchText, CString("osc"));
  EXPECT_EQ(Labels(m_frame->GetItemsWnd().GetItems()), (std::vector<CString>{"Osc Bank", "Oscillator"}));
  // Delay was selected but does not match the text, so the selection passes to the first entry
  // left.
  EXPECT_EQ(m_frame->GetItemsWnd().GetSelected()->GetLabel(), CString("Osc Bank"));
}

TEST_F(AuthoringFrame, ADragLeavingTheToolboxMovesTheItemsAgainFromThePress) {
  if (!Ready()) return;
  CInstCustom* module = AddModule("Filter", 10, 10);
  ASSERT_TRUE(Open());
  Pump();
  CSchematicWnd& schematic = m_frame->GetSchematicWnd();
  schematic.GetEditor().SetSelected(CSchematicItemRef(module), true);
  const CRectF r = CSchematicItemRef(module).GetRect(kZoom);
  const int x0 = CAuthoringFrame::kToolboxWidth + (int)(r.x + r.w / 2), y0 = (int)(r.y + r.h / 2);
  MoveTo(x0, y0);
  Button(true);
  MoveTo(100, 200);
  EXPECT_NE(schematic.GetToolboxHost().GetToolboxDragImage(), nullptr);
  // 24 and 8 pixels from the press are 3 and 1 squares, so (10, 10) becomes (13, 11); the detour
  // to (100, 200) adds nothing.
  MoveTo(x0 + 24, y0 + 8);
  EXPECT_EQ(Pos(module), (CPointF{13, 11})) << "from the press, not from the toolbox";
  ASSERT_NE(schematic.GetToolboxHost().GetToolboxDragImage(), nullptr);
  EXPECT_EQ(schematic.GetToolboxHost().GetToolboxDragImage()->GetImageWindow() ? 1 : 0, 1);
  // The drag image outlives the visit to the toolbox; only its window is hidden.
  EXPECT_FALSE(schematic.GetToolboxHost().GetToolboxDragImage()->GetImageWindow()->IsVisible())
      << "hidden off the toolbox";
  Button(false);
  EXPECT_EQ(Pos(module), (CPointF{13, 11}));
  EXPECT_EQ(schematic.GetOwnHistory()->GetDoneCount(), 1u);
  EXPECT_TRUE(m_frame->GetToolbox().GetItems().empty());
}

TEST_F(AuthoringFrame, TheSchematicWindowsShortcutsPlaceAnEntryOrOpenTheQuickSelector) {
  if (!Ready()) return;
  // Each line ties a component type to a key, and both may repeat: F5 reaches type 12 alone, F4
  // reaches 12 and 40. The types must match the entries added next.
  QuickSettingsFile settings("12 = F5\n12 = F4\n40 = F4\n");
  AddPrimitive(12);
  AddPrimitive(40);
  ASSERT_TRUE(Open());
  Pump();
  CSchematicWnd& schematic = m_frame->GetSchematicWnd();
  // The selector opens beside the pointer, so the pointer is placed first: screen x 420, less 10,
  // gives the 410 expected below.
  MoveTo(CAuthoringFrame::kToolboxWidth + 200, 150);

  EXPECT_TRUE(schematic.OnShortcutKey(kKeyF5));
  EXPECT_EQ(RootTypes(), std::vector<int>{12}) << "one entry: placed at once";
  EXPECT_EQ(CQuickSelectorWnd::GetOpen(), nullptr);

  EXPECT_TRUE(schematic.OnShortcutKey(kKeyF4));
  CQuickSelectorWnd* selector = CQuickSelectorWnd::GetOpen();
  ASSERT_NE(selector, nullptr) << "two entries: the selector";
  EXPECT_EQ(selector->GetRows().size(), 2u);
  EXPECT_EQ(selector->GetClientScreenRect().X, CAuthoringFrame::kToolboxWidth + 200 - 10) << "10 up and left";
  EXPECT_FALSE(schematic.IsWindowEnabled());
  // The handle is taken while the selector exists and the messages go through it, because the
  // selector closes during the ticks and its pointer must not be used after that.
  const HWND hwnd = selector->GetSafeHwnd();
  SendMessage(hwnd, WM_KEYDOWN, kKeyF4, 0);  // the shortcut again: the next row
  // The ticks are sent by hand, so the test waits for no real time; the selector has to close
  // within 50 of them.
  for (int tick = 0; tick < 50; ++tick) SendMessage(hwnd, WM_TIMER, CQuickSelectorWnd::kTimerId, 0);
  EXPECT_EQ(CQuickSelectorWnd::GetOpen(), nullptr);
  EXPECT_TRUE(schematic.IsWindowEnabled());
  // The 12 came from F5. The repeated F4 moved the highlight from 12 to 40, so the selector placed
  // 40.
  EXPECT_EQ(RootTypes(), (std::vector<int>{12, 40})) << "the highlighted entry placed";
}

}  // namespace
