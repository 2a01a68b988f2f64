// Moving around the schematic: showing a module with its own zoom and origin,
// stepping the selection through tab stops in reading order, walking a wireless end's
// partners across modules and cycling through a module's synchronised copies. Both
// walks keep their state in the engine's window state, where the markers read it.
#include <algorithm>

#include "editor/CSchematicEditor.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/CWindowState.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {

// Flags of a wireless end, of a sending end (an output, whose partners are the inputs
// it feeds), and of a module that acts as a wireless end for its contents.
constexpr int kWirelessEnd = 0x10;
// Both masks below hold several bits, so a test compares the masked flags with the whole mask. A
// plain non-zero test would take flags of 0x10 alone for a sending end.
constexpr int kSendingEnd = 0x12;
constexpr int kModuleLevelEnd = 0x02 | 0x08 | 0x10;

// Null in gives null out, so callers can pass a child slot or a missing parent without checking it
// first.
CInstCustom* AsModule(CInst* item) { return item && item->IsModule() ? static_cast<CInstCustom*>(item) : nullptr; }

// All three bits (0x1A together) must be set. The item is dereferenced, so it must not be null.
bool IsModuleLevelEnd(CInst* item) { return (item->GetWirelessFlags() & kModuleLevelEnd) == kModuleLevelEnd; }

// Copies the end's matched list, in that list's order, into one pointer type for both directions.
// A null end or an item of neither class gives an empty list, because both casts then fail.
std::vector<CInst*> WirelessPartners(CInst* end) {
  std::vector<CInst*> partners;
  if (auto* output = dynamic_cast<CInstWirelessOut*>(end)) {
    for (CInstWirelessIn* input : *output->GetMatchedInputs()) partners.push_back(input);
  } else if (auto* input = dynamic_cast<CInstWirelessIn*>(end)) {
    for (CInstWirelessOut* out : *input->GetMatchedOutputs()) partners.push_back(out);
  }
  return partners;
}

}  // namespace

// ---- the item handle's wireless and synchronisation queries ----

int CSchematicItemRef::GetWirelessPartnerIndex(const CSchematicItemRef& partner, int* total) const {
  // The partners are collected before the null check so that total is filled in on every path,
  // with 0 for a null item. The result is 0 for the end itself, a position counted from 1 for a
  // partner and -1 for a stranger: with partners A, B, C, asking for B gives 2 and a total of 3.
  const std::vector<CInst*> partners = WirelessPartners(m_item);
  if (total) *total = (int)partners.size();
  if (!m_item || partner.m_item == m_item) return 0;
  const auto at = std::find(partners.begin(), partners.end(), partner.m_item);
  return at == partners.end() ? -1 : (int)(at - partners.begin()) + 1;
}

// The end itself is one station of the cycle: with partners A and B, forward goes end, A, B, end
// and backward goes end, B, A, end. Only the local copy of the list is reversed. An item without
// the wireless flag gives a null handle, which FollowWireless turns back into the start.
CSchematicItemRef CSchematicItemRef::NextWirelessPartner(const CSchematicItemRef& current, bool forward) const {
  if (!m_item || !(m_item->GetWirelessFlags() & kWirelessEnd)) return {};
  std::vector<CInst*> partners = WirelessPartners(m_item);
  if (!forward) std::reverse(partners.begin(), partners.end());
  // Standing on the end, the step goes to the first partner in walking order. With no partners the
  // end answers with itself, so the walk stays put.
  if (current.m_item == m_item) return partners.empty() ? *this : CSchematicItemRef(partners.front());
  const auto at = std::find(partners.begin(), partners.end(), current.m_item);
  // Past the last partner (or from an item not among them) the cycle is back at the end.
  if (at == partners.end() || at + 1 == partners.end()) return *this;
  return CSchematicItemRef(*(at + 1));
}

// An id of zero or below belongs to no group, so two modules that both have id 0 do not match. A
// module with a positive id matches itself, which CollectSyncCopies relies on to list it.
bool CSchematicItemRef::SameSyncGroup(const CSchematicItemRef& other) const {
  const CInstCustom* a = AsModule(m_item);
  const CInstCustom* b = AsModule(other.m_item);
  return a && b && a->GetSyncId() > 0 && a->GetSyncId() == b->GetSyncId();
}

