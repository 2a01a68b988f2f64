// The actions on items: adding, deleting, moving, making a module of, making a
// property of, renaming and resizing them.
#include <algorithm>

#include "editor/CSchematicEditor.h"
#include "editor/actions/ActionSupport.h"
#include "editor/actions/SchematicEditActions.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineHooks.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"

using namespace qm::actions;

namespace {
// Carries out, reverses and copies the edits on schematic items. Adding, deleting and making a
// module move whole sets of items between the schematic and the action; while a set is out, the
// action owns it and ReleaseHeld deletes it. These three note the link order of the module before
// taking the items out, and put it back once the items are in again. Relink renews the wireless
// bindings for the direction just run, and Finish reloads item state. Clone finds the counterparts
// in another module and returns null when one it needs is missing.
constexpr int kStaticWirelessInput = 402, kDynamicWirelessInput = 703;

// Through the editor when there is one (it also drops the selection and refreshes its
// panels), else through the handles.
void DetachAll(CSchematicEditor* editor, const std::vector<CSchematicItemRef>& items) {
  if (editor) return editor->DetachItems(items);
  for (const CSchematicItemRef& item : items) item.RemoveFromModule();
}

// Without an editor the items go back in the reverse of the order DetachAll took them out (A, B, C
// out, then C, B, A in), so each one meets the module as it stood when that item left.
void AttachAll(CSchematicEditor* editor, const std::vector<CSchematicItemRef>& items) {
  if (editor) return editor->AttachItems(items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) it->Reinsert();
}

// Asks only the first item, so the link-order helpers rely on all items of a set sharing one
// module. An empty set or a null first handle gives null.
CInstCustom* ParentOf(const std::vector<CSchematicItemRef>& items) {
  return items.empty() || !items.front().GetItem() ? nullptr : items.front().GetItem()->GetParent();
}

std::vector<CLink*> LinksOf(const std::vector<CSchematicItemRef>& items) {
  return SaveLinkOrder(ParentOf(items)).links;
}

// Looks the parent up again through the first item, so it has to run after AttachAll has put the
// items back.
void PutLinksInOrder(const std::vector<CSchematicItemRef>& items, const std::vector<CLink*>& order) {
  RestoreLinkOrder({ParentOf(items), order});
}

// The handles point at deleted components afterwards, so a caller must drop its list, as the
// ReleaseHeld methods do.
void DeleteAll(const std::vector<CSchematicItemRef>& items) {
  for (const CSchematicItemRef& item : items) DeleteComponent(item.GetItem());
}

void ResendDependents(const CSchematicItemRef& origin, const std::vector<CSchematicItemRef>& items) {
  for (CInst* input : CollectDependentWirelessInputs(origin, items)) Resend(CSchematicItemRef(input));
}

// Outputs are rebound for each item, but link types are worked out again for wireless items alone.
void RebindItems(const std::vector<CSchematicItemRef>& items) {
  for (const CSchematicItemRef& item : items) {
    RebindWirelessOutputs(item);
    if (IsWireless(item)) UpdateLinkTypes(item);
  }
}

// The module that holds the items; the origin module when they have no parent.
CInstCustom* HomeOf(const std::vector<CSchematicItemRef>& items, const CSchematicItemRef& origin) {
  // Items that an action has taken out may have no parent, which is when the origin module stands
  // in. The cast below relies on the IsModule test beside it.
  if (!items.empty() && items.front().GetItem() && items.front().GetItem()->GetParent())
    return items.front().GetItem()->GetParent();
  return origin.IsModule() ? static_cast<CInstCustom*>(origin.GetItem()) : nullptr;
}
}  // namespace

// ---- what item actions hold ----

CHeldItemsWatch::CHeldItemsWatch(const std::vector<CSchematicItemRef>& items, std::function<void()> release)
    : IEngineClosingListener(items.empty() || !items.front().GetItem() ? nullptr : items.front().GetItem()->GetEngine()),
      m_release(std::move(release)) {
  // Registers last, when the release callback is already stored. The engine comes from the first
  // item, so an empty set passes a null engine to the base.
  Register();
}

