// The rows of the maths and conversion classes and the older ids they load.
#include "components/green/allbase/MathsClasses.h"

#include <iterator>

#include "components/green/allbase/OneOperandMaths.h"
#include "components/green/allbase/TwoOperandMaths.h"
#include "components/green/allbase/UnitConversions.h"

// Each row of the data file defines one class's static kClassRow. TMathsClass keeps a reference to
// it, so the row must outlive the instances.
#define MATHS_CLASS(cls, id, nameId, descriptionId, table, stored, fixable)                            \
  const CMathsClassRow cls::kClassRow = {id, nameId, descriptionId, SignatureSet::table, StoredTypes::stored, \
                                         FixableSides::fixable};
#include "components/green/allbase/data/maths_classes.def"
#undef MATHS_CLASS

namespace {

constexpr CLegacyTypeRow kLegacyRows[] = {
#define LEGACY_ID(olderId, currentId, input0, input1, data) {olderId, currentId, input0, input1, LegacyData::data},
#include "components/green/allbase/data/legacy_ids.def"
#undef LEGACY_ID
};

}  // namespace

const CLegacyTypeRow* FindLegacyTypeRow(int olderId) {
  // The first match wins, so a second row with the same older id would never be found.
  for (const CLegacyTypeRow& row : kLegacyRows)
    if (row.olderId == olderId) return &row;
  // TMathsClass takes null as nothing to preset and keeps its default load rules.
  return nullptr;
}

const CLegacyTypeRow* GetLegacyTypeRows(int* count) {
  *count = (int)std::size(kLegacyRows);
  // The table is static: the caller gets a pointer that stays valid and must not be freed.
  return kLegacyRows;
}
