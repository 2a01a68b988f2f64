/*
 * Runs undoable edits of the schematic as groups and spreads each edit to the synchronised copies
 * of the module it acts in. PerformActionGroup finds that module, adds a clone of the action for
 * each copy that accepts one, and then applies the group itself or hands it to the undo history.
 * ApplyActionGroup takes the whole group through one phase before starting the next, and an
 * action's Apply turns the phase into its own Do, Undo, Redo, Relink or Finish, or into the engine
 * refresh. Clones find their items by child position, so they have to be made before the group
 * changes anything.
 */
#include "editor/actions/SchematicActions.h"

#include <algorithm>
#include <atomic>

#include "editor/CSchematicEditor.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"

namespace {
std::atomic<ISchematicActionMaker*> g_maker{nullptr};

CInstCustom* AsModule(CInst* inst) { return inst && inst->IsModule() ? dynamic_cast<CInstCustom*>(inst) : nullptr; }

// Depth first in child order; a module of the group is taken and not descended into
// (a copy holds no copy of itself), nor is the acted-in module.
void CollectSynced(CInstCustom* at, CInstCustom* module, std::vector<CInstCustom*>& out) {
  for (CInst* child : at->GetContents()->m_children) {
    CInstCustom* sub = AsModule(child);
    if (!sub || sub == module) continue;
    if (CSchematicItemRef(sub).SameSyncGroup(CSchematicItemRef(module)))
      out.push_back(sub);
    else
      CollectSynced(sub, module, out);
  }
}

// The nearest module at or above the item that has synchronised copies.
CInstCustom* NearestSyncedModule(CInst* item, CInstCustom* root) {
  for (CInst* at = item; at; at = at->GetParent())
    if (CInstCustom* module = AsModule(at))
      if (module->HasSyncedCopies(root)) return module;
  return nullptr;
}

// Each item, then everything a GUI request from its first input reaches, each once.
std::vector<CInst*> CollectLinkedGuiItems(const std::vector<CInst*>& items, int stamp) {
  std::vector<CInst*> gathered;
  for (CInst* item : items) {
    if (!item) continue;
    if (std::find(gathered.begin(), gathered.end(), item) == gathered.end()) gathered.push_back(item);
    if (item->GetInputCount() == 0) continue;
    CRequestList reached;
    item->GetInput(0)->R2L_Request(stamp, 2, reached);
    for (CInst* inst : reached)
      if (inst && std::find(gathered.begin(), gathered.end(), inst) == gathered.end()) gathered.push_back(inst);
  }
  return gathered;
}
}  // namespace

// ---- the bases ----

CSchematicAction::CSchematicAction(CSchematicEditor* editor)
    : m_editor(editor), m_origin(editor ? editor->GetCurrentModule() : CSchematicItemRef()) {}

CSynth* CSchematicAction::GetEngine() const { return m_editor ? m_editor->GetEngine() : nullptr; }

std::unique_ptr<CSchematicAction> CSchematicAction::Clone(CInstCustom*, CInstCustom*) const { return nullptr; }

void CSchematicAction::CopyBaseTo(CSchematicAction& copy, CInstCustom* from, CInstCustom* to) const {
  copy.SetSilent(IsSilent());
  // The copy shows the copy of the origin module on undo and redo.
  CInst* origin = m_origin.GetItem();
  // An origin outside `from` has no counterpart; the copy then keeps the origin its constructor
  // read, the module the editor shows.
  if (origin == from)
    copy.m_origin = CSchematicItemRef(to);
  else if (CInst* mapped = FindCounterpart(from, origin, to))
    copy.m_origin = CSchematicItemRef(mapped);
}

