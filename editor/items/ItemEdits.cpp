// The item handle's edits of pins and of the order of links: the operations the
// editor's undo steps are made of, each with its counterpart (insert and remove,
// remove and restore, move back).
#include <algorithm>
#include <atomic>
#include <cmath>

#include "editor/items/CSchematicItemRef.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineHooks.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "editor/items/CLoadingScope.h"

namespace {

// The type a new pin takes: that of its neighbour, or 1 on an item without pins of
// that direction.
int NeighbourType(const CConnectorBase* pin) { return pin ? const_cast<CConnectorBase*>(pin)->GetType() : 1; }

}  // namespace

// Gives the pins their index and row again from their place in the two lists. Insert, remove,
// restore and move all end their list change with it, because pins behind the changed place would
// otherwise keep stale numbers. It reads m_item without a test, so callers must have ruled out an
// empty handle.
void CSchematicItemRef::RenumberPins() const {
  // The third pin (k = 2) gets row 3 + 4 = 7, or 1 + 4 = 5 on a script component.
  const int first = GetTypeId() == kScriptComponentTypeId ? 1 : 3;
  for (size_t k = 0; k < m_item->m_inputs.size(); ++k) {
    m_item->m_inputs[k]->m_index = (int)k;
    m_item->m_inputs[k]->m_yOffset = (int16_t)(first + 2 * k);
  }
  for (size_t k = 0; k < m_item->m_outputs.size(); ++k) {
    m_item->m_outputs[k]->m_index = (int)k;
    m_item->m_outputs[k]->m_yOffset = (int16_t)(first + 2 * k);
  }
}

CConnectorIn* CSchematicItemRef::InsertInputPin(int i) const {
  if (!m_item || !(i == -1 || IsValidInput(i))) return nullptr;
  // Read before the list changes: at the front (i = -1) the model is input 0, and after the
  // insertion that place would hold the new pin itself.
  const int type = NeighbourType(InputCount() > 0 ? m_item->GetInput(std::max(i, 0)) : nullptr);
  // The item hears of the change while m_inputs still has its old contents. The insert, remove,
  // restore and move methods all keep this order: item first, list second.
  m_item->InsertInput(i + 1);
  auto* pin = new CConnectorIn(m_item, i + 1, 0, 0);
  m_item->m_inputs.insert(m_item->m_inputs.begin() + (i + 1), pin);
  // A module types its pins through their partner components, and the new pin has
  // none yet: typing it through the module would retype its neighbour's partner.
  if (Module())
    pin->SetType(type);
  else
    SetPinType(i + 1, type);
  RenumberPins();
  return pin;
}

CConnectorOut* CSchematicItemRef::InsertOutputPin(int i) const {
  // The front is -2 here, not -1 as for inputs; -1 is refused. On an item without outputs only -2
  // passes.
  if (!m_item || !(i == -2 || IsValidOutput(i))) return nullptr;
  // From flat index to place in the output list: with 2 inputs, i = 3 is the second output, so the
  // new pin goes to 3 - 2 + 1 = 2, and line by line its model is output at - 1 = 1.
  const int at = i == -2 ? 0 : i - InputCount() + 1;
  const int type = NeighbourType(OutputCount() > 0 ? m_item->GetOutput(std::max(at - 1, 0)) : nullptr);
  m_item->InsertOutput(at);
  // Outputs stand near the right edge, so x comes from the item's width at zoom 1, rounded, less
  // 2.
  const int x = (int)std::lround(m_item->GetRect(1).w) - 2;
  auto* pin = new CConnectorOut(m_item, at, x, 0);
  m_item->m_outputs.insert(m_item->m_outputs.begin() + at, pin);
  if (Module())
    pin->SetType(type);
  else
    SetPinType(InputCount() + at, type);
  RenumberPins();
  return pin;
}

// Ownership of the pin passes to the caller. It has left the list before the renumbering, so its
// m_index still names the old place, which RestoreInputPin reads to put it back.
CConnectorIn* CSchematicItemRef::RemoveInputPin(int i) const {
  if (!IsValidInput(i)) return nullptr;
  CConnectorIn* pin = m_item->GetInput(i);
  pin->UnlinkAll();
  m_item->RemoveInput(i);
  m_item->m_inputs.erase(m_item->m_inputs.begin() + i);
  RenumberPins();
  return pin;
}

