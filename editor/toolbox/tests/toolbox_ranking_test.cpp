// The toolbox's filters, search scores and sort orders over small fake entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "base/ConnectorCodes.h"

#include "editor/toolbox/ToolboxRanking.h"

namespace {

// Stands in for a toolbox entry, with plain fields that a test sets directly. The defaults
// describe a stored module without front panel, tags or connectors, which passes the visibility
// check.
struct FakeEntry : IToolboxRankEntry {
  CString label, searchName, toolTip, description;
  bool storedModule = true, frontPanel = false, descriptor = true, favourite = false;
  int flags = kToolboxTypeOrdinary;
  std::vector<int> connectorTypes;
  std::vector<CString> tags;
  int64_t lastUse = -1;
  uint64_t insertions = 0;

  CString GetLabel() const override { return label; }
  // Falls back to the label, so a test has to set searchName only where the two texts should
  // differ.
  CString GetSearchName() const override { return searchName.IsEmpty() ? label : searchName; }
  CString GetToolTipText() const override { return toolTip; }
  CString GetDescription() const override { return description; }
  bool IsStoredModule() const override { return storedModule; }
  bool HasFrontPanel() const override { return frontPanel; }
  bool HasTypeDescriptor() const override { return descriptor; }
  int GetDescriptorFlags() const override { return flags; }
  // Calls the real matching rule instead of faking an answer, so the connector rows of the filter
  // test exercise it too.
  bool AcceptsConnectorType(int type) const override { return ModuleConnectorsAccept(connectorTypes, type); }
  // Compares whole tags including their case, which is why the filter row with "synth" finds
  // nothing.
  bool HasTag(const CString& tag) const override { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }
  bool IsFavourite() const override { return favourite; }
  int64_t GetLastUse() const override { return lastUse; }
  uint64_t GetInsertionCount() const override { return insertions; }
};

FakeEntry Module(const char* label, const char* toolTip = "") {
  FakeEntry e;
  e.label = label;
  e.toolTip = toolTip;
  return e;
}

// Flags matter for these entries, since storedModule is false; stored modules are shown whatever
// their flags say.
FakeEntry Primitive(const char* label, int flags) {
  FakeEntry e;
  e.label = label;
  e.storedModule = false;
  e.flags = flags;
  return e;
}

// All switches are zero, so neither experimental types nor device families are shown. The tests
// share this object and don't change it.
ToolboxVisibility kNothingShown = {};

// Ranked results point to the caller's entries, which must outlive them; the labels are copied out
// so that orders can be compared as text.
std::vector<std::string> Labels(const std::vector<CRankedToolboxEntry>& ranked) {
  std::vector<std::string> labels;
  for (const CRankedToolboxEntry& r : ranked) labels.push_back(r.entry->GetLabel().str());
  return labels;
}

// Folds the listed-or-not answer and the score into one number. Rejection becomes -1 because 0 is
// a real score, the one every entry gets for an empty search.
int Score(const FakeEntry& e, const char* search) {
  int score = -1;
  return ScoreSearch(e, SplitSearchWords(search), score) ? score : -1;
}

}  // namespace