// ---- Add Items ----

CSchematicActionAddItems::CSchematicActionAddItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items)
    : CSchematicAction(editor), m_items(std::move(items)) {
  if (editor) {
    // Read before the detach, because LinksOf finds the module through the parent of the first
    // item. The items arrive already placed in the schematic; taking them out here lets the first
    // Do put them in like a redo.
    m_linkOrder = LinksOf(m_items);
    editor->DetachItems(m_items);
    m_out = true;
  }
}

CSchematicActionAddItems::~CSchematicActionAddItems() { ReleaseHeld(); }

// Deletes only what is out of the schematic; items that are in belong to their module. Clearing
// the list and the flag makes a second call, such as the one from the destructor, do nothing.
void CSchematicActionAddItems::ReleaseHeld() {
  if (m_out) DeleteAll(m_items);
  m_items.clear();
  m_out = false;
}

bool CSchematicActionAddItems::NeedsRecompile() const {
  return std::any_of(m_items.begin(), m_items.end(), [](const CSchematicItemRef& item) { return item.IsModule(); });
}

// The first run is a redo plus the reload of properties; Redo alone leaves out that reload. With
// the items already in the schematic there is nothing to do.
void CSchematicActionAddItems::Do() {
  if (!m_out) return;
  Redo();
  // Obsolete types rebuilt as modules take their properties again: on their own when
  // their property panel is on, else with the module they were added to, as a module
  // added there does.
  bool reloadParent = false;
  for (const CSchematicItemRef& item : m_items) {
    if (item.IsDeprecated() && item.IsPropertyPanelOn())
      ReloadWithProperties(item);
    else if (item.IsModuleDrawn() || item.IsDeprecated())
      reloadParent = true;
  }
  // Done once after the loop, however many items asked for it: two drawn modules and one
  // deprecated item with its panel on give one reload of that item and one of the parent.
  if (reloadParent && !m_items.empty()) ReloadWithProperties(m_items.front().GetParent());
}

void CSchematicActionAddItems::Undo() {
  if (m_out) return;
  // Taken afresh on each undo, so that a redo restores the order as it was just before the items
  // left, not the one from construction.
  m_linkOrder = LinksOf(m_items);
  DetachAll(GetEditor(), m_items);
  m_out = true;
}

void CSchematicActionAddItems::Redo() {
  if (!m_out) return;
  AttachAll(GetEditor(), m_items);
  PutLinksInOrder(m_items, m_linkOrder);
  m_out = false;
}

// After an undo the items are gone, so the inputs that depended on them are sent again; in the
// other direction the items themselves need binding.
void CSchematicActionAddItems::Relink(int type) {
  if (type == kActionUndo)
    ResendDependents(GetOriginModule(), m_items);
  else
    RebindItems(m_items);
}

void CSchematicActionAddItems::Finish(int type) {
  if (type == kActionUndo) return;
  for (const CSchematicItemRef& item : m_items) ReloadState(item);
}

std::unique_ptr<CSchematicAction> CSchematicActionAddItems::Clone(CInstCustom* from, CInstCustom* to) const {
  // The items are usually out when this runs, hence the fallback to the origin module in HomeOf.
  CInstCustom* home = HomeOf(m_items, GetOriginModule());
  auto* target = dynamic_cast<CInstCustom*>(FindCounterpart(from, home, to));
  if (!target) return nullptr;
  // The copies are made from the items as they are (out of the schematic), appended to
  // the counterpart module and taken out again by the new action.
  std::vector<CSchematicItemRef> copies;
  for (const CSchematicItemRef& item : m_items) {
    CInst* copy = CloneComponent(item.GetItem(), target);
    // All or nothing: if the third copy fails, the first two are removed from the target and
    // deleted, which leaves no half-made set behind.
    if (!copy) {
      for (const CSchematicItemRef& made : copies) {
        target->GetContents()->RemoveComponent(made.GetItem());
        DeleteComponent(made.GetItem());
      }
      return nullptr;
    }
    copies.emplace_back(copy);
  }
  auto action = std::make_unique<CSchematicActionAddItems>(GetEditor(), std::move(copies));
  // The constructor takes the copies out only when it has an editor. Without one the same steps
  // are done here, in the same order, so the new action also starts with its items out and owns
  // them.
  if (!GetEditor()) {
    action->m_linkOrder = LinksOf(action->m_items);
    DetachAll(nullptr, action->m_items);
    action->m_out = true;
  }
  CopyBaseTo(*action, from, to);
  return action;
}

