/*
 * Settles components, modules and links after an edit, working on handles that are resolved to
 * engine objects at each call. The refresh functions do nothing for an empty handle or the wrong
 * kind of item, so an action can call them over a mixed set. The mapping functions report a
 * missing counterpart through an empty handle or false. The link-order functions change a module's
 * m_links in place, and CLinkOrder carries the order from the save to the restore.
 */
#include "editor/actions/ActionSupport.h"

#include <algorithm>

#include "editor/actions/SchematicActions.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace qm::actions {
namespace {
constexpr int kWirelessBit = 0x10;
constexpr int kStaticWirelessInput = 402, kDynamicWirelessInput = 703;

// Goes through the tree depth first, listing a module's wireless inputs and entering each
// sub-module where it stands among the children. Empty child slots are skipped; the module itself
// must have contents.
void CollectOfTypes(CInstCustom* module, std::vector<CInst*>& out) {
  for (CInst* child : module->GetContents()->m_children) {
    if (!child) continue;
    const int type = child->GetTypeId();
    if (type == kStaticWirelessInput || type == kDynamicWirelessInput) out.push_back(child);
    if (child->IsModule())
      if (auto* sub = dynamic_cast<CInstCustom*>(child)) CollectOfTypes(sub, out);
  }
}
}  // namespace

bool IsWireless(const CSchematicItemRef& item) { return HasWirelessFlags(item, kWirelessBit); }

bool HasWirelessFlags(const CSchematicItemRef& item, int bits) {
  CInst* inst = item.GetItem();
  // All the bits have to be set, not just one: flags 0x10 do not satisfy bits 0x30. With bits 0
  // any existing component passes.
  return inst && (inst->GetWirelessFlags() & bits) == bits;
}

void RebindWireless(const CSchematicItemRef& item, int previousType, const CString& previousLabel) {
  CInst* inst = item.GetItem();
  CInstCustom* module = inst ? inst->GetParent() : nullptr;
  if (module && !inst->IsRemovedFlag()) module->RelinkWireless(inst, previousType, previousLabel);
}

void UpdateLinkTypes(const CSchematicItemRef& item) {
  if (IsWireless(item)) {
    // The first input decides the type, and pin 0 does so for an item without inputs. The current
    // label is passed as the previous one, since only links have changed here.
    const int type = item.InputCount() > 0 ? item.GetInputDataType(0) : item.GetPinDataType(0);
    RebindWireless(item, type, item.GetLabel());
  }
  // A module's template pins take the types of what is linked to them now.
  CInst* inst = item.GetItem();
  auto* module = item.IsModule() ? dynamic_cast<CInstCustom*>(inst) : nullptr;
  if (!module || module->IsRemovedFlag()) return;
  // Types are resolved on both sides before any pin is told of its links, so a notified pin
  // already sees the module's settled types. Pins without links are passed over.
  module->ResolveInputTypes();
  module->ResolveOutputTypes();
  for (int i = 0; i < module->GetInputCount(); ++i)
    if (module->GetInput(i)->GetLinkCount() > 0) module->GetInput(i)->OnLinksChanged();
  for (int o = 0; o < module->GetOutputCount(); ++o)
    if (!module->GetOutput(o)->GetLinks().empty()) module->GetOutput(o)->OnLinksChanged();
}

void RebindWirelessOutputs(const CSchematicItemRef& item) {
  if (!item.IsModule()) return;
  if (auto* module = dynamic_cast<CInstCustom*>(item.GetItem())) module->RelinkWirelessOutputs();
}

void ReloadState(const CSchematicItemRef& item) {
  CInst* inst = item.GetItem();
  if (!inst || inst->IsRemovedFlag()) return;
  CSynth* engine = inst->GetEngine();
  // The exchange returns the earlier state, which is put back afterwards. If a load is already
  // running, the flag was true and stays true, so this call does not end that load's state early.
  const bool loading = engine && engine->GetLoadState().m_loadingFlag.exchange(true);
  inst->Initialise();
  if (engine) engine->GetLoadState().m_loadingFlag.store(loading);
}

void RefreshPropertiesModules(const CSchematicItemRef& item) {
  auto* module = item.IsModule() ? dynamic_cast<CInstCustom*>(item.GetItem()) : nullptr;
  if (!module) return;
  // The controls are rebuilt only while the panel shows, the old ones going before new ones are
  // made. The wireless relinking below runs in either case.
  if (module->IsCurrentGuiProperties()) {
    module->DestroyPropertyEditors();
    module->CreatePropertyEditors();
  }
  module->RelinkPropertiesWireless();
}

void RefreshPropertyPanel(const CSchematicItemRef& item) {
  auto* module = item.IsModule() ? dynamic_cast<CInstCustom*>(item.GetItem()) : nullptr;
  if (!module) return;
  module->RefreshGuiChildren();
  module->RefreshLayout();
}