bool CSchematicItemRef::HasSyncCopies(const CSchematicItemRef& root) const {
  const CInstCustom* module = AsModule(m_item);
  return module && module->HasSyncedCopies(root.m_item);
}

// ---- showing modules and items ----

bool CSchematicEditor::ShowModule(const CSchematicItemRef& module, bool selectChild) {
  // A null handle or an item that is no module is refused before anything changes. ShowItem
  // depends on this for an item without a parent.
  CInstCustom* shown = AsModule(module.GetItem());
  if (!m_engine || !shown) return false;
  m_engine->SetCurrentModule(shown);
  // Straight to empty: the property panels of the module left stay as they are.
  m_selection.clear();
  if (m_owner) m_owner->ResetGuiEditLayer();
  // Origin and zoom both come from fields of the module being shown, so each module has its own
  // view.
  const CPointF origin = module.GetScrollPosition();
  ScrollTo(origin.x, origin.y, false);
  if (m_zoomBar) m_zoomBar->SetZoom(module.GetViewScale());
  RebuildNavigator();
  if (m_bookmarkPanel) m_bookmarkPanel->ScrollToCurrent(true);
  // The navigator's entry below the module shown (the child the user came up from)
  // comes with the navigator list; until then only the walks' items are selected.
  if (selectChild) SelectFollowItem();
  return true;
}

// Passes false to ShowModule so that the follow selection is tried once, here, where its failure
// can be answered. A walk's item found in the module shown takes precedence over the item asked
// for, which is selected only when there is none.
bool CSchematicEditor::ShowItem(const CSchematicItemRef& item, bool select) {
  if (!ShowModule(item.GetParent(), false)) return false;
  if (select && !SelectFollowItem()) SetSelected(item, true);
  return true;
}

// A wireless walk takes precedence over a synchronised cycle. While a walk is on and neither of
// its ends is found here, the answer is false and the cycle's pair is not tried.
bool CSchematicEditor::SelectFollowItem() {
  CInstCustom* shown = ShownModule();
  if (!m_engine || !shown) return false;
  const CWindowState& state = m_engine->GetWindowState();
  if (state.m_walkStart && state.m_walkPartner) {
    // The partner where the module shown holds it, else the start: the item the
    // marker circles. A module-level end stands for its module.
    CInst* candidate = nullptr;
    // There is no break on purpose: the partner comes last and so overwrites the start when both
    // are in the module shown. The loop over the synchronised pair below returns at its first hit,
    // which is why that one lists the current copy first.
    for (CInst* item : {state.m_walkStart, state.m_walkPartner}) {
      if (item->GetParent() == shown)
        candidate = item;
      else if (IsModuleLevelEnd(item) && item->GetParent() && item->GetParent()->GetParent() == shown)
        candidate = item->GetParent();
    }
    if (!candidate) return false;
    SetSelected(CSchematicItemRef(candidate), true);
    return true;
  }
  if (state.m_syncStart && state.m_syncCurrent) {
    for (CInst* copy : {state.m_syncCurrent, state.m_syncStart})
      if (copy->GetParent() == shown) {
        SetSelected(CSchematicItemRef(copy), true);
        return true;
      }
  }
  return false;
}

// ---- stepping the selection ----

CSchematicItemRef CSchematicEditor::GetNextItemInOrder(const CSchematicItemRef& item) const {
  // A search that comes back to the item it started from means there is no other one, and this is
  // reported as a null handle. GetPreviousItemInOrder does the same.
  CInstCustom* module = AsModule(item.GetParent().GetItem());
  if (!m_engine || !module) return {};
  CInst* next = module->GetContents()->GetNextInOrder(item.GetItem(), false);
  return next == item.GetItem() ? CSchematicItemRef() : CSchematicItemRef(next);
}

