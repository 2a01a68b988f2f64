// The option selector base (rows, clicks, hit test, shape, record, text fitting), the
// index selector and the settings component.
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/RunMode.h"
#include "components/green/routing/OptionSelectors.h"
#include "components/gui/controls/CInstGuiPopupList.h"
#include "components/green/routing/tests/RoutingTestKit.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/tests/RecordingWindow.h"

namespace qm::test {
namespace {

// A selector of the test with options of its own, on the settings descriptor.
class TestSelector : public CInstOptionSelector {
 public:
  TestSelector(uint16_t id, CInstCustom* parent, const float* at) : CInstOptionSelector(id, parent, at) {}
  // Writes the base's fields directly, so a test can set up rows without any linked source.
  void SetOptions(std::vector<CString> options, bool single) {
    m_options = std::move(options);
    m_singleSelect = single;
  }
  bool refuseDeselect = false;
  void Deselect(int index) override {
    // A subclass that asks for an index outside the flags.
    CInstOptionSelector::Deselect(refuseDeselect ? index + 100 : index);
  }
};

class OptionSelectors : public RoutingTest {
 protected:
  TestSelector* Selector(std::vector<CString> options, bool single) {
    // The test class borrows type 167, the settings component's, so it needs no type definition of
    // its own.
    auto* s = Probe<TestSelector>(167);
    s->SetOptions(std::move(options), single);
    return s;
  }
  // A left click in the middle of row i, in module coordinates.
  static void Click(CInstOptionSelector* s, int row) {
    // Rows are 2 units high and start 2 below the top, so row i has its middle at 2i + 3. Row 1
    // spans 4 to 6 and is clicked at 5.
    CGuiMouseEvent event(CGuiMouseEvent::LeftDown, s->GetX() + s->GetLeftOffset() + 1.0f,
                         s->GetY() + 2.0f * row + 3.0f, 1.0f);
    s->OnMouse(event);
  }
  // Each character counts as 1 wide, so the limits in the fitting test can be read as numbers of
  // characters.
  static float CharWidth(const CString& text, void*) { return (float)text.GetLength(); }
};

TEST_F(OptionSelectors, HeightFollowsTheOptions) {
  auto* s = Selector({}, true);
  EXPECT_EQ(s->GetEmptyText(), CString("<no options>"));
  // The height is 3 plus 2 per row, so three options give 9. An empty list still gets the height
  // of one row, 5, which leaves room for its text.
  EXPECT_EQ(s->GetBodyHeight(), 5.0f);
  s->SetOptions({"a", "b", "c"}, true);
  EXPECT_EQ(s->GetBodyHeight(), 9.0f);
}

TEST_F(OptionSelectors, ClicksToggleRows) {
  auto* single = Selector({"a", "b", "c"}, true);
  Click(single, 1);
  EXPECT_EQ(single->GetSelectedIndex(), 1);
  Click(single, 1);
  EXPECT_EQ(single->GetSelectedIndex(), -1) << "a click on the selected row deselects";

  auto* multi = Selector({"a", "b", "c"}, false);
  Click(multi, 0);
  Click(multi, 2);
  EXPECT_TRUE(multi->IsSelected(0));
  EXPECT_FALSE(multi->IsSelected(1));
  EXPECT_TRUE(multi->IsSelected(2));
  Click(multi, 0);
  EXPECT_FALSE(multi->IsSelected(0));
  EXPECT_EQ(multi->GetSelectedCount(), 1);
}

TEST_F(OptionSelectors, AMultiSelectRefusalStaysInsideTheMouseCall) {
  auto* multi = Selector({"a", "b"}, false);
  // Called directly, an index outside the two options throws; the click below must keep the same
  // exception from its caller.
  EXPECT_THROW(multi->Deselect(5), std::invalid_argument);
  Click(multi, 0);
  multi->refuseDeselect = true;
  EXPECT_NO_THROW(Click(multi, 0));
  // The refused deselection leaves the row's flag as it was.
  EXPECT_TRUE(multi->IsSelected(0));
}

TEST_F(OptionSelectors, HitTestCoversTheRows) {
  auto* s = Selector({"a", "b"}, true);
  CGraphicsObj* hit = s->HitTest(CPointF{1.0f, 3.0f});
  ASSERT_NE(hit, nullptr);
  // The static cast relies on the hit test returning a COptionHitRecord whenever it returns an
  // object.
  EXPECT_EQ(static_cast<COptionHitRecord*>(hit)->cursor, -1);
  // Two rows cover 2 to 6 vertically: 5.7 is still on the second, while 6.0 is already outside
  // because the lower edge is excluded.
  EXPECT_NE(s->HitTest(CPointF{1.0f, 5.7f}), nullptr);
  EXPECT_EQ(s->HitTest(CPointF{1.0f, 6.0f}), nullptr);
  EXPECT_EQ(s->HitTest(CPointF{0.2f, 3.0f}), nullptr);
  // Without options there are no rows to hit, although the body keeps its minimum height.
  EXPECT_EQ(Selector({}, true)->HitTest(CPointF{1.0f, 3.0f}), nullptr);
}

TEST_F(OptionSelectors, ResizeKeepsWholeUnitsAndAMinimum) {
  auto* s = Selector({"a"}, true);
  struct Row {
    float requested, width;
  } rows[] = {{5, 6}, {10.6f, 9}, {14, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested);
    s->Resize(CPointF{row.requested, 8});
    EXPECT_EQ(s->GetBodyWidth(), row.width);
  }
}

TEST_F(OptionSelectors, RecordRoundTripsInBothModesAndOldFilesReadNothing) {
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "single" : "multi");
    auto* s = Selector({"a", "b", "c"}, single);
    s->Select(2, false);
    if (!single) s->Select(0, false);
    s->Resize(CPointF{16, 8});
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      // The archive ends with this scope, before the file's bytes are read back.
      s->SaveData(ar);
    }
    // The reader gets the same options and mode before loading; the checks below cover the width
    // and the selection that come from the record.
    auto* back = Selector({"a", "b", "c"}, single);
    CMemFile in(file.Data().data(), file.Data().size());
    CArchive ar(&in, CArchive::load);
    back->LoadData(ar, 13);
    // The load must consume exactly what the save wrote, or whatever follows in a real file would
    // be read from the wrong place.
    EXPECT_EQ(ar.Remaining(), 0u);
    EXPECT_EQ(back->GetBodyWidth(), 14.0f);
    EXPECT_TRUE(back->IsSelected(2));
    // Row 0 was selected in multi mode only, so the expected flag is the opposite of single.
    EXPECT_EQ(back->IsSelected(0), !single);
  }
  auto* old = Selector({"a"}, true);
  const Bytes nothing = {1, 2, 3, 4};
  CMemFile in(nothing.data(), nothing.size());
  CArchive ar(&in, CArchive::load);
  // Version 12 has no selector data, unlike the 13 used above. The load must leave all four bytes
  // alone and keep the default width of 12 with nothing selected.
  old->LoadData(ar, 12);
  EXPECT_EQ(ar.Remaining(), 4u);
  EXPECT_EQ(old->GetBodyWidth(), 12.0f);
  EXPECT_EQ(old->GetSelectedIndex(), -1);
}

