/*
 * Turns the toolbox's entries into the sorted list to show. RankToolboxEntries splits the search
 * text once, puts each entry through the availability, kind, connector and tag tests, lets
 * ScoreSearch rate what is left and sorts with CompareToolboxItems. A score is a sum over the
 * search words built by MatchValue, so it compares only with scores from the same words. An empty
 * search text, kind mask, connector list or tag list excludes nothing. No results are kept between
 * calls, and the returned list points at the caller's entries.
 */
#include "editor/toolbox/ToolboxRanking.h"

#include <algorithm>

#include "base/SplitByTokens.h"
#include "catalogue/ConnectorTypes.h"

namespace {

// Device-family flag bits and the visibility switch each needs.
struct FamilySwitch {
  int flag;
  int visibility;  // index into ToolboxVisibility
};
constexpr int kExperimentalSwitch = 0;
constexpr FamilySwitch kFamilySwitches[] = {
    {0x20, 1},  {0x40, 2},  {0x80, 3},   {0x100, 4},  {0x200, 5},  {0x400, 6},
    {0x800, 7}, {0x1000, 8}, {0x2000, 9}, {0x4000, 10}, {0x8000, 11},
};

// The few match points of one word found at `at` in `text`.
int MatchValue(const std::string& text, const std::string& word, size_t at, bool inFirstText) {
  // For the text "stereo delay" and the word "delay", at is 7: one point for the space before it,
  // one for ending the text and 31 for the single space passed, 33 in all. For the text "delay" as
  // a label the sum is 1 + 100000 + 1 + 81 = 100083.
  int f = 0;
  if (at == 0) {
    f += 1;
    // A word that is the whole label outweighs the other points by far; a word that is the whole
    // search name gains just 10, so it does not rank as an exact label.
    if (word.size() == text.size()) f += inFirstText ? 100000 : 10;
  } else if (text[at - 1] == ' ') {
    f += 1;
  }
  const size_t end = at + word.size();
  if (end == text.size() || text[end] == ' ') f += 1;
  if (at == 0) {
    f += 81;
  } else {
    // Fewer words before the match rank it higher: spaces at 1 .. at-1, up to four.
    int spaces = 0;
    for (size_t k = 1; k < at && spaces < 4; ++k)
      if (text[k] == ' ') ++spaces;
    // Runs from 41 down to 1, so a match further in stays below the 81 given at the start.
    f += 41 - 10 * spaces;
  }
  return f;
}

std::string Lower(const CString& text) {
  CString lower = text;
  lower.MakeLower();
  return lower.str();
}

}  // namespace

bool IsItemAvailable(const IToolboxRankEntry& entry, const ToolboxVisibility& visibility) {
  if (entry.IsStoredModule()) return true;
  if (!entry.HasTypeDescriptor()) return false;
  const int flags = entry.GetDescriptorFlags();
  // Flags 9, ordinary and experimental together, pass with the experimental switch off. Flags 0x20
  // alone fail, as a family bit is no base.
  const bool base = (flags & kToolboxTypeOrdinary) || (flags & kToolboxTypeExternalModule) ||
                    ((flags & kToolboxTypeExperimental) && visibility[kExperimentalSwitch]);
  if (!base) return false;
  // Family bits add conditions: flags 0x61 need both switch 1 and switch 2.
  for (const FamilySwitch& family : kFamilySwitches)
    if ((flags & family.flag) && !visibility[family.visibility]) return false;
  return true;
}

bool ItemPassesKindFilter(const IToolboxRankEntry& entry, int kindMask) {
  if (kindMask == 0) return true;
  // Types that are not stored modules share the primitives bit, external ones included. Mask 2
  // hides modules with a front panel, mask 6 shows both sorts.
  if (!entry.IsStoredModule()) return (kindMask & kToolboxKindPrimitives) != 0;
  return (kindMask & (entry.HasFrontPanel() ? kToolboxKindFrontPanelModules : kToolboxKindModules)) != 0;
}

bool ModuleConnectorsAccept(const std::vector<int>& moduleTypes, int type) {
  for (const int own : moduleTypes) {
    if (own == CT_TEMPLATE || own == type) return true;
    if (own == CT_STREAM && IsConnectorTypeInClass(type, CC_FLOAT_STREAM)) return true;
    if (own == CT_STREAMBOOLEAN && IsConnectorTypeInClass(type, CC_BOOL_STREAM)) return true;
    if (own == CT_STREAMDOUBLE && IsConnectorTypeInClass(type, CC_DOUBLE_STREAM)) return true;
  }
  return false;
}

