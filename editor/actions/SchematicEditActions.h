// The concrete undo actions of the schematic editor, one class per kind of edit, each
// applied through the phase protocol of SchematicActions.h. They change the schematic
// through the item handles, link handles and link descriptions and through the
// editor (detach, attach, move, make module, the view scale and the defaults kept for
// new wireless components). Each owns what it has taken out of the schematic and
// frees it at its end only in the state in which it is out of the schematic, so a
// dropped done deletion or undone insertion frees its objects exactly once.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/actions/SchematicActions.h"
#include "engine/root/EngineListeners.h"

class CConnectorIn;
class CConnectorOut;
class CInstModuleGui;
class CLink;

// Whether a connector type makes a change reach the compiled sound: a stream type or
// the bus.
bool IsStreamRelevantType(int type);

// ---- pins of a module ----

class CSchematicActionAddConnector : public CSchematicAction {
 public:
  // A new input after input `index` (-1: at the front), else a new output after the
  // pin at the flat index.
  CSchematicActionAddConnector(CSchematicEditor* editor, const CSchematicItemRef& module, int index);
  ~CSchematicActionAddConnector() override;
  const char* GetName() const override { return "Add Connector"; }
  void Do() override;
  void Undo() override;
  // The very pin that undo took out goes back (with the links a later redone action
  // made to it still valid); a first do makes it.
  void Redo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_module;
  int m_index;
  CConnectorIn* m_input = nullptr;    // held while undone
  CConnectorOut* m_output = nullptr;  // held while undone
};

class CSchematicActionDeleteConnector : public CSchematicAction {
 public:
  CSchematicActionDeleteConnector(CSchematicEditor* editor, const CSchematicItemRef& module, int index);
  ~CSchematicActionDeleteConnector() override;
  const char* GetName() const override { return "Delete Connector"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_module;
  int m_index;
  CConnectorIn* m_input = nullptr;    // held while done
  CConnectorOut* m_output = nullptr;  // held while done
};

class CSchematicActionMoveConnector : public CSchematicAction {
 public:
  CSchematicActionMoveConnector(CSchematicEditor* editor, const CSchematicItemRef& module, int index, bool up);
  const char* GetName() const override { return "Move Connector"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;
  int GetIndex() const { return m_index; }

 private:
  CSchematicItemRef m_module;
  int m_index;
  bool m_up;
};

class CSchematicActionRenameConnector : public CSchematicAction {
 public:
  CSchematicActionRenameConnector(CSchematicEditor* editor, const CSchematicItemRef& item, int index,
                                  const CString& label);
  const char* GetName() const override { return "Rename Connector"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_item;
  int m_index;
  CString m_new, m_old;
};

class CSchematicActionChangeConnectorType : public CSchematicAction {
 public:
  CSchematicActionChangeConnectorType(CSchematicEditor* editor, const CSchematicItemRef& item, int index, int type);
  const char* GetName() const override { return "Change Connector Type"; }
  bool NeedsRecompile() const override;
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_item;
  int m_index;
  int m_new, m_old;
  CString m_defaultLabel;
  int m_defaultType = 0;
};

// ---- links ----

class CSchematicActionAddLink : public CSchematicAction {
 public:
  // quiet: made during a link gesture; it leaves the engine alone.
  CSchematicActionAddLink(CSchematicEditor* editor, const CLinkSpec& link, bool quiet);
  ~CSchematicActionAddLink() override;
  const char* GetName() const override { return "Add Link"; }
  bool SkipsRefresh() const override { return CSchematicAction::SkipsRefresh() || m_quiet; }
  bool NeedsRecompile() const override;
  void Do() override;
  void Undo() override;
  void Redo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CLinkSpec m_spec;
  bool m_quiet;
  int m_targetTypeBefore = 0, m_sourceTypeBefore = 0, m_targetTypeAfter = 0, m_sourceTypeAfter = 0;
  CLink* m_link = nullptr;  // held while undone
  int m_linkPlace = -1;     // its place in the module's link list
  std::unique_ptr<CStateData> m_targetData;
};

class CSchematicActionDeleteLink : public CSchematicAction {
 public:
  CSchematicActionDeleteLink(CSchematicEditor* editor, const CLinkSpec& link);
  ~CSchematicActionDeleteLink() override;
  const char* GetName() const override { return "Delete Link"; }
  bool NeedsRecompile() const override;
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CLinkSpec m_spec;
  int m_targetTypeBefore = 0, m_sourceTypeBefore = 0, m_targetTypeAfter = 0, m_sourceTypeAfter = 0;
  CLink* m_link = nullptr;  // held while done
  int m_linkPlace = -1;
};

class CSchematicActionMoveLink : public CSchematicAction {
 public:
  // Moves the last link into the "from" input: within one input to the front of its
  // list, else onto the "to" input.
  CSchematicActionMoveLink(CSchematicEditor* editor, const CSchematicItemRef& from, int fromInput,
                           const CSchematicItemRef& to, int toInput);
  const char* GetName() const override { return "Move Link"; }
  bool NeedsRecompile() const override;
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_from, m_to;
  int m_fromInput, m_toInput;
};

// The link's ends, by which a copy finds its link in another module.
struct CLinkEnds {
  CSchematicItemRef target;
  int input = -1;
  CSchematicItemRef source;
  int output = -1;  // flat on the source
};

// The common part of the three link-look actions: a link handle and its copy.
class CSchematicLinkLookAction : public CSchematicAction {
 public:
  CSchematicLinkLookAction(CSchematicEditor* editor, const CLinkRef& link);
  CLink* GetLink() const { return m_link.GetLink(); }

