// The item handle's structure walks: index paths below an ancestor (the engine's
// walk, shared with the wireless outputs and the plug-in's stored paths), the
// counterpart of an item in a synchronised copy of its module, and the
// synchronisation groups of modules: whether two copies still match, and new group
// ids for pasted modules.
#include <map>

#include "editor/items/CSchematicItemRef.h"
#include "editor/links/CLinkRef.h"
#include "engine/CInst.h"
#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/wireless/WirelessPaths.h"
#include "platform/archive.h"
#include "platform/log.h"

namespace {

// Type ids of the stream code components, whose copies must also hold the same code.
constexpr int kStreamCodeTypeId = 22, kStreamCodeAltTypeId = 154;

// Gives null for a null item and for a plain component, so callers need one test for both. The
// cast is unchecked and relies on IsModule answering true for nothing but CInstCustom.
CInstCustom* AsModule(CInst* item) { return item && item->IsModule() ? static_cast<CInstCustom*>(item) : nullptr; }

// The component's own stored data (its code or script text among it).
std::vector<BYTE> StoredData(CInst* item) {
  // Runs the component's own SaveData into a memory file, so two components can be compared byte
  // by byte. The archive buffers what it is given, so Flush must come before the file's data is
  // read.
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  item->SaveData(ar);
  ar.Flush();
  return file.Data();
}

bool HoldsText(int typeId) {
  return typeId == kStreamCodeTypeId || typeId == kStreamCodeAltTypeId || typeId == kScriptComponentTypeId;
}

// A link end's child position; the position after the last child for an end that is
// no child of the module (noted in the log).
int EndPosition(const CModuleContents* contents, CConnectorBase* pin) {
  // A null pin searches for a null owner. The fallback position equals the child count, and
  // CanSyncWith has already found both counts equal, so two ends that are both missing compare as
  // the same: with 5 children each, 5 against 5.
  CInst* owner = pin ? pin->m_owner : nullptr;
  const auto& children = contents->m_children;
  for (size_t k = 0; k < children.size(); ++k)
    if (children[k] == owner) return (int)k;
  OutputDebugString("=============== CanSyncWith failed when comparing links\r\n");
  return (int)children.size();
}

// Compares what a user sees of the child first (place, label, pin counts), then what it is. Values
// set inside other kinds of component are not compared, so two copies that differ only in those
// still match.
bool SameChild(CInst* a, CInst* b) {
  if (a->GetX() != b->GetX() || a->GetY() != b->GetY() || a->GetLabel() != b->GetLabel() ||
      a->GetInputCount() != b->GetInputCount() || a->GetOutputCount() != b->GetOutputCount())
    return false;
  // Recurses through CanSyncWith for a nested module. If b is no module, CanSyncWith answers
  // false, so b's kind needs no test here.
  if (a->IsModule()) return CSchematicItemRef(b).CanSyncWith(CSchematicItemRef(a));
  // A component without a type definition never matches, not even an equal one.
  if (!a->GetTypeDef() || !b->GetTypeDef() || a->GetTypeId() != b->GetTypeId()) return false;
  return !HoldsText(a->GetTypeId()) || StoredData(a) == StoredData(b);
}

// The two copies hold different objects, so ends are compared by the child position of their
// owners, never by pointer.
bool SameLink(const CModuleContents* ca, CLink* a, const CModuleContents* cb, CLink* b) {
  if (a->GetTargetIndex() != b->GetTargetIndex() || a->GetSourcePinNumber() != b->GetSourcePinNumber() ||
      a->m_triggersBlocked != b->m_triggersBlocked || a->m_sourcePosition != b->m_sourcePosition ||
      a->m_targetPosition != b->m_targetPosition)
    return false;
  const bool sameSource = EndPosition(ca, a->GetSource()) == EndPosition(cb, b->GetSource());
  const bool sameTarget = EndPosition(ca, a->GetTarget()) == EndPosition(cb, b->GetTarget());
  return sameSource && sameTarget;
}

}  // namespace

// ---- synchronisation ----

bool CSchematicItemRef::CanSyncWith(const CSchematicItemRef& other) const {
  // Compares by position in the lists: child k with child k, link k with link k. The same items in
  // another order do not match, while two empty modules do. The label, place and pins of the two
  // modules themselves are not compared; SameChild does that for nested ones.
  const CInstCustom* self = AsModule(m_item);
  const CInstCustom* peer = AsModule(other.m_item);
  if (!self || !peer) return false;
  const CModuleContents* cb = self->GetContents();
  const CModuleContents* ca = peer->GetContents();
  // The equal counts checked here let both loops below index the two lists with one counter.
  if (ca->m_links.size() != cb->m_links.size() || ca->m_children.size() != cb->m_children.size()) return false;
  for (size_t k = 0; k < ca->m_children.size(); ++k) {
    CInst* a = ca->m_children[k];
    CInst* b = cb->m_children[k];
    if (!a || !b || !SameChild(a, b)) return false;
  }
  for (size_t k = 0; k < ca->m_links.size(); ++k)
    if (!SameLink(ca, ca->m_links[k], cb, cb->m_links[k])) return false;
  return true;
}

// An item that is no module answers 0, the same as a module without a group.
int CSchematicItemRef::GetSyncGroup() const {
  const CInstCustom* module = AsModule(m_item);
  return module ? module->GetSyncId() : 0;
}