TEST_F(OptionSelectors, LongTextsAreCutWithDots) {
  struct Row {
    const char* text;
    float limit;
    // The cut text with its dots must come out narrower than the limit: for limit 8, "a lon..."
    // would be exactly 8 wide, so "a lo..." is shown. When not even the dots fit, as with limit 2,
    // they are shown alone.
    const char* shown;
  } rows[] = {{"short", 10, "short"}, {"a long option", 8, "a lo..."}, {"wide", 2, "..."}, {"abcdef", 5, "a..."}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CInstOptionSelector::FitText(row.text, row.limit, &CharWidth, nullptr), CString(row.shown));
  }
}

// Adds an index selector whose options text is linked to input 0. The sort and byText probes are
// created but left unlinked, so each test attaches just the inputs it is about.
class IndexSelector : public OptionSelectors {
 protected:
  void SetUp() override {
    OptionSelectors::SetUp();
    selector = Component<CInstIndexSelector>(408);
    options = Probe(kValueSource);
    sort = Probe(kValueSource);
    byText = Probe(kValueSource);
    Link(options, kOutString, selector, 0);
  }
  void SetOptions(const char* text) {
    options->stringValue = text;
    // Changing the probe's field tells the selector nothing; the trigger with a fresh stamp makes
    // it read the new text.
    options->GetOutput(kOutString)->L2R_TriggerId(Stamp());
  }
  CInstIndexSelector* selector = nullptr;
  ProbeInst* options = nullptr;
  ProbeInst* sort = nullptr;
  ProbeInst* byText = nullptr;
};