 protected:
  // The link of the same ends in the copy; an empty handle (the copy changes
  // nothing) when there is none.
  CLinkRef MapLink(CInstCustom* from, CInstCustom* to) const;
  CLinkRef m_link;
};

class CSchematicActionChangeLinkPoints : public CSchematicLinkLookAction {
 public:
  // Points in view pixels at the editor's view scale now.
  CSchematicActionChangeLinkPoints(CSchematicEditor* editor, const CLinkRef& link, std::vector<CPointF> before,
                                   std::vector<CPointF> after);
  const char* GetName() const override { return "Change Link Points"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  std::vector<CPointF> m_before, m_after;
  float m_scale;
};

class CSchematicActionChangeLinkForcedStraight : public CSchematicLinkLookAction {
 public:
  CSchematicActionChangeLinkForcedStraight(CSchematicEditor* editor, const CLinkRef& link, bool straight);
  const char* GetName() const override { return "Change Link Curved state"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  bool m_flag;
};

class CSchematicActionChangeLinkBlockingTriggers : public CSchematicLinkLookAction {
 public:
  CSchematicActionChangeLinkBlockingTriggers(CSchematicEditor* editor, const CLinkRef& link, bool blocking);
  const char* GetName() const override { return "Change Link Trigger Blocking"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  bool m_flag;
};

// ---- items ----

// Frees what an item action holds outside the schematic when the items' engine goes
// before the action (a frame may free its schematic before its history): the engine
// runs the release while it still lives, and the action's end then frees nothing.
class CHeldItemsWatch : public IEngineClosingListener {
 public:
  CHeldItemsWatch(const std::vector<CSchematicItemRef>& items, std::function<void()> release);
  CHeldItemsWatch(const CHeldItemsWatch&) = delete;
  CHeldItemsWatch& operator=(const CHeldItemsWatch&) = delete;
  ~CHeldItemsWatch() override { Unregister(); }
  void OnEngineClosing() override { m_release(); }

 private:
  std::function<void()> m_release;
};

class CSchematicActionAddItems : public CSchematicAction {
 public:
  // Items just made in their module; taken out at once (with an editor), so that do
  // is the first attach.
  CSchematicActionAddItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items);
  ~CSchematicActionAddItems() override;
  const char* GetName() const override { return "Add Items"; }
  bool NeedsRecompile() const override;
  void Do() override;
  void Undo() override;
  void Redo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  void ReleaseHeld();

  std::vector<CSchematicItemRef> m_items;
  bool m_out = false;               // the items are out of the schematic
  std::vector<CLink*> m_linkOrder;  // their module's links before they were taken out
  CHeldItemsWatch m_watch{m_items, [this] { ReleaseHeld(); }};
};

class CSchematicActionDeleteItems : public CSchematicAction {
 public:
  CSchematicActionDeleteItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items);
  ~CSchematicActionDeleteItems() override;
  const char* GetName() const override { return "Delete Items"; }
  bool NeedsRecompile() const override { return true; }
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  void ReleaseHeld();

  std::vector<CSchematicItemRef> m_items;
  std::vector<CLink*> m_linkOrder;
  CHeldItemsWatch m_watch{m_items, [this] { ReleaseHeld(); }};
};

class CSchematicActionMoveItems : public CSchematicAction {
 public:
  // The offset in view pixels.
  CSchematicActionMoveItems(CSchematicEditor* editor, std::vector<CSchematicItemRef> items, const CPointF& offset);
  const char* GetName() const override { return "Move Items"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  std::vector<CSchematicItemRef> m_items;
  CPointF m_offset;
};

class CSchematicActionMakeModule : public CSchematicAction {
 public:
  // The editor's selection becomes the module's contents.
  explicit CSchematicActionMakeModule(CSchematicEditor* editor);
  ~CSchematicActionMakeModule() override;
  const char* GetName() const override { return "Make Module"; }
  bool NeedsRecompile() const override { return true; }
  void Do() override;
  void Undo() override;
  void Redo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;
  const std::vector<CSchematicItemRef>& GetMade() const { return m_made; }

 private:
  CSchematicActionMakeModule(CSchematicEditor* editor, std::vector<CSchematicItemRef> items);
  void ReleaseHeld();

