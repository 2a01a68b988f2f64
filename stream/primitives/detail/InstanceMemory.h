// Memory a primitive's code reaches through a 64-bit pointer variable in the data
// block rather than a patched constant, so that each voice process of a poly
// section can point at a copy of its own.
#pragma once
#include <cstddef>

#include "stream/poly/IPolyStreamEndPoint.h"

class CCompiledCode;
class CInitVariableList;
class CInst;

namespace qm::stream::detail {

// Every block the variable's initial values reach points at `memory`.
void PointVariableAt(CCompiledCode* code, const char* name, const void* memory);
// False without the variable or the memory.
bool DescribeInstanceMemory(CCompiledCode* code, const char* name, const void* memory, size_t bytes,
                            CPolyInstanceMemory& out);
// Within a poly section's list only.
void EnrolInstanceMemory(CInst* component, CCompiledCode* code, const char* name, CInitVariableList* list);

}  // namespace qm::stream::detail
