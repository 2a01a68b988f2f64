// The navigator and the bookmarks on a small tree of modules: the chain follows the
// module shown and keeps the entries (and thumbnails) of modules still on it, the
// bookmark numbers move between modules and jump there and back, modules taken out of
// the schematic take their entries with them, the strip's layout and the thumbnail's
// geometry, and the keys. The panels are recording doubles; no window is made.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/panels/ItemLists.h"
#include "editor/tests/EditorTestKit.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

constexpr int kF1 = 0x70;

class Owner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return {0, 0, 400, 300}; }
  Gdiplus::Graphics* GetMeasuringGraphics() override {
    if (!measuring) measuring = std::make_unique<CMeasuringGraphics>();
    return measuring->Get();
  }
  void RedrawAll() override {}
  void RedrawViewRect(const CRectF&) override {}
  void RebuildBackBuffer() override {}
  void ResetGuiEditLayer() override {}
  std::unique_ptr<CMeasuringGraphics> measuring;
};

class Panel : public IItemListPanel {
 public:
  void RebuildList() override { calls.push_back("rebuild"); }
  void Repaint(bool, bool) override { calls.push_back("repaint"); }
  void ScrollToCurrent(bool smooth) override { calls.push_back(smooth ? "scroll smooth" : "scroll"); }
  void AttachList(CGOViewportItemList*) override {}
  void SetRedrawEnabled(bool) override {}
  bool IsRedrawEnabled() const override { return true; }
  std::vector<std::string> calls;
};

// Distinct colours by entry name, so a pixel tells which entry painted it.
uint32_t TestColour(const char* name) {
  const std::string n = name;
  if (n == "ColorNavigatorItemCurBackground") return 0xFF00C000u;
  if (n == "ColorNavigatorItemBackground") return 0xFF0000C0u;
  if (n == "ColorNavigatorBackground") return 0xFF202020u;
  if (n == "ColorNavigatorParentBackground") return 0xFFC00000u;
  if (n == "ColorNavigatorParentArrow") return 0xFFC0C000u;
  return 0xFF808080u;
}

class Navigator : public ModuleTest {
 protected:
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    SetItemCaptionFont(&ArialTestFont);
    SetUiColourLookup(&TestColour);
    m_engine = std::make_unique<CSynth>();
    m_editor.SetEngine(m_engine.get());
    m_editor.SetNavigatorPanel(&m_navigatorPanel);
    m_editor.SetBookmarkPanel(&m_bookmarkPanel);
    // root > a > b, and a > c beside b.
    m_a = Make<CInstCustom>(1, Root(), 10, 10);
    m_b = Make<CInstCustom>(1, m_a, 20, 20);
    m_c = Make<CInstCustom>(1, m_a, 40, 20);
    m_other = Make<CInstCustom>(1, Root(), 40, 10);
    m_editor.ShowModule(H(Root()), false);
  }
  void TearDown() override {
    m_editor.SetNavigatorPanel(nullptr);
    m_editor.SetBookmarkPanel(nullptr);
    m_editor.SetEngine(nullptr);
    m_engine.reset();
    SetUiColourLookup(nullptr);
    SetItemCaptionFont(nullptr);
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  std::vector<CInst*> Chain() {
    std::vector<CInst*> modules;
    for (CGOViewportItem* entry : m_editor.GetNavigatorList().Entries()) modules.push_back(entry->GetModule());
    return modules;
  }
  // Draws the list into a bitmap of its size, as the panel does.
  std::unique_ptr<Gdiplus::Bitmap> DrawList(CGOViewportItemList& list) {
    const CRectF r = list.GetRect();
    auto bitmap = std::make_unique<Gdiplus::Bitmap>((int)r.w, (int)r.h);
    Gdiplus::Graphics g(bitmap.get());
    list.Draw(g.Native(), 1, CPointF{});
    return bitmap;
  }

  Owner m_owner;
  Panel m_navigatorPanel, m_bookmarkPanel;
  std::unique_ptr<CSynth> m_engine;
  CSchematicEditor m_editor{&m_owner};
  CInstCustom *m_a = nullptr, *m_b = nullptr, *m_c = nullptr, *m_other = nullptr;
};

