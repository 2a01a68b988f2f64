// The toolbox's list window and the quick selector's window on a virtual X display of
// the test's own: what an empty list shows while loading and after, scrolling to an
// item (a jump or an animation), modules let go far from the view, hatched entries, and
// the selector's stepping and its timeout placing the highlighted entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "editor/CModalDialog.h"
#include "drawing/GdiplusLibrary.h"
#include "window/toolbox/CQuickSelectorWnd.h"
#include "editor/toolbox/CToolbox.h"
#include "window/toolbox/CToolboxItemsWnd.h"
#include "editor/toolbox/CToolboxModule.h"
#include "window/toolbox/CToolboxSearchWnd.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/tests/ScratchFiles.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/ThemeTables.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "tools/tests/StoredPicture.h"

namespace {

using namespace qm::test;

// Drives the toolbox's windows by direct calls and sent messages, then checks their state and, in
// some tests, their pixels. The fixture holds one toolbox whose question whether an entry can be
// placed goes to a Rule; a test adds entries, opens windows over them and reads the outcome right
// after each input. Tests that hand their windows to the toolbox take them back with SetWindows
// before destroying them, because the toolbox outlives the test body. Without a display, Ready()
// is false and each test returns before touching the engine, which SetUp has not made then.
constexpr int kKeyF4 = 0x73;

// Stands in for the schematic window: a test changes its fields between two paints to turn the
// hatching on and off.
struct Rule : IToolboxSchematicWnd {
  // With -1 entries are drawn plain, with 0 hatched.
  int rule = -1;
  CString blockedPath;  // an entry of this file cannot be placed
  void AttachToolbox(CToolbox*) override {}
  int CanPlaceComponent(const CComponentDescriptor& d) override {
    // The test for an empty blockedPath is needed because an entry with an empty path would
    // otherwise equal it and be blocked.
    return !blockedPath.IsEmpty() && d.path == blockedPath ? 0 : rule;
  }
  void ClearPromptText() override {}
};

// Notes the keys it is told to place, so a test can check both which entry was taken and how
// often.
struct Host : IQuickSelectorHost {
  std::vector<CToolboxItemKey> placed;
  void PlaceQuickSelectorItem(const CToolboxItemKey& key) override { placed.push_back(key); }
  void OpenQuickSelector(const std::vector<CGOToolboxItem*>&, const CToolboxShortcut&) override {}
};

class ToolboxWindows : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    // Leaves m_engine null, so AddModule must not be called when this returns early.
    if (!Ready()) return;
    SetRunMode(0);
    ReloadThemeTables();
    StartupGdiplus();
    InstallSchematicWindow();
    ResetKeyStates();
    m_engine = std::make_unique<CSynth>();
    m_toolbox.AttachSchematicWnd(&m_rule);
  }
  // Runs after an early return from SetUp as well, so nothing here may rely on the engine.
  void TearDown() override {
    m_toolbox.AttachSchematicWnd(nullptr);
    SetRunMode(3);
    ReloadThemeTables();
    X11HostTest::TearDown();
  }
  // The toolbox takes ownership of the entry; the pointer returned is only borrowed from it.
  CGOToolboxItem* AddModule(const char* name) {
    CInstCustom* module = Make<CInstCustom>(1, m_engine->GetRootModule());
    return m_toolbox.AddItem(std::make_unique<CGOToolboxItem>(&m_toolbox, std::make_unique<CToolboxModule>(name, module)));
  }
  std::vector<CGOToolboxItem*> AddModules(int count) {
    std::vector<CGOToolboxItem*> items;
    // Numbers start at 100 so that the names have equal length and sort as they were added: 40
    // entries run from Module 100 to Module 139.
    for (int i = 0; i < count; ++i) items.push_back(AddModule(("Module " + std::to_string(100 + i)).c_str()));
    return items;
  }
  // A list window of its own, shown, over the items.
  void OpenList(CToolboxItemsWnd& list, int width, int height, const std::vector<CGOToolboxItem*>& items) {
    ASSERT_TRUE(list.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, width, height));
    list.Show(true);
    // Lets the window take in its creation and size events before the entries are laid out in it.
    Pump(list);
    list.SetItems(items);
  }
  // A frame of its own with the list inside it at the rectangle.
  void OpenFramedList(CX11Window& frame, CToolboxItemsWnd& list, int width, int height, const Gdiplus::Rect& at) {
    // Only creates and places the windows; the caller still pumps the frame and fills the list, by
    // SetItems or through the toolbox's ApplyFilter.
    ASSERT_TRUE(frame.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, width, height));
    frame.Show(true);
    ASSERT_TRUE(list.CreateChild(&frame, true, 1));
    list.MoveWindow(at.X, at.Y, at.Width, at.Height);
  }
  // XSync sends the pending requests and waits for the server; False keeps the events in the
  // queue. Handling events can cause new requests whose events arrive only after the next sync,
  // hence several rounds.
  void Pump(CX11Window& window) {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      window.DispatchEvents();
    }
  }
  // The list painted into a bitmap of its size.
  std::unique_ptr<Gdiplus::Bitmap> Paint(CToolboxItemsWnd& list) {
    // Calls the list's painting directly, so the bitmap shows the state of this moment without
    // waiting for an expose event.
    const Gdiplus::Rect inner = list.GetInnerRect();
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(inner.Width, inner.Height, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap.get());
    list.PaintList(&graphics);
    return bitmap;
  }
  Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::ARGB c = 0;
    bitmap.GetPixel(x, y, &c);
    return c;
  }

  // Declared before m_toolbox and so destroyed after it: the toolbox's entries refer to modules
  // made under this engine's root.
  std::unique_ptr<CSynth> m_engine;
  Rule m_rule;
  CToolbox m_toolbox;
};

