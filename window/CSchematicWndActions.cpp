// Where edits become undoable actions: submission (with copies for synchronised
// modules, run at once without a history), the notifications of in-place editors,
// the end of an in-place rename with its stepping and the deletion of the selection.
#include <algorithm>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "editor/CMultiLineStateData.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "editor/actions/SchematicEditActions.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"

namespace {

// Null or a record of another type makes the casts fail and yields false, so such a pair counts as
// changed and the caller goes on to record it. Two records match only when text, line flags and
// first visible line all agree; scrolling alone is therefore a change.
bool SameMultiLineState(const CStateData* a, const CStateData* b) {
  const auto* x = dynamic_cast<const CMultiLineStateRecord*>(a);
  const auto* y = dynamic_cast<const CMultiLineStateRecord*>(b);
  if (!x || !y) return false;
  return x->state.text == y->state.text && x->state.lineFlags == y->state.lineFlags &&
         x->state.firstVisibleLine == y->state.firstVisibleLine;
}

// Null stays null. The copy gives an action states of its own while the notification's record
// keeps its pair.
std::unique_ptr<CStateData> CloneOf(const CStateData* data) {
  return std::unique_ptr<CStateData>(data ? data->Clone() : nullptr);
}

}  // namespace

// The highlight and hover are dropped before the action runs, so a caller that still needs the
// highlighted item or pin must copy it first, as OnRenameEnd does. Without an engine the history
// is withheld and the action runs at once.
void CSchematicWnd::PerformAction(std::unique_ptr<CSchematicAction> action) {
  m_highlight = {};
  m_hoveredItem.Clear();
  PerformActionGroup(m_editor, std::move(action), GetEngine() ? m_history : nullptr);
}

void CSchematicWnd::PerformActions(CActionList actions) {
  m_highlight = {};
  m_hoveredItem.Clear();
  PerformActionGroup(m_editor, std::move(actions), GetEngine() ? m_history : nullptr);
}

void CSchematicWnd::RecordDataChange(CInst* instance, std::unique_ptr<CStateData> state) {
  if (!instance) return;
  // The component's present data is taken as the old state while the action is built, before
  // anything runs; that is what undo goes back to.
  PerformAction(std::make_unique<CSchematicActionChangeData>(&m_editor, instance,
                                                             std::unique_ptr<CStateData>(instance->GetData()),
                                                             std::move(state), 0));
  RedrawAll(0);
  m_editor.RefreshPanels(false, false);
}

LRESULT CSchematicWnd::OnNotify(UINT code, CEditNotification* record) {
  switch (code) {
    case kNotifyValueCommitted: {
      if (!record) return 1;
      const auto* before = dynamic_cast<const CEditStateData*>(record->oldState);
      const auto* after = dynamic_cast<const CEditStateData*>(record->newState);
      // Both states must be edit records with different text; closing the editor on unchanged text
      // adds no undo step.
      if (before && after && !(before->text == after->text))
        PerformAction(std::make_unique<CSchematicActionChangeData>(&m_editor, record->instance, CloneOf(before),
                                                                   CloneOf(after), record->flag));
      // Stepping on wins over a click when both flags are set.
      if (record->moveToNext) {
        RebuildBackBuffer();
        SelectNextItem(IsKeyDown(VK_SHIFT));
      } else if (record->clickThrough) {
        RebuildBackBuffer();
        const Gdiplus::Point at = GetCursorPos();
        // The click that ended the edit is replayed as a press at the pointer. The held flag is
        // cleared afterwards, so the window does not go on treating the button as down.
        OnLButtonDown(0, at.X, at.Y);
        m_buttonHeld = false;
      } else {
        RedrawAll(0);
      }
      m_editor.RefreshPanels(false, false);
      return 1;
    }
    case kNotifyValueChanged: {
      // The window owns this record and both states.
      std::unique_ptr<CEditNotification> owned(record);
      // Once these take the two states, the record's own pointers must not be used: the states are
      // moved into the action below, or freed on an early return.
      std::unique_ptr<CStateData> before(record ? record->oldState : nullptr);
      std::unique_ptr<CStateData> after(record ? record->newState : nullptr);
      RebuildBackBuffer();
      if (!record) return 1;
      if (SameMultiLineState(before.get(), after.get())) {
        RedrawAll(0);
        m_editor.RefreshPanels(false, false);
        return 1;
      }
      {
        // The audio side may read the component's data meanwhile.
        CSingleLock lock(&GetGlobalEngineMutex());
        // The lock covers only the action and is released before the redraw.
        PerformAction(std::make_unique<CSchematicActionChangeData>(&m_editor, record->instance, std::move(before),
                                                                   std::move(after), record->clickThrough));
      }
      RedrawAll(0);
      m_editor.RefreshPanels(false, false);
      return 1;
    }
    case kNotifyToolTip:
      RebuildBackBuffer();
      return 1;
    default:
      return 0;
  }
}

