// The drop list: its item text (nesting, separators, line breaks), the menu built
// from it (sub-menus, commands from 63000, column breaks, the check mark, the limits
// that keep any text from exhausting the menus) and what a choice fires.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/CDropListItems.h"
#include "components/gui/controls/CInstGuiDropList.h"
#include "components/gui/tests/ControlsTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/CX11Window.h"
#include "platform/menus.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/PluginTestKit.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// The index runs through the whole text across all levels. A header, the entry that opens a
// sub-menu, takes none and has -1, so in "A,<<,B,C,>>,D" the entries B, C and D get 0, 1 and 2. A
// separator does use up an index.
struct ParseCase {
  const char* text;
  std::vector<std::tuple<std::string, int, int, bool>> entries;  // label, level, index, header
};

// The odd cases: a >> with nothing open stays at level 0, a << with no entry before it raises the
// level without making a header, a line break parts items as a comma does, and blank items give no
// entry.
TEST(DropListItems, ParsesNestingSeparatorsAndLineBreaks) {
  const std::vector<ParseCase> cases = {
      {"A,<<,B,C,>>,D", {{"A", 0, -1, true}, {"B", 1, 0, false}, {"C", 1, 1, false}, {"D", 0, 2, false}}},
      {"A,-----,B", {{"A", 0, 0, false}, {"-----", 0, 1, false}, {"B", 0, 2, false}}},
      {">>,a,b", {{"a", 0, 0, false}, {"b", 0, 1, false}}},
      {"<<,a,b", {{"a", 1, 0, false}, {"b", 1, 1, false}}},
      {"a,\r\nb", {{"a", 0, 0, false}, {"b", 0, 1, false}}},
      {"a\r\nb", {{"a", 0, 0, false}, {"b", 0, 1, false}}},
      {" a , b ,", {{"a", 0, 0, false}, {"b", 0, 1, false}}},
      {"", {}},
  };
  for (const ParseCase& c : cases) {
    CDropListItems items(c.text);
    std::vector<std::tuple<std::string, int, int, bool>> got;
    for (const auto& e : items.GetEntries()) got.emplace_back(e.label.GetString(), e.level, e.index, e.isPopup);
    EXPECT_EQ(got, c.entries) << c.text;
  }
  CDropListItems items("A,-----,B");
  // The separator keeps index 1 but is not found with the second argument true; B stays at 2 and
  // is not renumbered.
  EXPECT_EQ(items.FindByIndex(1, true), nullptr);
  ASSERT_NE(items.FindByIndex(2, true), nullptr);
  EXPECT_EQ(items.FindByIndex(2, true)->label, "B");
}

// Asks by position, so entries without a command of their own are covered too.
std::vector<UINT> FlagsOf(HMENU menu) {
  std::vector<UINT> flags;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) flags.push_back(GetMenuState(menu, (UINT)i, MF_BYPOSITION));
  return flags;
}

// A command is 63000 plus the entry's index, wherever the entry sits: B and C in the sub-menu get
// 63000 and 63001, and D, second in the top menu, gets 63002. BuildMenu takes the entries, the
// column mode, the screen height and the row height; its caller destroys the menu.
TEST(DropListMenu, SubMenusCarryTheirEntriesAndCommandsCountFrom63000) {
  HMENU menu = CInstGuiDropList::BuildMenu(CDropListItems("A,<<,B,C,>>,D").GetEntries(), "", 1000, 20);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU sub = GetSubMenu(menu, 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemText(menu, 0), "A");
  EXPECT_EQ(GetMenuItemID(sub, 0), 63000u);
  EXPECT_EQ(GetMenuItemID(sub, 1), 63001u);
  EXPECT_EQ(GetMenuItemID(menu, 1), 63002u);
  DestroyMenu(menu);

  menu = CInstGuiDropList::BuildMenu(CDropListItems("A,-----,B").GetEntries(), "", 1000, 20);
  EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  // The separator used up 63001, so a command can be turned back into an index by subtraction
  // alone.
  EXPECT_EQ(GetMenuItemID(menu, 2), 63002u);
  DestroyMenu(menu);
}