TEST_F(Navigator, TheChainFollowsTheModuleShownAndKeepsItsEntries) {
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  ASSERT_EQ(Chain(), (std::vector<CInst*>{Root(), m_a, m_b}));
  CGONavigatorItemList& list = m_editor.GetNavigatorList();
  EXPECT_EQ(list.GetCurrentIndex(), 2);
  list.SetRect({0, 0, 600, 80});
  DrawList(list);
  CGOViewportItem* root = list.GetEntry(0);
  CGOViewportItem* parent = list.GetEntry(1);
  const Gdiplus::Bitmap* rootThumbnail = root->GetThumbnail();
  ASSERT_NE(rootThumbnail, nullptr);

  // Up one level: the chain stays, the middle entry is current, the child the user
  // came from is selected.
  m_navigatorPanel.calls.clear();
  ASSERT_TRUE(m_editor.ShowModule(H(m_a), true));
  EXPECT_EQ(Chain(), (std::vector<CInst*>{Root(), m_a, m_b}));
  EXPECT_EQ(list.GetCurrentIndex(), 1);
  EXPECT_EQ(m_editor.GetSelectedPointers(), (std::vector<CInst*>{m_b}));
  EXPECT_EQ(m_navigatorPanel.calls, (std::vector<std::string>{"scroll smooth"}));
  EXPECT_EQ(m_editor.GetNavigatorModule(1, true).GetItem(), m_b);
  EXPECT_EQ(m_editor.GetNavigatorModule(-1, true).GetItem(), Root());
  EXPECT_TRUE(m_editor.GetNavigatorModule(3, false).IsNull());

  // Into the other child: the root's and the parent's entries are reused with their
  // thumbnails, the third is new.
  ASSERT_TRUE(m_editor.ShowModule(H(m_c), false));
  EXPECT_EQ(Chain(), (std::vector<CInst*>{Root(), m_a, m_c}));
  EXPECT_EQ(list.GetEntry(0), root);
  EXPECT_EQ(list.GetEntry(1), parent);
  EXPECT_EQ(root->GetThumbnail(), rootThumbnail);
  EXPECT_EQ(list.GetEntry(2)->GetModule(), m_c);
  EXPECT_EQ(m_navigatorPanel.calls.back(), "scroll smooth");

  // Outside the authoring mode nothing changes.
  SetRunMode(RUNMODE_VST3);
  m_editor.RebuildNavigator(false, false);
  m_engine->SetCurrentModule(Root());
  m_editor.RebuildNavigator(false, false);
  EXPECT_EQ(Chain(), (std::vector<CInst*>{Root(), m_a, m_c}));
  SetRunMode(RUNMODE_AUTHORING);
}

TEST_F(Navigator, BookmarksJumpThereAndBackAndMoveBetweenModules) {
  ASSERT_TRUE(m_editor.SetBookmark(H(m_a), 2));
  EXPECT_STREQ(m_editor.GetBookmarkLabel(H(m_a)).GetString(), "F3");
  EXPECT_FALSE(m_editor.SetBookmark(H(m_a), 2));  // nothing to do
  EXPECT_FALSE(m_editor.SetBookmark(CSchematicItemRef(), 4));
  EXPECT_FALSE(m_editor.GoToBookmark(5));

  ASSERT_TRUE(m_editor.ShowModule(H(m_other), false));
  ASSERT_TRUE(m_editor.GoToBookmark(2));
  EXPECT_EQ(m_engine->GetCurrentModule(), m_a);
  ASSERT_TRUE(m_editor.GoToBookmark(2));
  EXPECT_EQ(m_engine->GetCurrentModule(), m_other);

  // Bookmark 1 on a, then on b: b takes the number, a's entry goes.
  ASSERT_TRUE(m_editor.SetBookmark(H(m_a), 1));
  EXPECT_STREQ(m_editor.GetBookmarkLabel(H(m_a)).GetString(), "F2");
  ASSERT_TRUE(m_editor.SetBookmark(H(m_b), 1));
  CGOBookmarkItemList& marks = m_editor.GetBookmarkList();
  ASSERT_EQ(marks.GetCount(), 1);
  EXPECT_EQ(marks.FindByNumber(1)->GetModule(), m_b);
  EXPECT_TRUE(m_editor.GetBookmarkLabel(H(m_a)).IsEmpty());
  EXPECT_EQ(m_bookmarkPanel.calls.back(), "repaint");

  // a's navigator entry now offers the add look (shown on the module shown only).
  ASSERT_TRUE(m_editor.ShowModule(H(m_a), false));
  CGOViewportItem* entry = m_editor.GetNavigatorList().GetEntry(1);
  ASSERT_EQ(entry->GetModule(), m_a);
  EXPECT_TRUE(entry->GetBookmarkButton()->IsVisible());
  EXPECT_FALSE(m_editor.GetNavigatorList().GetEntry(0)->GetBookmarkButton()->IsVisible());
  EXPECT_EQ(entry->GetBookmarkButton()->GetTypeId(), 904);
  EXPECT_EQ(entry->GetTypeId(), 902);
  EXPECT_EQ(marks.GetTypeId(), 903);
}

