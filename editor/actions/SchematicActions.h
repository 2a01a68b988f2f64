// Undoable steps of the schematic: the action bases and their five-phase protocol
// (the change itself, re-binding, settling, an unused phase and the engine refresh),
// groups applied phase by phase, copies of an action re-targeted to the synchronised
// copies of a module, the perform step that turns one action into an applied group,
// and the faces through which the window reaches the undo history and the makers of
// the action kinds. The concrete edit actions are in SchematicEditActions.h.
#pragma once
#include <memory>
#include <vector>

#include "editor/CMultiLineStateData.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/links/CLinkRef.h"
#include "engine/CStateData.h"
#include "platform/CString.h"
#include "platform/types.h"

class CInst;
class CInstCustom;
class CSchematicEditor;
class CSynth;

// Apply types.
enum : int { kActionDo = 0, kActionUndo = 1, kActionRedo = 2 };
// Phases: the change, re-binding, settling, (unused), the engine refresh.
inline constexpr int kActionPhases = 5;

class CAction {
 public:
  virtual ~CAction() = default;
  // 0 the base, 1 a schematic action, 2 an action of the front panel's edit layer.
  virtual int GetCategory() const { return 0; }
  virtual const char* GetName() const = 0;
  void SetSilent(bool silent) { m_silent = silent; }
  bool IsSilent() const { return m_silent; }
  virtual bool SkipsRefresh() const { return IsSilent(); }
  // type: kActionDo, kActionUndo or kActionRedo; phase 0 to 4.
  virtual void Apply(int type, int phase) = 0;
  // True after do or redo, false after undo and before the first do: what the
  // action holds (taken-out items, pins, links) and frees at its end depends on it.
  bool IsApplied() const { return m_applied; }

 protected:
  bool m_applied = false;

 private:
  bool m_silent = false;
};

class CSchematicAction : public CAction {
 public:
  // The origin module is the module the editor shows now.
  explicit CSchematicAction(CSchematicEditor* editor);
  int GetCategory() const override { return 1; }
  const char* GetName() const override { return ""; }
  // Silent actions and synchronised copies leave the engine and the view alone.
  bool SkipsRefresh() const override { return IsSilent() || IsPropagated(); }
  // Phase 0 runs Do, Undo or Redo; 1 Relink; 2 Finish; 4 the refresh.
  void Apply(int type, int phase) override;

  // The same action aimed at the counterparts of its items in the synchronised copy
  // `to` of the module `from`; null when the action is not copied or an item has no
  // counterpart there (a copy never points into the wrong module).
  virtual std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const;
  void SetPropagated(int value) { m_propagated = value; }
  bool IsPropagated() const { return m_propagated != 0; }
  // Whether the action changes a module's contents (so synchronised copies get a copy).
  virtual bool IsSchematicChange() const { return true; }
  virtual bool IsPanelState() const { return false; }
  virtual bool IsSyncChange() const { return false; }
  virtual bool NeedsRecompile() const { return false; }
  virtual void Do() {}
  virtual void Undo() {}
  virtual void Redo() { Do(); }
  // Re-binds what depends on the change (wireless partners, pin types).
  virtual void Relink(int type) {}
  // Lets the touched components settle.
  virtual void Finish(int type) {}

  CSchematicEditor* GetEditor() const { return m_editor; }
  const CSchematicItemRef& GetOriginModule() const { return m_origin; }
  CSynth* GetEngine() const;

 protected:
  // Copies the silent flag and the origin module onto a clone made for `to`.
  void CopyBaseTo(CSchematicAction& copy, CInstCustom* from, CInstCustom* to) const;
  // A new action of the kind for the copy `to` of `from`, made with the editor and the
  // arguments, with the silent flag and the origin module copied.
  template <class T, class... Args>
  std::unique_ptr<T> MakeCopy(CInstCustom* from, CInstCustom* to, Args&&... args) const {
    auto copy = std::make_unique<T>(GetEditor(), std::forward<Args>(args)...);
    CopyBaseTo(*copy, from, to);
    return copy;
  }

 private:
  void Refresh(int type);

  int m_propagated = 0;
  CSchematicEditor* m_editor;
  CSchematicItemRef m_origin;
};

// An action on front-panel GUI items: after the refresh, whether it is skipped or not,
// the cached panel bitmaps of the GUI items and of every component a GUI request
// (kind 2) reaches from them are dropped, so that the next paint draws them anew.
class CSchematicGuiAction : public CSchematicAction {
 public:
  using CSchematicAction::CSchematicAction;
  int GetCategory() const override { return 2; }
  void Apply(int type, int phase) override;
  const std::vector<CInst*>& GetGuiItems() const { return m_guiItems; }

 protected:
  std::vector<CInst*> m_guiItems;  // not owned
};

using CActionList = std::vector<std::unique_ptr<CSchematicAction>>;

