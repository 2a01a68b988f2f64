/*
 * Builds the arithmetic stream components from two lists: one holds rows of class name, type id,
 * key suffix and template text, the other expands into a Create function and a constructor for
 * each class. A constructor hands the current type id to the base, then finds the row for its
 * class and that id and compiles the row's text under the row's key.
 */
#include "stream/primitives/ArithmeticPrimitives.h"

#include <cstring>
#include <iterator>
#include <new>

#include "catalogue/TypeAliases.h"
#include "stream/primitives/PrimitiveFamily.h"

namespace qm::stream {

int CurrentPrimitiveId(int typeId) { return GetCurrentTypeId(typeId); }

namespace {

#define OPERATION(cls, id, suffix, text) ArithmeticOperation{#cls, id, suffix, text},
constexpr ArithmeticOperation kOperations[] = {
#include "stream/primitives/data/arithmetic.def"
};
#undef OPERATION

// Without an engine the instance stays without code (the compile steps do nothing).
void BuildOperation(CInstStreamBase& inst, const char* className) {
  // The id is read back from the instance because the constructor may have replaced the one it was
  // given.
  const ArithmeticOperation* operation = FindArithmeticOperation(className, inst.GetTypeId());
  if (!operation) return;
  CompileOnce(inst, GetArithmeticKey(*operation), [&] { return CString(operation->text); });
}

}  // namespace

const ArithmeticOperation* FindArithmeticOperation(const char* className, int typeId) {
  const ArithmeticOperation* fallback = nullptr;
  // An exact id wins wherever it stands in the table, since a row with id 0 is only remembered
  // until the scan ends. Without either, the result is null.
  for (const ArithmeticOperation& row : kOperations) {
    if (std::strcmp(row.className, className) != 0) continue;
    if (row.typeId == typeId) return &row;
    if (row.typeId == 0) fallback = &row;
  }
  return fallback;
}

CString GetArithmeticKey(const ArithmeticOperation& operation) {
  return CString(operation.className) + operation.suffix;
}

}  // namespace qm::stream

#define QM_ARITHMETIC_PRIMITIVE(cls)                                                              \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {                    \
    return new (std::nothrow) cls(typeId, parent, position);                                       \
  }                                                                                                \
  cls::cls(int typeId, CInstCustom* parent, const float* position)                                 \
      : CInstStreamBase((uint16_t)qm::stream::CurrentPrimitiveId(typeId), parent, position) {      \
    qm::stream::BuildOperation(*this, kClassName);                                                 \
  }

#include "stream/primitives/data/arithmetic_classes.def"
