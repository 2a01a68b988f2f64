// The toolbox model: the filter pass as its windows see it, usage records, favourites
// and recent entries, placement rules, stored modules added from a selection and the
// tag files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "catalogue/CInstTypeDef.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CModalDialog.h"
#include "editor/CSchematicEditor.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/CToolboxModule.h"
#include "editor/toolbox/QuickSelector.h"
#include "editor/toolbox/tests/QuickSettingsFile.h"
#include "editor/toolbox/ToolboxItemLayout.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "platform/tests/ScratchFiles.h"

namespace {

using qm::test::Bytes;
using qm::test::Make;
using qm::test::Writer;

// The windows and the schematic window as recording doubles.
struct Windows : IToolboxItemsWnd, IToolboxSearchWnd, IToolboxFilterWnd, IToolboxSchematicWnd {
  // One log for all four roles, so a test can check the order of calls across the windows and not
  // just within one.
  std::vector<std::string> calls;
  std::vector<CGOToolboxItem*> items;
  CGOToolboxItem* selected = nullptr;
  CToolbox* attached = nullptr;
  // The answer CanPlaceComponent gives. The placement test expects 0 to refuse, and -1 and 1 to
  // allow.
  int rule = -1;
  void SetItems(const std::vector<CGOToolboxItem*>& list) override {
    items = list;
    calls.push_back("SetItems");
  }
  void ScrollToTop() override { calls.push_back("ScrollToTop"); }
  // The log tells an animated selection from a plain one, so a test notices when the wrong kind is
  // used.
  void SelectItem(CGOToolboxItem* item, bool animate) override {
    selected = item;
    calls.push_back(animate ? "SelectAnimated" : "Select");
  }
  void ClampScroll() override { calls.push_back("ClampScroll"); }
  void Refresh(bool) override { calls.push_back("Refresh"); }
  void ResetToolTip() override { calls.push_back("ResetToolTip"); }
  void SendSyntheticMouseMove() override { calls.push_back("MouseMove"); }
  void Clear() override { calls.push_back("ClearSearch"); }
  void Focus() override { calls.push_back("FocusSearch"); }
  void ClearButtons(bool) override { calls.push_back("ClearButtons"); }
  // This call and CanPlaceComponent are not logged; tests that compare the whole log need not list
  // them.
  void AttachToolbox(CToolbox* toolbox) override { attached = toolbox; }
  int CanPlaceComponent(const CComponentDescriptor&) override { return rule; }
  void ClearPromptText() override { calls.push_back("ClearPrompt"); }
};

std::vector<std::string> FilesIn(const CString& folder) { return qm::test::NamesInFolder(OsPathOf(folder)); }

Bytes ReadAll(const CString& path) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened reads as empty, so a
  // comparison with expected bytes fails instead of throwing.
  std::ifstream in(OsPathOf(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh engine, recording windows and toolbox, plus a data folder named after
// the test. The helpers add entries without writing files; a test that needs a module on disk
// calls SaveModuleEntry.
class ToolboxModel : public qm::test::ModuleTest {
 protected:
  // Descriptors are laid out with a measuring graphics in the authoring mode.
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    // A data folder of the test's own: tests of this suite may run side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Set before the base set-up and the folder look-ups below, so that they see this test's
    // folder.
    setenv("XDG_DATA_HOME", (std::string(std::getenv("HOME")) + "/data-" + name).c_str(), 1);
    ModuleTest::SetUp();
    // Shortcut bindings load in run mode 0 only, so the shortcut test depends on this as well.
    SetRunMode(0);
    // Made after the catalogue is installed: an engine made before would build the
    // descriptor table empty.
    m_engine = std::make_unique<CSynth>();
    // The folder name is the same on each run, so files left by an earlier run would otherwise
    // show up in the folder listings.
    DeleteFolderRecursive(GetModuleFolder(MODULE_FOLDER_USER));
    DeleteFolderRecursive(GetProductDataFolder() + "\\Tags");
    m_toolbox.SetWindows(&m_windows, &m_windows, &m_windows);
    m_toolbox.AttachSchematicWnd(&m_windows);
  }
  // The toolbox takes ownership of the entry; the returned pointer is for the test to look at and
  // holds while the toolbox keeps the item.
  CGOToolboxItem* AddModuleEntry(const char* name, std::vector<CString> tags = {}) {
    CInstCustom* module = Make<CInstCustom>(1, m_engine->GetRootModule());
    auto entry = std::make_unique<CToolboxModule>(name, module);
    entry->SetTags(tags);
    return m_toolbox.AddItem(std::make_unique<CGOToolboxItem>(&m_toolbox, std::move(entry)));
  }
  CGOToolboxItem* AddPrimitive(int typeId) {
    CInst* prototype = qm::test::Make(typeId, nullptr);
    return m_toolbox.AddItem(std::make_unique<CGOToolboxItem>(&m_toolbox, prototype));
  }

  // Members are destroyed in reverse order: the toolbox goes first, while the windows it points to
  // and the engine behind its modules still exist.
  std::unique_ptr<CSynth> m_engine;
  Windows m_windows;
  CToolbox m_toolbox;
};

// "Delay" is the whole search word and scores 800664, "Stereo Delay" has it as the second word and
// scores 264, and "Chorus" does not match. The order is thus by score, not by when the entries
// were added.
TEST_F(ToolboxModel, TheFilterPassHandsTheRankedListToTheWindow) {
  CGOToolboxItem* delay = AddModuleEntry("Stereo Delay");
  AddModuleEntry("Chorus");
  CGOToolboxItem* delayLine = AddModuleEntry("Delay");
  m_toolbox.GetFilter().searchText = "delay";
  m_toolbox.ApplyFilter(true);
  EXPECT_EQ(m_windows.items, (std::vector<CGOToolboxItem*>{delayLine, delay})) << "the full name first";
  EXPECT_EQ(m_windows.selected, delayLine);
  EXPECT_GT(delayLine->GetScore(), 100000);
  // The whole sequence is compared, so an added, dropped or reordered window call in ApplyFilter
  // fails here.
  EXPECT_EQ(m_windows.calls, (std::vector<std::string>{"SetItems", "Select", "Refresh", "ResetToolTip", "ClearPrompt",
                                                       "MouseMove"}));

  // The second call tells how the list is positioned: with nothing to select it scrolls to the
  // top, and without a request to select it only clamps the scroll position.
  const struct {
    const char* search;
    bool selectFirst;
    const char* scrollCall;
  } rows[] = {{"nothing like it", true, "ScrollToTop"}, {"delay", false, "ClampScroll"}};
  for (const auto& row : rows) {
    m_windows.calls.clear();
    m_toolbox.GetFilter().searchText = row.search;
    m_toolbox.ApplyFilter(row.selectFirst);
    // Stops the test before the index below could run past the end of a short log.
    ASSERT_GE(m_windows.calls.size(), 2u);
    EXPECT_EQ(m_windows.calls[1], row.scrollCall) << row.search;
  }
}

TEST_F(ToolboxModel, InsertionsCountAndReorderTheListsThatDependOnThem) {
  // Last use is kept in seconds. Moving a fake clock between the insertions gives b and c
  // different times without a real wait.
  qm::CFakeClock clock;
  CGOToolboxItem* a = AddModuleEntry("Alpha");
  CGOToolboxItem* b = AddModuleEntry("beta");
  CGOToolboxItem* c = AddModuleEntry("Gamma");
  EXPECT_TRUE(m_toolbox.GetRecentlyUsed().empty());
  m_toolbox.RecordInsertion({b});
  clock.Advance(2000);
  // The same entry twice counts as two insertions, yet it appears once in the recently used list.
  m_toolbox.RecordInsertion({c, c});
  EXPECT_TRUE(m_toolbox.IsUsageChanged());
  EXPECT_EQ(c->GetInsertionCount(), 2u);
  EXPECT_EQ(m_toolbox.GetRecentlyUsed(), (std::vector<CGOToolboxItem*>{c, b}));
  EXPECT_TRUE(m_windows.calls.empty()) << "sort mode 0 keeps the list";

  // Setting the mode alone hands nothing to the windows; the next recorded insertion does. The
  // counts are then 2 for c and 1 each for a and b, and "Alpha" precedes "beta" because the label
  // comparison ignores case.
  m_toolbox.GetFilter().sortMode = kToolboxSortMostInserted;
  m_toolbox.RecordInsertion({a});
  EXPECT_EQ(m_windows.items, (std::vector<CGOToolboxItem*>{c, a, b})) << "most inserted first, then by name";

  // Marked in the opposite order to the expected list, which shows that favourites are sorted and
  // not kept as marked.
  c->SetFavourite(true);
  a->SetFavourite(true);
  EXPECT_EQ(m_toolbox.GetFavourites(), (std::vector<CGOToolboxItem*>{a, c}));
}

TEST_F(ToolboxModel, EntriesAreFoundByKeyAndPlacedByTheEditorsRule) {
  CGOToolboxItem* stored = AddModuleEntry("Stored");
  CGOToolboxItem* primitive = AddPrimitive(12);
  ASSERT_EQ(primitive->GetComponentTypeId(), 12);
  EXPECT_EQ(m_toolbox.FindItem(CToolboxItemKey{12, CModuleLocation()}), primitive);
  // Index 1, because the stored module was added first.
  EXPECT_EQ(m_toolbox.FindItemIndex(CToolboxItemKey{12, CModuleLocation()}), 1);
  EXPECT_EQ(m_toolbox.FindItem(CToolboxItemKey{13, CModuleLocation()}), nullptr);
  // Saving gives the module its file location, which the key look-up below needs.
  ASSERT_TRUE(m_toolbox.SaveModuleEntry(stored, MODULE_FOLDER_USER));
  CModuleLocation upper(MODULE_FOLDER_USER, stored->GetModule()->GetLocation().m_fileName);
  upper.m_fileName.MakeUpper();
  EXPECT_EQ(m_toolbox.FindItem(CToolboxItemKey{-1, upper}), stored) << "paths match ignoring case";

  m_toolbox.RecordInsertionOfType(12);
  EXPECT_EQ(primitive->GetInsertionCount(), 1u);

  for (int rule : {-1, 1, 0}) {
    m_windows.rule = rule;
    EXPECT_EQ(m_toolbox.CanPlace(*primitive), rule != 0) << rule;
  }
  m_toolbox.AttachSchematicWnd(nullptr);
  EXPECT_EQ(m_windows.attached, nullptr);
  // With a window attached this rule would allow placing, so the refusal can come only from the
  // missing window.
  m_windows.rule = -1;
  EXPECT_FALSE(m_toolbox.CanPlace(*primitive)) << "no window, no placing";
  std::filesystem::remove(OsPathOf(stored->GetModule()->GetLocation().GetFullPath()));
}

TEST_F(ToolboxModel, AddedModulesBecomeFilesWithUniqueNamesWhileTheWatcherLooksAway) {
  // The folder is created before the watcher resumes, so that there is something to watch. This
  // test uses a toolbox of its own because the fixture's is made without a watched folder.
  const CString folder = GetModuleFolder(MODULE_FOLDER_USER);
  CreateFolderPath(folder);
  CToolbox toolbox({folder});
  toolbox.SetWindows(&m_windows, &m_windows, &m_windows);
  toolbox.GetWatcher().Resume();
  // All four filter fields are filled so the checks below can tell which are reset: the search
  // text, kind mask and connector types are emptied, the selected tags stay.
  toolbox.GetFilter().searchText = "something";
  toolbox.GetFilter().kindMask = kToolboxKindModules;
  toolbox.GetFilter().connectorTypes = {2};
  toolbox.GetFilter().selectedTags = {"Kit"};
  std::vector<CInst*> selection;
  // Two equal labels and an empty one cover the naming cases: "Pads", "Pads-1" for the repeat and
  // "New Module" for no label.
  for (const char* label : {"Pads", "Pads", ""}) {
    CInstCustom* module = Make<CInstCustom>(1, m_engine->GetRootModule());
    module->SetLabel(label);
    selection.push_back(module);
  }
  // Placed between the modules to show that it is passed over without ending the run. It gets no
  // file or entry, but its pause still counts towards the total wait.
  selection.insert(selection.begin() + 1, Make(12, m_engine->GetRootModule()));  // not a module

  qm::CFakeClock clock;
  const DWORD start = timeGetTime();
  std::atomic<bool> done{false};
  // AddSelectedModules waits on the clock, and the fake clock moves only when this thread advances
  // it. Run on the same thread, the call would wait forever.
  std::thread adder([&] {
    toolbox.AddSelectedModules(selection);
    done = true;
  });
  while (!done.load()) {
    clock.Advance(1);
    std::this_thread::yield();
  }
  // The join must come before the toolbox and the window log are read, as the adder thread changes
  // both.
  adder.join();
  // A lower bound, since this loop may advance the clock further than the waits ask for: 4 * 250 =
  // 1000.
  EXPECT_GE(timeGetTime() - start, 1000u) << "250 ms after each of the four selected items";

  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"New Module.zqd", "Pads-1.zqd", "Pads.zqd"}));
  ASSERT_EQ(toolbox.GetItems().size(), 3u);
  CGOToolboxItem* last = toolbox.GetItems().back().get();
  EXPECT_EQ(last->GetLabel(), CString("New Module"));
  EXPECT_EQ(m_windows.selected, last);
  EXPECT_EQ(last->GetTags(), std::vector<CString>{"Kit"}) << "the selected tags go with it";
  EXPECT_TRUE(toolbox.GetFilter().searchText.IsEmpty());
  EXPECT_EQ(toolbox.GetFilter().kindMask, 0);
  EXPECT_TRUE(toolbox.GetFilter().connectorTypes.empty());
  EXPECT_EQ(toolbox.GetFilter().selectedTags, std::vector<CString>{"Kit"});
  EXPECT_EQ(m_windows.calls.back(), "FocusSearch");
  // Three clears match the three modules added, not the four items selected.
  EXPECT_EQ(std::count(m_windows.calls.begin(), m_windows.calls.end(), "ClearSearch"), 3);
  for (const auto& item : toolbox.GetItems()) EXPECT_FALSE(item->GetModule()->IsInUse());
  EXPECT_TRUE(FileExists(GetProductDataFolder() + "\\Tags\\Kit.tag"));

  // The watcher is back and saw none of the toolbox's own writes.
  ASSERT_TRUE(toolbox.GetWatcher().IsWatching());
  // A change made after the toolbox's own writes. Once it is reported, notifications for earlier
  // writes in the same folder would be in the list too, so their absence can be checked without
  // sleeping.
  std::ofstream(OsPathOf(folder + "\\marker.txt")) << "x";
  ASSERT_TRUE(toolbox.GetWatcher().WaitForChangedPath(folder + "\\marker.txt", std::chrono::seconds(20)));
  for (const CString& path : toolbox.GetWatcher().TakeChangedPaths())
    EXPECT_EQ(path.Find(".zqd"), -1) << path.GetString();
}

