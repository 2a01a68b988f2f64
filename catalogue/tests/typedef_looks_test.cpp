/*
 * Checks how a CInstTypeDef gets its geometry and drawing elements. Standard looks are filled with
 * a title, captions and pins, then sized by LayoutTypeDef, while preset looks get a fixed body and
 * pin places from their Set...Look call alone. The layout tests pass text widths in through a
 * table held by a CMeasuringContext, so that expected sizes can be worked out by hand. Every test
 * sets the run mode before it makes a descriptor, because that mode decides whether elements are
 * made at all. In a standard look the pin of row n has y = 2n + 1.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/RunMode.h"
#include "base/tests/RunModeScope.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"

namespace {

using qm::test::RunModeScope;

// Answers the width of each text from a table, so preferred widths are exact.
class TableMeasurer : public ITextMeasurer {
 public:
  std::map<std::string, float> widths;
  float TextWidth(const CString& text, TextRole) const override {
    auto it = widths.find(text.str());
    // A text missing from the table measures 0 and raises no error, so a mistyped key shows up as
    // a wrong size.
    return it == widths.end() ? 0.0f : it->second;
  }
};

// Lists type numbers in stored order, so one comparison checks which elements exist, how many
// there are and how they are ordered.
std::vector<int> Kinds(const CInstTypeDef& def) {
  std::vector<int> kinds;
  for (CGraphicsObj* g : def.guiElements) kinds.push_back(g->GetTypeId());
  return kinds;
}

TEST(TypeDefLayout, AuthoringExampleTruncatesToSevenAndMovesOutputs) {
  RunModeScope mode(RUNMODE_AUTHORING);
  TableMeasurer m;
  // Preferred widths: title = text + 1, pin captions = text + 1.75.
  m.widths = {{"Title", 4.3f}, {"a", 3.1f - 1.75f}, {"z", 2.4f - 1.75f}};
  CMeasuringContext context(&m);
  CInstTypeDef def(500);
  def.AddStdBackgroundAndTitle("Title", 1);
  def.AddInputWithLabel(1, CT_FLOAT, "a", "A", 0);
  // Pins without text make no caption, which is why Kinds below holds a single 2006. They still
  // take up rows: three rows give the body its height of 3 + 2 x 3 = 9.
  def.AddInputWithLabel(2, CT_FLOAT, "", "", 0);
  def.AddInputWithLabel(3, CT_FLOAT, "", "", 0);
  def.AddOutputWithLabel(1, CT_FLOAT, "z", "Z", 0);
  ASSERT_EQ(def.outputs[0]->x, -2.0f);
  LayoutTypeDef(&context, &def);

  // The captions need 3.1 + 2.4 + 2 = 7.5, which is cut to 7; the title needs less, 4.3 + 1 = 5.3.
  // The body adds one unit on each side for the pins, hence x -1 and width 9.
  EXPECT_EQ(def.body, (CRectF{-1, 0, 9, 9}));
  EXPECT_EQ(def.outputs[0]->x, 7.0f);
  EXPECT_EQ(def.inputs[0]->x, 0.0f);
  EXPECT_EQ(def.guiElements[0]->GetRect(), (CRectF{0, 0, 7, 9}));
  EXPECT_EQ(def.guiElements[1]->GetRect().w, 7.0f);
  ASSERT_EQ(Kinds(def), (std::vector<int>{2001, 2008, 2006, 2007}));
  // Output captions end at the right edge (their own width is kept).
  EXPECT_EQ(def.guiElements[3]->GetRect().x, 7.0f);
  EXPECT_EQ(def.guiElements[2]->GetRect().x, 0.0f);
}

TEST(TypeDefLayout, RowNeedsAndTitleDecideTheWidth) {
  RunModeScope mode(RUNMODE_AUTHORING);
  TableMeasurer m;
  m.widths = {{"T", 2.0f}, {"L", 1.25f}, {"R", 0.25f}, {"G", 3.5f}};
  CMeasuringContext context(&m);
  struct Row {
    const char* name;
    float extra;          // extra width of the left caption
    bool group;           // a group caption over rows 1 and 2 on the right
    const char* groupText;
    float expectedW;
  };
  const Row rows[] = {
      // title 2 + 1 = 3; L 3, R 2: c = 7.
      {"captions only", 0, false, "", 7},
      // a = 2 x 3 + 2 + 2 = 10 beats c.
      {"extra width", 2, false, "", 10},
      // R 2 + 5 = 7 in row 0: c = 3 + 7 + 2 = 12.
      {"group caption adds to its rows", 0, true, "G", 12},
      // A group without text takes part in nothing but gets the whole width.
      {"empty group caption", 0, true, "", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstTypeDef def(501);
    def.AddStdBackgroundAndTitle("T", 1);
    def.AddInputWithLabel(1, CT_INT, "L", "l", row.extra);
    if (row.group) def.AddOutputGroupLabel(1, 2, row.groupText);
    def.AddOutputWithLabel(1, CT_INT, "R", "r", 0);
    // This pin has no text, but it gives the group caption its second row and the body its height
    // of 3 + 2 x 2 = 7.
    def.AddOutputWithLabel(2, CT_INT, "", "", 0);
    LayoutTypeDef(&context, &def);
    EXPECT_EQ(def.body.w, row.expectedW + 2);
    EXPECT_EQ(def.body.h, 7.0f);
    EXPECT_EQ(def.outputs[1]->x, row.expectedW);
    if (row.group) {
      CRectF r = def.FindGuiElement(GO_STD_OUTPUT_GROUP_LABEL)->GetRect();
      // With text, the group's own 5 and the 2 of caption R make 7, and the box ends at the right
      // edge: x = 12 - 7 = 5. Without text it starts at x 0.
      float expectedGroupW = row.groupText[0] ? 7.0f : row.expectedW;
      EXPECT_EQ(r.w, expectedGroupW);
      EXPECT_EQ(r.x, row.expectedW - expectedGroupW);
      // The box reaches from 0.8 above the first pin (3 - 0.8 = 2.2) to 0.8 below the second (5 +
      // 0.8 = 5.8), so it is 3.6 high. Such sums are inexact in float, hence the tolerant
      // comparison.
      EXPECT_FLOAT_EQ(r.y, 2.2f);
      EXPECT_FLOAT_EQ(r.h, 3.6f);
    }
  }
}

TEST(TypeDefLayout, PinlessStandardLookAndTitleFlag) {
  RunModeScope mode(RUNMODE_AUTHORING);
  TableMeasurer m;
  m.widths = {{"Long title", 6.2f}};
  CMeasuringContext context(&m);
  CInstTypeDef empty(502);
  empty.AddStdBackgroundAndTitle("", 1);
  LayoutTypeDef(&context, &empty);
  // The empty title needs just 0 + 1 = 1, yet the inside is 2 wide, so a look without pins has a
  // minimum size.
  EXPECT_EQ(empty.body, (CRectF{-1, 0, 4, 4}));

  // Title widths are rounded up, whereas the caption widths of the first test are cut. Flag 1 adds
  // one unit to the text (6.2 + 1 = 7.2, so 8) and flag 0 adds three (9.2, so 10).
  CInstTypeDef flagged(503), unflagged(504);
  flagged.AddStdBackgroundAndTitle("Long title", 1);
  unflagged.AddStdBackgroundAndTitle("Long title", 0);
  LayoutTypeDef(&context, &flagged);
  LayoutTypeDef(&context, &unflagged);
  EXPECT_EQ(flagged.body.w, 8.0f + 2);    // ceil(7.2)
  EXPECT_EQ(unflagged.body.w, 10.0f + 2);  // ceil(9.2): 3 units of margin
}

TEST(TypeDefLayout, OutsideAuthoringNothingIsMeasuredOrMade) {
  RunModeScope mode(RUNMODE_VST3);
  // The context has no measurer, since in this run mode the layout has to return before it asks
  // for a text width.
  CMeasuringContext context;
  CInstTypeDef def(505);
  def.AddStdBackgroundAndTitle("Title", 1);
  def.AddInputWithLabel(1, CT_FLOAT, "cap", "name", 2);
  def.AddInputGroupLabel(1, 1, "group");
  def.AddOutputWithLabel(1, CT_STRING, "out", "", 0);
  LayoutTypeDef(&context, &def);
  EXPECT_EQ(def.body, (CRectF{-1, 0, 0, 2}));
  EXPECT_TRUE(def.guiElements.empty());
  EXPECT_EQ(def.outputs[0]->x, -2.0f);
  EXPECT_EQ(def.outputs[0]->name, CString("out"));
  EXPECT_EQ(def.inputs[0]->caption, CString("cap"));
  EXPECT_EQ(def.inputs[0]->y, 3.0f);
}

TEST(TypeDefLayout, LayoutOfANonStandardLookThrows42) {
  RunModeScope mode(RUNMODE_AUTHORING);
  CMeasuringContext context;
  CInstTypeDef round(506);
  round.SetRoundLook(CT_STREAM, CT_STREAM, CT_STREAM, 1, "Add", "Add");
  // Holds both standard elements in reverse order. AddStdBackgroundAndTitle puts the background at
  // index 0 and the title at 1, and the layout refuses a look that begins otherwise.
  CInstTypeDef titleOnly(507);
  titleOnly.guiElements.push_back(new CGOStdPrimitiveTitle({0, 0, 9, 0}, "x", 1));
  titleOnly.guiElements.push_back(new CGOStdPrimitiveBackground({0, 0, 9, 11}));
  // A normal return is recorded as a failure without leaving the loop, so the second descriptor is
  // still tried. The same round look passes below with a null context, which shows that the
  // context is checked before the look.
  for (CInstTypeDef* def : {&round, &titleOnly}) {
    try {
      LayoutTypeDef(&context, def);
      ADD_FAILURE() << def->typeId;
    } catch (int code) {
      EXPECT_EQ(code, 42);
    }
  }
  // Without a measuring context the layout is skipped, as outside authoring.
  LayoutTypeDef(nullptr, &round);
}

TEST(TypeDefPins, OneTextNamesThePinTwoTextsCaptionIt) {
  RunModeScope mode(RUNMODE_AUTHORING);
  CInstTypeDef def(508);
  def.AddInputWithLabel(2, CT_FLOAT, "only", "", 0);
  def.AddInputWithLabel(3, CT_FLOAT, "Cap", "Name", 1.5f);
  def.AddOutputWithLabel(4, CT_INT, "", "", 0);
  EXPECT_EQ(def.inputs[0]->caption, CString(""));
  EXPECT_EQ(def.inputs[0]->name, CString("only"));
  EXPECT_EQ(def.inputs[1]->caption, CString("Cap"));
  EXPECT_EQ(def.inputs[1]->name, CString("Name"));
  EXPECT_EQ(def.outputs[0]->y, 9.0f);
  ASSERT_EQ(Kinds(def), (std::vector<int>{GO_STD_INPUT_LABEL}));
  auto* label = static_cast<CGOStdPrimitiveLabel*>(def.guiElements[0]);
  // Label rows count from 0 and the Add calls from 1, so row 3 reads as 2 here. Its pin has y 7
  // and the box starts 0.8 above it, at 6.2. The width stays 0 because no layout has run.
  EXPECT_EQ(label->GetRow(), 2);
  EXPECT_EQ(label->GetExtraWidth(), 1.5f);
  EXPECT_EQ(label->GetRect(), (CRectF{0, 6.2f, 0, 1.6f}));
}

TEST(TypeDefPins, PinGuiElementsSortByRow) {
  RunModeScope mode(RUNMODE_AUTHORING);
  CInstTypeDef def(509);
  // Output row 3 goes in before row 1 to give the sort something to do. The second text "x" is
  // needed, as a lone text would become the pin's name and leave no label to find.
  def.AddOutputWithLabel(3, CT_INT, "c", "x", 0);
  def.AddInputWithLabel(2, CT_INT, "b", "x", 0);
  def.AddOutputWithLabel(1, CT_INT, "a", "x", 0);
  std::vector<CGraphicsObj*> outs = def.GetPinGuiElements(false);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(static_cast<CGOStdPrimitiveLabel*>(outs[0])->GetText(), CString("a"));
  EXPECT_EQ(static_cast<CGOStdPrimitiveLabel*>(outs[1])->GetText(), CString("c"));
  EXPECT_EQ(def.GetPinGuiElements(true).size(), 1u);
}

// One preset look with all it must produce. The make function runs on a fresh descriptor; outX is
// not looked at when outs is empty, and kinds and firstRect count in the authoring run mode only.
struct PresetCase {
  const char* name;
  void (*make)(CInstTypeDef&);
  CRectF body;
  std::vector<std::pair<int, float>> ins;   // type, y
  std::vector<std::pair<int, float>> outs;  // type, y
  float outX;
  std::vector<int> kinds;  // authoring run mode
  CRectF firstRect;
};

TEST(TypeDefLooks, PresetLooksHaveFixedBodiesAndPins) {
  // Pin types are written as numbers, so renumbering a CT_ constant fails here. In the cases with
  // outputs, outX is the body width less 2, as in 14 - 2 = 12. The first element leaves free the
  // column of a side that has pins: the output look is drawn from -1 to 7 in a body that ends at
  // 8.
  const PresetCase cases[] = {
      {"edit float", [](CInstTypeDef& d) { d.SetEditLook(CT_FLOAT, "Float"); }, {-1, -1, 14, 4},
       {{2, 1}}, {{2, 1}}, 12, {2100, 2101, 2102}, {0, -0.4f, 12, 2.8f}},
      {"edit boolean", [](CInstTypeDef& d) { d.SetEditLook(CT_BOOLEAN, "Boolean"); }, {-1, -1, 10, 4},
       {{15, 1}}, {{15, 1}}, 8, {2100, 2101}, {0, -0.4f, 8, 2.8f}},
      {"in-out", [](CInstTypeDef& d) { d.SetInOutLook(CT_MONO4, CT_MONO4, 3, "Track", 10); }, {-1, 0, 10, 2},
       {{28, 1}}, {{28, 1}}, 8, {2400}, {0, 0, 8, 2}},
      {"inline two outputs", [](CInstTypeDef& d) { d.SetInlineLook3(CT_POLY, CT_MONO, CT_STRING, "Poly", "", 6); },
       {-1, 0, 6, 4}, {{5, 1}}, {{6, 1}, {1, 3}}, 4, {2200}, {0, 0.125f, 4, 1.75f}},
      {"inline", [](CInstTypeDef& d) { d.SetInlineLook2(CT_INT, CT_STRING, "ToHex", "Hex", 7); }, {-1, 0, 7, 2},
       {{3, 1}}, {{1, 1}}, 5, {2200}, {0, 0.125f, 5, 1.75f}},
      {"output", [](CInstTypeDef& d) { d.SetOutputLook(CT_TRIGGER, 1, "Tick", 9); }, {-1, 0, 9, 2}, {},
       {{9, 1}}, 7, {2400}, {-1, 0, 8, 2}},
      {"input", [](CInstTypeDef& d) { d.SetInputLook(CT_TEMPLATE, 0, "Out", 8); }, {-1, 0, 8, 2}, {{20, 1}},
       {}, 0, {2400}, {0, 0, 7, 2}},
      {"round", [](CInstTypeDef& d) { d.SetRoundLook(CT_STREAM, CT_STREAM, CT_STREAMBOOLEAN, 1, "Less", "<"); },
       {-1, 0, 6, 4}, {{39, 1}, {39, 3}}, {{44, 2}}, 4, {2300}, {1, 1, 2, 2}},
  };
  // Preset sizes do not depend on measured text, so both run modes must give the same body and
  // pins; just the elements differ.
  for (int mode : {RUNMODE_AUTHORING, RUNMODE_VST3}) {
    RunModeScope scope(mode);
    for (const PresetCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode ? " (plug-in)" : " (authoring)"));
      CInstTypeDef def(510);
      c.make(def);
      EXPECT_EQ(def.body, c.body);
      // The size must match before the loop indexes both vectors, so a mismatch ends the test
      // here.
      ASSERT_EQ(def.inputs.size(), c.ins.size());
      for (size_t i = 0; i < c.ins.size(); ++i) {
        EXPECT_EQ(def.inputs[i]->GetType(), c.ins[i].first);
        EXPECT_EQ(def.inputs[i]->y, c.ins[i].second);
        EXPECT_EQ(def.inputs[i]->x, 0.0f);
        EXPECT_TRUE(def.inputs[i]->caption.IsEmpty() && def.inputs[i]->name.IsEmpty());
      }
      ASSERT_EQ(def.outputs.size(), c.outs.size());
      for (size_t i = 0; i < c.outs.size(); ++i) {
        EXPECT_EQ(def.outputs[i]->GetType(), c.outs[i].first);
        EXPECT_EQ(def.outputs[i]->y, c.outs[i].second);
        EXPECT_EQ(def.outputs[i]->x, c.outX);
      }
      if (mode == RUNMODE_AUTHORING) {
        EXPECT_EQ(Kinds(def), c.kinds);
        EXPECT_EQ(def.guiElements[0]->GetRect(), c.firstRect);
        EXPECT_EQ(def.FindActiveGuiElement(), def.guiElements[0]);
      } else {
        EXPECT_TRUE(def.guiElements.empty());
      }
    }
  }
}

}  // namespace