TEST_F(ToolboxWindows, AnEmptyListReadsLoadingWithItsStripThenNoItems) {
  if (!Ready()) return;
  CToolboxItemsWnd list(&m_toolbox);
  ASSERT_TRUE(list.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 200, 300));
  list.Show(true);
  Pump(list);
  list.SetItems({});
  list.SetProgress(0.5f);
  EXPECT_EQ(list.GetEmptyText(), CString("Loading..."));
  std::unique_ptr<Gdiplus::Bitmap> loading = Paint(list);
  const Gdiplus::ARGB strip = GetUiStyleByName("ColorToolboxListProgress").m_colour;
  const Gdiplus::ARGB background = GetUiStyleByName("ColorToolboxListBackground").m_colour;
  // With equal colours the pixel checks below would prove nothing.
  ASSERT_NE(strip, background) << "the theme tells them apart";
  // At 0.5 the strip covers 100 of the 200 pixels, so the samples at 95 and 105 lie just on either
  // side of its end.
  EXPECT_EQ(Pixel(*loading, 5, 1), strip);
  EXPECT_EQ(Pixel(*loading, 95, 1), strip);
  EXPECT_EQ(Pixel(*loading, 105, 1), background) << "half the width";
  list.SetProgress(1);
  EXPECT_EQ(list.GetEmptyText(), CString("<no items>"));
  EXPECT_EQ(Pixel(*Paint(list), 5, 1), background) << "no strip once loaded";
  list.Destroy();
}

TEST_F(ToolboxWindows, ScrollingJumpsToANearItemAndAnimatesToAFarOneLettingFarModulesGo) {
  if (!Ready()) return;
  const std::vector<CGOToolboxItem*> items = AddModules(40);
  CToolboxItemsWnd list(&m_toolbox);
  // A height of 99 holds four whole entries of 21 pixels and part of the fifth, which runs from 84
  // to 105 and so sticks out by 6.
  OpenList(list, 200, 99, items);
  ASSERT_EQ(items[4]->GetRect().y, 84) << "21 pixels an item";
  EXPECT_FALSE(items[39]->GetModule()->IsLoaded()) << "far below: let go";

  list.SelectItem(items[4], true);  // 6 pixels below the view
  EXPECT_EQ(list.GetSelected(), items[4]);
  // A single recorded step is the jump; the offset is 0 at the top and goes negative as the list
  // scrolls down.
  EXPECT_EQ(list.GetLastScrollSteps(), std::vector<float>{-6});
  EXPECT_EQ(list.GetScrollOffset(), -6);

  list.SelectItem(items[14], true);  // 315 - 99 + 6 = 210 pixels further down
  const std::vector<float> steps = list.GetLastScrollSteps();
  ASSERT_EQ(steps.size(), 5u);
  // Equal distances between the steps show an even movement; only the first distance serves as the
  // measure for the others.
  for (size_t k = 1; k < steps.size(); ++k) EXPECT_FLOAT_EQ(steps[k] - steps[k - 1], steps[1] - steps[0]);
  EXPECT_EQ(list.GetScrollOffset(), 99 - 315);
  // Its lower edge is at 21 and the view now starts at 216, so it lies 195 pixels above, against a
  // page of 99.
  EXPECT_FALSE(items[0]->GetModule()->IsLoaded()) << "more than a page above the view";
  list.Destroy();
}