// ---- Delete Items ----

CSchematicActionDeleteItems::CSchematicActionDeleteItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items)
    : CSchematicAction(editor), m_items(std::move(items)) {}

CSchematicActionDeleteItems::~CSchematicActionDeleteItems() { ReleaseHeld(); }

// While the action is applied the deleted items live only here, so they go with it. After an undo
// the schematic has them again and only the handles are dropped.
void CSchematicActionDeleteItems::ReleaseHeld() {
  if (IsApplied()) DeleteAll(m_items);
  m_items.clear();
}

void CSchematicActionDeleteItems::Do() {
  // Must come before the detach, while the first item still leads to its module.
  m_linkOrder = LinksOf(m_items);
  DetachAll(GetEditor(), m_items);
}

void CSchematicActionDeleteItems::Undo() {
  AttachAll(GetEditor(), m_items);
  PutLinksInOrder(m_items, m_linkOrder);
}

void CSchematicActionDeleteItems::Relink(int type) {
  if (type == kActionUndo) {
    for (const CSchematicItemRef& item : m_items) {
      RebindWirelessOutputs(item);
      if (HasWirelessFlags(item, 0x2)) UpdateLinkTypes(item);
    }
  } else if (GetOriginModule().IsModule()) {
    ResendDependents(GetOriginModule(), m_items);
  }
  // The wireless ends outside the set whose links crossed its border.
  std::vector<CLink*> boundary = CollectIncomingLinks(m_items);
  const std::vector<CLink*> outgoing = CollectOutgoingLinks(m_items);
  boundary.insert(boundary.end(), outgoing.begin(), outgoing.end());
  // Which end lies outside the set depends on the direction of the link, so both are tested; a
  // link from a wireless item to a plain one updates just the first.
  for (CLink* link : boundary) {
    const CLinkRef ref(link);
    for (const CSchematicItemRef& end : {ref.GetSourceItem(), ref.GetTargetItem()})
      if (IsWireless(end)) UpdateLinkTypes(end);
  }
}

void CSchematicActionDeleteItems::Finish(int type) {
  if (type != kActionUndo) return;
  for (const CSchematicItemRef& item : m_items) ReloadState(item);
}

std::unique_ptr<CSchematicAction> CSchematicActionDeleteItems::Clone(CInstCustom* from, CInstCustom* to) const {
  // One item without a counterpart gives up the whole copy, so a clone never deletes part of the
  // set.
  std::vector<CSchematicItemRef> items;
  if (!MapItems(from, m_items, to, items)) return nullptr;
  return MakeCopy<CSchematicActionDeleteItems>(from, to, std::move(items));
}

// ---- Move Items ----

CSchematicActionMoveItems::CSchematicActionMoveItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items,
                                                     const CPointF& offset)
    : CSchematicAction(editor), m_items(std::move(items)), m_offset(offset) {}

void CSchematicActionMoveItems::Do() {
  if (GetEditor()) GetEditor()->MoveItems(m_items, m_offset);
}

void CSchematicActionMoveItems::Undo() {
  // Moves by the opposite offset instead of restoring stored positions: {10, -4} is undone by
  // {-10, 4}.
  if (GetEditor()) GetEditor()->MoveItems(m_items, {-m_offset.x, -m_offset.y});
}

std::unique_ptr<CSchematicAction> CSchematicActionMoveItems::Clone(CInstCustom* from, CInstCustom* to) const {
  std::vector<CSchematicItemRef> items;
  if (!MapItems(from, m_items, to, items)) return nullptr;
  return MakeCopy<CSchematicActionMoveItems>(from, to, std::move(items), m_offset);
}

