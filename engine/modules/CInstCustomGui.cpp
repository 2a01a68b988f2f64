// Modules: the module GUI components registered with a module, the face its box
// shows, the built-in wirings, and the walks that build and remove the property
// controls of a module tree.
#include <algorithm>
#include <cmath>

#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/modules/CModuleWiring.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {
// Keeps the list of module GUI components registered with a module and decides which of them is
// the face of its box. AddModuleGui and RemoveModuleGui maintain that list together with the
// current and front-panel pointers, while a component's type id alone decides whether it counts as
// a properties GUI or a front panel. The built-in wirings give way to a registered GUI of their
// kind and can return when the last such GUI leaves. The remaining code follows view links from a
// GUI to the components on its panel, and walks the child tree to build, refresh or remove
// property controls.
constexpr int kPropertiesGuiTypeId = 1192;

// HasChildren is asked first, so the cast runs only for components that can hold children; null
// gives null.
CInstCustom* AsModule(CInst* inst) { return inst && inst->HasChildren() ? dynamic_cast<CInstCustom*>(inst) : nullptr; }
}  // namespace

// ---- geometry of the GUI shown ----

CInstModuleGui* CInstCustom::CurrentModuleGui() const { return dynamic_cast<CInstModuleGui*>(m_currentGui); }

// With a module GUI as the face, the size goes into that GUI and the module's own box size stays
// as it was, ready for when no GUI is shown. Without one the values are cut to whole units, so a
// width of 7.9 is stored as 7.
void CInstCustom::SetGuiOuterSize(float width, float height) {
  if (CInstModuleGui* gui = CurrentModuleGui()) {
    gui->m_outerWidth = width;
    gui->m_outerHeight = height;
  } else {
    m_width = (int)width;
    m_height = (int)height;
  }
}

void CInstCustom::ApplyGuiEdgeAnchors() {
  if (CInstModuleGui* gui = CurrentModuleGui()) gui->ApplyEdgeAnchors();
}

// ---- registrations ----

bool CInstCustom::IsPropertiesGui(const CInst* gui) { return gui && gui->GetTypeId() == kPropertiesGuiTypeId; }

void CInstCustom::AddModuleGui(CInst* gui) {
  // Null returns the module to the plain box but leaves the registered list untouched, so
  // GetFrontPanelGui can still find a GUI afterwards.
  if (!gui) {
    m_currentGui = m_frontPanelGui = nullptr;
    UpdatePinOrder();
    return;
  }
  const bool properties = IsPropertiesGui(gui);
  // The wiring of the same kind is switched off before the new GUI enters the list; the wiring of
  // the other kind is not affected.
  if (!properties && m_frontPanelWiring && m_frontPanelWiring->m_enabled) m_frontPanelWiring->SwitchOffForGui();
  if (properties && m_propertiesWiring && m_propertiesWiring->m_enabled) m_propertiesWiring->SwitchOffForGui();
  m_guiList.push_back(gui);
  // A properties GUI is only listed. Registering it changes neither the face nor the pins, whereas
  // a front panel becomes the face at once.
  if (properties) return;
  m_currentGui = m_frontPanelGui = gui;
  ApplyGuiEdgeAnchors();
  UpdatePinOrder();
}

// The kind is read from the component itself, so it must still be usable when this is called.
void CInstCustom::RemoveModuleGui(CInst* gui) {
  const bool properties = IsPropertiesGui(gui);
  // A displaced wiring comes back only when no other GUI of the kind still shows the
  // face; otherwise the module would show two.
  const auto othersOfKind = std::count_if(m_guiList.begin(), m_guiList.end(),
                                          [&](CInst* g) { return g != gui && IsPropertiesGui(g) == properties; });
  if (othersOfKind == 0) {
    // The wiring's own GUI is excluded, because its leaving must not switch the same wiring back
    // on.
    if (!properties && m_frontPanelWiring && !IsFrontPanelGuiInst(gui) && m_frontPanelWiring->m_displaced)
      m_frontPanelWiring->SetEnabled(true);
    if (properties && m_propertiesWiring && !IsPropertiesGuiInst(gui) && m_propertiesWiring->m_displaced)
      m_propertiesWiring->SetEnabled(true);
  }
  if (gui == m_currentGui) m_currentGui = nullptr;
  std::erase(m_guiList, gui);
  // Removing anything but the front panel brings the front panel back as the face. With front
  // panel F and properties GUI P, P shown: removing P makes F current, while removing F clears
  // only the front-panel pointer and P stays shown. Removing F while F is shown leaves both null,
  // which is the plain box.
  if (gui == m_frontPanelGui)
    m_frontPanelGui = nullptr;
  else
    m_currentGui = m_frontPanelGui;
}

// Gives the earliest registered front panel, while AddModuleGui makes the latest one the face.
// After F1 and then F2 are added, this returns F1 although F2 is shown.
CInst* CInstCustom::GetFrontPanelGui() const {
  for (CInst* gui : m_guiList)
    if (!IsPropertiesGui(gui)) return gui;
  return nullptr;
}