CConnectorOut* CSchematicItemRef::RemoveOutputPin(int i) const {
  // On an item without outputs this index equals the pin count, and the next test refuses it.
  if (i == -1) i = InputCount();
  if (!IsValidOutput(i)) return nullptr;
  const int j = i - InputCount();
  CConnectorOut* pin = m_item->GetOutput(j);
  pin->DetachLinksFromTargets();
  m_item->RemoveOutput(j);
  m_item->m_outputs.erase(m_item->m_outputs.begin() + j);
  RenumberPins();
  return pin;
}

void CSchematicItemRef::RestoreInputPin(CConnectorIn* pin) const {
  if (!m_item || !pin) return;
  // The recorded index may lie past the end if other pins have gone since: index 5 on an item with
  // 3 inputs becomes 3, which appends.
  const int at = std::clamp(pin->m_index, 0, InputCount());
  m_item->InsertInput(at);
  m_item->m_inputs.insert(m_item->m_inputs.begin() + at, pin);
  RenumberPins();
  // Links come back last, when the pin is in the list again and carries its final index.
  pin->ReattachLinksToSources();
}

void CSchematicItemRef::RestoreOutputPin(CConnectorOut* pin) const {
  if (!m_item || !pin) return;
  const int at = std::clamp(pin->m_index, 0, OutputCount());
  m_item->InsertOutput(at);
  m_item->m_outputs.insert(m_item->m_outputs.begin() + at, pin);
  RenumberPins();
  pin->ReattachLinksToTargets();
}

bool CSchematicItemRef::MovePin(int i, bool up) const {
  // The neighbour's index is not tested again below, so CanMovePin has to refuse a move past
  // either end.
  if (!CanMovePin(i, up)) return false;
  if (IsValidInput(i)) {
    const int to = up ? i - 1 : i + 1;
    m_item->MoveInput(i, to);
    std::swap(m_item->m_inputs[(size_t)i], m_item->m_inputs[(size_t)to]);
  } else {
    const int j = i - InputCount(), to = up ? j - 1 : j + 1;
    m_item->MoveOutput(j, to);
    std::swap(m_item->m_outputs[(size_t)j], m_item->m_outputs[(size_t)to]);
  }
  RenumberPins();
  return true;
}

void CSchematicItemRef::RenamePin(int i, const CString& text) const {
  CConnectorBase* pin = GetPin(i);
  if (!pin) return;
  if (CInstCustom* module = Module()) {
    CInst* partner = nullptr;
    if (IsValidInput(i) && (size_t)i < module->m_inputList.size()) partner = module->m_inputList[(size_t)i];
    // For an input this difference is negative and wraps to a huge value; the IsValidOutput test
    // in the next condition keeps it from being used.
    const size_t j = (size_t)(i - InputCount());
    if (IsValidOutput(i) && j < module->m_outputList.size()) partner = module->m_outputList[j];
    if (partner) partner->SetLabel(text);
    return;
  }
  pin->m_label = text;
}

// True says only that the pin exists. The item may still return no pin from the type change, and
// then no link notification is sent.
bool CSchematicItemRef::SetPinType(int i, int type) const {
  if (IsValidInput(i)) {
    if (CConnectorIn* pin = m_item->SetInputType(i, type)) pin->OnLinksChanged();
    return true;
  }
  if (IsValidOutput(i)) {
    if (CConnectorOut* pin = m_item->SetOutputType(i - InputCount(), type)) pin->OnLinksChanged();
    return true;
  }
  return false;
}

// The place to counts in the list without the moved link: with links A B C D, from 0 to 2 leaves B
// C D and then gives B C A D.
bool CSchematicItemRef::MoveInputLink(int i, int from, int to) const {
  if (!IsValidInput(i)) return false;
  CConnectorIn* input = m_item->GetInput(i);
  const int n = input->GetLinkCount();
  if (n == 0) return false;
  if (from == -1) from = n - 1;
  if (to == -1) to = n - 1;
  if (from < 0 || from >= n || to < 0 || to >= n) return false;
  // Nothing to move counts as success, and the pin is not notified.
  if (from == to) return true;
  CLink* link = input->GetLinks()[(size_t)from];
  input->RemoveLink(link);
  link->m_targetPosition = (uint32_t)to;
  input->InsertLinkAtPosition(link);
  input->OnLinksChanged();
  return true;
}

