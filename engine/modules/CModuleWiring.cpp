/*
 * Builds, switches, stores and frees the hidden GUI, wireless ends and links behind a module's
 * default panels. The constructors make all the parts and leave them attached. After that
 * SetEnabled and SwitchOffForGui put them in or take them out, with m_enabled as the guard that
 * keeps either step from running twice in a row. Taking out deletes nothing, so the same objects
 * come back later and can still be loaded and saved while the wiring is off. Only the destructors
 * free them.
 */
#include "engine/modules/CModuleWiring.h"

#include "base/ConnectorCodes.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {

constexpr int kWirelessOutTypeId = 401;
constexpr int kWirelessInTypeId = 402;
constexpr int16_t kOrderOffsetWhileEditing = 10000;
constexpr float kOrigin[2] = {0, 0};

// A link held by a wiring: on the pins, not in the module's link list. Without
// pins (a catalogue that does not know the types) there is nothing to link.
CLink* HiddenLink(CInstCustom* module, CConnectorOut* source, CConnectorIn* target) {
  if (!source || !target) return nullptr;
  auto* link = new CLink(module);
  link->SetSource(source);
  link->SetTarget(target);
  return link;
}

void SetViewType(CConnectorIn* in) {
  if (in) in->SetType(CT_VIEW);
}
void SetViewType(CConnectorOut* out) {
  if (out) out->SetType(CT_VIEW);
}

// Attaching must not leave the link in the module's own list, so any entry there is removed
// afterwards; RemoveLink does nothing when there is none.
void Reattach(CLink* link, CInstCustom* module) {
  if (!link) return;
  link->Attach(true);
  if (module && module->GetContents()) module->GetContents()->RemoveLink(link);
}

// Accepts null, which is what HiddenLink returns when a pin is missing.
void Discard(CLink* link) {
  if (!link) return;
  link->Detach(false);
  delete link;
}

CInstModuleGui* MakeGui(int typeId, CInstCustom* module) {
  auto* gui = new CInstModuleGui(typeId, module, kOrigin, true);
  gui->m_hoverDefault = true;
  return gui;
}

}  // namespace

// ---- front panel ----

CFrontPanelWiring::CFrontPanelWiring(CInstCustom* module)
    : m_gui(MakeGui(CInstModuleGui::kFrontPanelId, module)),
      m_wirelessIn(new CInstWirelessInStatic(kWirelessInTypeId, module, kOrigin)),
      m_wirelessOut(new CInstWirelessOutStaticInt(kWirelessOutTypeId, module, kOrigin)) {
  m_inLink = HiddenLink(module, m_wirelessIn->GetOutput(0), m_gui->GetInput(0));
  m_outLink = HiddenLink(module, m_gui->GetOutput(0), m_wirelessOut->GetInput(0));
  SetViewType(m_wirelessOut->GetInput(0));
  SetViewType(m_wirelessIn->GetOutput(0));
}

CFrontPanelWiring::~CFrontPanelWiring() {
  // The links go while the pins they join still exist. A pin destroys the links it still lists
  // when it is deleted, so deleting the GUI first would act on links that this wiring owns.
  Discard(m_inLink);
  Discard(m_outLink);
  delete m_gui;
  delete m_wirelessIn;
  delete m_wirelessOut;
}

void CFrontPanelWiring::TakeOut() {
  if (m_inLink) m_inLink->Detach(true);
  if (m_outLink) m_outLink->Detach(true);
  m_gui->RemoveForUndo();
  m_wirelessIn->RemoveForUndo();
  m_wirelessOut->RemoveForUndo();
}

