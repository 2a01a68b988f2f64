/*
 * Carries the layout of a sub-module's GUIs and the orders of its wireless inputs between the live
 * objects and a stored copy. SetModule first swaps the module's pins for Prop variants, then
 * applies a stored layout or, when nothing is stored, records the present one. Load fills the
 * store and applies it if a module is held; Save records first. Capture and Apply both get their
 * objects from FindPanelParts and pair them with stored entries by position alone, so a stored
 * layout fits only while the match order stays the same.
 */
#include "engine/gui/CPropertyPanelLayout.h"

#include <algorithm>
#include <memory>

#include "engine/gui/CGuiItemList.h"
#include "engine/detail/ViewRects.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstAllProp.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {
constexpr int kColourComponentId = 403;
constexpr int kStaticWirelessOutId = 401;
constexpr int kEdgeBits[4] = {1, 2, 4, 8};
// The fixed part of an item: six 4-byte values.
constexpr unsigned long long kItemBytes = 24;

// A count the remaining data cannot hold is refused before anything is allocated.
void RequireBytes(CArchive& ar, int count, unsigned long long each) {
  // A negative count is refused too. With 71 bytes left and 24 for each item, 71 / 24 gives 2, so
  // a count of 3 throws.
  if (count < 0 || (unsigned long long)count > ar.Remaining() / each) ar.ThrowException(CArchiveException::endOfFile);
}
}  // namespace

CPropertyPanelLayout::~CPropertyPanelLayout() { delete m_module; }

void CPropertyPanelLayout::L2R_TriggerId(int stamp, int in) {
  if (m_module) m_module->L2R_TriggerId(stamp, in);
}

namespace {
// Swaps one partner of the sub-module for its Prop variant: same id and place, the
// inner pin's type, the kept pin and index; the links move to the new inner pin.
template <class Prop, class Old, class MovePin>
Prop* MakePropPartner(Old* old, CInstCustom* module, CPropertyPanelLayout* layout, MovePin movePin) {
  const float at[2] = {(float)old->m_x, (float)old->m_y};
  // Made without parent so that it does not add an outer pin of its own.
  auto* prop = new Prop(old->GetTypeId(), nullptr, at, layout);
  prop->m_parent = module;
  prop->m_engine = module->GetEngine();
  movePin(old, prop);
  // Takes the old partner's place among the children; the old one goes without
  // being taken out of the schematic, which would take the outer pin with it.
  auto& children = module->GetContents()->m_children;
  // Replacing the pointer in place keeps the child order and the index; a partner that is not
  // among the children is added as a new child instead.
  auto it = std::find(children.begin(), children.end(), old);
  if (it != children.end()) {
    *it = prop;
    prop->SetIndexInModule(old->GetIndexInModule());
  } else {
    module->GetContents()->AddComponent(prop);
  }
  // Deleted last: movePin has by now passed on the outer pin, and the links where both inner pins
  // exist.
  delete old;
  return prop;
}
}  // namespace

void CPropertyPanelLayout::ConvertModulePins() {
  // Copies are walked because the module's own lists are emptied and refilled below in the old
  // order; null entries drop out.
  const std::vector<CInstAllIn*> inputs = m_module->m_inputList;
  const std::vector<CInstAllOut*> outputs = m_module->m_outputList;
  // Emptied first: the old partners must not take their outer pins with them.
  m_module->m_inputList.clear();
  m_module->m_outputList.clear();
  for (CInstAllIn* old : inputs) {
    if (!old) continue;
    m_module->m_inputList.push_back(MakePropPartner<CInstAllInProp>(old, m_module, this, [](CInstAllIn* o, CInstAllInProp* p) {
      CConnectorOut* from = o->GetOutput(0);
      CConnectorOut* to = p->GetOutput(0);
      if (from && to) {
        to->SetType(from->GetType());
        // A copy, so that the loop does not walk the pin's own list while its links are being
        // moved.
        const std::vector<CLink*> links = from->GetLinks();
        for (CLink* link : links) link->SetSource(to);
      }
      p->m_detachedPin = o->m_detachedPin;
      // Cleared so that the outer pin belongs to p alone when MakePropPartner deletes o.
      o->m_detachedPin = nullptr;
      p->m_inIndex = o->m_inIndex;
    }));
  }
  for (CInstAllOut* old : outputs) {
    if (!old) continue;
    m_module->m_outputList.push_back(MakePropPartner<CInstAllOutProp>(old, m_module, this, [](CInstAllOut* o, CInstAllOutProp* p) {
      CConnectorIn* from = o->GetInput(0);
      CConnectorIn* to = p->GetInput(0);
      if (from && to) {
        to->SetType(from->GetType());
        const std::vector<CLink*> links = from->GetLinks();
        for (CLink* link : links) link->SetTarget(to);
      }
      p->m_detachedPin = o->m_detachedPin;
      o->m_detachedPin = nullptr;
      p->m_outIndex = o->m_outIndex;
    }));
  }
  m_module->UpdatePinOrder();
}