TEST_F(ToolboxWindows, TheCountBadgeAndTheScrollBarFollowTheList) {
  if (!Ready()) return;
  const std::vector<CGOToolboxItem*> items = AddModules(40);
  CToolboxItemsWnd list(&m_toolbox);
  // 84 pixels are exactly four entries, which makes the page size a whole number.
  OpenList(list, 200, 84, items);
  EXPECT_EQ(list.GetCountBadgeText(), CString("40"));
  ASSERT_TRUE(list.IsCountBadgeShown());
  const CRectF badge = list.GetCountBadgeRect();
  EXPECT_EQ(badge.x + badge.w, 200 - 25) << "25 pixels from the right edge";
  EXPECT_FLOAT_EQ(list.GetThumbFraction(), 84.0f / 840) << "40 items of 21 pixels";
  EXPECT_FLOAT_EQ(list.GetPageSize(), 4) << "items to a page";
  EXPECT_EQ(list.GetScrollBarRect().x, 190);
  const CRectF thumb = list.GetThumbRect();
  // A height of 0 is how the list reports that it has no thumb, as checked further down, so the
  // thumb's position means something only after this.
  ASSERT_GT(thumb.h, 0);
  EXPECT_EQ(thumb.y, 0) << "at the top";
  std::unique_ptr<Gdiplus::Bitmap> top = Paint(list);
  EXPECT_EQ(Pixel(*top, (int)(thumb.x + thumb.w / 2), (int)(thumb.y + thumb.h / 2)),
            GetUiStyleByName("ColorToolboxItemSelBorder").m_colour);

  // A press low on the bar scrolls to the end; the thumb follows the pointer until the release.
  SendMessage(list.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(195, 83));
  // The furthest offset, -756: the last entry's lower edge meets the window's.
  EXPECT_EQ(list.GetScrollOffset(), 84 - 840);
  EXPECT_EQ(list.GetSelected(), nullptr) << "the bar selects nothing";
  EXPECT_TRUE(list.IsCapturing());
  // Sent while the list holds the capture from the press, so the move counts as dragging the thumb
  // back to the top.
  SendMessage(list.GetSafeHwnd(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(195, 0));
  EXPECT_EQ(list.GetScrollOffset(), 0);
  SendMessage(list.GetSafeHwnd(), WM_LBUTTONUP, 0, PointParam(195, 0));
  EXPECT_FALSE(list.IsCapturing());

  list.SetItems({items[0], items[1]});
  EXPECT_EQ(list.GetThumbRect().h, 0) << "everything fits: no thumb";
  // The badge ends 25 pixels from the right edge, which leaves it 15 in a window 40 wide.
  list.MoveWindow(0, 0, 40, 84);
  Pump(list);
  EXPECT_FALSE(list.IsCountBadgeShown()) << "no room";
  list.Destroy();
}

TEST_F(ToolboxWindows, APressOnTheAddTagButtonAsksForATagOfItsEntry) {
  if (!Ready()) return;
  qm::test::ScratchFolder data("qm-toolbox-tags");
  // Points the user data folder at a scratch folder before the press, so that data stored there
  // during the test stays out of the real one.
  setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  const std::vector<CGOToolboxItem*> items = AddModules(3);
  CToolboxItemsWnd list(&m_toolbox);
  OpenList(list, 200, 99, items);
  const CRectF r = items[1]->GetParts().addTagRect;
  ASSERT_GT(r.w, 0);
  std::vector<CString> asked;
  // Answers the dialog in the user's place. It has to be set before the press, because the dialog
  // opens and closes inside that SendMessage, and it is removed afterwards since it refers to a
  // local variable.
  CModalDialog::SetScript([&](CModalDialog& d) {
    asked.push_back(d.GetControls().front().text);
    d.Type(d.GetFocusField(), "Bass");
    return IDOK;
  });
  SendMessage(list.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam((int)(r.x + r.w / 2), (int)(r.y + r.h / 2)));
  CModalDialog::SetScript(nullptr);
  unsetenv("XDG_DATA_HOME");
  // Comparing the whole vector also shows that the dialog came up just once.
  EXPECT_EQ(asked, std::vector<CString>{"New tag for Module 101:"});
  EXPECT_EQ(items[1]->GetTags(), std::vector<CString>{"Bass"});
  EXPECT_TRUE(items[0]->GetTags().empty());
  EXPECT_EQ(list.GetSelected(), nullptr) << "the button selects nothing";
  list.Destroy();
}

TEST_F(ToolboxWindows, TagButtonsPickTheEntriesWithTheirTags) {
  if (!Ready()) return;
  CGOToolboxItem* bass = AddModule("Bass");
  bass->SetTags({"Bass"});
  CGOToolboxItem* kit = AddModule("Kit");
  // Given out of order and sharing Bass with the other entry, so the two buttons expected below
  // prove both the sorting and the merging.
  kit->SetTags({"Drums", "Bass"});
  AddModule("Pad");
  CX11Window frame;
  CToolboxItemsWnd list(&m_toolbox);
  OpenFramedList(frame, list, 240, 400, {0, 60, 240, 300});
  CToolboxFilterWnd filter(&m_toolbox);
  ASSERT_TRUE(filter.CreateChild(&frame, true, 3));
  // High enough for two rows of buttons, the second ending at 42, so both tags are visible
  // wherever the first row breaks.
  filter.MoveWindow(0, 0, 240, 48);
  m_toolbox.SetWindows(&list, nullptr, &filter);
  m_toolbox.ApplyFilter(true);
  filter.Refresh();
  Pump(frame);
  ASSERT_EQ(filter.GetTagButtons().size(), 2u);
  EXPECT_EQ(filter.GetTagButtons()[0]->GetTag(), CString("Bass"));
  EXPECT_EQ(filter.GetTagButtons()[1]->GetTag(), CString("Drums"));
  EXPECT_GT(filter.GetTagButtons()[0]->GetRect().x, filter.GetButton(2).GetRect().x) << "after the kind buttons";
  EXPECT_TRUE(filter.GetTagButtons()[1]->IsVisible());

  filter.ToggleTag(1);
  EXPECT_EQ(m_toolbox.GetFilter().selectedTags, std::vector<CString>{"Drums"});
  EXPECT_EQ(list.GetItems(), std::vector<CGOToolboxItem*>{kit});
  const CRectF r = filter.GetTagButtons()[0]->GetRect();
  SendMessage(filter.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam((int)(r.x + r.w / 2), (int)(r.y + r.h / 2)));
  // Drums was picked first, yet Bass comes first: the selection is rebuilt in the order of the
  // buttons.
  EXPECT_EQ(m_toolbox.GetFilter().selectedTags, (std::vector<CString>{"Bass", "Drums"})) << "clicked on";
  // Clears only the buttons. The filter still holds both tags, which is why the Refresh below
  // checks them again.
  filter.ClearButtons(false);
  EXPECT_FALSE(filter.GetTagButtons()[0]->IsChecked());
  EXPECT_FALSE(filter.GetTagButtons()[1]->IsChecked());
  filter.Refresh();
  EXPECT_TRUE(filter.GetTagButtons()[0]->IsChecked()) << "shown again as the filter has it";

  // Tags start at x = 78, so in a width of 90 they wrap to the second row at y = 24, where a
  // window 24 high has no room. Refresh has to follow, since it does the layout.
  filter.MoveWindow(0, 0, 90, 24);
  Pump(frame);
  filter.Refresh();
  EXPECT_FALSE(filter.GetTagButtons()[1]->IsVisible()) << "a row below the window";
  // The windows are locals and the toolbox belongs to the fixture, so it must let go of them
  // before they are destroyed.
  m_toolbox.SetWindows(nullptr, nullptr, nullptr);
  filter.Destroy();
  list.Destroy();
  frame.Destroy();
}

TEST_F(ToolboxWindows, AnEntryThatCannotBePlacedIsDrawnHatched) {
  if (!Ready()) return;
  CGOToolboxItem* item = AddModule("Blocked");
  CToolboxItemsWnd list(&m_toolbox);
  ASSERT_TRUE(list.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 200, 100));
  list.Show(true);
  Pump(list);
  list.SetItems({item});
  m_rule.rule = -1;
  std::unique_ptr<Gdiplus::Bitmap> plain = Paint(list);
  m_rule.rule = 0;
  std::unique_ptr<Gdiplus::Bitmap> hatched = Paint(list);
  int differing = 0, same = 0;
  // Rows 1 to 18 lie inside the first entry, 21 pixels high, and the columns near its right end.
  // Of these 720 pixels some must change and some must stay, which tells a hatch from a solid
  // fill.
  for (int y = 1; y < 19; ++y)
    for (int x = 150; x < 190; ++x) (Pixel(*plain, x, y) != Pixel(*hatched, x, y) ? differing : same)++;
  EXPECT_GT(differing, 20) << "the hatch's lines";
  EXPECT_GT(same, 20) << "and the item between them";
  list.Destroy();
}