// The order matters: the component's state comes first, then the property controls made from it,
// then the panel that lays them out.
void ReloadWithProperties(const CSchematicItemRef& item) {
  ReloadState(item);
  RefreshPropertiesModules(item);
  RefreshPropertyPanel(item);
}

void Resend(const CSchematicItemRef& item) {
  CInst* inst = item.GetItem();
  if (!inst || inst->GetOutputCount() == 0) return;
  inst->GetOutput(0)->L2R_TriggerId(inst->NextStamp());
}

void RefreshInputs(const CSchematicItemRef& item) {
  CInst* inst = item.GetItem();
  if (!inst) return;
  for (int i = 0; i < inst->GetInputCount(); ++i)
    if (inst->IsInputLinked(i)) inst->InputLinkChanged(i);
}

std::vector<CInst*> CollectDependentWirelessInputs(const CSchematicItemRef& module,
                                                   const std::vector<CSchematicItemRef>& items) {
  std::vector<CInst*> inputs, dependents;
  if (!module.IsModule()) return dependents;
  // The static cast rests on the IsModule test just above.
  CollectOfTypes(static_cast<CInstCustom*>(module.GetItem()), inputs);
  for (CInst* input : inputs)
    for (const CSchematicItemRef& item : items)
      if (IsWireless(item) && item.GetItem() != input && input->GetLabel() == item.GetLabel()) {
        // Leaving the inner loop at the first match keeps an input from being listed twice when
        // two items of the set share its label.
        dependents.push_back(input);
        break;
      }
  return dependents;
}

int FirstInputType(const CSchematicItemRef& item) { return item.InputCount() > 0 ? item.GetInputDataType(0) : 0; }

CSchematicItemRef MapItem(CInstCustom* from, const CSchematicItemRef& item, CInstCustom* to) {
  return CSchematicItemRef(FindCounterpart(from, item.GetItem(), to));
}

bool MapItems(CInstCustom* from, const std::vector<CSchematicItemRef>& items, CInstCustom* to,
              std::vector<CSchematicItemRef>& mapped) {
  // The result keeps the order of the items, so mapped[i] belongs to items[i]. After false it
  // holds only the handles found before the gap and is not to be used.
  mapped.clear();
  for (const CSchematicItemRef& item : items) {
    CSchematicItemRef counterpart = MapItem(from, item, to);
    if (counterpart.IsNull()) return false;
    mapped.push_back(counterpart);
  }
  return true;
}

bool MapLinkSpec(CInstCustom* from, const CLinkSpec& spec, CInstCustom* to, CLinkSpec& mapped) {
  // The whole description is copied first, so everything but the two ends carries over unchanged.
  mapped = spec;
  mapped.source = MapItem(from, spec.source, to);
  mapped.target = MapItem(from, spec.target, to);
  return !mapped.source.IsNull() && !mapped.target.IsNull();
}

// Holds plain pointers and owns nothing. Without a module or contents the order stays empty, and
// RestoreLinkOrder then does nothing.
CLinkOrder SaveLinkOrder(CInstCustom* module) {
  CLinkOrder order;
  if (!module || !module->GetContents()) return order;
  order.module = module;
  order.links = module->GetContents()->m_links;
  return order;
}

void RestoreLinkOrder(const CLinkOrder& order) {
  if (!order.module || !order.module->GetContents()) return;
  auto& links = order.module->GetContents()->m_links;
  // Saved links still present come first, then the newer ones in their present order: saved A B C
  // and a list of C A D give A C D. The saved pointers are only compared, not followed.
  std::vector<CLink*> sorted;
  sorted.reserve(links.size());
  for (CLink* link : order.links)
    if (std::find(links.begin(), links.end(), link) != links.end()) sorted.push_back(link);
  for (CLink* link : links)
    if (std::find(order.links.begin(), order.links.end(), link) == order.links.end()) sorted.push_back(link);
  links = std::move(sorted);
}

int LinkPlaceInModule(const CLink* link) {
  CInstCustom* module = link ? link->GetParent() : nullptr;
  if (!module || !module->GetContents()) return -1;
  const auto& links = module->GetContents()->m_links;
  const auto at = std::find(links.begin(), links.end(), link);
  return at == links.end() ? -1 : (int)(at - links.begin());
}

void MoveLinkToPlace(CLink* link, int place) {
  CInstCustom* module = link ? link->GetParent() : nullptr;
  if (!module || !module->GetContents() || place < 0) return;
  auto& links = module->GetContents()->m_links;
  const auto at = std::find(links.begin(), links.end(), link);
  if (at == links.end()) return;
  links.erase(at);
  // The place is counted after the link has been taken out, which matches what LinkPlaceInModule
  // returned before. In A B C D, moving A to place 2 gives B C A D; a place of 9 puts it at the
  // end.
  links.insert(links.begin() + std::min((ptrdiff_t)place, (ptrdiff_t)links.size()), link);
}

}  // namespace qm::actions
