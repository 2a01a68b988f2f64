/*
 * Loads or rebuilds a property component's value and puts the control module into its panel. A
 * record of version 159 or later is read at once; an older one is left unread and Initialise calls
 * Build instead.
 */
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

}  // namespace qm::gui

void CInstBuiltProperty::LoadData(CArchive& ar, int version) {
  m_rebuildOnInit = version < qm::gui::kValueVersion;
  if (m_rebuildOnInit) {
    AddToInitAfterLoad();
    return;
  }
  CInstProperty::LoadData(ar, version);
  LoadValue(ar, version);
}

void CInstBuiltProperty::Initialise() {
  CInstProperty::Initialise();
  if (!m_rebuildOnInit) return;
  // Cleared before the build, so a later Initialise keeps the value.
  m_rebuildOnInit = false;
  Build(NextStamp());
}

void CInstBuiltProperty::CreatePropertyControl() {
  qm::gui::AttachControlModule(m_layout.get(), m_engine, GetControlModule());
}
