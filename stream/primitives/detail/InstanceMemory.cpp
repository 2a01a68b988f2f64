/*
 * Looks up a named variable in compiled code and then writes an address into its initial values,
 * describes its slot and size to the caller, or adds it to a list that has an owner. All three
 * share one lookup, so null code, an unknown name or a variable of another type changes nothing.
 */
#include "stream/primitives/detail/InstanceMemory.h"

#include <cstdint>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "engine/root/CInitPlan.h"
#include "engine/root/CInitVariableList.h"

namespace qm::stream::detail {

namespace {

CVarDouble* PointerVariable(CCompiledCode* code, const char* name) {
  return code ? dynamic_cast<CVarDouble*>(code->FindVariable(name)) : nullptr;
}

}  // namespace

void PointVariableAt(CCompiledCode* code, const char* name, const void* memory) {
  CVarDouble* pointer = PointerVariable(code, name);
  if (!pointer) return;
  const uint64_t bits = (uint64_t)(uintptr_t)memory;
  double address;
  // Copies the address bit for bit; a numeric conversion to double would store a different
  // pattern.
  std::memcpy(&address, &bits, sizeof address);
  for (double& lane : pointer->m_values) lane = address;
  // A renewal's plan holds what the variable wrote before.
  StaleInitPlans();
}

bool DescribeInstanceMemory(CCompiledCode* code, const char* name, const void* memory, size_t bytes,
                            CPolyInstanceMemory& out) {
  CVarDouble* pointer = PointerVariable(code, name);
  if (!pointer || !memory) return false;
  out.key = pointer;
  out.pointerOffset = pointer->GetOffset();
  out.bytes = bytes;
  return true;
}

void EnrolInstanceMemory(CInst* component, CCompiledCode* code, const char* name, CInitVariableList* list) {
  if (!list || !list->m_owner) return;
  if (CVarDouble* pointer = PointerVariable(code, name)) list->AddInstanceMemory(component, pointer);
}

}  // namespace qm::stream::detail