// ---- Make Module ----

CSchematicActionMakeModule::CSchematicActionMakeModule(CSchematicEditor* editor)
    : CSchematicActionMakeModule(editor, editor ? editor->GetSelection() : std::vector<CSchematicItemRef>()) {}

CSchematicActionMakeModule::CSchematicActionMakeModule(CSchematicEditor* editor, std::vector<CSchematicItemRef> items)
    : CSchematicAction(editor), m_items(std::move(items)) {}

CSchematicActionMakeModule::~CSchematicActionMakeModule() { ReleaseHeld(); }

// An empty m_made means that no module was built, so the items were never taken out and nothing
// may be deleted.
void CSchematicActionMakeModule::ReleaseHeld() {
  // Done: the items live on as copies inside the module; undone: the module is out.
  if (!m_made.empty()) DeleteAll(IsApplied() ? m_items : m_made);
  m_items.clear();
  m_made.clear();
}

void CSchematicActionMakeModule::Do() {
  // A module built earlier is put back, not built anew, so handles to it stay valid. Redo falls
  // back to Do only when m_made is empty, so the two cannot call each other endlessly.
  if (!m_made.empty()) return Redo();
  if (!GetEditor() || m_items.empty()) return;
  m_linkOrder = LinksOf(m_items);
  const CSchematicItemRef made = GetEditor()->MakeModule(m_items);
  // On failure the items have not been detached and m_made stays empty, which makes Undo and
  // ReleaseHeld leave them alone.
  if (made.IsNull()) return;
  m_made.push_back(made);
  DetachAll(GetEditor(), m_items);
}

void CSchematicActionMakeModule::Undo() {
  if (m_made.empty()) return;
  AttachAll(GetEditor(), m_items);
  DetachAll(GetEditor(), m_made);
  // Comes last because the order is restored through the parent of the items, which they have
  // again only after AttachAll.
  PutLinksInOrder(m_items, m_linkOrder);
}

void CSchematicActionMakeModule::Redo() {
  if (m_made.empty()) return Do();
  m_linkOrder = LinksOf(m_items);
  AttachAll(GetEditor(), m_made);
  DetachAll(GetEditor(), m_items);
}

void CSchematicActionMakeModule::Relink(int type) {
  if (type == kActionUndo) {
    RebindItems(m_items);
    return;
  }
  if (!m_made.empty()) {
    RebindWirelessOutputs(m_made.front());
    UpdateLinkTypes(m_made.front());
  }
  ResendDependents(GetOriginModule(), m_items);
}

// Reloads whichever side is now in the schematic: the original items after an undo, the module
// otherwise.
void CSchematicActionMakeModule::Finish(int type) {
  for (const CSchematicItemRef& item : type == kActionUndo ? m_items : m_made) ReloadState(item);
}

std::unique_ptr<CSchematicAction> CSchematicActionMakeModule::Clone(CInstCustom* from, CInstCustom* to) const {
  std::vector<CSchematicItemRef> items;
  if (!MapItems(from, m_items, to, items)) return nullptr;
  // The copy gets the mapped items but no made module, so its first Do builds one of its own.
  std::unique_ptr<CSchematicActionMakeModule> copy(new CSchematicActionMakeModule(GetEditor(), std::move(items)));
  CopyBaseTo(*copy, from, to);
  return copy;
}

// ---- Make Property ----

CSchematicActionMakeProperty::CSchematicActionMakeProperty(CSchematicEditor* editor, const CSchematicItemRef& item)
    : CSchematicAction(editor), m_item(item) {}

void CSchematicActionMakeProperty::Do() {
  // No earlier state is stored: the item is flipped, not set to a value.
  if (CInst* item = m_item.GetItem()) item->ToggleProperty();
}

std::unique_ptr<CSchematicAction> CSchematicActionMakeProperty::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef item = MapItem(from, m_item, to);
  if (item.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionMakeProperty>(from, to, item);
}

