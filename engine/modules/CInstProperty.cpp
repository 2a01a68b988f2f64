/*
 * Keeps a control's property flag and its panel layout in step with the module around it.
 * Switching the property on makes what is lacking in order, first the layout, then the control's
 * sub-module, and registers with the parent; switching it off unregisters. Most changes end by
 * letting the module's "Properties" wireless outputs match again, which does nothing until a
 * layout, a sub-module and a parent exist.
 */
#include "engine/modules/CInstProperty.h"

#include "base/ConnectorCodes.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessOut.h"

void CInstProperty::CreateLayout() { m_layout = std::make_unique<CPropertyPanelLayout>(this); }

void CInstProperty::LoadData(CArchive& ar, int version) {
  BYTE isProperty, hasLayout;
  // SaveData writes the same two bytes in the same order. Without a layout the record ends here,
  // so reading on would eat into the next one.
  ar >> isProperty >> hasLayout;
  m_isProperty = isProperty != 0;
  if (!hasLayout) return;
  CreateLayout();
  m_layout->Load(ar, version);
  RegisterWithParent();
}

void CInstProperty::SaveData(CArchive& ar) {
  ar << (BYTE)(m_isProperty ? 1 : 0) << (BYTE)(m_layout ? 1 : 0);
  if (m_layout) m_layout->Save(ar);
}

void CInstProperty::Detach(CInst*) {
  if (m_engine) RematchPropertyLinks();
}

void CInstProperty::Attach(CInst*) {
  if (m_engine) RematchPropertyLinks();
}

void CInstProperty::ToggleProperty() {
  if (m_isProperty) {
    UnregisterFromParent();
  } else {
    // A layout and sub-module left from an earlier time are used again. Both must exist before the
    // trigger and the registration.
    if (!m_layout) CreateLayout();
    if (!m_layout->GetModule()) CreatePropertyControl();
    m_layout->L2R_TriggerId(NextStamp(), 1);
    RegisterWithParent();
  }
  // Flipped after the branch, which tests the old state.
  m_isProperty = !m_isProperty;
  RematchPropertyLinks();
}

void CInstProperty::UpdatePropertyControl() {
  if (!m_layout) return;
  m_layout->L2R_TriggerId(NextStamp(), 0);
  m_layout->L2R_TriggerId(NextStamp(), 1);
}

void CInstProperty::DestroyPropertyControl() {
  if (!m_layout || m_layout->m_keepModule) return;
  // Due events may still name components of the sub-module.
  if (m_engine && m_engine->GetWindowState().m_schematicWnd) m_engine->DispatchGuiEvents();
  CInstCustom* module = m_layout->GetModule();
  // The layout lets go of the sub-module before the delete, so it does not hold a dangling pointer
  // while the destructors run.
  m_layout->SetModule(nullptr);
  delete module;
}

void CInstProperty::RematchPropertyLinks() {
  if (!m_layout || !m_layout->GetModule() || !m_parent) return;
  std::vector<CInstWirelessOut*> outputs;
  m_parent->FindSameNameOutputs(nullptr, CT_VIEW, "Properties", outputs);
  for (CInstWirelessOut* output : outputs) output->Rematch();
}

void CInstProperty::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // The descriptor's background is shared by every component of the type, so the
  // flag is set afresh before each drawing.
  if (m_typeDef)
    if (auto* background = dynamic_cast<CGOStdPrimitiveBackground*>(m_typeDef->FindGuiElement(GO_STD_BACKGROUND)))
      background->m_badge = m_isProperty;
  CInst::DrawAt(g, position, zoom, clip, flags);
}