void CPropertyPanelLayout::SetModule(CInstCustom* module) {
  if (module) {
    m_module = module;
    ConvertModulePins();
    if (!m_orders.empty() || !m_items.empty())
      Apply();
    else
      Capture();
    return;
  }
  if (!m_module) return;
  // Capture needs the module, so the pointer is cleared after it. The stored layout then serves a
  // later SetModule or Save.
  Capture();
  m_module = nullptr;
}

void CPropertyPanelLayout::FindPanelParts(std::vector<CInstModuleGui*>& guis, std::vector<CInstWirelessIn*>& inputs) {
  if (!m_module) return;
  // A stand-in output of the sub-module's own scope finds what a "Properties"
  // wireless output of the module would reach.
  const float origin[2] = {0, 0};
  std::unique_ptr<CInstWirelessOutStaticInt> probe(
      new CInstWirelessOutStaticInt(kStaticWirelessOutId, nullptr, origin));
  // The parent, pin type and label are set before Rematch so that the match is made with them.
  probe->m_parent = m_module;
  if (CConnectorIn* in = probe->GetInput(0)) in->SetType(CT_VIEW);
  probe->SetWirelessLabel("Properties");
  probe->Rematch();
  auto matched = probe->GetMatchedInputs();
  inputs.assign(matched->begin(), matched->end());
  CGuiItemList items;
  probe->L2R_GetGuiItems(m_owner ? m_owner->NextStamp() : 0, items, 0);
  for (const CGuiItemPath& item : items)
    if (auto* gui = dynamic_cast<CInstModuleGui*>(item.gui)) guis.push_back(gui);
  // The probe dies at the end of this function, so its matches are undone and its parent pointer
  // is cleared first.
  probe->UnlinkAllInputs();
  probe->m_parent = nullptr;
}

void CPropertyPanelLayout::Capture() {
  if (!m_module) return;
  m_items.clear();
  m_orders.clear();
  std::vector<CInstModuleGui*> guis;
  std::vector<CInstWirelessIn*> inputs;
  FindPanelParts(guis, inputs);
  for (CInstModuleGui* gui : guis) {
    CPropertyPanelItem item;
    item.x = gui->m_viewX;
    item.y = gui->m_viewY;
    item.width = (int32_t)qm::engine::UsableGridSize(gui->m_outerWidth, 0);
    item.height = (int32_t)qm::engine::UsableGridSize(gui->m_outerHeight, 0);
    item.innerWidth = gui->m_innerWidth;
    item.innerHeight = gui->m_innerHeight;
    // Bit values 1, 2, 4 and 8 become separate 0 or 1 entries: a GUI with flags 1 and 8 set gives
    // {1, 0, 0, 1}.
    for (int e = 0; e < 4; ++e) item.edges[e] = gui->HasEdgeFlag((uint8_t)kEdgeBits[e]) ? 1 : 0;
    if (gui->m_relativeArea) {
      item.hasRelativeArea = 1;
      const CRectF& r = *gui->m_relativeArea;
      item.relativeArea[0] = r.x, item.relativeArea[1] = r.y, item.relativeArea[2] = r.w, item.relativeArea[3] = r.h;
    }
    m_items.push_back(item);
  }
  for (CInstWirelessIn* input : inputs) m_orders.push_back(input->m_order);
}