TEST_F(ToolboxWindows, TheSelectorStepsWithItsShortcutAndPlacesTheHighlightedEntryAfterFiftyTicks) {
  if (!Ready()) return;
  // The selector's timer moves only when the test says so.
  qm::CFakeClock clock;
  std::vector<CGOToolboxItem*> items = {AddModule("One"), AddModule("Two"), AddModule("Three")};
  CX11Window parent;
  ASSERT_TRUE(parent.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 400, 300));
  parent.Show(true);
  Pump(parent);
  Host host;
  const CToolboxShortcut f4{kKeyF4, false, false, false};
  CQuickSelectorWnd* selector = CQuickSelectorWnd::Open(&parent, &host, {50, 60}, items, f4);
  ASSERT_NE(selector, nullptr);
  Pump(parent);
  EXPECT_EQ(selector->GetClientScreenRect().Width, 152);
  const CRectF last = selector->GetRows().back()->GetRect();
  EXPECT_EQ(selector->GetClientScreenRect().Height, (int)std::min(last.y + last.h, 300.0f) + 2)
      << "the rows (with their pictures) up to 300 pixels, and the frame";
  EXPECT_FALSE(parent.IsWindowEnabled());
  ASSERT_EQ(selector->GetRows().size(), 3u);
  EXPECT_TRUE(selector->GetRows()[0]->IsBorrowed());
  const HWND hwnd = selector->GetSafeHwnd();
  // From the first row the highlight goes 1, 2, 0, 1: it wraps after the third row.
  for (int press = 0; press < 4; ++press) SendMessage(hwnd, WM_KEYDOWN, kKeyF4, 0);
  EXPECT_EQ(selector->GetModel().GetHighlighted(), 1) << "four steps through three rows";
  // The ticks are sent by hand, so 49 of them show that nothing is placed early without any real
  // waiting.
  for (int tick = 0; tick < 49; ++tick) SendMessage(hwnd, WM_TIMER, CQuickSelectorWnd::kTimerId, 0);
  EXPECT_TRUE(host.placed.empty());
  SendMessage(hwnd, WM_TIMER, CQuickSelectorWnd::kTimerId, 0);  // the fiftieth: taken, closed
  // The selector has closed by now, so from here on only the host and the parent are looked at.
  ASSERT_EQ(host.placed.size(), 1u);
  EXPECT_TRUE(SameToolboxItemKey(host.placed[0], items[1]->GetKey()));
  EXPECT_TRUE(parent.IsWindowEnabled());
  parent.Destroy();
}