CLink* CSchematicItemRef::AddLink(int i, const CSchematicItemRef& target, int j, bool notify, int sourceOrder,
                                  int targetOrder) const {
  CInstCustom* module = m_item ? m_item->GetParent() : nullptr;
  // All refusals come before the link is created, so a null answer leaves nothing to undo or free.
  if (!module || !IsValidOutput(i) || !target.IsValidInput(j)) return nullptr;
  CConnectorOut* output = m_item->GetOutput(i - InputCount());
  CConnectorIn* input = target.m_item->GetInput(j);
  auto* link = new CLink(module);
  if (sourceOrder < 0) {
    link->SetSource(output);
  } else {
    // The end and its position are set by hand before the pin takes the link, since the pin needs
    // the position to place it.
    link->m_source = output;
    link->m_sourcePosition = (uint32_t)sourceOrder;
    output->AddLink(link, true);
  }
  if (targetOrder < 0) {
    link->SetTarget(input);
  } else {
    link->m_target = input;
    link->m_targetPosition = (uint32_t)targetOrder;
    input->AddLink(link, true);
  }
  module->GetContents()->AddLink(link);
  // Without notify the caller has to tell both pins itself.
  if (notify) {
    input->OnLinksChanged();
    output->OnLinksChanged();
    input->OnLinksChanged();
  }
  return link;
}

bool CSchematicItemRef::MoveLinkEnd(int i, const CSchematicItemRef& target, int j) const {
  // Another input of the same item is a valid target; only the very same pin is refused.
  if (!IsValidInput(i) || !target.IsValidInput(j) || (target.m_item == m_item && i == j)) return false;
  CConnectorIn* from = m_item->GetInput(i);
  CLink* link = from->GetLinkCount() > 0 ? from->GetLinks().back() : nullptr;
  if (!link) return false;
  link->m_sourcePosition = 0;
  // The link leaves the list of this item's module and joins that of the target's module, so the
  // two may differ.
  if (CInstCustom* module = m_item->GetParent()) module->GetContents()->RemoveLink(link);
  CConnectorIn* to = target.m_item->GetInput(j);
  link->SetTarget(to);
  if (CInstCustom* module = target.m_item->GetParent()) module->GetContents()->AddLink(link);
  from->OnLinksChanged();
  to->OnLinksChanged();
  if (CConnectorOut* source = link->GetSource()) source->OnLinksChanged();
  return true;
}

// ---- item edits ----

CSchematicItemRef CSchematicItemRef::CloneInto(const CSchematicItemRef& module) const {
  CInstCustom* target = module.Module();
  if (!m_item || !target) return {};
  // The copy reads its record as a load would: components that wait for the end of
  // a load see one in progress.
  const CLoadingScope loading(target->GetEngine());
  // The loading scope lasts until the copy is complete. A failed copy gives a null pointer and so
  // an empty handle.
  return CSchematicItemRef(CloneComponent(m_item, target));
}

// The handle keeps its pointer afterwards, so neither it nor its copies may be used to reach the
// item again.
void CSchematicItemRef::DeleteItem() const {
  if (!m_item) return;
  // DeleteComponent hands a script component to the script host, which retires it
  // once its script object lets go; everything else is deleted here.
  ::DeleteComponent(m_item);
}

bool CSchematicItemRef::Reinitialise() const {
  CSynth* engine = m_item ? m_item->GetEngine() : nullptr;
  if (!engine) return false;
  const CLoadingScope loading(engine);
  m_item->InitialiseTree();
  return true;
}

bool CSchematicItemRef::SetPosition(const CPointF& offset) const { return m_item && m_item->SetPosition(offset); }

void CSchematicItemRef::SetLabel(const CString& text) const {
  if (m_item) m_item->SetLabel(text);
}

void CSchematicItemRef::ToggleProperty() const {
  if (m_item) m_item->ToggleProperty();
}

void CSchematicItemRef::UpdateWindowPosition() const {
  if (m_item) m_item->UpdateWindowPosition();
}

void CSchematicItemRef::RefreshParentPins() const {
  CInstCustom* module = m_item ? m_item->GetParent() : nullptr;
  if (!module) return;
  // The order is settled first, so that the types are resolved for pins in their new places.
  module->UpdatePinOrder();
  module->ResolveInputTypes();
  module->ResolveOutputTypes();
}
