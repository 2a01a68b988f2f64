// Turning items into a module ("Make Module") and taking items out of their module
// and back, as the undo actions do when items are deleted, restored or moved into a
// module.
#include <algorithm>
#include <cmath>

#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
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

namespace {

// Type ids of a module, a module input and a module output.
constexpr int kModuleTypeId = 1, kModuleInputTypeId = 138, kModuleOutputTypeId = 139;
// Module inputs and outputs of a new module stand at least this many grid units apart.
constexpr float kPinComponentSpacing = 4;

CInstCustom* AsModule(const CSchematicItemRef& item) {
  return item.IsModule() ? static_cast<CInstCustom*>(item.GetItem()) : nullptr;
}

CInstCustom* ParentOf(CInst* item) { return item ? item->GetParent() : nullptr; }

// A new component appended to the module at a grid position; null when none is made.
CInst* AddComponent(int typeId, CInstCustom* module, float x, float y) {
  const float at[2] = {std::round(x), std::round(y)};
  CInst* item = ::CreateComponent((unsigned)typeId, module, at);
  if (item) module->GetContents()->AddComponent(item);
  return item;
}

CRectF UnionAtZoom1(const std::vector<CSchematicItemRef>& items) {
  CRectF u;
  for (const CSchematicItemRef& item : items) Join(u, item.GetRect(1));
  return u;
}

// A module pin component and the y of the outside pin it stands for.
struct CPlacedPin {
  CInst* component;
  float outsideY;
};

// Sorted by their outside pins, each at least the spacing below the one before.
void SpreadDown(std::vector<CPlacedPin>& pins) {
  std::stable_sort(pins.begin(), pins.end(),
                   [](const CPlacedPin& a, const CPlacedPin& b) { return a.outsideY < b.outsideY; });
  for (size_t k = 1; k < pins.size(); ++k) {
    const float floor = (float)pins[k - 1].component->GetY() + kPinComponentSpacing;
    const float y = (float)pins[k].component->GetY();
    if (y < floor) pins[k].component->SetPosition({0, floor - y});
  }
}

}  // namespace

// ---- the item handle's structure edits ----

void CSchematicItemRef::RemoveFromModule() const {
  CInstCustom* module = ParentOf(m_item);
  if (!module) return;
  module->GetContents()->RemoveComponent(m_item);
  module->UpdatePinOrder();
  module->Resize({module->GetBoxWidth() + 2, module->GetBoxHeight()});
}

void CSchematicItemRef::Reinsert() const {
  CInstCustom* module = ParentOf(m_item);
  if (!module) return;
  module->GetContents()->InsertComponent(m_item);
  module->UpdatePinOrder();
}

std::vector<CSchematicItemRef> CloneItemsInto(const std::vector<CSchematicItemRef>& items,
                                              const CSchematicItemRef& module) {
  std::vector<CSchematicItemRef> clones;
  if (!module.IsModule()) return clones;
  for (const CSchematicItemRef& item : items) clones.push_back(item.CloneInto(module));
  for (CLink* link : CollectInternalLinks(items)) {
    const CLinkRef ref(link);
    const int from = IndexOfItem(ref.GetSourceItem(), items), to = IndexOfItem(ref.GetTargetItem(), items);
    const CLinkRef copy(clones[from].AddLink(ref.GetSourcePinIndex(), clones[to], ref.GetTargetPinIndex(), false,
                                             ref.GetSourceOrder(), ref.GetTargetOrder()));
    copy.SetBendPoints(ref.GetScaledBendPoints(1), 1);
    if (ref.IsForcedStraight()) copy.SetForcedStraight(true);
  }
  return clones;
}

// ---- the editor's operations ----

