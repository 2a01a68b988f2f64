#include "editor/actions/SchematicActions.h"

#include <algorithm>
#include <atomic>

#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"

namespace {
std::atomic<ISchematicActionMaker*> g_maker{nullptr};
constexpr int kPhases = 5;

CInstCustom* AsModule(CInst* inst) { return inst && inst->IsModule() ? dynamic_cast<CInstCustom*>(inst) : nullptr; }

void CollectSynced(CInstCustom* at, CInstCustom* module, std::vector<CInstCustom*>& out) {
  if (at != module && at->GetSyncId() == module->GetSyncId()) out.push_back(at);
  for (CInst* child : at->GetContents()->m_children)
    if (CInstCustom* sub = AsModule(child)) CollectSynced(sub, module, out);
}
}  // namespace

CSchematicActionChangeData::CSchematicActionChangeData(CSchematicEditor* editor, CInst* item,
                                                       std::unique_ptr<CStateData> before,
                                                       std::unique_ptr<CStateData> after, int flag)
    : CSchematicAction(editor), m_item(item), m_before(std::move(before)), m_after(std::move(after)), m_flag(flag) {}

void CSchematicActionChangeData::Apply(int step, int phase) {
  CInst* item = m_item.GetItem();
  if (phase != 0 || !item) return;
  // The component reads the record; the action keeps it for the next undo or redo.
  if (CStateData* record = step == 0 ? m_after.get() : m_before.get()) item->SetData(record);
}

std::unique_ptr<CSchematicAction> CSchematicActionChangeData::Retarget(CInstCustom* from, CInstCustom* to) const {
  CInst* counterpart = FindCounterpart(from, m_item.GetItem(), to);
  if (!counterpart) return nullptr;
  auto copy = std::make_unique<CSchematicActionChangeData>(
      GetEditor(), counterpart, std::unique_ptr<CStateData>(m_before ? m_before->Clone() : nullptr),
      std::unique_ptr<CStateData>(m_after ? m_after->Clone() : nullptr), m_flag);
  copy->SetSilent(IsSilent());
  return copy;
}

void ApplyActionGroup(const CActionList& group, int step) {
  for (int phase = 0; phase < kPhases; ++phase) {
    if (step == 0) {
      for (const auto& action : group) action->Apply(step, phase);
    } else {
      for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)->Apply(step, phase);
    }
  }
}

CInst* FindCounterpart(CInstCustom* from, CInst* item, CInstCustom* to) {
  if (!from || !item || !to) return nullptr;
  // The positions from `from` down to the item, innermost first.
  std::vector<int> path;
  for (CInst* at = item; at != from; at = at->GetParent()) {
    if (!at || !at->GetParent()) return nullptr;
    const auto& siblings = at->GetParent()->GetContents()->m_children;
    const auto found = std::find(siblings.begin(), siblings.end(), at);
    if (found == siblings.end()) return nullptr;
    path.push_back((int)(found - siblings.begin()));
  }
  CInst* at = to;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    CInstCustom* module = AsModule(at);
    if (!module) return nullptr;
    const auto& children = module->GetContents()->m_children;
    if (*it >= (int)children.size()) return nullptr;
    at = children[(size_t)*it];
  }
  // A copy holds the same kinds of items in the same places.
  return at && at->GetTypeId() == item->GetTypeId() ? at : nullptr;
}

std::vector<CInstCustom*> FindSyncedCopies(CInstCustom* module, CInstCustom* root) {
  std::vector<CInstCustom*> copies;
  if (module && root && module->GetSyncId() > 0) CollectSynced(root, module, copies);
  return copies;
}

void AddSyncedActionCopies(CActionList& list, const CSchematicAction& action, CInstCustom* module,
                           CInstCustom* root) {
  for (CInstCustom* copy : FindSyncedCopies(module, root))
    if (auto retargeted = action.Retarget(module, copy)) list.push_back(std::move(retargeted));
}

void SetSchematicActionMaker(ISchematicActionMaker* maker) { g_maker.store(maker); }
ISchematicActionMaker* GetSchematicActionMaker() { return g_maker.load(); }