CSchematicItemRef CSchematicEditor::GetPreviousItemInOrder(const CSchematicItemRef& item) const {
  CInstCustom* module = AsModule(item.GetParent().GetItem());
  if (!m_engine || !module) return {};
  CInst* previous = module->GetContents()->GetPreviousInOrder(item.GetItem(), false);
  return previous == item.GetItem() ? CSchematicItemRef() : CSchematicItemRef(previous);
}

// The result tells StepSelection whether the step has been used up: false lets it go on to the
// ordinary tab order. The engine is used unchecked here, so a caller must have tested it, as
// StepSelection does.
bool CSchematicEditor::StepSyncCycle(bool forward) {
  if (m_selection.size() != 1) return false;
  const CSchematicItemRef selected = m_selection.front();
  const CSchematicItemRef root(m_engine->GetRootModule());
  if (!selected.HasSyncCopies(root)) return false;
  // The selected module is asked for as well, since its own position in the list is where the step
  // starts from.
  const std::vector<CSchematicItemRef> copies = CollectSyncCopies(root, selected, true);
  const int at = IndexOfItem(selected, copies);
  if (at < 0) return true;
  CWindowState& state = m_engine->GetWindowState();
  const int count = (int)copies.size();
  if (!state.m_syncStart) state.m_syncStart = selected.GetItem();
  // Adding count before the modulo keeps a backward step from going negative: with 3 copies, index
  // 0 becomes (0 - 1 + 3) % 3 = 2.
  if (!state.m_syncCurrent)
    state.m_syncIndex = 1;
  else
    state.m_syncIndex = forward ? (state.m_syncIndex + 1) % count : (state.m_syncIndex - 1 + count) % count;
  // Stepping back is written as count - 1 forward: from position 0 of 3, (0 + 2) % 3 gives the
  // last copy.
  const CSchematicItemRef current = copies[(at + (forward ? 1 : count - 1)) % count];
  state.m_syncCurrent = current.GetItem();
  state.m_syncCount = count;
  // Compared with the copy the cycle began at, not with the one left just now.
  state.m_syncOutOfSync = !current.CanSyncWith(CSchematicItemRef(state.m_syncStart));
  // The state must be written before this call, because ShowModule selects the item through
  // SelectFollowItem, which reads m_syncCurrent. The next step then starts from that selection.
  ShowModule(current.GetParent(), true);
  RedrawAllViews();
  return true;
}

// A null from means stepping from the current selection, with the panels refreshed afterwards.
// Given an item, the step starts there, and the synchronised cycle and the panel refresh are left
// out.
void CSchematicEditor::StepSelection(const CSchematicItemRef& from, bool forward) {
  CInstCustom* shown = ShownModule();
  if (!m_engine || !shown) return;
  if (from.IsNull() && StepSyncCycle(forward)) return;
  CInst* start = from.GetItem();
  // The first selected tab stop becomes the start. If there is none, start stays null and is
  // passed on as such.
  if (!start)
    for (const CSchematicItemRef& item : m_selection)
      if (item.IsTabStop()) {
        start = item.GetItem();
        break;
      }
  const CModuleContents* contents = shown->GetContents();
  CInst* next = forward ? contents->GetNextInOrder(start, true) : contents->GetPreviousInOrder(start, true);
  if (!next) return;
  // The search came round to the given item, so there is nowhere else to go and the selection is
  // left alone.
  if (next == from.GetItem()) {
    RedrawAllViews();
    return;
  }
  const CSchematicItemRef item(next);
  // An item that is already selected keeps the whole selection as it is.
  if (FindSelected(item) < 0) {
    ClearSelection(true);
    SetSelected(item, true);
  }
  if (from.IsNull()) {
    if (m_owner) m_owner->RedrawAll();
    RefreshPanels(false, false);
  }
  next->UpdateWindowPosition();
}

void CSchematicEditor::SelectNext(const CSchematicItemRef& from) { StepSelection(from, true); }

void CSchematicEditor::SelectPrevious(const CSchematicItemRef& from) { StepSelection(from, false); }

// ---- the wireless walk ----