void CSchematicAction::Apply(int type, int phase) {
  switch (phase) {
    case 0:
      if (type == kActionDo)
        Do();
      else if (type == kActionUndo)
        Undo();
      else
        Redo();
      // Set in phase 0, after the change, so the later phases already see the new state.
      m_applied = type != kActionUndo;
      break;
    case 1:
      Relink(type);
      break;
    case 2:
      Finish(type);
      break;
    case 4:
      if (!SkipsRefresh()) Refresh(type);
      break;
    default:
      break;
  }
}

void CSchematicAction::Refresh(int type) {
  if (!m_editor) return;
  CSynth* engine = m_editor->GetEngine();
  if (type != kActionDo) {
    // Undo and redo show where the change happened; the user's way in is not selected.
    if (!m_origin.IsNull()) m_editor->ShowModule(m_origin, false);
  } else if (!IsSyncChange() && engine && engine->GetWindowState().m_schematicWnd) {
    if (ISchematicEditorOwner* owner = m_editor->GetOwner()) owner->ClearFocusItem();
  }
  // The engine is told of the change in either case; the argument says whether a recompile is
  // needed.
  if (engine) engine->OnStructureChange(NeedsRecompile() ? 1 : 0);
}

void CSchematicGuiAction::Apply(int type, int phase) {
  CSchematicAction::Apply(type, phase);
  if (phase != 4 || m_guiItems.empty() || !m_guiItems.front()) return;
  const int stamp = m_guiItems.front()->NextStamp();
  const std::vector<CInst*> gathered = CollectLinkedGuiItems(m_guiItems, stamp);
  // Freed backwards: with A gathered first and B reached from it, B's cache goes before A's.
  for (auto it = gathered.rbegin(); it != gathered.rend(); ++it)
    if (auto* gui = dynamic_cast<CInstModuleGui*>(*it)) gui->FreeCache();
}

// ---- change data ----

CSchematicActionChangeData::CSchematicActionChangeData(CSchematicEditor* editor, CInst* item,
                                                       std::unique_ptr<CStateData> before,
                                                       std::unique_ptr<CStateData> after, int flag)
    : CSchematicAction(editor), m_item(item), m_before(std::move(before)), m_after(std::move(after)), m_flag(flag) {}

void CSchematicActionChangeData::Do() {
  // The component reads the record; the action keeps it for the next undo or redo.
  if (CInst* item = m_item.GetItem(); item && m_after) item->SetData(m_after.get());
}

void CSchematicActionChangeData::Undo() {
  if (CInst* item = m_item.GetItem(); item && m_before) item->SetData(m_before.get());
}

std::unique_ptr<CSchematicAction> CSchematicActionChangeData::Clone(CInstCustom* from, CInstCustom* to) const {
  CInst* counterpart = FindCounterpart(from, m_item.GetItem(), to);
  if (!counterpart || counterpart->GetTypeId() != m_item.GetTypeId()) return nullptr;
  // Each action owns its records, so the copy gets clones. They come from the original, so after
  // an undo the counterpart is given the original's old data, not its own.
  auto copy = std::make_unique<CSchematicActionChangeData>(
      GetEditor(), counterpart, std::unique_ptr<CStateData>(m_before ? m_before->Clone() : nullptr),
      std::unique_ptr<CStateData>(m_after ? m_after->Clone() : nullptr), m_flag);
  CopyBaseTo(*copy, from, to);
  return copy;
}

// ---- groups and copies ----

void ApplyActionGroup(const CActionList& group, int type) {
  // For actions A and B a do runs A0 B0 A1 B1 and so on, an undo B0 A0 B1 A1. Relink therefore
  // meets a schematic in which the whole group's phase 0 is done.
  for (int phase = 0; phase < kActionPhases; ++phase) {
    if (type != kActionUndo) {
      for (const auto& action : group) action->Apply(type, phase);
    } else {
      for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)->Apply(type, phase);
    }
  }
}