// A positive number forces that many entries a column, even where all would fit. Zero and unknown
// words behave like the empty mode, which breaks only when the screen is too low, and "Scroll"
// does not break at all.
TEST(DropListMenu, ColumnModes) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i ? "," : "") + std::to_string(i);
  const CDropListItems items(text.c_str());
  // Which entries start a column, for a screen of `height` pixels and rows of 20.
  auto breaks = [&](const char* mode, int height) {
    HMENU menu = CInstGuiDropList::BuildMenu(items.GetEntries(), mode, height, 20);
    std::vector<int> at;
    const std::vector<UINT> flags = FlagsOf(menu);
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i] & MF_MENUBARBREAK) at.push_back((int)i);
    DestroyMenu(menu);
    return at;
  };
  // 30 rows of 20 pixels fit a screen of 1000: no columns unless forced.
  EXPECT_EQ(breaks("", 1000), (std::vector<int>{}));
  EXPECT_EQ(breaks("12", 1000), (std::vector<int>{12, 24}));
  EXPECT_EQ(breaks("0", 1000), (std::vector<int>{}));
  EXPECT_EQ(breaks("letters", 1000), (std::vector<int>{}));
  // A screen of 200 pixels holds 200 / 20 - 1 = 9 entries a column.
  EXPECT_EQ(breaks("", 200), (std::vector<int>{9, 18, 27}));
  EXPECT_EQ(breaks("AutoCol", 200), (std::vector<int>{9, 18, 27}));
  EXPECT_EQ(breaks("0", 200), (std::vector<int>{9, 18, 27}));
  EXPECT_EQ(breaks("Scroll", 200), (std::vector<int>{}));
}

TEST(DropListMenu, DeepAndLongTextsAreCutNotOverflowed) {
  std::string text = "top";
  for (int i = 0; i < 100; ++i) text += ",<<,level" + std::to_string(i);
  for (int i = 0; i < 20000; ++i) text += ",e" + std::to_string(i);
  const CDropListItems items(text.c_str());
  // The parser keeps everything: 1 top entry, 100 levels and 20000 more make 20101. The cutting is
  // left to BuildMenu.
  EXPECT_EQ(items.GetEntries().size(), 20101u);
  HMENU menu = CInstGuiDropList::BuildMenu(items.GetEntries(), "", 1000, 20);
  int depth = 0;
  // Follows the first item of each menu, which is the header of the next one. The top menu counts
  // as well, hence the one added to the limit.
  for (HMENU at = menu; at; at = GetSubMenu(at, 0)) ++depth;
  EXPECT_EQ(depth, CInstGuiDropList::kMaxMenuDepth + 1);
  DestroyMenu(menu);
}