CSchematicItemRef CSchematicEditor::MakeModule(const std::vector<CSchematicItemRef>& items) {
  if (items.empty()) return {};
  CInstCustom* parent = ParentOf(items.front().GetItem());
  if (!parent) return {};
  const float g = CSchematicItemRef(parent).GetViewScale();
  const CRectF r = GetItemsBounds(items, false, false, false);
  auto* module =
      static_cast<CInstCustom*>(AddComponent(kModuleTypeId, parent, (r.x + r.w / 2 - 4 * g) / g, r.y / g));
  if (!module) return {};
  std::vector<CSchematicItemRef> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), [](const CSchematicItemRef& a, const CSchematicItemRef& b) {
    return a.GetItem()->GetIndexInModule() < b.GetItem()->GetIndexInModule();
  });
  const std::vector<CSchematicItemRef> clones = CloneItemsInto(sorted, CSchematicItemRef(module));
  if (std::any_of(clones.begin(), clones.end(), [](const CSchematicItemRef& c) { return c.IsNull(); })) {
    // A clone that could not be made: the half-filled module goes again.
    parent->GetContents()->RemoveComponent(module);
    DeleteComponent(module);
    return {};
  }
  // The items and their internal links start 20 units from the left and 3 from the top.
  const CRectF u = GetItemsBounds(sorted, true, false, false);
  const CRectF c = GetItemsBounds(clones, false, false, false);
  MoveItems(clones, {20 * g + (r.x - u.x) - c.x, 3 * g + (r.y - u.y) - c.y});

  const CRectF placed = UnionAtZoom1(clones);
  const auto cloneOf = [&](const CSchematicItemRef& original) { return clones[IndexOfItem(original, sorted)]; };
  std::vector<CPlacedPin> inputs, outputs;
  for (CLink* link : CollectIncomingLinks(sorted)) {
    const CLinkRef ref(link);
    const CSchematicItemRef clone = cloneOf(ref.GetTargetItem());
    const int pin = ref.GetTargetPinIndex();
    CInst* in = AddComponent(kModuleInputTypeId, module, std::max(placed.x - 16, 1.0f),
                             clone.GetPinPosition(pin, 1).y - 1);
    if (!in) continue;
    in->SetLabel(clone.GetPinHint(pin));
    module->LinkPins(in, 0, clone.GetItem(), pin);
    module->UpdatePinOrder();
    if (CConnectorIn* outer = module->GetOuterInput(static_cast<CInstAllIn*>(in))) {
      const CSchematicItemRef source = ref.GetSourceItem();
      parent->LinkPins(source.GetItem(), ref.GetSourcePinIndex() - source.InputCount(), module, outer->m_index);
    }
    inputs.push_back({in, ref.GetSourcePinPosition().y});
  }
  for (CLink* link : CollectOutgoingLinks(sorted)) {
    const CLinkRef ref(link);
    const CSchematicItemRef clone = cloneOf(ref.GetSourceItem());
    const int pin = ref.GetSourcePinIndex();
    CInst* out = AddComponent(kModuleOutputTypeId, module, std::min(placed.x + placed.w + 10, 1000.0f),
                              clone.GetPinPosition(pin, 1).y - 1);
    if (!out) continue;
    out->SetLabel(clone.GetPinHint(pin));
    module->LinkPins(clone.GetItem(), pin - clone.InputCount(), out, 0);
    module->UpdatePinOrder();
    if (CConnectorOut* outer = module->GetOuterOutput(static_cast<CInstAllOut*>(out)))
      parent->LinkPins(module, outer->m_index, ref.GetTargetItem().GetItem(), ref.GetTargetPinIndex());
    outputs.push_back({out, ref.GetTargetPinPosition().y});
  }
  SpreadDown(inputs);
  SpreadDown(outputs);
  module->UpdatePinOrder();
  module->Resize({module->GetBoxWidth() + 2, 0});
  return CSchematicItemRef(module);
}

void CSchematicEditor::DetachItems(const std::vector<CSchematicItemRef>& items) {
  // The navigator's and the bookmarks' entries at and below a detached module are
  // pruned by those lists, which come with the navigator.
  for (const CSchematicItemRef& item : items) item.RemoveFromModule();
  ClearSelection(true);
  if (m_navigatorPanel) m_navigatorPanel->RebuildList();
  RefreshPanels(false, true);
}

void CSchematicEditor::AttachItems(const std::vector<CSchematicItemRef>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) it->Reinsert();
  if (items.empty()) return;
  if (CInstCustom* module = AsModule(items.front())) module->UpdatePinOrder();
  RefreshPanels(false, true);
}