  std::vector<CSchematicItemRef> m_items, m_made;
  std::vector<CLink*> m_linkOrder;
  CHeldItemsWatch m_watch{m_items, [this] { ReleaseHeld(); }};
};

class CSchematicActionMakeProperty : public CSchematicAction {
 public:
  CSchematicActionMakeProperty(CSchematicEditor* editor, const CSchematicItemRef& item);
  const char* GetName() const override { return "Make Property"; }
  void Do() override;
  void Undo() override { Do(); }
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_item;
};

class CSchematicActionRenameItem : public CSchematicAction {
 public:
  CSchematicActionRenameItem(CSchematicEditor* editor, const CSchematicItemRef& item, const CString& name);
  const char* GetName() const override { return "Rename Item"; }
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  void Finish(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_item;
  CString m_new, m_old;
  CString m_defaultLabel;
  int m_defaultType = 0;
};

class CSchematicActionResizeItem : public CSchematicAction {
 public:
  // Sizes in grid units.
  CSchematicActionResizeItem(CSchematicEditor* editor, const CSchematicItemRef& item, const CPointF& before,
                             const CPointF& after);
  const char* GetName() const override { return "Resize Item"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_item;
  CPointF m_before, m_after;
};

// ---- modules ----

class CSchematicActionResizeFrontPanel : public CSchematicAction {
 public:
  // Rectangles in view pixels.
  CSchematicActionResizeFrontPanel(CSchematicEditor* editor, const CSchematicItemRef& module, const CRectF& before,
                                   const CRectF& after);
  const char* GetName() const override { return "Resize Front Panel"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_module;
  CRectF m_before, m_after;
};

class CSchematicActionChangeFrontPanelState : public CSchematicAction {
 public:
  CSchematicActionChangeFrontPanelState(CSchematicEditor* editor, const CSchematicItemRef& module, bool before,
                                        bool after);
  const char* GetName() const override { return "Change Front-Panel State"; }
  bool IsPanelState() const override { return true; }
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_module;
  bool m_before, m_after;
};

class CSchematicActionChangePropertyPanelState : public CSchematicAction {
 public:
  CSchematicActionChangePropertyPanelState(CSchematicEditor* editor, const CSchematicItemRef& module, bool before,
                                           bool after);
  const char* GetName() const override { return "Change Property-Panel State"; }
  bool IsPanelState() const override { return true; }
  void Do() override;
  void Undo() override;
  void Relink(int type) override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CSchematicItemRef m_module;
  bool m_before, m_after;
};

class CSchematicActionChangeSync : public CSchematicAction {
 public:
  CSchematicActionChangeSync(CSchematicEditor* editor, std::vector<CSchematicItemRef> modules, int16_t group,
                             bool syncChange);
  const char* GetName() const override { return "Change Sync"; }
  bool IsSchematicChange() const override { return false; }
  bool IsSyncChange() const override { return m_syncChange; }
  void Do() override;
  void Undo() override;

 private:
  std::vector<CSchematicItemRef> m_modules;
  std::vector<int> m_old;
  int16_t m_group;
  bool m_syncChange;
};

// ---- front-panel GUI items ----

// A module GUI component placed in a panel and how the edit layer moves and sizes
// it: its area (view x, y, inner width, height) and its edge anchors.
class CGuiItemGroup {
 public:
  explicit CGuiItemGroup(CInst* moduleGui = nullptr);
  CInst* GetModuleGui() const { return m_gui; }
  CRectF GetRect() const;
  void SetRect(const CRectF& rect) const;
  bool HasAlignment(int kind) const;
  void SetAlignment(int kind, bool on) const;
  void Offset(const CPointF& offset) const;

 private:
  CInstModuleGui* Gui() const;
  CInst* m_gui;
};

class CSchematicGuiActionMoveItems : public CSchematicGuiAction {
 public:
  // The offset in view pixels.
  CSchematicGuiActionMoveItems(CSchematicEditor* editor, std::vector<CGuiItemGroup> groups, const CPointF& offset);
  const char* GetName() const override { return "Move GUI Items"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  std::vector<CGuiItemGroup> m_groups;
  CPointF m_offset;
};

class CSchematicGuiActionResizeItem : public CSchematicGuiAction {
 public:
  CSchematicGuiActionResizeItem(CSchematicEditor* editor, const CGuiItemGroup& group, const CRectF& rect);
  const char* GetName() const override { return "Resize GUI-Item"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CGuiItemGroup m_group;
  CRectF m_before, m_after;
};

class CSchematicGuiActionChangeItemAlignment : public CSchematicGuiAction {
 public:
  CSchematicGuiActionChangeItemAlignment(CSchematicEditor* editor, const CGuiItemGroup& group, int kind, bool on);
  const char* GetName() const override { return "Change GUI-Item Alignment"; }
  void Do() override;
  void Undo() override;
  std::unique_ptr<CSchematicAction> Clone(CInstCustom* from, CInstCustom* to) const override;

 private:
  CGuiItemGroup m_group;
  int m_kind;
  bool m_before, m_after;
};