void CSchematicEditor::FollowWireless(const CSchematicItemRef& item, bool forward) {
  if (!m_engine) return;
  CWindowState& state = m_engine->GetWindowState();
  // Passing a wireless end starts a new walk: with both fields on that end, the next step goes to
  // its first partner, or its last when going backward. Passing anything else, null included,
  // continues the walk already on.
  if (item.GetItem() && (item.GetItem()->GetWirelessFlags() & kWirelessEnd))
    state.m_walkStart = state.m_walkPartner = item.GetItem();
  if (!state.m_walkStart || !state.m_walkPartner) return;
  const CSchematicItemRef start(state.m_walkStart);
  CSchematicItemRef next = start.NextWirelessPartner(CSchematicItemRef(state.m_walkPartner), forward);
  if (next.IsNull()) next = start;
  state.m_walkPartner = next.GetItem();
  CInst* n = next.GetItem();
  CInst* module = n->GetParent();
  // A module-level end is represented by its module, so the view goes one level further up and the
  // module is selected there. An end that counts as removed is treated the same way. If
  // SelectFollowItem finds nothing, the module that holds the end is selected directly.
  if (IsModuleLevelEnd(n) || n->IsRemoved(false)) {
    ShowModule(CSchematicItemRef(module ? module->GetParent() : nullptr), false);
    if (!SelectFollowItem() && module) SetSelected(CSchematicItemRef(module), true);
  } else {
    ShowModule(CSchematicItemRef(module), true);
  }
}

void CSchematicEditor::FollowWirelessNext(const CSchematicItemRef& item) { FollowWireless(item, true); }

void CSchematicEditor::FollowWirelessPrevious(const CSchematicItemRef& item) { FollowWireless(item, false); }

bool CSchematicEditor::IsFollowingWireless() const {
  return m_engine && m_engine->GetWindowState().m_walkStart && m_engine->GetWindowState().m_walkPartner;
}

void CSchematicEditor::StopFollowingWireless() {
  if (!m_engine) return;
  m_engine->GetWindowState().m_walkStart = nullptr;
  m_engine->GetWindowState().m_walkPartner = nullptr;
}

// Both outputs get defaults first, so a caller can read them even when the result is -1 for no
// walk. The output flag describes the start of the walk, not the partner reached.
int CSchematicEditor::GetWirelessIndex(int* total, bool* output) const {
  if (total) *total = 0;
  if (output) *output = false;
  if (!IsFollowingWireless()) return -1;
  const CWindowState& state = m_engine->GetWindowState();
  if (output) *output = (state.m_walkStart->GetWirelessFlags() & kSendingEnd) == kSendingEnd;
  return CSchematicItemRef(state.m_walkStart).GetWirelessPartnerIndex(CSchematicItemRef(state.m_walkPartner), total);
}

// ---- synchronised copies ----

void CSchematicEditor::ResetFindCycle() {
  // With both pointers null, the next StepSyncCycle takes the module then selected as its new
  // start.
  if (!m_engine) return;
  m_engine->GetWindowState().m_syncStart = nullptr;
  m_engine->GetWindowState().m_syncCurrent = nullptr;
}

// Walks depth first in child order, which fixes the order StepSyncCycle moves in. A copy found is
// not searched further, so copies nested inside a copy are not listed.
std::vector<CSchematicItemRef> CSchematicEditor::CollectSyncCopies(const CSchematicItemRef& root,
                                                                   const CSchematicItemRef& module,
                                                                   bool includeItself) const {
  std::vector<CSchematicItemRef> copies;
  // The lambda receives itself as an argument because a lambda has no name to call itself by.
  const auto walk = [&](auto&& self, const CInstCustom* below) -> void {
    for (CInst* child : below->GetContents()->m_children) {
      CInstCustom* m = AsModule(child);
      // Without includeItself the module is skipped together with everything inside it.
      if (!m || (child == module.GetItem() && !includeItself)) continue;
      if (module.SameSyncGroup(CSchematicItemRef(child)))
        copies.emplace_back(child);
      else
        self(self, m);
    }
  };
  if (const CInstCustom* top = AsModule(root.GetItem())) walk(walk, top);
  return copies;
}