TEST_F(ToolboxModel, TagFilesListTheModulesAndTypesOfTheirTag) {
  CGOToolboxItem* synth = AddModuleEntry("Synth Voice", {"Synth"});
  // The empty tag must not lead to a tag file; the folder listing below would show one.
  CGOToolboxItem* fx = AddModuleEntry("Echo", {"FX", ""});
  ASSERT_TRUE(m_toolbox.SaveModuleEntry(synth, MODULE_FOLDER_USER));
  ASSERT_TRUE(m_toolbox.SaveModuleEntry(fx, MODULE_FOLDER_USER));
  // The type definitions are shared with other tests, so their tags are cleared on leaving, also
  // when an assertion ends the test early. The null check covers a failed look-up, which is
  // asserted only after this object exists.
  struct Tagged {
    CInstTypeDef* def;
    ~Tagged() {
      if (def) def->tags.clear();
    }
  } twelve{GetTypeDef(12)}, forty{GetTypeDef(40)};
  ASSERT_NE(twelve.def, nullptr);
  ASSERT_NE(forty.def, nullptr);
  // Neither type has an entry in this toolbox; they are expected in the file all the same, so the
  // tags of the type definitions count by themselves.
  twelve.def->tags = {"FX"};
  forty.def->tags = {"FX"};

  const CString tags = GetProductDataFolder() + "\\Tags";
  CreateFolderPath(tags);
  std::ofstream(OsPathOf(tags + "\\Old.tag")) << "stale";
  std::filesystem::create_directories(OsPathOf(tags + "\\Synth.tag"));  // cannot be opened as a file
  m_toolbox.WriteTagFiles();

  EXPECT_EQ(FilesIn(tags), (std::vector<std::string>{"FX.tag", "Synth.tag"})) << "the stale file is gone";
  // After the header and tag name come the entries: a module as 2 and its full path, a type as 1
  // and its 16-bit id, with 0 closing the list. Modules precede types, and type 12 precedes type
  // 40.
  const Bytes expected = Writer()
                             .u16(175)
                             .u8(2)
                             .str("tag:FX")
                             .u8(2)
                             .str(fx->GetModule()->GetLocation().GetFullPath().GetString())
                             .u8(1)
                             .u16(12)
                             .u8(1)
                             .u16(40)
                             .u8(0)
                             .bytes;
  EXPECT_EQ(ReadAll(tags + "\\FX.tag"), expected);
  EXPECT_TRUE(std::filesystem::is_directory(OsPathOf(tags + "\\Synth.tag"))) << "skipped, left as it was";
}