// ---- Rename Item ----

CSchematicActionRenameItem::CSchematicActionRenameItem(CSchematicEditor* editor, const CSchematicItemRef& item,
                                                       const CString& name)
    : CSchematicAction(editor), m_item(item), m_new(name), m_old(item.GetLabel()) {
  // The label before the rename is read in the initialiser, so the action must be made before the
  // label changes. For wireless items the editor's defaults are kept too, because Do overwrites
  // the default label.
  if (editor && IsWireless(item)) {
    m_defaultLabel = editor->GetWirelessLabel();
    m_defaultType = editor->GetWirelessPinType();
  }
}

void CSchematicActionRenameItem::Do() {
  if (CInst* item = m_item.GetItem()) item->SetLabel(m_new);
  if (GetEditor() && IsWireless(m_item)) GetEditor()->SetWirelessLabel(m_new);
}

void CSchematicActionRenameItem::Undo() {
  if (CInst* item = m_item.GetItem()) item->SetLabel(m_old);
  if (GetEditor() && IsWireless(m_item)) {
    GetEditor()->SetWirelessLabel(m_defaultLabel);
    GetEditor()->SetWirelessPinType(m_defaultType);
  }
}

void CSchematicActionRenameItem::Relink(int type) {
  if (!IsWireless(m_item)) return;
  // The name the item has just left. Renaming "a" to "b" gives "a" after Do and "b" after Undo.
  const CString& previous = type == kActionUndo ? m_new : m_old;
  const int inputType = FirstInputType(m_item);
  RebindWireless(m_item, inputType, previous);
  if (!HasWirelessFlags(m_item, 0x16) || !GetOriginModule().IsModule()) return;
  // The receivers that listened to the previous name hear the sender again.
  std::vector<CInst*> receivers;
  auto* origin = static_cast<CInstCustom*>(GetOriginModule().GetItem());
  origin->FindComponentsByType(receivers, kStaticWirelessInput, 0);
  origin->FindComponentsByType(receivers, kDynamicWirelessInput, 0);
  for (CInst* receiver : receivers) {
    const CSchematicItemRef ref(receiver);
    // Only receivers of the same data type that still carry the previous name are sent again;
    // others were not bound to this item under that name.
    if (ref.OutputCount() > 0 && ref.GetOutputDataType(ref.InputCount()) == inputType &&
        receiver->GetLabel() == previous)
      Resend(ref);
  }
}

void CSchematicActionRenameItem::Finish(int) {
  if (IsWireless(m_item)) ReloadState(m_item);
}

std::unique_ptr<CSchematicAction> CSchematicActionRenameItem::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef item = MapItem(from, m_item, to);
  if (item.IsNull()) return nullptr;
  auto copy = MakeCopy<CSchematicActionRenameItem>(from, to, item, m_new);
  // The constructor would take these from the editor as it is now, perhaps after this action has
  // already changed them, so the saved values replace them. The old label, by contrast, is the
  // counterpart's own.
  copy->m_defaultLabel = m_defaultLabel;
  copy->m_defaultType = m_defaultType;
  return copy;
}

// ---- Resize Item ----

CSchematicActionResizeItem::CSchematicActionResizeItem(CSchematicEditor* editor, const CSchematicItemRef& item,
                                                       const CPointF& before, const CPointF& after)
    : CSchematicAction(editor), m_item(item), m_before(before), m_after(after) {}

// Sets an absolute size, as Undo does, so running either twice changes nothing more. Without an
// editor both do nothing.
void CSchematicActionResizeItem::Do() {
  if (GetEditor()) m_item.SetSize(m_after.x, m_after.y);
}

void CSchematicActionResizeItem::Undo() {
  if (GetEditor()) m_item.SetSize(m_before.x, m_before.y);
}

std::unique_ptr<CSchematicAction> CSchematicActionResizeItem::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef item = MapItem(from, m_item, to);
  if (item.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionResizeItem>(from, to, item, m_before, m_after);
}