// Waits up to ten seconds for the condition.
bool Eventually(const std::function<bool()>& condition) {
  // The condition is tried before the clock is looked at, so one that already holds returns at
  // once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A long list on a screen of its own size: the menu shown, every entry is walked to
// (by the arrow key, or by the wheel until it shows) and must then show on the
// screen, in the highlight's colour when the keys chose it.
TEST(DropListMenu, EveryEntryOfALongListCanBeBroughtOnScreen) {
  // Every screen here is 640 wide, and onScreen below has that width written in; a row with
  // another width needs a change there too.
  struct Row {
    const char* screen;
    int height, entries;
    const char* columns;
    bool wheel;
  } rows[] = {
      {"640x480x24", 480, 200, "Scroll", false}, {"640x480x24", 480, 200, "Scroll", true},
      {"640x240x24", 240, 60, "Scroll", false},  {"640x480x24", 480, 100, "50", false},
      {"640x480x24", 480, 100, "AutoCol", false}, {"640x480x24", 480, 12, "Scroll", false},
  };
  constexpr unsigned long kHighlight = 0x3399FF;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.screen) + " " + std::to_string(row.entries) + " " + row.columns +
                 (row.wheel ? " wheel" : " keys"));
    // Each row starts its own display, and DISPLAY must name it before the owner window is
    // created, since that is when the connection is made.
    CVirtualDisplay display(row.screen);
    ASSERT_TRUE(display.Started());
    setenv("DISPLAY", display.Name().c_str(), 1);
    StartupGdiplus();
    // The menu's owner gives the thread its display connection, as a panel's window does.
    // A display just started may refuse its first connection: a few tries.
    CX11Window owner;
    bool created = false;
    for (int attempt = 0; attempt < 5 && !created; ++attempt) {
      created = owner.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 40, 40);
      if (!created) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(created);
    // BuildMenu below takes its height from this metric; one left from another row's display would
    // put the column breaks in the wrong places.
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), row.height);
    std::string text;
    for (int i = 0; i < row.entries; ++i) text += (i ? ",e" : "e") + std::to_string(i);
    const CDropListItems items(text.c_str());
    HMENU menu = CInstGuiDropList::BuildMenu(items.GetEntries(), row.columns, GetSystemMetrics(SM_CYSCREEN),
                                             GetSystemMetrics(SM_CYMENUSIZE));
    // Read before the thread starts and the menu opens, so a difference from it means that this
    // menu has come up.
    const int before = qm::MenuWindowsShown();
    // The index of the last entry that passed, -1 for none. The plain string beside it is read
    // only after the join.
    std::atomic<int> reached{-1};
    std::string why;
    // TrackPopupMenu holds the calling thread until the menu closes, so the keys and the wheel
    // have to come from a second thread, which uses its own connection to the display.
    std::thread user([&] {
      ASSERT_TRUE(Eventually([&] { return qm::MenuWindowsShown() != before; }));
      Display* d = XOpenDisplay(display.Name().c_str());
      // A press and a release; XSync returns once the server has handled both.
      auto tap = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
      };
      auto view = [] {
        qm::TrackedMenuView v;
        qm::GetTrackedMenuView(&v);
        return v;
      };
      // An index past the end gives an empty rectangle, which onScreen turns down.
      auto shownAt = [&](int i) {
        const qm::TrackedMenuView v = view();
        return (size_t)i < v.shown.size() ? v.shown[(size_t)i] : Gdiplus::Rect{};
      };
      // The whole rectangle has to lie on the screen; a row cut at an edge does not count.
      auto onScreen = [&](const Gdiplus::Rect& r) {
        return r.Width > 0 && r.Height > 0 && r.X >= 0 && r.Y >= 0 && r.X + r.Width <= 640 && r.Y + r.Height <= row.height;
      };
      auto pixel = [&](int x, int y) {
        // A failed grab answers 0, which is not the highlight colour, so the caller goes on
        // polling.
        XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
        if (image) XDestroyImage(image);
        return p;
      };
      // One Down per entry: the first must highlight entry 0, the next entry 1. A break leaves
      // reached at the last entry that passed.
      for (int i = 0; i < row.entries; ++i) {
        if (!row.wheel) {
          tap(XK_Down);
          // The key is handled on the menu's thread, so the result is waited for, not read at
          // once.
          if (!Eventually([&] { return view().highlight == i; })) {
            why = "not highlighted";
            break;
          }
          const Gdiplus::Rect r = shownAt(i);
          if (!onScreen(r)) {
            why = "off the screen at " + std::to_string(r.Y) + " " + std::to_string(r.Height);
            break;
          }
          if (!Eventually([&] { return pixel(r.X + 2, r.Y + r.Height / 2) == kHighlight; })) {
            why = "not drawn in the highlight colour";
            break;
          }
        } else {
          // The wheel turns over the menu until the entry shows.
          const Gdiplus::Rect first = shownAt(0);
          // The wheel goes to the window under the pointer, so the pointer is first put over the
          // menu, at least 4 pixels in from the screen's left edge.
          XTestFakeMotionEvent(d, 0, std::max(first.X, 0) + 4, row.height / 2, CurrentTime);
          // An entry that already shows needs no turn; the count bounds the loop if the menu moves
          // without ever showing the entry.
          for (int turn = 0; turn < row.entries && !onScreen(shownAt(i)); ++turn) {
            auto tops = [&] {
              std::vector<int> at;
              // Packs the top edge and whether the row shows into one number: a top of 10 gives 41
              // when shown and 40 when hidden. A row that appears or vanishes without moving is
              // therefore noticed too.
              for (const Gdiplus::Rect& r : view().shown) at.push_back(r.Y * 4 + (r.Height > 0));
              return at;
            };
            const std::vector<int> was = tops();
            // Button 5 is the wheel turned down.
            XTestFakeButtonEvent(d, 5, True, CurrentTime);
            XTestFakeButtonEvent(d, 5, False, CurrentTime);
            XSync(d, False);
            // Waits for the menu to move before the next turn. No movement means the list is at
            // its end, and the check after the loop decides.
            if (!Eventually([&] { return tops() != was; })) break;
          }
          if (!onScreen(shownAt(i))) break;
        }
        reached = i;
      }
      // Sent after a break as well, since the main thread stays in TrackPopupMenu until the menu
      // closes.
      tap(XK_Escape);
      XCloseDisplay(d);
    });
    // With TPM_RETURNCMD the result is the chosen command, and 0 stands for the menu dismissed by
    // Escape.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 20, 20, &owner), 0);
    // The join comes before reached and why are read and before the display goes at the end of the
    // row.
    user.join();
    owner.Destroy();
    EXPECT_EQ(reached.load(), row.entries - 1) << "the next entry: " << why;
    DestroyMenu(menu);
  }
}

