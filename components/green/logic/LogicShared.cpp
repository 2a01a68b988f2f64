/*
 * Builds signature tables by filling a type into copies of a pin shape, and answers small lookups
 * on legacy ids and input types.
 */
#include "components/green/logic/LogicShared.h"

#include "engine/pins/CConnectorIn.h"

namespace qm::green {

std::vector<std::vector<int>> MakeSignatures(std::initializer_list<int> shape, std::initializer_list<int> types) {
  std::vector<std::vector<int>> rows;
  rows.reserve(types.size());
  for (int type : types) {
    std::vector<int> row(shape);
    // For shape {kT, kT, CT_BOOLEAN} and type CT_INT the row becomes {CT_INT, CT_INT, CT_BOOLEAN}.
    for (int& entry : row)
      if (entry == kT) entry = type;
    rows.push_back(std::move(row));
  }
  return rows;
}

const LegacyId* FindLegacyId(const LegacyId* rows, int count, int typeId) {
  for (int i = 0; i < count; ++i)
    if (rows[i].oldId == typeId) return &rows[i];
  return nullptr;
}

int InputType(CInst* inst, int in) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->GetType() : 0;
}

}  // namespace qm::green