TEST_F(ToolboxWindows, TypingInTheSearchBoxRanksTheListAgainAndTheFilterButtonsPickKinds) {
  if (!Ready()) return;
  CGOToolboxItem* delay = AddModule("Delay");
  CGOToolboxItem* bank = AddModule("Osc Bank");
  CGOToolboxItem* oscillator = AddModule("Oscillator");
  CX11Window frame;
  CToolboxItemsWnd list(&m_toolbox);
  OpenFramedList(frame, list, 240, 400, {0, 60, 240, 300});
  CToolboxSearchWnd search(&m_toolbox);
  ASSERT_TRUE(search.Create(0x10000000 | 0x40000000, Gdiplus::Rect{0, 0, 240, 24}, &frame, 2));
  CToolboxFilterWnd filter(&m_toolbox);
  ASSERT_TRUE(filter.CreateChild(&frame, true, 3));
  m_toolbox.SetWindows(&list, &search, &filter);
  m_toolbox.ApplyFilter(true);
  Pump(frame);
  EXPECT_EQ(list.GetItems(), (std::vector<CGOToolboxItem*>{delay, bank, oscillator}));

  // Takes the same way as typing: the change reaches OnTextChanged, which fills the filter and
  // ranks the list before this returns.
  search.SetWindowText("osc");
  EXPECT_EQ(m_toolbox.GetFilter().searchText, CString("osc"));
  EXPECT_EQ(list.GetItems(), (std::vector<CGOToolboxItem*>{bank, oscillator})) << "both start with it";
  EXPECT_EQ(list.GetSelected(), bank);
  search.Clear();
  EXPECT_TRUE(m_toolbox.GetFilter().searchText.IsEmpty());
  EXPECT_TRUE(search.GetWindowText().empty());

  filter.ToggleButton(0);  // primitives only: no stored module is one
  EXPECT_EQ(m_toolbox.GetFilter().kindMask, kToolboxKindPrimitives);
  EXPECT_TRUE(list.GetItems().empty());
  // Adds the second kind to the first. All three entries return only because Clear has emptied the
  // search text; with "osc" still set, Delay would be missing.
  filter.ToggleButton(1);
  EXPECT_EQ(list.GetItems().size(), 3u) << "modules without a front panel";
  filter.ClearButtons(false);
  EXPECT_FALSE(filter.GetButton(0).IsChecked());
  EXPECT_FALSE(filter.GetButton(1).IsChecked());
  m_toolbox.SetWindows(nullptr, nullptr, nullptr);
  search.Destroy();
  filter.Destroy();
  list.Destroy();
  frame.Destroy();
}

