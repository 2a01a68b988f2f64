#include "components/gui/properties/PropertyControl.h"

#include <memory>

#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/modules/CInstCustom.h"

namespace qm::gui {

namespace {
constexpr int kValueVersion = 159;
}

void AttachControlModule(CPropertyPanelLayout* layout, CSynth* engine, int moduleId) {
  if (!layout || layout->GetModule()) return;
  const float at[2] = {0, 0};
  auto module = std::make_unique<CInstCustom>(1, nullptr, at, engine);
  module->LoadBuiltInModule(moduleId);
  layout->SetModule(module.release());
}

bool DeferValueOfOldFile(CInst* inst, int version) {
  if (version >= kValueVersion) return false;
  inst->AddToInitAfterLoad();
  return true;
}

}  // namespace qm::gui