// The add-tag button: its press asks for a tag in a small dialog (a script types
// here); a stored module keeps the tag in its file, a primitive in its descriptor,
// and the tag files follow.
TEST_F(ToolboxModel, TheAddTagButtonAsksForATagAndKeepsIt) {
  CGOToolboxItem* voice = AddModuleEntry("Voice", {"Synth"});
  ASSERT_TRUE(m_toolbox.SaveModuleEntry(voice, MODULE_FOLDER_USER));
  CGOToolboxItem* primitive = AddPrimitive(12);
  // The primitive's tag is stored in the shared type definition and would otherwise reach later
  // tests.
  struct Untag {
    CInstTypeDef* def;
    ~Untag() { def->tags.clear(); }
  } untag{GetTypeDef(12)};
  // The button's rectangle comes from the layout, so this must run before the hit test. The point
  // 5 units inside the corner avoids its edge.
  voice->Layout(nullptr, 0, 0, 300, 1);
  const CRectF button = voice->GetParts().addTagRect;
  EXPECT_EQ(voice->HitTest(CPointF{button.x + 5, button.y + 5}), &voice->GetAddTagButton());

  struct Row {
    const char* name;
    CGOToolboxItem* item;
    const char* typed;  // null: Cancel
    bool added;
    // The complete tag list after the row. The rows build on each other: "again" is a duplicate
    // only because "module" added "Lead" before it.
    std::vector<CString> tags;
  } rows[] = {
      {"module", voice, "  Lead ", true, {"Synth", "Lead"}},
      {"again", voice, "Lead", false, {"Synth", "Lead"}},
      {"empty", voice, "  ", false, {"Synth", "Lead"}},
      {"cancelled", voice, nullptr, false, {"Synth", "Lead"}},
      {"primitive", primitive, "Lead", true, {"Lead"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_windows.calls.clear();
    // The script stands in for the user: it either cancels or types into the focused field and
    // confirms. The typed text shows the trimming, as "  Lead " becomes "Lead" and blanks alone
    // add nothing.
    CModalDialog::SetScript([&](CModalDialog& d) {
      if (!r.typed) return IDCANCEL;
      d.Type(d.GetFocusField(), r.typed);
      return IDOK;
    });
    EXPECT_EQ(m_toolbox.EditTags(r.item), r.added);
    // The script refers to this row by reference, so it must not remain installed after the row is
    // done.
    CModalDialog::SetScript(nullptr);
    EXPECT_EQ(r.item->GetTags(), r.tags);
    // A refused or cancelled tag must leave the windows without a refresh.
    EXPECT_EQ(std::count(m_windows.calls.begin(), m_windows.calls.end(), "Refresh"), r.added ? 1 : 0);
  }
  // The module's file holds its new tag; the tag file lists both entries.
  CToolboxModule reread;
  uint16_t version = 0;
  ASSERT_TRUE(reread.Load(voice->GetModule()->GetLocation(), true, version));
  EXPECT_EQ(reread.GetTags(), (std::vector<CString>{"Synth", "Lead"}));
  const Bytes expected = Writer()
                             .u16(175)
                             .u8(2)
                             .str("tag:Lead")
                             .u8(2)
                             .str(voice->GetModule()->GetLocation().GetFullPath().GetString())
                             .u8(1)
                             .u16(12)
                             .u8(0)
                             .bytes;
  EXPECT_EQ(ReadAll(GetProductDataFolder() + "\\Tags\\Lead.tag"), expected);
}

// The schematic window's context menu lists the recently used entries and the
// favourites by label; their commands name the entries.
TEST_F(ToolboxModel, TheContextMenuListsRecentAndFavouriteEntries) {
  qm::CFakeClock clock;
  CGOToolboxItem* a = AddModuleEntry("Alpha");
  CGOToolboxItem* b = AddModuleEntry("Beta");
  AddModuleEntry("Gamma");
  // Flattens a menu into its texts and marks greyed items, so that one comparison covers texts,
  // order and state.
  auto texts = [](HMENU menu) {
    std::vector<std::string> shown;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
      shown.push_back(GetMenuItemText(menu, i) + ((GetMenuState(menu, (UINT)i, MF_BYPOSITION) & MF_GRAYED) ? " (off)" : ""));
    return shown;
  };
  HMENU empty = CreatePopupMenu();
  m_toolbox.AppendEntryMenus(empty);
  ASSERT_EQ(GetMenuItemCount(empty), 2);
  EXPECT_EQ(texts(empty), (std::vector<std::string>{"Recently Used", "Favourites"}));
  EXPECT_EQ(texts(GetSubMenu(empty, 0)), std::vector<std::string>{"(empty) (off)"});
  EXPECT_EQ(texts(GetSubMenu(empty, 1)), std::vector<std::string>{"(empty) (off)"});
  // Destroying the popup also destroys its submenus, so they need no calls of their own.
  DestroyMenu(empty);

  m_toolbox.RecordInsertion({a});
  clock.Advance(2000);
  m_toolbox.RecordInsertion({b});
  // Marked with Beta first, so the expected Alpha, Beta order shows sorting by label.
  b->SetFavourite(true);
  a->SetFavourite(true);
  HMENU menu = CreatePopupMenu();
  m_toolbox.AppendEntryMenus(menu);
  HMENU recent = GetSubMenu(menu, 0), favourites = GetSubMenu(menu, 1);
  EXPECT_EQ(texts(recent), (std::vector<std::string>{"Beta", "Alpha"})) << "most recent first";
  EXPECT_EQ(texts(favourites), (std::vector<std::string>{"Alpha", "Beta"})) << "by label";
  // Recent entries count up from 10200 and favourites from 10300, so the second favourite is
  // 10301.
  EXPECT_EQ(GetMenuItemID(recent, 0), 10200u);
  EXPECT_EQ(GetMenuItemID(favourites, 1), 10301u);
  DestroyMenu(menu);
  // Commands still resolve after the menu is destroyed. With two recent entries 10202 is one past
  // the end and gives null, as does 10041, which lies in neither range.
  EXPECT_EQ(m_toolbox.ItemOfMenuCommand(10200), b);
  EXPECT_EQ(m_toolbox.ItemOfMenuCommand(10201), a);
  EXPECT_EQ(m_toolbox.ItemOfMenuCommand(10301), b);
  EXPECT_EQ(m_toolbox.ItemOfMenuCommand(10202), nullptr);
  EXPECT_EQ(m_toolbox.ItemOfMenuCommand(10041), nullptr);
}

// Records what the shortcut handler asks for: the keys placed directly, and the items of the last
// selector opened.
struct ShortcutHost : IQuickSelectorHost {
  std::vector<CToolboxItemKey> placed;
  std::vector<CGOToolboxItem*> opened;
  void PlaceQuickSelectorItem(const CToolboxItemKey& key) override { placed.push_back(key); }
  void OpenQuickSelector(const std::vector<CGOToolboxItem*>& items, const CToolboxShortcut&) override { opened = items; }
};

TEST_F(ToolboxModel, AShortcutPlacesItsOneEntryAndOpensTheSelectorForSeveral) {
  // Must exist before the first look-up, which then reads this text. F4 is bound to three entries,
  // type 12 has two shortcuts, and type 1199 is bound without being added to the toolbox.
  QuickSettingsFile settings("12 = CTRL+SHIFT+D\n12 = F4\n40 = F4\n-1 \"{USER}\\Pads.zqd\" = F4\n1199 = F5\n");
  CGOToolboxItem* twelve = AddPrimitive(12);
  CGOToolboxItem* forty = AddPrimitive(40);
  CGOToolboxItem* pads = AddModuleEntry("Pads");
  // The binding names a file in the user folder, so the entry's key matches it only once it has
  // been saved there.
  ASSERT_TRUE(m_toolbox.SaveModuleEntry(pads, MODULE_FOLDER_USER));
  EXPECT_EQ(GetToolboxShortcutText(twelve->GetKey()), CString("CTRL+SHIFT+D")) << "the first binding shows";
  EXPECT_EQ(GetToolboxShortcutText(pads->GetKey()), CString("F4"));
  EXPECT_TRUE(GetToolboxShortcutText(CToolboxItemKey{88, CModuleLocation()}).IsEmpty());

  ShortcutHost host;
  EXPECT_TRUE(HandleToolboxShortcut(m_toolbox, ParseShortcut("CTRL+SHIFT+D"), host));
  ASSERT_EQ(host.placed.size(), 1u) << "one entry: placed without a popup";
  EXPECT_TRUE(SameToolboxItemKey(host.placed[0], twelve->GetKey()));
  EXPECT_TRUE(host.opened.empty());

  // Cleared so that the next check sees the F4 press alone.
  host.placed.clear();
  EXPECT_TRUE(HandleToolboxShortcut(m_toolbox, ParseShortcut("F4"), host));
  EXPECT_TRUE(host.placed.empty());
  // Three matches go to the selector in the order of their bindings, which here is also the order
  // in which they were added.
  EXPECT_EQ(host.opened, (std::vector<CGOToolboxItem*>{twelve, forty, pads}));
  // A binding alone is not enough: with no matching entry the key press is reported as not
  // handled.
  EXPECT_FALSE(HandleToolboxShortcut(m_toolbox, ParseShortcut("F5"), host)) << "no entry for the bound type";
}

}  // namespace