TEST_F(ToolboxWindows, ThreeEntriesSelectedHoveredAndHatchedMatchTheStoredPicture) {
  if (!Ready()) return;
  std::vector<CGOToolboxItem*> items = {AddModule("Alpha"), AddModule("Beta"), AddModule("Gamma")};
  // The location must equal blockedPath, which makes the rule answer 0 for this entry alone while
  // the other two keep the default.
  items[2]->GetModule()->SetLocation(CModuleLocation(MODULE_FOLDER_PATH, "/blocked/Gamma.zqd"));
  m_rule.blockedPath = "/blocked/Gamma.zqd";
  CX11Window frame;
  CToolboxItemsWnd list(&m_toolbox);
  OpenFramedList(frame, list, 200, 80, {0, 0, 200, 80});
  Pump(frame);
  list.SetItems(items);
  list.SelectItem(items[0], false);
  // With 21 pixels an entry, y = 31 falls in the second one, which runs from 21 to 42.
  list.OnHoverMove({50, 31}, 0);  // the second entry
  ASSERT_EQ(list.GetHovered(), items[1]);
  EXPECT_FALSE(m_toolbox.CanPlace(*items[2])) << "the third is hatched";
  // Lets the selection and the hover reach the screen first, because the shot is taken from the
  // window itself and not through Paint.
  Pump(frame);
  std::unique_ptr<Gdiplus::Bitmap> shot = ShootWindow(m_x, list.GetWindowId(), 0, 0, 200, 80);
  ASSERT_NE(shot, nullptr);
  // Text glyphs are left out: the labels, the shortcuts and the count badge.
  std::vector<CRectF> text = {list.GetCountBadgeRect()};
  // These rectangles are handed to the comparison as areas to leave out, so the stored picture
  // checks backgrounds, borders and the hatch.
  for (CGOToolboxItem* item : items) {
    text.push_back(item->GetParts().labelRect);
    text.push_back(item->GetParts().shortcutRect);
  }
  ExpectStoredPicture(*shot, std::string(QM_TOOLBOX_TEST_DATA) + "/toolbox_list.png", text);
  list.Destroy();
  frame.Destroy();
}

}  // namespace