// With n words, word i weighs (n - i + 1) x 4, counting i from 0. A word found at the start of the
// text earns 81, elsewhere 41 less 10 for each space before it, plus 1 for each side that ends at
// a space or the end of the text. "low pass" on "Low Pass" gives 83 x 12 + 33 x 8 = 1260.
TEST(ToolboxRanking, SearchScoresFollowWhereAndInWhichTextEachWordIsFound) {
  // Label and search name differ so that the rows tell them apart. "osc" is found inside the
  // label, at its end, for (1 + 41) x 8 = 336, and the search name isn't needed. "oscillator"
  // isn't in the label, so the search name gives 93 x 8 = 744.
  FakeEntry osc = Module("MyOsc");
  osc.searchName = "Oscillator";
  // The text "design" occurs only in the tool-tip text, so "filter design" matches the label with
  // its first word and is then rejected at the second.
  FakeEntry filter = Module("Filter", "A Low Pass design");
  FakeEntry described = Primitive("Gain", kToolboxTypeOrdinary);
  described.description = "Low pass gain";
  FakeEntry describedModule = Module("Gain");
  describedModule.toolTip = "";
  // A deque keeps its elements in place when it grows at the end. A vector could move them and
  // leave the pointers already stored in the cases dangling.
  std::deque<FakeEntry> owned;  // the entries made for one case each
  // Takes the entry by value and moves it into the deque, so a temporary from Module can be used
  // in a row by address.
  const auto own = [&](FakeEntry entry) { return &owned.emplace_back(std::move(entry)); };
  struct Case {
    const FakeEntry* entry;
    const char* search;
    int score;  // -1: not listed
  } cases[] = {
      // One word: weight (1 - 0 + 1) x 4 = 8. Whole label: 1 + 100000 + 1 + 81.
      {own(Module("Delay")), "delay", 100083 * 8},
      {own(Module("Delay")), "DELAY", 100083 * 8},
      // At the start, followed by a space: 1 + 1 + 81.
      {own(Module("Delay Line")), "delay", 83 * 8},
      // After a space and at the end, one space before it: 1 + 1 + 41 - 10.
      {own(Module("Stereo Delay")), "delay", 33 * 8},
      // Inside a word, two spaces before it: 41 - 20.
      {own(Module("a b cdelayx")), "delay", 21 * 8},
      // Three words weigh 16, 12 and 8: 83 x 16 + (1 + 1 + 31) x 12 + (1 + 1 + 21) x 8.
      {own(Module("alpha beta gamma")), "alpha beta gamma", 83 * 16 + 33 * 12 + 23 * 8},
      // Every word must be there.
      {own(Module("Low Shelf")), "low pass", -1},
      {own(Module("Low Pass")), "low pass", 83 * 12 + 33 * 8},
      // Only in the tool-tip text: one point a word; a word missing there rejects it.
      {&filter, "low pass", 2},
      {&filter, "low cut", -1},
      // The first word found, a later one not: no fallback to the tool-tip text.
      {&filter, "filter design", -1},
      // A type without a tool-tip text falls back to its description; a module does not.
      {&described, "pass", 1},
      {&describedModule, "pass", -1},
      // Missing from the label: this and later words are sought in the search name, where
      // the whole text counts 10 in place of 100000.
      {&osc, "oscillator", (1 + 10 + 1 + 81) * 8},
      {&osc, "osc", (1 + 41) * 8},
      // No words: everything listed with score 0. Two blanks in a row leave one empty
      // word, found at the start of every text: 1 + 81.
      {&filter, "", 0},
      {&filter, "  ", 82 * 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Score(*c.entry, c.search), c.score) << c.entry->label.str() << " / \"" << c.search << "\"";
  }
}

TEST(ToolboxRanking, SearchWordsSplitAtBlanksAndPunctuation) {
  const std::vector<CString> words = SplitSearchWords("low,pass;\tfilter\nx\r\ny");
  // The pairs ";\t" and "\r\n" leave no empty word between them, so five words come out: low,
  // pass, filter, x and y.
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], "low");
  EXPECT_EQ(words[2], "filter");
  EXPECT_EQ(words[4], "y");
}

TEST(ToolboxRanking, TheFullNameRanksAboveEveryPartialMatch) {
  FakeEntry a = Module("Delay Line"), b = Module("Delay"), c = Module("Stereo Delay"), d = Module("Reverb");
  // Only the search text is given. The scores are 100083 x 8 for "Delay", 83 x 8 for "Delay Line"
  // and 33 x 8 for "Stereo Delay"; "Reverb" lacks the word and drops out. The input order differs,
  // so "Delay" has to be moved to the front.
  const auto shown = RankToolboxEntries({&a, &b, &c, &d}, {"delay"}, kNothingShown);
  EXPECT_EQ(Labels(shown), (std::vector<std::string>{"Delay", "Delay Line", "Stereo Delay"}));
}

