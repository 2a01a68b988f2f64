// What the comparison, switch, gate and goal components share: signature tables made
// from one list of types and a pin shape, the legacy-id rows that fix input types,
// and the test every getter makes of the output it is asked for.
#pragma once
#include <initializer_list>
#include <vector>

#include "base/ConnectorCodes.h"
#include "engine/CInst.h"

namespace qm::green {

// A place in a signature shape that takes the row's type.
constexpr int kT = -1;

// One row per type, in the list's order: the shape with every kT replaced by the type.
std::vector<std::vector<int>> MakeSignatures(std::initializer_list<int> shape, std::initializer_list<int> types);

// An older type id that a class still creates: the current id it becomes and the type
// it fixes on its inputs (0 when the id is current).
struct LegacyId {
  int oldId;
  int currentId;
  int fixedType;
};
// The row of the id, or null when the id is not a legacy one.
const LegacyId* FindLegacyId(const LegacyId* rows, int count, int typeId);
template <int N>
const LegacyId* FindLegacyId(const LegacyId (&rows)[N], int typeId) {
  return FindLegacyId(rows, N, typeId);
}

// The current type of an input; 0 when the input does not exist.
int InputType(CInst* inst, int in);

}  // namespace qm::green
