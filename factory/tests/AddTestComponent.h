// A test's own component class, on a descriptor the test made, added to a module's
// contents as the loader adds components.
#pragma once
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"

namespace qm::test {

template <class T>
T* AddTestComponent(CInstCustom* module, int typeId) {
  auto* inst = new T((uint16_t)typeId, module, nullptr);
  module->GetContents()->AddComponent(inst);
  return inst;
}

}  // namespace qm::test