// Drives the list through its inputs: Text sets the source's string and fires input 3, Show fires
// input 4. What the user picks is parent.answer, which has to be set before Show.
class DropList : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    list = Component<CInstGuiDropList>(237);
    ASSERT_NE(list, nullptr);
    // Input 0 is the view, 1 and 2 the menu's point and 3 the item text, all fed from the one
    // source.
    Feed(list, 0, S_VIEW);
    Link(areaSource, S_FLOAT, list, 1);
    Link(areaSource, S_FLOAT2, list, 2);
    Link(areaSource, S_STRING, list, 3);
    areaSource->floats[S_FLOAT] = 2;
    areaSource->floats[S_FLOAT2] = 3;
    // Each output goes to the receiver's input of the same number, so the calls it records tell
    // which outputs fired.
    for (int out = 0; out < 4; ++out) Link(list, out, receiver, out);
    receiver->calls.clear();  // what linking sent
  }
  void Feed(CInst* to, int in, int out) { Link(areaSource, out, to, in); }
  void Text(const char* text) {
    areaSource->strings[S_STRING] = text;
    list->L2R_TriggerId(engine->NextStamp(), 3);
  }
  void Show() { list->L2R_TriggerId(engine->NextStamp(), 4); }
  CString Label() { return list->R2L_GetString(engine->NextStamp(), 0); }
  int Index() { return list->R2L_GetInt(engine->NextStamp(), 1); }
  CInstGuiDropList* list = nullptr;
};

TEST_F(DropList, AChoiceSetsTheSelectionAndFiresLabelThenIndex) {
  Text("A,<<,B,C,>>,D");
  // Output 2 counts all entries, the header A included, though only three of them have an index.
  EXPECT_EQ(list->R2L_GetInt(engine->NextStamp(), 2), 4);
  parent.answer = 63001;
  // Cleared after the text is set, so the redraw counted at the end belongs to the choice.
  window.redraws.clear();
  Show();
  // The menu's corner is the point (2, 3) in pixels of zoom 8, rounded.
  ASSERT_EQ(parent.points.size(), 1u);
  // 2 * 8 = 16 across and 3 * 8 = 24 down.
  EXPECT_EQ(parent.points[0].X, 16);
  EXPECT_EQ(parent.points[0].Y, 24);
  EXPECT_EQ(Label(), "C");
  EXPECT_EQ(Index(), 1);
  EXPECT_EQ(Fired(), (std::vector<int>{0, 1}));
  // In the plug-in the whole window is drawn again.
  EXPECT_EQ(AllRedraws(), 1);
}

// Answer 0 and the separator's command 63001 both fire output 3 alone and leave the selection at
// the first entry.
TEST_F(DropList, DismissingOrChoosingASeparatorFiresTheCancelOutput) {
  Text("A,-----,B");
  parent.answer = 0;
  Show();
  parent.answer = 63001;  // the separator
  Show();
  EXPECT_EQ(Fired(), (std::vector<int>{3, 3}));
  EXPECT_EQ(Index(), 0);
  EXPECT_EQ(Label(), "A");
}

// Input 5 takes 2, the entry B. The separator at 1 and the 7 beyond the last index are ignored,
// and the earlier selection stays.
TEST_F(DropList, TheSelectionInputTakesOnlyIndicesOfEntries) {
  Link(areaSource, S_INT, list, 5);
  Text("A,-----,B");
  areaSource->ints[S_INT] = 2;
  list->L2R_TriggerId(engine->NextStamp(), 5);
  EXPECT_EQ(Index(), 2);
  areaSource->ints[S_INT] = 1;  // the separator
  list->L2R_TriggerId(engine->NextStamp(), 5);
  EXPECT_EQ(Index(), 2);
  areaSource->ints[S_INT] = 7;
  list->L2R_TriggerId(engine->NextStamp(), 5);
  EXPECT_EQ(Index(), 2);
  // The menu shows the linked index checked.
  areaSource->ints[S_INT] = 2;
  UINT checked = 0;
  // The flags are read inside the callback, while the list is showing the menu; index 2 is command
  // 63002.
  parent.onMenu = [&](HMENU menu) { checked = GetMenuState(menu, 63002, MF_BYCOMMAND); };
  Show();
  EXPECT_TRUE(checked & MF_CHECKED);
}

TEST_F(DropList, NothingHappensWithoutAControlParent) {
  // The list gets its control parent by way of this source; without one no menu is asked for and
  // no output fires, not even the cancel output.
  areaSource->parent = nullptr;
  Text("A,B");
  Show();
  EXPECT_TRUE(Fired().empty());
  EXPECT_TRUE(parent.points.empty());
}

TEST_F(DropList, TheSelectionIsStored) {
  Text("A,B,C");
  parent.answer = 63002;
  Show();
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    list->SaveData(ar);
  }
  // This copy is given no text here, and it must still answer the stored index 2.
  auto* copy = Component<CInstGuiDropList>(237);
  CMemFile in(file.Data().data(), file.Data().size());
  CArchive ar(&in, CArchive::load);
  copy->LoadData(ar, 175);
  EXPECT_EQ(copy->GetSelected(), 2);
}

}  // namespace
