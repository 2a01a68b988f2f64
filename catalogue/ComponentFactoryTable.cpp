// The factory of each class is its static Create; the module, the wireless
// outputs, the module GUI and the module inputs and outputs have factories that
// do more than construct.
#include "catalogue/ComponentFactoryTable.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "catalogue/ComponentClasses.h"
#include "catalogue/TypeAliases.h"
#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"

namespace {

// 542 and 543 are older module ids.
CInst* CreateModule(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCustom(GetCurrentTypeId(typeId), parent, position);
}

// Built as 401 whatever id it was called for, remembering that id: older files
// name the same output 187 or 202.
CInst* CreateWirelessOutStaticInt(int typeId, CInstCustom* parent, const float* position) {
  CInst* created = CInstWirelessOutStaticInt::Create(401, parent, position);
  if (created) static_cast<CInstWirelessOutStaticInt*>(created)->m_createdTypeId = (uint16_t)typeId;
  return created;
}

CInst* CreateWirelessOutStaticExt(int, CInstCustom* parent, const float* position) {
  return CInstWirelessOutStaticExt::Create(419, parent, position);
}

// A module GUI made by the factory registers with its module; the stand-in has no
// module GUI slot to register in yet, so it is created like any component.
CInst* CreateModuleGui(int typeId, CInstCustom* parent, const float* position) {
  return CInstModuleGui::Create(typeId, parent, position);
}

// A module input made inside a module gives the module a new outer input at the
// next index, typed like the partner's inner pin. The module's own partner list
// and pin ordering come with the modules.
CInst* CreateModuleInput(int typeId, CInstCustom* parent, const float* position) {
  CInst* created = CInstAllIn::Create(typeId, parent, position);
  if (created && parent) {
    int index = (int)parent->m_inputs.size();
    auto* outer = new CConnectorIn(parent, index, -1, 2 * index + 2);
    if (created->GetOutputCount() > 0) outer->SetType(created->GetOutput(0)->GetType());
    parent->m_inputs.push_back(outer);
  }
  return created;
}

CInst* CreateModuleOutput(int typeId, CInstCustom* parent, const float* position) {
  CInst* created = CInstAllOut::Create(typeId, parent, position);
  if (created && parent) {
    int index = (int)parent->m_outputs.size();
    auto* outer = new CConnectorOut(parent, index, 5, 2 * index + 2);
    if (created->GetInputCount() > 0) outer->SetType(created->GetInput(0)->GetType());
    parent->m_outputs.push_back(outer);
  }
  return created;
}

template <class T>
constexpr ComponentFactory kFactoryOf = &T::Create;
template <>
constexpr ComponentFactory kFactoryOf<CInstCustom> = &CreateModule;
template <>
constexpr ComponentFactory kFactoryOf<CInstWirelessOutStaticInt> = &CreateWirelessOutStaticInt;
template <>
constexpr ComponentFactory kFactoryOf<CInstWirelessOutStaticExt> = &CreateWirelessOutStaticExt;
template <>
constexpr ComponentFactory kFactoryOf<CInstModuleGui> = &CreateModuleGui;
template <>
constexpr ComponentFactory kFactoryOf<CInstAllIn> = &CreateModuleInput;
template <>
constexpr ComponentFactory kFactoryOf<CInstAllOut> = &CreateModuleOutput;

#define FACTORY(id, cls, kind) FactoryRow{id, kFactoryOf<cls>, #cls, FactorySlotKind::kind},
constexpr FactoryRow kFactories[] = {
#include "catalogue/data/factories.def"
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