TEST_F(IndexSelector, OptionsComeFromTheText) {
  SetOptions("a,b,,c");
  // The empty item between two commas keeps its place, so "c" has index 3.
  EXPECT_EQ(selector->GetOptions(), (std::vector<CString>{"a", "b", "", "c"}));
  EXPECT_EQ(selector->GetSelectedIndex(), 0) << "options appear: the first is selected";
  SetOptions("");
  // With no options the outputs still answer: index 0 and an empty text.
  EXPECT_EQ(selector->R2L_GetInt(Stamp(), 0), 0);
  EXPECT_EQ(selector->R2L_GetString(Stamp(), 1), CString());
}

TEST_F(IndexSelector, SortingIsByBytes) {
  sort->boolValue = true;
  // Both the bool and the int are set, so the sort input reads as on whichever of them is pulled.
  sort->intValue = 1;
  Link(sort, kOutInt, selector, 1);
  SetOptions("a,B,c");
  // Byte order puts capitals first: "B" is 0x42 and "a" is 0x61.
  EXPECT_EQ(selector->GetOptions(), (std::vector<CString>{"B", "a", "c"}));
}

TEST_F(IndexSelector, SelectByTextAndOutOfRangeIndexes) {
  SetOptions("a,b,,c");
  Link(byText, kOutString, selector, 2);
  byText->stringValue = "c";
  byText->GetOutput(kOutString)->L2R_TriggerId(Stamp());
  EXPECT_EQ(selector->R2L_GetInt(Stamp(), 0), 3);
  EXPECT_EQ(selector->R2L_GetString(Stamp(), 1), CString("c"));
  byText->stringValue = "zzz";
  byText->GetOutput(kOutString)->L2R_TriggerId(Stamp());
  EXPECT_EQ(selector->GetSelectedIndex(), 3) << "no match keeps the selection";
  // The text input is cut first so that it cannot choose a row; index 3 then meets two options and
  // falls back.
  Cut(selector->GetInput(2)->GetLinks()[0]);
  SetOptions("x,y");
  EXPECT_EQ(selector->GetSelectedIndex(), 0) << "an index beyond the options falls back to 0";
}

TEST_F(IndexSelector, TriggersAskForRedraws) {
  RecordingWindow window;
  Engine()->GetWindowState().m_schematicWnd = window.Handle();
  SetOptions("a,b");
  ASSERT_FALSE(window.redraws.empty());
  // New options repaint everything, while a changed selection below asks for its own item only.
  EXPECT_EQ(window.redraws.back().what, "all");
  Link(byText, kOutString, selector, 2);
  window.redraws.clear();
  byText->stringValue = "b";
  byText->GetOutput(kOutString)->L2R_TriggerId(Stamp());
  ASSERT_FALSE(window.redraws.empty());
  EXPECT_EQ(window.redraws.back().what, "item");
  EXPECT_EQ(window.redraws.back().item, selector);
  // The engine must not keep the handle of a window that ends with this test.
  Engine()->GetWindowState().m_schematicWnd = nullptr;
}

TEST_F(IndexSelector, PropertyModeShowsTheDropListAndRoundTrips) {
  SetOptions("a,,b");
  selector->ToggleProperty();
  ASSERT_TRUE(selector->IsPropertyEnabled());
  ASSERT_NE(selector->GetPropertyItem(), nullptr);
  CInstCustom* module = selector->GetPropertyItem()->GetModule();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetTypeId(), 1);
  // This output leaves empty items out, so "a,,b" is given as "a,b" although the selector itself
  // keeps three options.
  EXPECT_EQ(selector->R2L_GetString(Stamp(), 2), CString("a,b"));

  // The record is read with a real parent module here, and the loaded selector must have its panel
  // item again without being toggled.
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(selector), 175, Root());
  auto* loaded = dynamic_cast<CInstIndexSelector*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IsPropertyEnabled());
  EXPECT_NE(loaded->GetPropertyItem(), nullptr);
  selector->ToggleProperty();
  EXPECT_FALSE(selector->IsPropertyEnabled());
}