// Steps from the item selected last, among the children of its module, and leaves the selection
// alone when there is no other item to go to.
void CSchematicWnd::SelectNextItem(bool previous) {
  const auto& selection = m_editor.GetSelection();
  if (selection.empty()) return;
  CInst* item = selection.back().GetItem();
  CInstCustom* parent = item ? item->GetParent() : nullptr;
  if (!parent) return;
  const auto& children = parent->GetContents()->m_children;
  const auto at = std::find(children.begin(), children.end(), item);
  if (at == children.end() || children.size() < 2) return;
  const size_t n = children.size(), i = (size_t)(at - children.begin());
  // Adding n before subtracting keeps the unsigned index from wrapping below zero. With four
  // children, going back from 0 gives (0 + 4 - 1) % 4 = 3, and going on from 3 gives 0.
  CInst* next = children[previous ? (i + n - 1) % n : (i + 1) % n];
  m_editor.ClearSelection(true);
  m_editor.SetSelected(CSchematicItemRef(next), true);
  next->UpdateWindowPosition();
}

// ---- rename in place ----

void CSchematicWnd::OnRenameEnd(const CString& text, bool next, bool refreshHover) {
  // Copied because PerformAction below resets m_highlight.
  const CSchematicItemRef item = m_highlight.item;
  const int pin = m_highlight.pin;
  const CString current = pin >= 0 ? item.GetPinLabel(pin) : item.GetLabel();
  if (!item.IsNull() && !(text == current))
    if (ISchematicActionMaker* maker = GetSchematicActionMaker())
      PerformAction(pin >= 0 ? maker->RenameConnector(&m_editor, item, pin, text)
                             : maker->RenameItem(&m_editor, item, text));
  m_capturedItem.Clear();
  if (pin < 0) {
    m_highlight.item.Clear();
    if (!next) {
      if (refreshHover) m_highlight.on = false;
      RedrawAll(0);
      if (refreshHover) SyncHoverToCursor();
      return;
    }
    // The next item of its module in reading order; the previous one with Shift.
    CInstCustom* parent = item.GetItem() ? item.GetItem()->GetParent() : nullptr;
    if (parent) {
      const auto& children = parent->GetContents()->m_children;
      const auto at = std::find(children.begin(), children.end(), item.GetItem());
      if (at != children.end() && children.size() > 1) {
        const size_t n = children.size(), i = (size_t)(at - children.begin());
        m_highlight.item = CSchematicItemRef(children[IsKeyDown(VK_SHIFT) ? (i + n - 1) % n : (i + 1) % n]);
      }
    }
  } else {
    if (!next) {
      m_highlight.pin = -1;
      m_highlight.on = false;
      RedrawAll(0);
      return;
    }
    // Put back because a rename just performed has cleared the highlight.
    m_highlight.item = item;
    const int count = item.PinCount();
    // With three pins, Tab goes from 2 to 0 and Shift+Tab from 0 to 2. The count check also keeps
    // the remainder from dividing by zero.
    if (count > 0) m_highlight.pin = IsKeyDown(VK_SHIFT) ? (pin == 0 ? count - 1 : pin - 1) : (pin + 1) % count;
  }
  // The rename box opens on the new target with the key commands' rename.
  RedrawAll(0);
}

// ---- deletion ----

void CSchematicWnd::DeleteSelection() {
  if (!IsAuthoringMode()) return;
  ClearFocusItem();  // ends the synchronisation painter
  ISchematicActionMaker* maker = GetSchematicActionMaker();
  // Without an installed maker nothing is deleted, though the views are still refreshed.
  if (maker) PerformAction(maker->DeleteItems(&m_editor, m_editor.GetSelection()));
  RedrawAll(0);
  m_editor.RefreshPanels(false, false);
  m_toolboxHost.RefreshToolbox();
}
