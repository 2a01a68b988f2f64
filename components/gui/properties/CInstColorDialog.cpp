#include "components/gui/properties/CInstColorDialog.h"

#include <memory>
#include <new>

#include "catalogue/TypeTexts.h"
#include "components/gui/properties/ColorChoice.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "window/CSchematicWnd.h"

using qm::gui::ArgbToColorRef;
using qm::gui::ColorRefToArgb;

namespace {
constexpr int kNameId = 21172, kDescriptionId = 21173;
}

CInst* CInstColorDialog::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstColorDialog((uint16_t)typeId, parent, position);
}

CString CInstColorDialog::GetName() { return LoadTypeText(kNameId); }
CString CInstColorDialog::GetDescription() { return LoadTypeText(kDescriptionId); }

void CInstColorDialog::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  CConnectorIn* initialPin = GetInput(2);
  const ARGB* initial = initialPin && initialPin->GetLinkCount() > 0 ? initialPin->R2L_GetColor(stamp) : nullptr;
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  qm::gui::ColorRef chosen = 0;
  if (!qm::gui::RunColorDialog(initial ? ArgbToColorRef(*initial) : 0, window, chosen)) {
    if (CConnectorOut* out = GetOutput(2)) out->L2R_TriggerId(stamp);
    return;
  }
  // The window makes the choice undoable and applies it through SetData; without one
  // (a plug-in with no editor open) it is applied here, so that it is never lost. A
  // dialog of a property panel's control is applied here too: the panel rebuilds its
  // control module, and an undo step must never outlive the component it names.
  if (window && InSchematic()) {
    window->RecordDataChange(this, std::make_unique<CColorDialogStateData>(chosen));
  } else {
    CColorDialogStateData state(chosen);
    SetData(&state);
  }
  if (CConnectorOut* out = GetOutput(1)) out->L2R_TriggerId(stamp);
  if (m_engine) m_engine->InvalidateInst(nullptr, nullptr, 0);
}

bool CInstColorDialog::InSchematic() const {
  const CInst* top = this;
  while (top->GetParent()) top = top->GetParent();
  return m_engine && top == m_engine->GetRootModule();
}

void CInstColorDialog::SetData(CStateData* data) {
  const auto* state = dynamic_cast<const CColorDialogStateData*>(data);
  if (!state) return;
  m_rgb = state->rgb & 0xFFFFFF;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

CStateData* CInstColorDialog::GetData() { return new CColorDialogStateData(m_rgb); }

ARGB* CInstColorDialog::R2L_GetColor(int stamp, int) {
  CConnectorIn* alphaPin = GetInput(1);
  const int alpha = alphaPin && alphaPin->GetLinkCount() > 0 ? alphaPin->R2L_GetInt(stamp) : 255;
  m_colourCache = ColorRefToArgb(m_rgb, (uint32_t)alpha);
  return &m_colourCache;
}

void CInstColorDialog::LoadData(CArchive& ar, int) {
  BYTE r = 0, g = 0, b = 0;
  ar >> r >> g >> b;
  m_rgb = r | ((uint32_t)g << 8) | ((uint32_t)b << 16);
}

void CInstColorDialog::SaveData(CArchive& ar) {
  ar << (BYTE)m_rgb << (BYTE)(m_rgb >> 8) << (BYTE)(m_rgb >> 16);
}