// The panel's control module is a real drop list: a popup list that shows the
// selector's options and selected index, and whose chosen row selects in the selector.
TEST_F(IndexSelector, ThePanelsDropListShowsTheOptionsAndChooses) {
  constexpr int kPopupText = 1;  // the popup list's selection text output
  SetOptions("red,green,blue");
  selector->Select(1, false);
  selector->ToggleProperty();
  ASSERT_NE(selector->GetPropertyItem(), nullptr);
  CInstCustom* module = selector->GetPropertyItem()->GetModule();
  ASSERT_NE(module, nullptr);
  // The list is looked up by class among the module's children, so the test does not depend on
  // their order.
  CInstGuiPopupList* list = nullptr;
  for (CInst* child : module->GetContents()->m_children)
    if (auto* found = dynamic_cast<CInstGuiPopupList*>(child)) list = found;
  ASSERT_NE(list, nullptr) << "the module holds a popup list";
  EXPECT_EQ(list->R2L_GetString(Stamp(), kPopupText), CString("green"));

  SetOptions("one,two,three,four");
  selector->Select(3, false);
  EXPECT_EQ(list->R2L_GetString(Stamp(), kPopupText), CString("four"))
      << "new options and a new index reach the list";

  auto* sink = Probe(kIntSink);
  Link(selector, 0, sink, 0);
  // Drops the calls made while linking, so the count below covers the choice alone.
  sink->calls.clear();
  // Takes the third row as a user's pick would; the choice has to travel back from the list to the
  // selector and out through its outputs.
  list->TakeChoice(2);
  EXPECT_EQ(selector->GetSelectedIndex(), 2) << "the row chosen selects";
  EXPECT_EQ(selector->R2L_GetString(Stamp(), 1), CString("three"));
  EXPECT_EQ(sink->Count("trigger"), 1) << "and the selector's outputs fire";
}

class Settings : public OptionSelectors {};

TEST_F(Settings, ReportsTheSelectedQuantity) {
  auto* settings = Component<CInstXSettings>(167);
  // The position in this list is the index used below: 0 for the zoom, 1 for the sample rate and 2
  // to 5 for the ASIO sizes.
  EXPECT_EQ(settings->GetOptions(),
            (std::vector<CString>{"Default Zoom Level", "Sample Rate", "ASIO Frames Prefered Size",
                                  "ASIO Frames Min Size", "ASIO Frames Max Size", "ASIO Frames Granularity"}));
  EXPECT_EQ(settings->R2L_GetFloat(Stamp(), 0), 0.0f) << "no selection";
  auto* sink = Probe(kFloatSink);
  Link(settings, 0, sink, 0);
  sink->calls.clear();
  settings->Select(0, false);
  EXPECT_EQ(sink->Count("trigger"), 1) << "every selection fires";
  EXPECT_EQ(settings->R2L_GetFloat(Stamp(), 0), 8.0f);
  Engine()->SetSampleRate(48000.75f, true);
  settings->Select(1, true);
  EXPECT_EQ(settings->R2L_GetFloat(Stamp(), 0), 48000.75f);
  // The fraction .75 shows that the integer output truncates; rounding would give 48001.
  EXPECT_EQ(settings->R2L_GetInt(Stamp(), 0), 48000);
  for (int mode : {RUNMODE_VST2, RUNMODE_VST3}) {
    SetRunMode(mode);
    for (int i = 2; i <= 5; ++i) {
      settings->Select(i, false);
      // In both plugin modes the four ASIO quantities read 0.
      EXPECT_EQ(settings->R2L_GetFloat(Stamp(), 0), 0.0f) << i;
    }
  }
  const float at[2] = {0, 0};
  // Without a parent the component has no engine to ask, so even a selected sample rate must
  // answer 0.
  CInstXSettings detached(167, nullptr, at);
  detached.Select(1, false);
  EXPECT_EQ(detached.R2L_GetFloat(0, 0), 0.0f) << "no engine";
}

}  // namespace
}  // namespace qm::test