// The parts move only on a real change, but the displaced mark is cleared by every call: switching
// off a wiring that is already displaced just turns it into one that is plainly off.
void CFrontPanelWiring::SetEnabled(bool on) {
  if (on != m_enabled) {
    CInstCustom* module = m_gui->GetParent();
    if (on) {
      // The components return before the links, the reverse of TakeOut, so that both ends are back
      // when a link is attached.
      m_gui->RestoreFromUndo();
      m_wirelessIn->RestoreFromUndo();
      m_wirelessOut->RestoreFromUndo();
      Reattach(m_inLink, module);
      Reattach(m_outLink, module);
      // On before the re-match: the search only meets the items of a wiring that is on.
      m_enabled = true;
      if (module) {
        module->RelinkWireless(m_wirelessIn, CT_VIEW, CString());
        module->RelinkWireless(m_wirelessOut, CT_VIEW, CString());
      }
    } else {
      TakeOut();
    }
    m_enabled = on;
  }
  m_displaced = false;
}

// Marks the wiring as displaced only if it was on. One that was already off keeps its state, so
// the two cases can be told apart later.
void CFrontPanelWiring::SwitchOffForGui() {
  if (!m_enabled) return;
  TakeOut();
  m_enabled = false;
  m_displaced = true;
}

// What is read depends on the version: 60 has the GUI data only, 61 to 100 add the wireless
// input's order, and from 101 the wireless output's data follows.
void CFrontPanelWiring::Load(CArchive& ar, int fileVersion, bool addOrderOffset) {
  const int version = (int16_t)fileVersion;
  m_gui->LoadData(ar, version);
  if (version >= 61) {
    short order;
    ar >> order;
    m_wirelessIn->m_order = order;
  }
  // A stored order of 3 becomes 10003. Before version 61 the offset is added to the order the
  // input already had.
  if (addOrderOffset) m_wirelessIn->m_order = (int16_t)(m_wirelessIn->m_order + kOrderOffsetWhileEditing);
  if (version >= 101) m_wirelessOut->LoadData(ar, version);
}

// Must write the fields in the sequence and widths that Load reads for the newest version,
// including the 16-bit order.
void CFrontPanelWiring::Save(CArchive& ar) const {
  m_gui->SaveData(ar);
  ar << (short)m_wirelessIn->m_order;
  m_wirelessOut->SaveData(ar);
}

// ---- properties ----

CPropertiesWiring::CPropertiesWiring(CInstCustom* module)
    : m_gui(MakeGui(CInstModuleGui::kPropertiesId, module)),
      m_wirelessOut(new CInstWirelessOutStaticInt(kWirelessOutTypeId, module, kOrigin)) {
  m_wirelessOut->SetWirelessLabel("Properties");
  m_outLink = HiddenLink(module, m_gui->GetOutput(0), m_wirelessOut->GetInput(0));
  SetViewType(m_wirelessOut->GetInput(0));
}

CPropertiesWiring::~CPropertiesWiring() {
  Discard(m_outLink);
  delete m_gui;
  delete m_wirelessOut;
}

void CPropertiesWiring::TakeOut() {
  m_gui->RemoveForUndo();
  m_wirelessOut->RemoveForUndo();
  if (m_outLink) m_outLink->Detach(true);
}

void CPropertiesWiring::SetEnabled(bool on) {
  if (on != m_enabled) {
    if (on) {
      m_gui->RestoreFromUndo();
      m_wirelessOut->RestoreFromUndo();
      Reattach(m_outLink, m_gui->GetParent());
    } else {
      TakeOut();
    }
    m_enabled = on;
  }
  m_displaced = false;
}

void CPropertiesWiring::SwitchOffForGui() {
  if (!m_enabled) return;
  TakeOut();
  m_enabled = false;
  m_displaced = true;
}

// There is no wireless input here, so no order is read between the GUI data and the wireless
// output's data.
void CPropertiesWiring::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  m_gui->LoadData(ar, version);
  if (version >= 101) m_wirelessOut->LoadData(ar, version);
}

void CPropertiesWiring::Save(CArchive& ar) const {
  m_gui->SaveData(ar);
  m_wirelessOut->SaveData(ar);
}