void CPropertyPanelLayout::Apply() {
  if (!m_module) return;
  std::vector<CInstModuleGui*> guis;
  std::vector<CInstWirelessIn*> inputs;
  FindPanelParts(guis, inputs);
  // Stops at the shorter list: with three stored items and two GUIs the third item is ignored, and
  // GUIs beyond the stored items keep their layout.
  for (size_t i = 0; i < m_items.size() && i < guis.size(); ++i) {
    const CPropertyPanelItem& item = m_items[i];
    CInstModuleGui* gui = guis[i];
    gui->m_viewX = item.x;
    gui->m_viewY = item.y;
    gui->m_outerWidth = (float)item.width;
    gui->m_outerHeight = (float)item.height;
    // The inner origin is not stored, so the GUI keeps its own and takes only the size.
    gui->SetInnerArea(CRectF{gui->m_innerX, gui->m_innerY, item.innerWidth, item.innerHeight}, true);
    for (int e = 0; e < 4; ++e) gui->SetEdgeFlags(false, (uint8_t)kEdgeBits[e], item.edges[e] != 0);
    // Without a stored relative area, one that the GUI already has is left as it is.
    if (item.hasRelativeArea) {
      if (!gui->m_relativeArea) gui->m_relativeArea = std::make_unique<CRectF>();
      *gui->m_relativeArea = {item.relativeArea[0], item.relativeArea[1], item.relativeArea[2], item.relativeArea[3]};
    }
    if (CInstCustom* module = gui->GetParent()) module->RefreshLayout();
  }
  for (size_t i = 0; i < m_orders.size() && i < inputs.size(); ++i) inputs[i]->m_order = m_orders[i];
}

void CPropertyPanelLayout::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  m_items.clear();
  m_orders.clear();
  int count;
  ar >> count;
  RequireBytes(ar, count, kItemBytes);
  m_items.reserve((size_t)count);
  for (int i = 0; i < count; ++i) {
    CPropertyPanelItem item;
    ar >> item.x >> item.y >> item.width >> item.height >> item.innerWidth >> item.innerHeight;
    // Older data ends the item after the six values, so its edges and relative area keep their
    // zero defaults.
    if (version >= 157) {
      for (uint8_t& edge : item.edges) {
        BYTE b;
        ar >> b;
        edge = b ? 1 : 0;
      }
      BYTE has;
      ar >> has;
      item.hasRelativeArea = has ? 1 : 0;
      if (item.hasRelativeArea)
        ar >> item.relativeArea[0] >> item.relativeArea[1] >> item.relativeArea[2] >> item.relativeArea[3];
    }
    m_items.push_back(item);
  }
  // Older colour components had one item where the colour and its alpha now have two.
  if (m_owner && m_owner->GetTypeId() == kColourComponentId && m_items.size() == 2) {
    // The copy is inserted before the first item is changed, so it keeps the old place and size.
    // From a first item with x 2 and inner width 10, entry 1 keeps 2 and 10, entry 0 gets x 12 and
    // inner width 1, and the old second item becomes entry 2.
    m_items.insert(m_items.begin() + 1, m_items[0]);
    m_items[0].x += m_items[0].innerWidth;
    m_items[0].innerWidth = 1.0f;
  }
  int orders;
  ar >> orders;
  RequireBytes(ar, orders, 2);
  m_orders.reserve((size_t)orders);
  for (int i = 0; i < orders; ++i) {
    int16_t order;
    ar >> order;
    m_orders.push_back(order);
  }
  if (m_module) Apply();
}

void CPropertyPanelLayout::Save(CArchive& ar) {
  // Without a module the last stored layout is written unchanged.
  if (m_module) Capture();
  ar << (int)m_items.size();
  for (const CPropertyPanelItem& item : m_items) {
    ar << item.x << item.y << item.width << item.height << item.innerWidth << item.innerHeight;
    for (uint8_t edge : item.edges) ar << (BYTE)edge;
    ar << (BYTE)item.hasRelativeArea;
    // Load reads the four floats only after a set flag, so they are written on the same condition:
    // an item takes 29 bytes without them and 45 with them.
    if (item.hasRelativeArea)
      ar << item.relativeArea[0] << item.relativeArea[1] << item.relativeArea[2] << item.relativeArea[3];
  }
  ar << (int)m_orders.size();
  for (int16_t order : m_orders) ar << order;
}