// The module stores the id in 16 bits, so the caller must pass a value that fits. Other items are
// left alone.
void CSchematicItemRef::SetSyncGroup(int id) const {
  if (CInstCustom* module = AsModule(m_item)) module->SetSyncId((int16_t)id);
}

// Ids of 0 and below count as no group. A module that already has a group keeps it, as a new id
// would part it from its copies.
void CSchematicItemRef::EnsureSyncGroup() const {
  CInstCustom* module = AsModule(m_item);
  CSynth* engine = module ? module->GetEngine() : nullptr;
  if (engine && module->GetSyncId() <= 0) module->SetSyncId(engine->NewSyncId());
}

int CSchematicItemRef::GetSyncCount() const {
  const CInstCustom* module = AsModule(m_item);
  return module ? module->GetSyncCount() : 0;
}

// The walk starts at the item itself, so a synchronised module is its own answer, and the
// innermost one wins. The handle is empty when no level has copies.
CSchematicItemRef CSchematicItemRef::EnclosingSyncedModule() const {
  for (CInst* at = m_item; at; at = at->GetParent())
    if (const CInstCustom* module = AsModule(at); module && module->HasSyncedCopies(nullptr))
      return CSchematicItemRef(at);
  return {};
}

// Drops the group id of this module and of the modules nested in it where no copy is found. The
// copy is looked for with the first module among the items; when the items hold no module at all,
// the id is dropped without a search.
void CSchematicItemRef::ClearSync(const std::vector<CSchematicItemRef>& items) const {
  CInstCustom* module = AsModule(m_item);
  if (!module) return;
  if (module->GetSyncId() > 0) {
    CInst* tree = nullptr;
    for (const CSchematicItemRef& item : items)
      if (item.IsModule()) {
        tree = item.m_item;
        break;
      }
    // A module's own tree never counts as holding a copy of it.
    if (!tree || !module->HasSyncedCopies(tree)) module->SetSyncId(0);
  }
  // Nested modules are visited whether or not this one kept its id, since each has a group of its
  // own. Plain components return at once.
  for (CInst* child : module->GetContents()->m_children) CSchematicItemRef(child).ClearSync(items);
}

// Gives pasted modules new ids but keeps them grouped among themselves. If two modules carry id 5
// and the engine hands out 9, the first stores 5 to 9 in the map and the second finds it there, so
// both end with 9. The map must therefore be shared by the calls for one paste.
void CSchematicItemRef::CollectSyncGroups(std::map<int, int>& renumbered) const {
  CInstCustom* module = AsModule(m_item);
  if (!module) return;
  if (const int id = module->GetSyncId(); id > 0) {
    auto at = renumbered.find(id);
    CSynth* engine = module->GetEngine();
    if (at == renumbered.end() && engine) at = renumbered.emplace(id, engine->NewSyncId()).first;
    // Without an engine and without an entry in the map there is no new id to give, and the module
    // keeps the one it has.
    if (at != renumbered.end()) module->SetSyncId((int16_t)at->second);
  }
  for (CInst* child : module->GetContents()->m_children) CSchematicItemRef(child).CollectSyncGroups(renumbered);
}

// The two passes must not be merged: the second replaces the ids that the first one tests, so
// every item has to be cleared before one is renumbered.
void ResyncModules(const std::vector<CSchematicItemRef>& items) {
  for (const CSchematicItemRef& item : items) item.ClearSync(items);
  std::map<int, int> renumbered;
  for (const CSchematicItemRef& item : items) item.CollectSyncGroups(renumbered);
}

// ---- index paths ----

bool CSchematicItemRef::MakeIndexPath(const CSchematicItemRef& ancestor, std::vector<int>& path) const {
  return MakeWirelessIndexPath(ancestor.m_item, m_item, path);
}

bool CSchematicItemRef::ResolveIndexPath(const CSchematicItemRef& start, const std::vector<int>& path,
                                         bool createPanels) {
  // The handle changes only when the path leads to an item; after a failure it still refers to
  // what it did before. The start may be this same handle, as it is read before the assignment.
  CInst* found = FollowWirelessIndexPath(start.m_item, path, createPanels);
  if (!found) return false;
  m_item = found;
  return true;
}

CSchematicItemRef CSchematicItemRef::FindCounterpart(const CSchematicItemRef& fromAncestor,
                                                     const CSchematicItemRef& toRoot) const {
  // The path is made in one tree and followed by index in the other, so it finds the right item
  // only while both hold their children in the same order, as CanSyncWith demands. The ancestor
  // itself maps straight to the other root, and an item for which no path can be made gives an
  // empty handle.
  if (!m_item) return {};
  if (m_item == fromAncestor.m_item) return toRoot;
  std::vector<int> path;
  if (!MakeWirelessIndexPath(fromAncestor.m_item, m_item, path, false)) return {};
  return CSchematicItemRef(FollowWirelessIndexPath(toRoot.m_item, path, true));
}

bool CSchematicItemRef::KeepPropertyPanel() const {
  if (!m_item || !m_item->GetParent()) return false;
  // The panel belongs to the outermost module, so the walk climbs until a module has no parent. An
  // item that is itself the outermost one has already been refused above.
  CInstCustom* root = m_item->GetParent();
  while (root->GetParent()) root = root->GetParent();
  CPropertyPanelLayout* panel = GetPanelOfRoot(root);
  if (!panel) return false;
  panel->m_keepModule = true;
  return true;
}
