// The item handle's follow-ups after edits that touch wireless links: the matching
// of the item's parent module run again for the item (with the name and type it had
// or has), values sent again through a wireless input or output, the wireless inputs
// that items being deleted, added or made into a module feed, and a module's
// commands (showing it, relinking its wireless and "Properties" outputs).
#include <algorithm>

#include "editor/items/CSchematicItemRef.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {

// Wireless flags: any wireless end; a wireless input; an internal wireless output; a
// module holding external outputs; an external wireless output.
[[maybe_unused]] constexpr int kWireless = 0x10;  // kept with its table: the flags' common bit
constexpr int kInput = 0x11, kInternalOutput = 0x16, kHoldsExternal = 0x22, kExternalOutput = 0x1a;
// Type ids of the static and the dynamic wireless input.
constexpr int kStaticWirelessIn = 402, kDynamicWirelessIn = 703;
constexpr int kViewType = 7;

bool Has(CInst* item, int flags) { return item && (item->GetWirelessFlags() & flags) == flags; }

CInstCustom* AsModule(CInst* item) { return item && item->IsModule() ? static_cast<CInstCustom*>(item) : nullptr; }

// The first pin of the item: input 0, else output 0.
CConnectorBase* FirstPin(CInst* item) {
  if (!item) return nullptr;
  if (item->GetInputCount() > 0) return item->GetInput(0);
  return item->GetOutputCount() > 0 ? item->GetOutput(0) : nullptr;
}

std::vector<CInstWirelessIn*> WirelessInputsIn(CInstCustom* tree) {
  std::vector<CInstWirelessIn*> inputs;
  std::vector<CInst*> found;
  for (int type : {kStaticWirelessIn, kDynamicWirelessIn}) tree->FindComponentsByType(found, type, 0);
  for (CInst* item : found)
    if (auto* input = dynamic_cast<CInstWirelessIn*>(item)) inputs.push_back(input);
  return inputs;
}

// The internal "Properties" outputs of View type in the module's tree, then the
// module's own built-in properties output.
void CollectPropertiesOutputs(CInstCustom* module, std::vector<CInstWirelessOut*>& outputs) {
  for (CInst* child : module->GetContents()->m_children) {
    if (CInstCustom* sub = AsModule(child)) {
      CollectPropertiesOutputs(sub, outputs);
      continue;
    }
    auto* output = dynamic_cast<CInstWirelessOut*>(child);
    if (output && Has(child, kInternalOutput) && child->GetInputCount() > 0 &&
        child->GetInput(0)->GetType() == kViewType && output->GetWirelessLabel() == "Properties")
      outputs.push_back(output);
  }
}

std::vector<CInstWirelessOut*> PropertiesOutputs(CInstCustom* module) {
  std::vector<CInstWirelessOut*> outputs;
  CollectPropertiesOutputs(module, outputs);
  if (CInstWirelessOut* own = module->GetPropertiesWirelessOut()) outputs.push_back(own);
  return outputs;
}

}  // namespace

// ---- wireless follow-ups ----

bool CSchematicItemRef::RelinkWireless() const {
  if (!m_item) return false;
  const bool removed = m_item->IsRemoved(false);
  CInstCustom* parent = m_item->GetParent();
  if (removed || !parent) return removed;
  CConnectorBase* pin = FirstPin(m_item);
  int type = 0;
  if (pin && pin->GetType() != pin->GetPreviousType()) type = pin->GetPreviousType();
  parent->RelinkWireless(m_item, type, GetDisplayName());
  return removed;
}

void CSchematicItemRef::RelinkWirelessAfterRename(const CString& name) const {
  CInstCustom* parent = m_item ? m_item->GetParent() : nullptr;
  if (!parent) return;
  CConnectorBase* pin = FirstPin(m_item);
  parent->RelinkWireless(m_item, pin ? pin->GetType() : 0, name);
}

void CSchematicItemRef::RelinkWirelessWithType(int type) const {
  if (CInstCustom* parent = m_item ? m_item->GetParent() : nullptr) parent->RelinkWireless(m_item, type, GetDisplayName());
}

void CSchematicItemRef::RefireWirelessInput() const {
  if (!Has(m_item, kInput) || m_item->GetOutputCount() == 0) return;
  CConnectorOut* output = m_item->GetOutput(0);
  if (output->GetLinkCount() > 0) output->L2R_TriggerId(m_item->NextStamp());
}

void CSchematicItemRef::RefireWirelessOutput() const {
  if (!Has(m_item, kInternalOutput) || m_item->GetInputCount() == 0) return;
  if (m_item->GetInput(0)->GetLinkCount() > 0) m_item->L2R_TriggerId(m_item->NextStamp(), 0);
}

void CollectMatchedWirelessInputs(const CSchematicItemRef& module, const std::vector<CSchematicItemRef>& items,
                                  std::vector<CInst*>& result) {
  CInstCustom* tree = AsModule(module.GetItem());
  if (!tree) return;
  const std::vector<CInstWirelessIn*> inputs = WirelessInputsIn(tree);
  if (!inputs.empty()) {
    std::vector<CInstWirelessOut*> outputs;
    for (const CSchematicItemRef& item : items) {
      CInst* inst = item.GetItem();
      if (CInstCustom* holder = AsModule(inst); holder && Has(inst, kHoldsExternal) && item.HasChildItems()) {
        std::vector<CInstWirelessOut*> inside;
        holder->CollectWirelessOutputs(inside);
        outputs.insert(outputs.begin(), inside.begin(), inside.end());
      } else if (Has(inst, kInternalOutput)) {
        if (auto* output = dynamic_cast<CInstWirelessOut*>(inst)) outputs.push_back(output);
      }
    }
    for (CInstWirelessIn* input : inputs)
      for (CInstWirelessOut* output : outputs)
        if (input->MatchesOutput(output)) result.push_back(input);
  }
  CInstCustom* parent = tree->GetParent();
  if (!parent) return;
  for (CInstWirelessIn* input : WirelessInputsIn(parent))
    for (const CSchematicItemRef& item : items) {
      auto* output = Has(item.GetItem(), kExternalOutput) ? dynamic_cast<CInstWirelessOut*>(item.GetItem()) : nullptr;
      if (output && input->MatchesOutput(output)) result.push_back(input);
    }
}

// ---- module commands ----

bool CSchematicItemRef::ShowInWindow() const {
  CInstCustom* module = Module();
  CSynth* engine = module ? module->GetEngine() : nullptr;
  if (!engine) return false;
  engine->SetCurrentModule(module);
  return true;
}

void CSchematicItemRef::RelinkWirelessOutputs() const {
  if (CInstCustom* module = Module()) module->RelinkWirelessOutputs();
}

void CSchematicItemRef::UnlinkPropertiesOutputs() const {
  if (CInstCustom* module = Module())
    for (CInstWirelessOut* output : PropertiesOutputs(module)) output->UnlinkAllInputs();
}

void CSchematicItemRef::RelinkPropertiesOutputs() const {
  CInstCustom* module = Module();
  if (!module) return;
  module->CreatePropertyEditors();
  for (CInstWirelessOut* output : PropertiesOutputs(module)) output->Rematch();
  module->RefreshGuiChildren();
}