CInst* CInstCustom::GetPropertiesGui() const {
  for (CInst* gui : m_guiList)
    if (IsPropertiesGui(gui)) return gui;
  return nullptr;
}

bool CInstCustom::HasOwnGuiOfKind(bool properties) const {
  return std::any_of(m_guiList.begin(), m_guiList.end(), [&](CInst* g) {
    return IsPropertiesGui(g) == properties && !IsFrontPanelGuiInst(g) && !IsPropertiesGuiInst(g);
  });
}

int CInstCustom::CountFrontPanelGuis() const {
  return (int)std::count_if(m_guiList.begin(), m_guiList.end(), [](CInst* g) { return !IsPropertiesGui(g); });
}

bool CInstCustom::IsCurrentGuiProperties() const { return m_currentGui && IsPropertiesGui(m_currentGui); }

bool CInstCustom::IsGuiShown() const {
  CInstModuleGui* gui = CurrentModuleGui();
  return !gui || gui->IsFramed();
}

bool CInstCustom::TestGuiFlags(uint8_t mask) const {
  CInstModuleGui* gui = CurrentModuleGui();
  return gui && gui->m_anchors.Has(mask);
}

CRectF CInstCustom::GetGuiArea() const {
  CInstModuleGui* gui = CurrentModuleGui();
  return gui ? gui->GetInnerArea() : CRectF{};
}

void CInstCustom::SetGuiArea(const CRectF& area) {
  CInstModuleGui* gui = CurrentModuleGui();
  if (!gui) return;
  gui->SetInnerArea(area, true);
  Redraw(nullptr);
}