TEST(ToolboxRanking, SortModesFallBackToScoreThenNameIgnoringCase) {
  // The names differ in case on purpose: a plain character comparison would put "Beta x" before
  // "beta", as capitals sort first, while ignoring case puts the shorter "beta" first.
  FakeEntry a = Module("beta"), b = Module("Alpha"), c = Module("gamma"), d = Module("Beta x");
  // Three entries tie on both insertions and last use, so the fallback decides among them; "gamma"
  // alone stands apart, as the most inserted and the least recently used.
  a.insertions = 2, b.insertions = 2, c.insertions = 5, d.insertions = 2;
  a.lastUse = 100, b.lastUse = 100, c.lastUse = 50, d.lastUse = 100;
  d.favourite = true;
  std::vector<IToolboxRankEntry*> all = {&a, &b, &c, &d};
  struct Case {
    int mode;
    const char* search;
    std::vector<std::string> order;
  } cases[] = {
      {kToolboxSortByRank, "", {"Alpha", "beta", "Beta x", "gamma"}},
      {kToolboxSortFavouritesFirst, "", {"Beta x", "Alpha", "beta", "gamma"}},
      {kToolboxSortRecentFirst, "", {"Alpha", "beta", "Beta x", "gamma"}},
      {kToolboxSortMostInserted, "", {"gamma", "Alpha", "beta", "Beta x"}},
      // Equal counts and equal last use: the score decides before the name.
      {kToolboxSortMostInserted, "beta", {"beta", "Beta x"}},
      {kToolboxSortRecentFirst, "beta", {"beta", "Beta x"}},
      {kToolboxSortMostInserted, "a", {"gamma", "Alpha", "beta", "Beta x"}},
  };
  // In the last row "gamma" leads by its 5 insertions although it scores lowest. Among the tied
  // rest, "a" starts "Alpha" for 82 x 8 = 656, while "beta" and "Beta x" both get 42 x 8 = 336 and
  // are left to the name.
  for (const Case& c : cases) {
    CToolboxFilter filter;
    filter.searchText = c.search;
    filter.sortMode = c.mode;
    EXPECT_EQ(Labels(RankToolboxEntries(all, filter, kNothingShown)), c.order) << c.mode << " \"" << c.search << "\"";
  }
}

