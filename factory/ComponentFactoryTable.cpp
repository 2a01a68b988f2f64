// The factory of each class is its static Create; the module's maps its older ids.
#include "factory/ComponentFactoryTable.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "factory/ComponentClasses.h"
#include "catalogue/TypeAliases.h"

namespace {

// 542 and 543 are older module ids.
CInst* CreateModule(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCustom(GetCurrentTypeId(typeId), parent, position);
}

template <class T>
constexpr ComponentFactory kFactoryOf = &T::Create;
template <>
constexpr ComponentFactory kFactoryOf<CInstCustom> = &CreateModule;

#define FACTORY(id, cls, kind) FactoryRow{id, kFactoryOf<cls>, #cls, FactorySlotKind::kind},
constexpr FactoryRow kFactories[] = {
#include "factory/data/factories.def"
};
#undef FACTORY
static_assert(std::size(kFactories) == 901);

}  // namespace

void BuildComponentFactoryTable(ComponentFactory* table) {
  std::fill(table, table + kComponentTypeCount, nullptr);
  for (const FactoryRow& row : kFactories) table[row.id] = row.factory;
}

const FactoryRow* GetFactoryRows(int* count) {
  *count = (int)std::size(kFactories);
  return kFactories;
}
