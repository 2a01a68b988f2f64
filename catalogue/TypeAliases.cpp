/*
 * Answers what an older type id stands for today and which connector type it fixes on the pins.
 * The three lookups share Find, which reads a byte index that the compiler fills from the alias
 * rows, so a lookup costs one range check and one array read. An id without an alias comes back
 * unchanged, with adaptive pins.
 */
#include "catalogue/TypeAliases.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/detail/TypeRowModel.h"

namespace {

using namespace qm::catalogue::detail;
constexpr int Untyped = CT_NONE;
constexpr int Adaptive = kAdaptivePins;

#define ALIAS(older, current, type) TypeAlias{older, current, type},
constexpr TypeAlias kAliases[] = {
#include "catalogue/data/aliases.def"
};
#undef ALIAS
static_assert(std::size(kAliases) == kAliasCount);

// Every load asks for each record's id: an index by older id, built at compile
// time, answers without walking the rows. Entry 0 means "no alias"; else row + 1.
constexpr int MaxOlderId() {
  int most = 0;
  for (const TypeAlias& a : kAliases) most = a.olderId > most ? a.olderId : most;
  return most;
}
constexpr auto kIndex = [] {
  std::array<uint8_t, MaxOlderId() + 1> index{};
  for (size_t i = 0; i < std::size(kAliases); ++i) index[(size_t)kAliases[i].olderId] = (uint8_t)(i + 1);
  return index;
}();
static_assert(std::size(kAliases) < 256, "the index holds row numbers in a byte");
// When two rows share an older id, the later one overwrites the index entry, so the check fails at
// the earlier row.
constexpr bool OlderIdsAreUnique() {
  for (size_t i = 0; i < std::size(kAliases); ++i)
    if (kIndex[(size_t)kAliases[i].olderId] != i + 1) return false;
  return true;
}
static_assert(OlderIdsAreUnique());

const TypeAlias* Find(int typeId) {
  // Negative ids and ids above the highest older id would index outside the array; they have no
  // alias.
  if (typeId < 0 || typeId >= (int)kIndex.size()) return nullptr;
  const uint8_t row = kIndex[(size_t)typeId];
  return row ? &kAliases[row - 1] : nullptr;
}

}  // namespace

int GetCurrentTypeId(int typeId) {
  const TypeAlias* a = Find(typeId);
  return a ? a->currentId : typeId;
}

int GetAliasPinType(int typeId) {
  const TypeAlias* a = Find(typeId);
  return a ? a->pinType : kAdaptivePins;
}

bool IsAliasTypeId(int typeId) { return Find(typeId) != nullptr; }

const TypeAlias* GetTypeAliases(int* count) {
  *count = (int)std::size(kAliases);
  return kAliases;
}