TEST(ToolboxRanking, SettingsHideExperimentalTypesAndDeviceFamilies) {
  // Slot 0 is the switch for experimental types and slot 8 the one for the 0x1000 family. The
  // remaining slots are zero.
  ToolboxVisibility experimental = {1}, phidgets = {}, both = {1};
  phidgets[8] = 1;
  both[8] = 1;
  const FakeEntry ordinary = Primitive("Knob", kToolboxTypeOrdinary);
  const FakeEntry external = Primitive("Ext", kToolboxTypeExternalModule);
  const FakeEntry experimentalType = Primitive("Exp", kToolboxTypeExperimental);
  const FakeEntry phidgetsType = Primitive("Phid", kToolboxTypeOrdinary | 0x1000);
  // Needs both switches: with slot 8 alone the experimental flag still hides it.
  const FakeEntry experimentalPhidgets = Primitive("ExpPhid", kToolboxTypeExperimental | 0x1000);
  // Carries another family bit, so the switch for 0x1000 must not reveal it.
  const FakeEntry xboxType = Primitive("Pad", kToolboxTypeOrdinary | 0x4000);
  // Without any kind flag a type stays hidden, even with both switches on.
  const FakeEntry hiddenType = Primitive("Hidden", 0);
  FakeEntry noDescriptor = Primitive("Nothing", kToolboxTypeOrdinary);
  // The ordinary flag is kept, so the lacking descriptor is the one reason for this entry to be
  // rejected.
  noDescriptor.descriptor = false;
  FakeEntry module = Module("Stored");
  // Flags of 0 would hide a primitive; the stored module must be listed regardless.
  module.flags = 0;
  struct Case {
    const FakeEntry* entry;
    const ToolboxVisibility* visibility;
    bool available;
  } cases[] = {
      {&ordinary, &kNothingShown, true},
      {&external, &kNothingShown, true},
      {&hiddenType, &both, false},
      {&noDescriptor, &both, false},
      {&module, &kNothingShown, true},
      {&experimentalType, &kNothingShown, false},
      {&experimentalType, &experimental, true},
      {&phidgetsType, &kNothingShown, false},
      {&phidgetsType, &experimental, false},
      {&phidgetsType, &phidgets, true},
      {&experimentalPhidgets, &phidgets, false},
      {&experimentalPhidgets, &both, true},
      {&xboxType, &phidgets, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsItemAvailable(*c.entry, *c.visibility), c.available) << c.entry->label.str();
}

TEST(ToolboxRanking, KindConnectorAndTagFiltersNarrowTheList) {
  FakeEntry prim = Primitive("Prim", kToolboxTypeOrdinary);
  FakeEntry plain = Module("Plain");
  FakeEntry panel = Module("Panel");
  // The module kinds exclude each other: a module with a front panel is left out by
  // kToolboxKindModules and needs its own bit in the mask.
  panel.frontPanel = true;
  plain.connectorTypes = {CT_STREAM};
  panel.connectorTypes = {CT_TEMPLATE};
  prim.connectorTypes = {CT_MIDI};
  plain.tags = {"FX"};
  panel.tags = {"Synth", "FX"};
  // Listed against the alphabet, so the expected orders also show that equal scores are sorted by
  // name.
  std::vector<IToolboxRankEntry*> all = {&prim, &plain, &panel};
  struct Case {
    // Zero means no filter by kind; otherwise an entry is shown if its kind is among the bits set.
    int kindMask;
    // An entry must accept every type listed. MIDI and mono together leave only "Panel", since
    // "Plain" takes no MIDI and "Prim" no mono.
    std::vector<int> types;
    // One matching tag is enough, unlike the connector types: "Synth" and "FX" together still show
    // "Plain", which has just "FX".
    std::vector<CString> tags;
    std::vector<std::string> shown;
  } cases[] = {
      {0, {}, {}, {"Panel", "Plain", "Prim"}},
      {kToolboxKindPrimitives, {}, {}, {"Prim"}},
      {kToolboxKindModules, {}, {}, {"Plain"}},
      {kToolboxKindFrontPanelModules | kToolboxKindPrimitives, {}, {}, {"Panel", "Prim"}},
      // A stream connector takes mono, a template connector takes everything.
      {0, {CT_MONO}, {}, {"Panel", "Plain"}},
      {0, {CT_MIDI}, {}, {"Panel", "Prim"}},
      {0, {CT_MIDI, CT_MONO}, {}, {"Panel"}},
      {0, {}, {"Synth"}, {"Panel"}},
      {0, {}, {"synth"}, {}},
      {0, {}, {"Synth", "FX"}, {"Panel", "Plain"}},
  };
  for (const Case& c : cases) {
    CToolboxFilter filter;
    filter.kindMask = c.kindMask;
    filter.connectorTypes = c.types;
    filter.selectedTags = c.tags;
    EXPECT_EQ(Labels(RankToolboxEntries(all, filter, kNothingShown)), c.shown) << c.kindMask;
  }
}

TEST(ToolboxRanking, GenericStreamConnectorsTakeTheirClassOnly) {
  EXPECT_TRUE(ModuleConnectorsAccept({CT_STREAMBOOLEAN}, CT_STREAMBOOLEAN));
  // The narrower stream connectors refuse mono, whereas the plain CT_STREAM connector in the
  // filter test takes it.
  EXPECT_FALSE(ModuleConnectorsAccept({CT_STREAMBOOLEAN}, CT_MONO));
  EXPECT_TRUE(ModuleConnectorsAccept({CT_STREAMDOUBLE}, CT_STREAMDOUBLE));
  EXPECT_FALSE(ModuleConnectorsAccept({CT_STREAMDOUBLE}, CT_MONO));
  EXPECT_FALSE(ModuleConnectorsAccept({CT_STREAM}, CT_INT));
  // A module without connectors accepts nothing, so any connector filter removes it from the list.
  EXPECT_FALSE(ModuleConnectorsAccept({}, CT_INT));
}