TEST_F(Navigator, TakingAModuleOutDropsItsEntriesAndTheBookmarksInsideIt) {
  ASSERT_TRUE(m_editor.SetBookmark(H(m_b), 0));
  ASSERT_TRUE(m_editor.SetBookmark(H(m_other), 1));
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  ASSERT_TRUE(m_editor.GoToBookmark(1));  // remembers b to come back to
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  ASSERT_TRUE(m_editor.ShowModule(H(Root()), false));
  ASSERT_EQ(Chain().size(), 3u);

  m_editor.DetachItems({H(m_a)});
  EXPECT_EQ(Chain(), (std::vector<CInst*>{Root()}));
  ASSERT_EQ(m_editor.GetBookmarkList().GetCount(), 1);
  EXPECT_EQ(m_editor.GetBookmarkList().GetEntry(0)->GetModule(), m_other);
  EXPECT_TRUE(m_editor.GetBookmarkLabel(H(m_b)).IsEmpty());
  EXPECT_TRUE(m_editor.GetBookmarkList().GetPreviousModule().IsNull());
  m_editor.AttachItems({H(m_a)});
}

TEST_F(Navigator, TheStripsLayoutAndTheThumbnailsGeometry) {
  CGONavigatorItemList& list = m_editor.GetNavigatorList();
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  const float h = 67;
  const float w = std::trunc(h * 1.33f);  // 89
  struct Case {
    float width, scroll;
    float firstX;
    bool negativeRange;
  };
  for (const Case& c : {Case{400, 0, 3, false}, Case{200, 0, 3, true}, Case{200, -50.7f, -47, true}}) {
    list.SetRect({0, 0, c.width, h});
    list.SetScroll(c.scroll);
    for (int k = 0; k < 3; ++k) {
      const CRectF r = list.GetEntry(k)->GetRect();
      EXPECT_EQ(r.x, c.firstX + (float)k * w) << c.width;
      EXPECT_EQ(r.w, w);
      EXPECT_EQ(r.h, h);
    }
    const float range = list.GetScrollRange();
    EXPECT_EQ(range < 0, c.negativeRange) << c.width;
    if (c.negativeRange) {
      EXPECT_EQ(range, c.width - (3 * w + 6));
    }
  }
  list.SetScroll(0);
  // The thumbnail box and the scale from the module's extent.
  CGOViewportItem* entry = list.GetEntry(1);
  const CRectF r = entry->GetRect();
  const CRectF box = entry->GetThumbnailBox();
  EXPECT_EQ(box.x, r.x + 5);
  EXPECT_EQ(box.y, r.y + 15);
  EXPECT_EQ(box.w, r.w - 10);
  EXPECT_EQ(box.h, r.h - 23);
  const CPointF extent = m_a->GetContents()->GetExtent();
  const float expected =
      std::min(box.h / std::max(39.0f, extent.y + 5), box.w / std::max(55.0f, extent.x + 5));
  EXPECT_FLOAT_EQ(entry->GetThumbnailScale(), expected);
  // The child marker around b inside a's thumbnail.
  const CRectF b = m_b->GetRect(1);
  const CRectF marker = entry->GetChildMarkerRect(m_b, 5);
  EXPECT_FLOAT_EQ(marker.x, (b.x - 5) * expected + box.x);
  EXPECT_FLOAT_EQ(marker.w, (b.w + 10) * expected);
  EXPECT_EQ(entry->GetChildMarkerRect(m_other, 5), CRectF{});
  // The bookmark button sits 5 pixels in from the box's bottom right.
  const CRectF button = entry->GetBookmarkButton()->GetRect();
  EXPECT_EQ(button.x + button.w, box.x + box.w - 5);
  EXPECT_EQ(button.y + button.h, box.y + box.h - 5);
  EXPECT_EQ(button.w, 24);
  EXPECT_EQ(button.h, 12);

  // An empty list has no range.
  m_editor.SetEngine(nullptr);
  m_editor.RebuildNavigator(false, false);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetScrollRange(), 0);
  m_editor.SetEngine(m_engine.get());
}

