// Undoable steps of the schematic: the action base, the data change of one
// component (what in-place editors commit), groups applied phase by phase, copies of
// an action re-targeted to the synchronised copies of a module, and the faces through
// which the window reaches the undo history and the makers of the other action
// kinds (rename, links, deletion), which the editor tools provide.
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

class CAction {
 public:
  virtual ~CAction() = default;
  // 2: an action of the front panel's edit layer; 0 otherwise.
  virtual int GetCategory() const { return 0; }
  void SetSilent(bool silent) { m_silent = silent; }
  bool IsSilent() const { return m_silent; }
  // Step 0 does, step 1 undoes; a group runs phase 0 of all its actions, then phase
  // 1, and so on to phase 4.
  virtual void Apply(int step, int phase) = 0;

 private:
  bool m_silent = false;
};

class CSchematicAction : public CAction {
 public:
  explicit CSchematicAction(CSchematicEditor* editor) : m_editor(editor) {}
  virtual bool IsSchematicChange() const { return true; }
  virtual bool IsPanelState() const { return false; }
  // The same action aimed at the counterpart of its item in the copy `to` of the
  // module `from`; null when the copy has no counterpart.
  virtual std::unique_ptr<CSchematicAction> Retarget(CInstCustom* from, CInstCustom* to) const { return nullptr; }
  CSchematicEditor* GetEditor() const { return m_editor; }

 private:
  CSchematicEditor* m_editor;
};

using CActionList = std::vector<std::unique_ptr<CSchematicAction>>;

// A component's data: the first application and every redo give it the new record,
// the undo the old one (both through CInst::SetData, in phase 0).
class CSchematicActionChangeData : public CSchematicAction {
 public:
  CSchematicActionChangeData(CSchematicEditor* editor, CInst* item, std::unique_ptr<CStateData> before,
                             std::unique_ptr<CStateData> after, int flag);
  void Apply(int step, int phase) override;
  std::unique_ptr<CSchematicAction> Retarget(CInstCustom* from, CInstCustom* to) const override;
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
enum : UINT { kNotifyValueCommitted = 99000, kNotifyValueChanged = 99001, kNotifyToolTip = 99003 };

// Applies the group's actions phase by phase (phases 0 to 4); an undo (step 1) takes
// them in reverse order within each phase.
void ApplyActionGroup(const CActionList& group, int step);
// The item at the same place in `to` as `item` in `from` (the same positions from the
// module down); null when `item` is not inside `from` or `to` has nothing there.
CInst* FindCounterpart(CInstCustom* from, CInst* item, CInstCustom* to);
// The modules other than `module` inside `root` (root included) that share its
// synchronisation id, in tree order.
std::vector<CInstCustom*> FindSyncedCopies(CInstCustom* module, CInstCustom* root);
// Appends a copy of the action re-targeted to each synchronised copy of the module.
void AddSyncedActionCopies(CActionList& list, const CSchematicAction& action, CInstCustom* module,
                           CInstCustom* root);

// The undo history of the authoring environment.
class IActionHistory {
 public:
  virtual ~IActionHistory() = default;
  // Records a group that has not run yet, running it; false (the group untouched)
  // while the history is locked.
  virtual bool AddGroup(CActionList& group) = 0;
};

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
