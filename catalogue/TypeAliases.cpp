#include "catalogue/TypeAliases.h"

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

const TypeAlias* Find(int typeId) {
  for (const TypeAlias& a : kAliases)
    if (a.olderId == typeId) return &a;
  return nullptr;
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