// A component's data: do and redo give it the new record, undo the old one (both
// through CInst::SetData, in phase 0). Owns both records.
class CSchematicActionChangeData : public CSchematicAction {
 public:
  CSchematicActionChangeData(CSchematicEditor* editor, CInst* item, std::unique_ptr<CStateData> before,
                             std::unique_ptr<CStateData> after, int flag);
  const char* GetName() const override { return "Change Data"; }
  bool NeedsRecompile() const override { return m_flag != 0; }
  void Do() override;
  void Undo() override;
  // Only to a counterpart of the same type id.
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;
  CInst* GetItem() const { return m_item.GetItem(); }
  int GetFlag() const { return m_flag; }

 private:
  CSchematicItemRef m_item;
  std::unique_ptr<CStateData> m_before, m_after;
  int m_flag;
};

// The value of an edit component: its text.
class CEditStateData : public CStateData {
 public:
  explicit CEditStateData(const CString& text = CString()) : text(text) {}
  CStateData* Clone() const override { return new CEditStateData(*this); }
  CString text;
};

// The value of a code editor: its text, line markers and first line shown.
class CMultiLineStateRecord : public CStateData {
 public:
  explicit CMultiLineStateRecord(const CMultiLineStateData& state = {}) : state(state) {}
  CStateData* Clone() const override { return new CMultiLineStateRecord(*this); }
  CMultiLineStateData state;
};

// What an in-place editor sends the schematic window with WM_NOTIFY (wParam the code,
// lParam the record): the component, three flags, and its value when editing began
// and now. The sender owns a 99000 record; the window owns a 99001 record and both
// of its states.
struct CEditNotification {
  CInst* instance = nullptr;
  BYTE moveToNext = 0;
  BYTE clickThrough = 0;
  BYTE flag = 0;
  CStateData* oldState = nullptr;
  CStateData* newState = nullptr;
};
enum : UINT {
  kNotifyValueCommitted = 99000,
  kNotifyValueChanged = 99001,
  kNotifyToolTip = 99003,
  // Sent to the main window after the undo history changed.
  kNotifyActionsChanged = 99006,
};

// Applies the group phase by phase (phases 0 to 4, each over the whole group before
// the next). Do and redo take the actions in order; undo takes them in reverse
// order within each phase, so that an action is undone before those it built on.
void ApplyActionGroup(const CActionList& group, int type);
// The item at the same place in `to` as `item` in `from` (the same child indices from
// the module down); null when `item` is not inside `from`, `to` has nothing there or
// what is there is of another type.
CInst* FindCounterpart(CInstCustom* from, CInst* item, CInstCustom* to);
// The modules below `root` (root included) other than `module` that share its
// synchronisation group, depth first in child order, not descending into `module`.
std::vector<CInstCustom*> FindSyncedCopies(CInstCustom* module, CInstCustom* root);
// Appends to the list a copy of the action re-targeted to each synchronised copy of
// the module, marked propagated; copies the action refuses are left out.
void AddSyncedActionCopies(CActionList& list, const CSchematicAction& action, CInstCustom* module, CInstCustom* root);

// The undo history of the authoring environment.
class IActionHistory {
 public:
  virtual ~IActionHistory() = default;
  // Records a group that has not run yet, running it; false (the group untouched)
  // while the history is locked.
  virtual bool AddGroup(CActionList& group) = 0;
};

// The perform step: the group starts as the action; for a schematic change the
// synchronised copies of the acted-in module join it; without a history the group
// runs at once and is dropped, else the history takes it (a locked history: dropped
// unapplied). The editor's panels do not redraw meanwhile.
void PerformActionGroup(CSchematicEditor& editor, std::unique_ptr<CSchematicAction> action, IActionHistory* history);
// Several actions as one step: each with its synchronised copies, one group.
void PerformActionGroup(CSchematicEditor& editor, CActionList actions, IActionHistory* history);
// The module whose synchronised copies get copies of the action: for a GUI action the
// nearest synchronised module at or above the module the front-panel edit layer
// edits (the module shown without one), for a panel-state action the one selected
// module, else the nearest synchronised module at or above the module shown; null
// for none.
CInstCustom* FindActedInModule(CSchematicEditor& editor, const CSchematicAction& action);

// The makers of the action kinds that the editor tools define.
class ISchematicActionMaker {
 public:
  virtual ~ISchematicActionMaker() = default;
  virtual std::unique_ptr<CSchematicAction> RenameItem(CSchematicEditor* editor, const CSchematicItemRef& item,
                                                       const CString& text) = 0;
  virtual std::unique_ptr<CSchematicAction> RenameConnector(CSchematicEditor* editor, const CSchematicItemRef& item,
                                                            int pin, const CString& text) = 0;
  virtual std::unique_ptr<CSchematicAction> AddLink(CSchematicEditor* editor, const CLinkSpec& link, int flag) = 0;
  virtual std::unique_ptr<CSchematicAction> DeleteLink(CSchematicEditor* editor, const CLinkSpec& link) = 0;
  virtual std::unique_ptr<CSchematicAction> DeleteItems(CSchematicEditor* editor,
                                                        const std::vector<CSchematicItemRef>& items) = 0;
};
// Installed by the editor tools; null until then (those actions are not made).
void SetSchematicActionMaker(ISchematicActionMaker* maker);
ISchematicActionMaker* GetSchematicActionMaker();
// The maker of the real edit actions (SchematicEditActions.h).
ISchematicActionMaker& GetEditActionMaker();