bool ItemPassesConnectorFilter(const IToolboxRankEntry& entry, const std::vector<int>& types) {
  return std::all_of(types.begin(), types.end(), [&](int type) { return entry.AcceptsConnectorType(type); });
}

bool ItemPassesTagFilter(const IToolboxRankEntry& entry, const std::vector<CString>& tags) {
  return tags.empty() || std::any_of(tags.begin(), tags.end(), [&](const CString& tag) { return entry.HasTag(tag); });
}

std::vector<CString> SplitSearchWords(const CString& searchText) {
  static const std::vector<CString> kSeparators = {"\t", " ", ";", ",", "\r\n", "\n"};
  std::vector<CString> words;
  SplitByTokens(searchText, words, kSeparators, true, false);
  return words;
}

bool ScoreSearch(const IToolboxRankEntry& entry, const std::vector<CString>& words, int& score) {
  score = 0;
  if (words.empty()) return true;
  const int n = (int)words.size();
  std::string text = Lower(entry.GetLabel());
  const std::string searchName = Lower(entry.GetSearchName());
  // The search name is a second chance: once a word is missing from the label, it and
  // every later word are sought in the search name instead.
  bool secondCandidate = !searchName.empty() && searchName != text;
  bool inFirstText = true;
  int i = 0;
  for (; i < n; ++i) {
    const std::string word = Lower(words[(size_t)i]);
    size_t at = text.find(word);
    if (at == std::string::npos && secondCandidate) {
      text = searchName;
      secondCandidate = false;
      inFirstText = false;
      at = text.find(word);
    }
    if (at == std::string::npos) break;
    // Earlier words weigh more: two words get the factors 12 and 8, a single word gets 8. The lone
    // word "delay" thus gives the label "Delay" 100083 * 8 = 800664.
    score += MatchValue(text, word, at, inFirstText) * (n - i + 1) * 4;
  }
  if (i == n) return true;
  // Once the first word was found in a name the fallback is out, so a later miss drops the entry.
  // The score then holds a partial sum that the caller must ignore.
  if (i > 0) return false;

  // The first word is in neither name: every word must be in the tool-tip text (or, for
  // a type without one, in its description), one point each.
  CString fallback = entry.GetToolTipText();
  if (fallback.IsEmpty() && !entry.IsStoredModule()) fallback = entry.GetDescription();
  const std::string c = Lower(fallback);
  // A name match brings at least 8 per word, so entries found by these single points have the
  // lower score.
  score = 0;
  for (const CString& word : words) {
    if (c.find(Lower(word)) == std::string::npos) return false;
    ++score;
  }
  return true;
}

bool CompareToolboxItems(int sortMode, const CRankedToolboxEntry& a, const CRankedToolboxEntry& b) {
  if (sortMode == kToolboxSortMostInserted) {
    const uint64_t ca = a.entry->GetInsertionCount(), cb = b.entry->GetInsertionCount();
    if (ca != cb) return ca > cb;
  } else if (sortMode == kToolboxSortRecentFirst) {
    const int64_t ua = a.entry->GetLastUse(), ub = b.entry->GetLastUse();
    if (ua != ub) return ua > ub;
  } else if (sortMode == kToolboxSortFavouritesFirst) {
    const bool fa = a.entry->IsFavourite(), fb = b.entry->IsFavourite();
    if (fa != fb) return fa;
  }
  // Ties in the mode's own key fall through to the score and then to the label. Fully equal
  // entries give false both ways, as std::sort requires.
  if (a.score != b.score) return a.score > b.score;
  return a.entry->GetLabel().CompareNoCase(b.entry->GetLabel()) < 0;
}

std::vector<CRankedToolboxEntry> RankToolboxEntries(const std::vector<IToolboxRankEntry*>& entries,
                                                    const CToolboxFilter& filter,
                                                    const ToolboxVisibility& visibility) {
  const std::vector<CString> words = SplitSearchWords(filter.searchText);
  std::vector<CRankedToolboxEntry> shown;
  for (IToolboxRankEntry* entry : entries) {
    if (!entry || !IsItemAvailable(*entry, visibility) || !ItemPassesKindFilter(*entry, filter.kindMask) ||
        !ItemPassesConnectorFilter(*entry, filter.connectorTypes) || !ItemPassesTagFilter(*entry, filter.selectedTags))
      continue;
    int score = 0;
    if (ScoreSearch(*entry, words, score)) shown.push_back({entry, score});
  }
  std::sort(shown.begin(), shown.end(), [&](const CRankedToolboxEntry& a, const CRankedToolboxEntry& b) {
    return CompareToolboxItems(filter.sortMode, a, b);
  });
  return shown;
}