CInst* FindCounterpart(CInstCustom* from, CInst* item, CInstCustom* to) {
  if (!from || !item || !to) return nullptr;
  if (item == from) return to;
  // The positions from `from` down to the item, innermost first.
  std::vector<int> path;
  // Climbing collects the positions and the walk down reads them in reverse: an item that is child
  // 1 of child 2 of `from` gives the path 1, 2, and the search takes child 2 of `to`, then its
  // child 1. Running out of parents before `from` means the item lies outside it.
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
  if (!module || !root || module->GetSyncId() <= 0) return copies;
  // A group member is taken whole, so when the root itself is in the group it is the only result
  // and nothing below it is searched.
  if (root != module && CSchematicItemRef(root).SameSyncGroup(CSchematicItemRef(module))) {
    copies.push_back(root);
    return copies;
  }
  CollectSynced(root, module, copies);
  return copies;
}

void AddSyncedActionCopies(CActionList& list, const CSchematicAction& action, CInstCustom* module, CInstCustom* root) {
  for (CInstCustom* copy : FindSyncedCopies(module, root))
    if (auto cloned = action.Clone(module, copy)) {
      // The mark makes the copy skip the refresh phase, which leaves the refresh to the original
      // action.
      cloned->SetPropagated(1);
      list.push_back(std::move(cloned));
    }
}

// ---- the perform step ----

CInstCustom* FindActedInModule(CSchematicEditor& editor, const CSchematicAction& action) {
  CSynth* engine = editor.GetEngine();
  if (!engine) return nullptr;
  CInstCustom* root = engine->GetRootModule();
  CInst* start = engine->GetCurrentModule();
  if (action.GetCategory() == 2) {
    if (ISchematicEditorOwner* owner = editor.GetOwner())
      if (IGuiEditLayer* layer = owner->GetGuiEditLayer())
        if (CInst* module = layer->GetModule()) start = module;
  } else if (action.IsPanelState()) {
    const auto& selection = editor.GetSelection();
    // With one item selected the answer is that module or null, with no climb to its parents. With
    // none or several, the search starts from the module shown, as for other actions.
    if (selection.size() == 1) {
      CInstCustom* module = AsModule(selection.front().GetItem());
      return module && module->HasSyncedCopies(root) ? module : nullptr;
    }
  }
  return NearestSyncedModule(start, root);
}

void PerformActionGroup(CSchematicEditor& editor, std::unique_ptr<CSchematicAction> action, IActionHistory* history) {
  CActionList actions;
  if (action) actions.push_back(std::move(action));
  PerformActionGroup(editor, std::move(actions), history);
}

void PerformActionGroup(CSchematicEditor& editor, CActionList actions, IActionHistory* history) {
  CActionList group;
  CSynth* engine = editor.GetEngine();
  for (auto& action : actions) {
    if (!action) continue;
    // The reference stays good after the move: the action keeps its place on the heap while its
    // pointer goes into the group, even when the group grows as clones are added.
    const CSchematicAction& added = *action;
    group.push_back(std::move(action));
    // For actions A and B with one copy each the group becomes A, its clone, B, its clone. None
    // has run yet, so B's clone is placed by the child positions from before A.
    if (added.IsSchematicChange() && engine)
      if (CInstCustom* module = FindActedInModule(editor, added))
        AddSyncedActionCopies(group, added, module, engine->GetRootModule());
  }
  // Leaving before the redraw is suspended keeps suspend and resume paired.
  if (group.empty()) return;
  editor.SuspendPanelRedraw();
  if (!history) {
    ApplyActionGroup(group, kActionDo);
  } else if (!history->AddGroup(group)) {
    // A locked history: the group goes unapplied.
  }
  // Actions still in the group are destroyed here, before the panels redraw; without a history
  // this also frees what they hold, such as deleted links.
  group.clear();
  editor.ResumePanelRedraw();
}

// The pointer is stored without ownership, so the maker has to outlive its use.
void SetSchematicActionMaker(ISchematicActionMaker* maker) { g_maker.store(maker); }
ISchematicActionMaker* GetSchematicActionMaker() { return g_maker.load(); }