bool CInstCustom::HitTestGui(std::vector<CInst*>& components, CInstModuleGui** owner, bool nested,
                             bool properties) const {
  // The nested flag wins over the properties flag when both are set.
  CInst* chosen = nested ? GetFrontPanelGui() : properties ? GetPropertiesGui() : m_currentGui;
  auto* gui = dynamic_cast<CInstModuleGui*>(chosen);
  // The owner is written before the check, so a caller also gets null there when the result is
  // false.
  if (owner) *owner = gui;
  if (!gui) return false;
  // Depth first along the view links, each component once; a module GUI on the way
  // is an item of the panel, not a group, and its own panel is not this one.
  std::vector<CInst*> seen{gui};
  // The lambda takes itself as a parameter so that it can recurse. Only output 0 is followed. With
  // links from the GUI to A and B and one from A to B, A is listed first, B is reached through A,
  // and the GUI's own link to B is then skipped; the same test ends loops.
  const auto walk = [&](auto& self, CInst* from) -> void {
    CConnectorOut* out = from->GetOutput(0);
    if (!out) return;
    for (CLink* link : out->GetLinks()) {
      CConnectorIn* in = link ? link->GetTarget() : nullptr;
      CInst* target = in ? in->GetOwner() : nullptr;
      if (!target || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
      seen.push_back(target);
      if (dynamic_cast<CInstModuleGui*>(target)) continue;
      // A component without item rectangles is left out of the result, but the walk still goes on
      // through it to those behind it.
      std::vector<CRectF> reached;
      target->CollectGuiItemRects(reached);
      if (!reached.empty()) components.push_back(target);
      self(self, target);
    }
  };
  walk(walk, gui);
  return true;
}

// ---- built-in wirings ----

bool CInstCustom::IsFrontPanelWiringOn() const { return m_frontPanelWiring && m_frontPanelWiring->m_enabled; }
bool CInstCustom::IsPropertiesWiringOn() const { return m_propertiesWiring && m_propertiesWiring->m_enabled; }
CInstModuleGui* CInstCustom::GetFrontPanelGuiInst() const { return m_frontPanelWiring ? m_frontPanelWiring->m_gui : nullptr; }
CInstWirelessIn* CInstCustom::GetFrontPanelWirelessIn() const {
  return m_frontPanelWiring ? m_frontPanelWiring->m_wirelessIn : nullptr;
}
CInstWirelessOut* CInstCustom::GetFrontPanelWirelessOut() const {
  return m_frontPanelWiring ? m_frontPanelWiring->m_wirelessOut : nullptr;
}
CInstModuleGui* CInstCustom::GetPropertiesGuiInst() const { return m_propertiesWiring ? m_propertiesWiring->m_gui : nullptr; }
CInstWirelessOut* CInstCustom::GetPropertiesWirelessOut() const {
  return m_propertiesWiring ? m_propertiesWiring->m_wirelessOut : nullptr;
}
// The null test matters here and in the tests below: without it a null component would equal the
// null item of a wiring that was never made.
bool CInstCustom::IsFrontPanelGuiInst(const CInst* c) const { return c && c == GetFrontPanelGuiInst(); }
bool CInstCustom::IsFrontPanelWirelessIn(const CInst* c) const { return c && c == GetFrontPanelWirelessIn(); }
bool CInstCustom::IsFrontPanelWirelessOut(const CInst* c) const { return c && c == GetFrontPanelWirelessOut(); }
bool CInstCustom::IsPropertiesGuiInst(const CInst* c) const { return c && c == GetPropertiesGuiInst(); }
bool CInstCustom::IsPropertiesWirelessOut(const CInst* c) const { return c && c == GetPropertiesWirelessOut(); }

// Also true when no front panel is registered at all, not just while the wiring is on.
bool CInstCustom::UsesBuiltInFrontPanel() const { return IsFrontPanelWiringOn() || !HasFrontPanelGui(); }
bool CInstCustom::UsesBuiltInProperties() const { return IsPropertiesWiringOn() || !HasPropertiesGui(); }

// Any registered front panel blocks this. The wiring is made on the first call that gets through;
// afterwards the same object is switched on and off, so its items can be found even while it is
// off.
void CInstCustom::EnableFrontPanelWiring() {
  if (HasFrontPanelGui()) return;
  if (m_frontPanelWiring)
    m_frontPanelWiring->SetEnabled(true);
  else
    m_frontPanelWiring = new CFrontPanelWiring(this);
}

void CInstCustom::EnablePropertiesWiring() {
  if (HasPropertiesGui()) return;
  if (m_propertiesWiring)
    m_propertiesWiring->SetEnabled(true);
  else
    m_propertiesWiring = new CPropertiesWiring(this);
}

void CInstCustom::DisableFrontPanelWiring() {
  if (!IsFrontPanelWiringOn()) return;
  m_frontPanelWiring->SetEnabled(false);
  // Back to the default height of the plain box; UpdatePinOrder below makes it taller again if the
  // pins need the room.
  m_height = 3;
  if (m_currentGui) ApplyGuiEdgeAnchors();
  UpdatePinOrder();
}

void CInstCustom::DisablePropertiesWiring() {
  if (!IsPropertiesWiringOn()) return;
  m_propertiesWiring->SetEnabled(false);
  if (m_currentGui) ApplyGuiEdgeAnchors();
  UpdatePinOrder();
}

// The face is adjusted before the pins are placed, since a module GUI gives the box its size.
void CInstCustom::RefreshLayout() {
  if (m_currentGui) ApplyGuiEdgeAnchors();
  UpdatePinOrder();
}

// Enters each sub-module, including those with a properties GUI of their own, which
// CreatePropertyEditors passes over. A child that is property-enabled is updated itself and not
// descended into.
void CInstCustom::RefreshGuiChildren() {
  for (CInst* child : m_contents->m_children) {
    if (!child) continue;
    if (child->IsPropertyEnabled())
      child->UpdatePropertyControl();
    else if (CInstCustom* module = AsModule(child))
      module->RefreshGuiChildren();
  }
}

// ---- property editors ----

namespace {
// Looks at the type id alone, so a registered GUI of the built-in properties wiring counts too,
// unlike in HasOwnGuiOfKind.
bool HasOwnPropertiesGui(const CInstCustom* module) {
  return std::any_of(module->m_guiList.begin(), module->m_guiList.end(),
                     [](CInst* g) { return g && g->GetTypeId() == kPropertiesGuiTypeId; });
}
}  // namespace

// Only sub-modules are tested for a properties GUI of their own; the module the walk starts from
// is always processed, even when it has one.
void CInstCustom::CreatePropertyEditors() {
  // The flag keeps the value it had on entry when the walk leaves, so that a nested
  // walk does not clear it for the rest of the outer one.
  const bool wasBuilding = m_engine && m_engine->GetLoadState().m_propertyEditorFlag;
  if (m_engine) m_engine->GetLoadState().m_propertyEditorFlag = true;
  for (CInst* child : m_contents->m_children) {
    if (!child) continue;
    if (child->IsPropertyEnabled()) {
      child->CreatePropertyControl();
    } else if (CInstCustom* module = AsModule(child)) {
      if (!HasOwnPropertiesGui(module)) module->CreatePropertyEditors();
    }
  }
  // If the flag was clear at the start, a nested walk finds it set and leaves it set, and only the
  // outermost walk clears it.
  if (m_engine) m_engine->GetLoadState().m_propertyEditorFlag = wasBuilding;
}

// Has to choose children by the same tests as CreatePropertyEditors, otherwise controls built
// there would be left behind here.
void CInstCustom::DestroyPropertyEditors() {
  for (CInst* child : m_contents->m_children) {
    if (!child) continue;
    if (child->IsPropertyEnabled()) {
      child->DestroyPropertyControl();
    } else if (CInstCustom* module = AsModule(child)) {
      if (!HasOwnPropertiesGui(module)) module->DestroyPropertyEditors();
    }
  }
}
