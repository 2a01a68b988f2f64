// The toolbox's filter and ranking rules: which entries the settings make available, the
// kind, connector-type and tag filters, the search that scores entries by where the words
// of the search text occur in their names (falling back to their tool-tip texts), and the
// order the four sort modes give. The toolbox asks its entries through IToolboxRankEntry, so
// these rules hold for every kind of entry alike.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// Type descriptor flags the toolbox reads.
enum ToolboxTypeFlag : int {
  kToolboxTypeOrdinary = 1,
  kToolboxTypeExperimental = 8,
  kToolboxTypeExternalModule = 16,
};

// Kind mask bits; a mask of 0 shows every kind.
enum ToolboxKind : int {
  kToolboxKindPrimitives = 1,
  kToolboxKindModules = 2,
  kToolboxKindFrontPanelModules = 4,
};

enum ToolboxSortMode : int {
  kToolboxSortByRank = 0,
  kToolboxSortFavouritesFirst = 1,
  kToolboxSortRecentFirst = 2,
  kToolboxSortMostInserted = 3,
};

class IToolboxRankEntry {
 public:
  virtual ~IToolboxRankEntry() = default;
  virtual CString GetLabel() const = 0;
  virtual CString GetSearchName() const = 0;
  virtual CString GetToolTipText() const = 0;
  virtual CString GetDescription() const = 0;
  // A stored module (a module file of the library), as opposed to a primitive or external
  // component module type.
  virtual bool IsStoredModule() const = 0;
  virtual bool HasFrontPanel() const = 0;
  // False for a prototype without a type descriptor: such an entry is never shown.
  virtual bool HasTypeDescriptor() const = 0;
  virtual int GetDescriptorFlags() const = 0;
  virtual bool AcceptsConnectorType(int type) const = 0;
  virtual bool HasTag(const CString& tag) const = 0;
  virtual bool IsFavourite() const = 0;
  virtual int64_t GetLastUse() const = 0;  // seconds; -1 = never
  virtual uint64_t GetInsertionCount() const = 0;
};

struct CToolboxFilter {
  CString searchText;
  std::vector<CString> selectedTags;
  std::vector<int> connectorTypes;
  int kindMask = 0;
  int sortMode = kToolboxSortByRank;
};

struct CRankedToolboxEntry {
  IToolboxRankEntry* entry = nullptr;
  int score = 0;
};

// The toolbox visibility switches of the settings, in their stored order: experimental,
// then one per device family.
using ToolboxVisibility = BYTE[12];

bool IsItemAvailable(const IToolboxRankEntry& entry, const ToolboxVisibility& visibility);
bool ItemPassesKindFilter(const IToolboxRankEntry& entry, int kindMask);
bool ItemPassesConnectorFilter(const IToolboxRankEntry& entry, const std::vector<int>& types);
bool ItemPassesTagFilter(const IToolboxRankEntry& entry, const std::vector<CString>& tags);
// Whether a stored module with these connector types takes a link of type `type`: a
// template connector takes every type, the generic stream types take their class.
bool ModuleConnectorsAccept(const std::vector<int>& moduleTypes, int type);

// The words of a search text.
std::vector<CString> SplitSearchWords(const CString& searchText);
// The entry's search score for the words, or false when it does not match them all.
bool ScoreSearch(const IToolboxRankEntry& entry, const std::vector<CString>& words, int& score);
// True when a goes before b in the list of the given sort mode (scores from ScoreSearch).
bool CompareToolboxItems(int sortMode, const CRankedToolboxEntry& a, const CRankedToolboxEntry& b);

// The shown list: the available entries that pass every filter and match the search, in
// the sort mode's order.
std::vector<CRankedToolboxEntry> RankToolboxEntries(const std::vector<IToolboxRankEntry*>& entries,
                                                    const CToolboxFilter& filter,
                                                    const ToolboxVisibility& visibility);