TEST_F(Navigator, TheCurrentEntryDrawsInItsColourWithTheChildMarked) {
  ASSERT_TRUE(m_editor.ShowModule(H(m_a), false));
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  ASSERT_TRUE(m_editor.ShowModule(H(m_a), false));
  CGONavigatorItemList& list = m_editor.GetNavigatorList();
  list.SetRect({0, 0, 400, 80});
  const auto bitmap = DrawList(list);
  Gdiplus::ARGB pixel = 0;
  // Just inside the thumbnail boxes' top-left corners: the root's plain, a's current
  // (shaded where the view does not cover it, so take a point the view holds).
  const CRectF rootBox = list.GetEntry(0)->GetThumbnailBox();
  bitmap->GetPixel((int)rootBox.x + 2, (int)(rootBox.y + rootBox.h) - 2, &pixel);
  EXPECT_EQ(pixel, 0xFF0000C0u);
  // The strip's background right of the last entry.
  bitmap->GetPixel(398, 40, &pixel);
  EXPECT_EQ(pixel, 0xFF202020u);
  // The root's thumbnail circles a, and an arrow runs from the circle to a's entry.
  const CRectF marker = list.GetEntry(0)->GetChildMarkerRect(m_a, 5);
  const int cy = (int)std::round(marker.y + marker.h / 2);
  bitmap->GetPixel((int)std::round(marker.x + marker.w / 2), cy, &pixel);
  EXPECT_EQ(pixel, 0xFFC00000u);
  const float arrowFrom = std::round(marker.x + marker.w / 2) + std::max(marker.w, marker.h) / 2;
  const float arrowTo = list.GetEntry(1)->GetThumbnailBox().x;
  ASSERT_GT(arrowTo - arrowFrom, 6);
  bitmap->GetPixel((int)((arrowFrom + arrowTo) / 2), cy, &pixel);
  EXPECT_EQ(pixel, 0xFFC0C000u);
  // The thumbnail of a is cached until dropped.
  const Gdiplus::Bitmap* thumbnail = list.GetEntry(1)->GetThumbnail();
  ASSERT_NE(thumbnail, nullptr);
  list.DropThumbnails(true);
  EXPECT_EQ(list.GetEntry(1)->GetThumbnail(), nullptr);
  EXPECT_NE(list.GetEntry(0)->GetThumbnail(), nullptr);
}

TEST_F(Navigator, FunctionKeysSetAndFollowBookmarksAndDigitsWalkTheChain) {
  ASSERT_TRUE(m_editor.ShowModule(H(m_b), false));
  EXPECT_TRUE(m_editor.HandleNavigatorKey(kF1 + 2, true));  // Shift+F3
  EXPECT_STREQ(m_editor.GetBookmarkLabel(H(m_b)).GetString(), "F3");
  EXPECT_TRUE(m_editor.HandleNavigatorKey('1', false));
  EXPECT_EQ(m_engine->GetCurrentModule(), Root());
  EXPECT_EQ(m_editor.GetSelectedPointers(), (std::vector<CInst*>{m_a}));
  EXPECT_TRUE(m_editor.HandleNavigatorKey(kF1 + 2, false));
  EXPECT_EQ(m_engine->GetCurrentModule(), m_b);
  EXPECT_TRUE(m_editor.HandleNavigatorKey(kF1 + 2, false));
  EXPECT_EQ(m_engine->GetCurrentModule(), Root());
  EXPECT_FALSE(m_editor.HandleNavigatorKey('A', false));
  SetRunMode(RUNMODE_VST3);
  EXPECT_FALSE(m_editor.HandleNavigatorKey(kF1, false));
  SetRunMode(RUNMODE_AUTHORING);
}

}  // namespace
