/*
 * Builds the whole descriptor table from the installed rows and compares it with lists of expected
 * ids, pins, flags and elements. The fixture's Build sets the process-wide state (run mode, text
 * source, row builder) and then forces a new table, which the tests read through GetTypeDef;
 * TearDown puts that state back. Most checks use the plug-in run mode, where standard looks stay
 * without layout or texts. One test builds in the authoring mode with numbered texts to check
 * layout and captions, and the last one lets several threads ask for a freed table at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/TypeDefRows.h"
#include "catalogue/TypeTexts.h"

namespace {

// Turns a text number into a visible text such as "#20179", so a label or caption in the table can
// be traced to the number its row asked for.
CString NumberedText(int id) { return FormatString("#%d", id); }

// Builds the row tables afresh in one run mode, optionally with texts for every number.
class TypeRows : public ::testing::Test {
 protected:
  // The order matters: run mode, texts and rows are read while the table is being built, so all
  // three must be in place before the last call builds it.
  void Build(int mode, bool withTexts = false) {
    SetRunMode(mode);
    SetTypeTextSource(withTexts ? &NumberedText : nullptr);
    InstallTypeDefRows();
    // Drops the table of an earlier build, which would otherwise be returned again with the other
    // mode's elements and texts.
    FreeTypeDefTable();
    GetTypeDefTable();
  }
  // Runs after a failed ASSERT too, so the next test in this program does not inherit the rows,
  // the text source or the plug-in mode.
  void TearDown() override {
    FreeTypeDefTable();
    SetTypeTextSource(nullptr);
    SetTypeDefBuilder(nullptr);
    SetRunMode(RUNMODE_AUTHORING);
  }
  // The cast drops fractions, so these lists suit pins at whole units; the position x is not
  // covered.
  static std::vector<int> Ys(const std::vector<CPinDef*>& pins) {
    std::vector<int> ys;
    for (const CPinDef* p : pins) ys.push_back((int)p->y);
    return ys;
  }
  static std::vector<int> Types(const std::vector<CPinDef*>& pins) {
    std::vector<int> types;
    for (const CPinDef* p : pins) types.push_back(p->GetType());
    return types;
  }
  static std::vector<int> Kinds(const CInstTypeDef* def) {
    std::vector<int> kinds;
    for (CGraphicsObj* g : def->guiElements) kinds.push_back(g->GetTypeId());
    return kinds;
  }
};

TEST_F(TypeRows, TableHoldsTheFiveRangesAndNothingElse) {
  Build(RUNMODE_VST3);
  struct Range {
    int builder, first, last, count;
  };
  // The ranges are wider than their counts because ids may be unused. The fifth spans 96 ids and
  // holds 95, the one gap being 1190.
  const Range ranges[] = {{1, 1, 295, 141}, {2, 318, 495, 113}, {3, 501, 805, 153}, {4, 900, 1094, 79},
                          {5, 1104, 1199, 95}};
  int total = 0;
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.builder);
    EXPECT_EQ(GetTypeDefRowCount(r.builder), r.count);
    int n = 0;
    for (int id = r.first; id <= r.last; ++id)
      if (CInstTypeDef* def = GetTypeDef(id)) {
        EXPECT_EQ(def->GetTypeId(), id);
        ++n;
      }
    EXPECT_EQ(n, r.count);
    total += n;
  }
  // Counts over the whole table, not just the ranges. As both totals are 581, no descriptor can
  // lie outside the five ranges.
  int all = 0;
  for (int id = 0; id < kTypeIdCount; ++id) all += GetTypeDef(id) != nullptr;
  EXPECT_EQ(total, 581);
  EXPECT_EQ(all, 581);
  // Tries the bounds 0 and 1200, gaps inside the ranges, and the first and last id of the gaps
  // between them.
  for (int id : {0, 1200, 1190, 117, 118, 119, 207, 332, 700, 296, 317, 496, 500, 806, 899, 901, 999, 1095, 1103})
    EXPECT_EQ(GetTypeDef(id), nullptr) << id;
  EXPECT_NE(GetTypeDef(1199), nullptr);
}

TEST_F(TypeRows, TypesWithoutInputsOrOutputsAreExactlyTheListedOnes) {
  Build(RUNMODE_VST3);
  // Ids 1 and 158 stand in both lists, so they have no pins at all. Comparing whole sets catches
  // an id that lost its pins as well as one that gained some.
  const std::set<int> noInputs = {1,    158,  6,    17,   22,   36,   138,  144,  154,  160,  167,  180,  181,
                                  258,  402,  459,  460,  467,  468,  469,  470,  472,  473,  474,  475,  476,
                                  477,  495,  514,  515,  545,  551,  552,  697,  698,  699,  1035, 1061, 1066,
                                  1142, 1152, 1153, 1154, 1155, 1156, 1162};
  const std::set<int> noOutputs = {1,   158, 139, 170, 200, 329, 330,  331,  376,  380,  393,  401,
                                   419, 453, 455, 501, 558, 607, 701,  702,  1055, 1067, 1071, 1181};
  std::set<int> gotIn, gotOut;
  for (int id = 1; id < kTypeIdCount; ++id)
    if (CInstTypeDef* def = GetTypeDef(id)) {
      if (def->inputs.empty()) gotIn.insert(id);
      if (def->outputs.empty()) gotOut.insert(id);
    }
  EXPECT_EQ(gotIn, noInputs);
  EXPECT_EQ(gotOut, noOutputs);
}

TEST_F(TypeRows, PolyOrMonoInputsAreExactlyTheListedOnesFrom501On) {
  Build(RUNMODE_VST3);
  const std::set<int> expected = {553, 554, 555, 1034, 1036, 1112, 1113, 1165, 1167, 1173, 1174, 1175, 1176, 1177};
  std::set<int> got;
  // Only the exact types CT_POLY and CT_MONO count here. HasPinOfType would not do, since it also
  // accepts a stream pin for them.
  for (int id = 501; id < kTypeIdCount; ++id)
    if (CInstTypeDef* def = GetTypeDef(id))
      for (const CPinDef* p : def->inputs)
        if (p->GetType() == CT_POLY || p->GetType() == CT_MONO) got.insert(id);
  EXPECT_EQ(got, expected);
}

TEST_F(TypeRows, PluginRunModeKeepsBodiesPinsAndOnlyBuilderObjects) {
  Build(RUNMODE_VST3);
  // A standard look is not laid out: outputs at x -2, body {-1, 0, 0, 2}.
  CInstTypeDef* viewResize = GetTypeDef(12);
  EXPECT_EQ(viewResize->body, (CRectF{-1, 0, 0, 2}));
  EXPECT_EQ(Ys(viewResize->inputs), (std::vector<int>{3, 5, 7, 9}));
  EXPECT_EQ(Types(viewResize->inputs), (std::vector<int>{CT_VIEW, CT_FLOAT, CT_FLOAT, CT_TRIGGER}));
  EXPECT_EQ(viewResize->outputs[0]->x, -2.0f);
  EXPECT_TRUE(viewResize->guiElements.empty());
  EXPECT_TRUE(viewResize->label.IsEmpty());  // no text table in the plug-in
  EXPECT_TRUE(viewResize->categories.empty());

  // Builder objects exist in every run mode.
  EXPECT_EQ(Kinds(GetTypeDef(17)), (std::vector<int>{GO_TRIGGER_BUTTON}));
  EXPECT_EQ(GetTypeDef(17)->guiElements[0]->GetRect(), (CRectF{1, 2, 2, 2}));
  EXPECT_EQ(Kinds(GetTypeDef(22)), (std::vector<int>{GO_EDIT_BACKGROUND, GO_EDIT_AREA}));
  // This round background is there in the plug-in run mode because the builder adds it;
  // SetRoundLook makes no element outside authoring. The output x again follows from the body: 6 -
  // 2 = 4.
  CInstTypeDef* select = GetTypeDef(1057);
  EXPECT_EQ(select->body, (CRectF{-1, 0, 6, 6}));
  ASSERT_EQ(Kinds(select), (std::vector<int>{GO_ROUND_BACKGROUND}));
  EXPECT_EQ(static_cast<CGORoundPrimitiveBackground*>(select->guiElements[0])->GetText(), CString("S"));
  EXPECT_EQ(Ys(select->inputs), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(Types(select->inputs), (std::vector<int>{CT_TEMPLATE, CT_TEMPLATE, CT_BOOLEAN}));
  EXPECT_EQ(select->outputs[0]->y, 2.0f);
  EXPECT_EQ(select->outputs[0]->x, 4.0f);
  EXPECT_EQ(GetTypeDef(1)->body, (CRectF{-1, -2, 9, 4}));

  // Preset looks keep their bodies.
  EXPECT_EQ(GetTypeDef(11)->body, (CRectF{-1, -1, 14, 4}));
  EXPECT_EQ(GetTypeDef(406)->body, (CRectF{-1, -1, 10, 4}));
  EXPECT_EQ(GetTypeDef(804)->body, (CRectF{-1, 0, 10, 2}));
  EXPECT_EQ(GetTypeDef(1059)->body, (CRectF{-1, 0, 6, 2}));
  EXPECT_EQ(GetTypeDef(1059)->outputs[0]->x, 4.0f);
  // Standard look elements have numbers from 2001 on, below 2100, so this bound proves that none
  // of them was made in this run mode.
  for (int id = 1; id < kTypeIdCount; ++id) {
    CInstTypeDef* def = GetTypeDef(id);
    if (!def) continue;
    for (CGraphicsObj* g : def->guiElements) EXPECT_GE(g->GetTypeId(), 2100) << id;
  }
}

TEST_F(TypeRows, SpotChecksOfRowsAndFlags) {
  Build(RUNMODE_VST3);
  CInstTypeDef* presetArray = GetTypeDef(409);
  EXPECT_EQ(Types(presetArray->inputs),
            (std::vector<int>{CT_PRESET, CT_INT, CT_INT, CT_FLOAT, CT_STRING, CT_STRING, CT_STRING, CT_BOOLEAN,
                              CT_BOOLEAN, CT_FLOAT, CT_FLOATARRAY, CT_TRIGGER, CT_BOOLEAN, CT_FLOAT}));
  EXPECT_EQ(Types(presetArray->outputs),
            (std::vector<int>{CT_FLOATARRAY, CT_FLOAT, CT_INT, CT_TRIGGER, CT_TRIGGER}));
  // Fourteen inputs without a gap end at 3 + 13 x 2 = 29, and five outputs at 3 + 4 x 2 = 11.
  EXPECT_EQ(presetArray->inputs.back()->y, 29.0f);
  EXPECT_EQ(presetArray->outputs.back()->y, 11.0f);

  // Rows with gaps keep the pin order.
  EXPECT_EQ(Ys(GetTypeDef(544)->inputs), (std::vector<int>{7}));
  EXPECT_EQ(Ys(GetTypeDef(544)->outputs), (std::vector<int>{3, 5, 7}));
  EXPECT_EQ(GetTypeDef(564)->inputs.size(), 18u);
  EXPECT_EQ(GetTypeDef(564)->outputs.size(), 17u);
  EXPECT_EQ(GetTypeDef(564)->outputs[1]->y, 7.0f);
  // The jump from 5 to 21 leaves rows 3 to 9 empty. A pin's index therefore does not give its row;
  // its y does, as row = (y - 1) / 2.
  EXPECT_EQ(Ys(GetTypeDef(645)->inputs), (std::vector<int>{3, 5, 21, 23, 25, 27, 29, 31, 33, 35}));
  EXPECT_EQ(GetTypeDef(1014)->inputs.back()->y, 65.0f);
  EXPECT_EQ(Ys(GetTypeDef(1030)->outputs), (std::vector<int>{3, 9, 13, 17, 21}));

  // The whole flags value is compared, so an additional bit fails the check just as a missing one
  // does.
  struct Flags {
    int id;
    uint32_t flags;
  };
  const Flags flags[] = {{900, 0x0},   {1025, 0x201}, {1, 0x3},      {138, 0x3},     {139, 0x3},
                         {804, 0x3},   {805, 0x3},    {541, 0x8},    {604, 0x41},    {568, 0x1001},
                         {584, 0x2001}, {1064, 0x21}, {1090, 0x81},  {1013, 0x101},  {1037, 0x401},
                         {1032, 0x801}, {1093, 0x4001}, {1024, 0x8001}, {98, 0x4},   {12, 0x1}};
  for (const Flags& f : flags) EXPECT_EQ(GetTypeDef(f.id)->flags, f.flags) << f.id;

  EXPECT_EQ(GetTypeDef(1013)->inputs.size(), 27u);
  EXPECT_EQ(GetTypeDef(1013)->inputs[11]->GetType(), CT_BOOLEAN2);
  // Stream math ids share a class, not their pins.
  EXPECT_EQ(GetTypeDef(38)->inputs.size(), 1u);
  EXPECT_EQ(GetTypeDef(15)->inputs.size(), 2u);
}

TEST_F(TypeRows, AuthoringBuildLaysOutEveryStandardLookWithItsTexts) {
  Build(RUNMODE_AUTHORING, true);
  int standard = 0;
  for (int id = 1; id < kTypeIdCount; ++id) {
    CInstTypeDef* def = GetTypeDef(id);
    if (!def) continue;
    SCOPED_TRACE(id);
    EXPECT_GE(def->categories.size(), 1u);
    EXPECT_LE(def->categories.size(), 4u);
    EXPECT_FALSE(def->label.IsEmpty());
    // A background as first element marks a standard look. The emptiness test comes first because
    // a descriptor may have no elements.
    if (!def->guiElements.empty() && def->guiElements[0]->GetTypeId() == GO_STD_BACKGROUND) {
      ++standard;
      EXPECT_GE(def->body.w, 4.0f);
      for (const CPinDef* p : def->outputs) EXPECT_EQ(p->x, def->body.w - 2);
      EXPECT_EQ(def->guiElements[0]->GetRect().h, def->body.h);
    }
  }
  // The sum is 370, so the other 211 of the 581 descriptors begin with another element or have
  // none.
  EXPECT_EQ(standard, 92 + 81 + 103 + 55 + 39);

  CInstTypeDef* analyser = GetTypeDef(145);
  EXPECT_EQ(analyser->label, CString("#20179"));
  EXPECT_EQ(analyser->categories, (std::vector<CString>{"#11114", "#11113"}));
  // The input has a caption of its own, while the output was given one text, which became its
  // name. That is why Kinds shows three input captions (2006) and no output caption (2007).
  EXPECT_EQ(analyser->inputs[0]->caption, CString("#20180"));
  EXPECT_EQ(analyser->outputs[0]->name, CString("#20186"));
  EXPECT_TRUE(analyser->outputs[0]->caption.IsEmpty());
  EXPECT_EQ(Kinds(analyser), (std::vector<int>{2001, 2008, 2006, 2006, 2006}));

  // Group captions come just before the pin of their first row.
  CInstTypeDef* wiiIr = GetTypeDef(584);
  std::vector<int> kinds = Kinds(wiiIr);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), GO_STD_OUTPUT_GROUP_LABEL), 4);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), GO_STD_OUTPUT_LABEL), 13);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), GO_STD_INPUT_LABEL), 1);
  EXPECT_EQ(kinds[4], GO_STD_OUTPUT_GROUP_LABEL);  // title, background, in 0, out 0, then "Dot1"
  auto* dot1 = static_cast<CGOStdPrimitiveGroupLabel*>(wiiIr->guiElements[4]);
  EXPECT_EQ(dot1->GetText(), CString("Dot1"));
  // Rows count from 0 here, so this group covers the second to fourth output rows and leaves out
  // the first.
  EXPECT_EQ(dot1->GetFirstRow(), 1);
  EXPECT_EQ(dot1->GetRowCount(), 3);

  // Index 1 is the title, behind the background. The flag decides the margin added to the title's
  // width, so a wrong value would change the size of the look.
  auto* title = static_cast<CGOStdPrimitiveTitle*>(GetTypeDef(1025)->guiElements[1]);
  EXPECT_EQ(title->GetTitleFlag(), 0);
  EXPECT_EQ(static_cast<CGOStdPrimitiveTitle*>(GetTypeDef(1024)->guiElements[1])->GetTitleFlag(), 1);

  // Extra widths sit on the listed input rows only.
  for (CGraphicsObj* g : GetTypeDef(1013)->guiElements)
    if (g->GetTypeId() == GO_STD_INPUT_LABEL) {
      auto* label = static_cast<CGOStdPrimitiveLabel*>(g);
      // GetRow counts from 0; adding 1 gives the row number used by the Add calls. Row 10 is the
      // exception between 9 and 11 and has no extra width.
      int row = label->GetRow() + 1;
      EXPECT_EQ(label->GetExtraWidth(), (row == 9 || row >= 11) ? 2.0f : 0.0f) << row;
    }

  // Edit looks and inline looks in the authoring run mode.
  EXPECT_EQ(Kinds(GetTypeDef(11)), (std::vector<int>{2100, 2101, 2102}));
  EXPECT_EQ(Kinds(GetTypeDef(1143)), (std::vector<int>{2200}));
  EXPECT_EQ(static_cast<CGOInlinePrimitiveBackground*>(GetTypeDef(1143)->guiElements[0])->GetText(),
            CString("#21245"));
}

TEST_F(TypeRows, ConcurrentFirstUseBuildsOnceAndAFreedTableRebuilds) {
  Build(RUNMODE_VST3);
  // Build has already made a table, so it is freed again to let the threads meet at the first use.
  FreeTypeDefTable();
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&found] {
      for (int id = 1; id < kTypeIdCount; ++id) found += GetTypeDef(id) != nullptr;
    });
  for (std::thread& t : threads) t.join();
  // A thread that saw a partly filled table would find fewer than 581 descriptors and lower the
  // total of 2324.
  EXPECT_EQ(found.load(), 4 * 581);
  // This pointer dangles once the table is freed and must not be read. Nor is it compared with the
  // new one, since the allocator may hand out the same address again.
  CInstTypeDef* before = GetTypeDef(409);
  FreeTypeDefTable();
  // The second call finds no table and must do nothing.
  FreeTypeDefTable();
  CInstTypeDef* after = GetTypeDef(409);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->inputs.size(), 14u);
  (void)before;
}

}  // namespace
