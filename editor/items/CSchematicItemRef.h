// The handle through which the window, the editor and its undo steps address one
// item of a schematic (a component or a module) without owning it. Every query
// tolerates a handle without an item and answers an empty result, so callers chain
// queries without testing first. Pins are numbered flat: inputs first, then
// outputs; -1 is no pin. Points and rectangles are in view pixels at the zoom given
// unless a query says otherwise.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "engine/EngineTypes.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

class CConnectorBase;
class CConnectorIn;
class CConnectorOut;
class CInst;
class CInstCustom;
class CLink;
class CMousePositionInfo;

// Where the item captions get their font (the GUI fonts live above the editor): a
// new font the caller deletes. The window installs it; without it captions measure
// empty.
using ItemCaptionFont = Gdiplus::Font* (*)(int styleId, float size);
void SetItemCaptionFont(ItemCaptionFont source);
// A GUI font of the style at the size (pixels) from that source; null without one.
std::unique_ptr<Gdiplus::Font> MakeEditorFont(int styleId, float size);

class CSchematicItemRef {
 public:
  CSchematicItemRef() = default;
  explicit CSchematicItemRef(CInst* item) : m_item(item) {}

  CInst* GetItem() const { return m_item; }
  // A mark the holder of the handle keeps with it (the editor's flash mark on a
  // selection entry); handles compare by item alone.
  bool GetFlag() const { return m_flag; }
  void SetFlag(bool flag) { m_flag = flag; }
  bool IsNull() const { return m_item == nullptr; }
  void Clear() { m_item = nullptr; }
  friend bool operator==(const CSchematicItemRef& a, const CSchematicItemRef& b) { return a.m_item == b.m_item; }

  // ---- the item ----
  bool IsModule() const;
  // A module that stands for an obsolete primitive type (rebuilt from its replacement).
  bool IsDeprecated() const;
  // The item draws as a module.
  bool IsModuleDrawn() const;
  bool HasChildItems() const;
  bool IsPropertyEnabled() const;
  bool CanBeProperty() const;
  bool IsTabStop() const;
  bool IsClickExclusive() const;
  bool IsResizable() const;
  int GetTypeId() const;
  CString GetDescription() const;
  CString GetLabel() const;
  CSchematicItemRef GetParent() const;

  // ---- pins ----
  int InputCount() const;
  int OutputCount() const;
  int PinCount() const { return InputCount() + OutputCount(); }
  bool IsValidInput(int i) const { return i >= 0 && i < InputCount(); }
  bool IsValidOutput(int i) const { return i >= InputCount() && i < PinCount(); }
  CConnectorBase* GetPin(int i) const;
  int GetPinDataType(int i) const;
  int GetInputDataType(int i) const;
  int GetOutputDataType(int i) const;
  std::vector<int> GetPinTypeChoices(int i) const;
  bool CanEditPin(int i) const;
  bool CanChangePinType(int i) const;
  bool HasDynamicPins() const;
  bool CanMovePin(int i, bool up) const;
  bool IsInputLinked(int i) const;
  bool HasLinkAt(int i, int n) const;
  CLink* GetLastInputLink(int i) const;
  // The link into input i from the other item's pin j (flat on that item).
  CLink* FindLinkToPin(int i, const CSchematicItemRef& other, int j) const;
  int FindLinkIndexToPin(int i, const CSchematicItemRef& other, int j) const;
  CString GetPinLabel(int i) const;
  CString GetPinHint(int i) const;
  CPointF GetPinPosition(int i, float zoom) const;
  CRectF GetPinRect(int i, float zoom) const;
  int PinIndexAtPoint(const CPointF& point, float zoom) const;
  CConnectorBase* GetPinAtPoint(const CPointF& point, float zoom) const { return GetPin(PinIndexAtPoint(point, zoom)); }

  // ---- geometry and hit tests ----
  CRectF GetRect(float zoom) const;
  CRectF GetModuleGuiRect(float zoom) const;
  // What of the item's body answers under the point: for a module, the hit test of
  // its panel's components; null for none.
  CMousePositionInfo* HitBody(const CPointF& point, float zoom) const;
  // The authoring-only tests answer false in the plug-in run modes.
  bool IsPointInGui(const CPointF& point, float zoom) const;
  bool HitResizeHandle(const CPointF& point, float zoom) const;
  bool HitPanelToggle(const CPointF& point, float zoom) const;
  CRectF MeasureCaption(Gdiplus::Graphics* graphics, float zoom) const;
  bool HitCaption(Gdiplus::Graphics* graphics, const CPointF& point, float zoom) const;
  void DrawAt(Gdiplus::Graphics* graphics, const CPointF& offset, float zoom, const CRectF* clip, int flags) const;

  // ---- wireless ends ----
  // Where the partner stands among this wireless end's partners (an output's matched
  // inputs, an input's matched outputs): 0 for the end itself, its 1-based place in
  // the list, -1 when absent. `total` gets the list's length.
  int GetWirelessPartnerIndex(const CSchematicItemRef& partner, int* total) const;
  // The partner after (forward) or before the given one in this end's list; from the
  // end itself the first (last) partner. Past the list's end, or from an item not in
  // it, the end itself, so that repeated calls cycle end, partner 1, partner 2 ...,
  // end. No item for an item that is no wireless end.
  CSchematicItemRef NextWirelessPartner(const CSchematicItemRef& current, bool forward) const;

  // ---- taking items out and putting them back (editing/ModuleMaking.cpp) ----
  // Out of its module's child list and the schematic (its links go with it); the
  // module's pins follow and its box is widened by 2. Kept by the caller.
  void RemoveFromModule() const;
  // Back at its recorded child index with its links; the module's pins follow.
  void Reinsert() const;

  // ---- synchronised copies (Navigation.cpp and ItemPaths.cpp) ----
  // Modules that carry the same synchronisation id.
  bool SameSyncGroup(const CSchematicItemRef& other) const;
  // Whether another module below the root carries this module's synchronisation id.
  bool HasSyncCopies(const CSchematicItemRef& root) const;
  // Whether the two modules still have the same structure: children in order with the
  // same place, label, pin counts and type (code and script texts too; child modules
  // compared in turn), and links in order with the same ends, orders and trigger
  // blocking. A link end that is no child is written to the log.
  bool CanSyncWith(const CSchematicItemRef& other) const;
  // The module's synchronisation id; 0 for none or for an item that is no module.
  int GetSyncGroup() const;
  void SetSyncGroup(int id) const;
  // A module without an id gets a new one from the engine.
  void EnsureSyncGroup() const;
  int GetSyncCount() const;
  // The item when it is a module with synchronised copies, else the nearest such
  // ancestor; no item without one.
  CSchematicItemRef EnclosingSyncedModule() const;
  // For this module and every module below it: an id is kept only when a copy with
  // it stands inside the first of the items' trees (never this module itself).
  void ClearSync(const std::vector<CSchematicItemRef>& items) const;
  // Gives this module and every module below it new ids, one per old id in the map.
  void CollectSyncGroups(std::map<int, int>& renumbered) const;

  // ---- index paths (ItemPaths.cpp) ----
  // Positions from the ancestor down to the item, leaf first (the engine's walk:
  // positions past a module's child count name its built-in wiring items, property
  // panels are crossed, export mode leaves out excluded modules). The ancestor
  // itself gives an empty path; false when the item is not below it.
  bool MakeIndexPath(const CSchematicItemRef& ancestor, std::vector<int>& path) const;
  // The handle takes the item the path names below start (start itself for an empty
  // path); false, the handle unchanged, for a broken path.
  bool ResolveIndexPath(const CSchematicItemRef& start, const std::vector<int>& path, bool createPanels);
  // The item at this item's place below fromAncestor, taken below toRoot (panels
  // made as needed); no item when this item is not below fromAncestor or the path
  // is broken there.
  CSchematicItemRef FindCounterpart(const CSchematicItemRef& fromAncestor, const CSchematicItemRef& toRoot) const;
  // When the item's tree is a property panel: sets the panel's keep byte; true then.
  bool KeepPropertyPanel() const;

  // ---- texts ----
  CString GetDisplayName() const;
  CString GetTooltip() const;
  CString GetModulePathText() const;

  // ---- a module's view and panels ----
  float GetViewScale() const;
  void SetViewScale(float scale) const;
  CPointF GetScrollPosition() const;
  void SetScrollPosition(float x, float y) const;
  bool HasCurrentGui() const;
  bool LacksFrontPanel() const;
  bool HasFrontPanelGuis() const;
  bool HasPropertyPanel() const;
  bool IsPropertyPanelOn() const;
  bool CanShowFrontPanel() const;
  bool CanEnablePropertyPanel() const;
  bool CanToggleFrontPanel() const;
  bool CanTogglePropertyPanel() const;
  void ToggleBuiltInFrontPanel() const;
  void ToggleBuiltInProperties() const;
  void ShowFrontPanel() const;
  void ToggleProperties() const;
  void ResizeFrontPanel(const CRectF& rect, float zoom) const;
  bool IsPropertiesPinned() const;
  void SetPropertiesPinned(bool pinned) const;
  bool IsShownInParent() const;
  void SetShowInParent(bool shown) const;
  bool ModulePinsAllStreamLike() const;
  // A module with a registered module GUI.
  bool IsModuleWithGui() const;
  // False only while a module's edit panel is on.
  bool IsEditPanelOff() const;
  void FlipEditPanel() const;
  // False only for a module with a current GUI whose GUI edit lock is set.
  bool IsEditPanelAllowed() const;
  void ToggleGuiLock() const;
  // The module's current GUI: shown framed (true for anything else), and whether its
  // anchored edges share a bit with the mask (false for anything else).
  bool IsGuiShown() const;
  bool TestGuiFlags(uint8_t mask) const;
  // The minimised flag of a module with a property panel.
  bool IsMinimised() const;
  void SetMinimised(bool minimised) const;
  // Resizes the item's body (grid units) through the component; whether it took the size.
  bool SetSize(float width, float height) const;
  // The links at the item's inputs and/or outputs, each once, in pin order.
  std::vector<CLink*> CollectModuleLinks(bool inputs, bool outputs) const;
  void SetMoving() const;
  void ClearMoving() const;

  // ---- pin and link edits (ItemEdits.cpp) ----
  // Each refused edit changes nothing and answers null or false. Callers bracket
  // structure changes; nothing here takes a lock.
  // A new input after input i (-1: at the front), typed like input i (at the front,
  // like the first input; type 1 without inputs).
  CConnectorIn* InsertInputPin(int i) const;
  // A new output after the output at flat index i (-2: at the front).
  CConnectorOut* InsertOutputPin(int i) const;
  // Cut the pin's links and take it out; the caller keeps it to restore it.
  CConnectorIn* RemoveInputPin(int i) const;
  // i = -1: the first output.
  CConnectorOut* RemoveOutputPin(int i) const;
  // Put a removed pin back at its index (at the end past the last) with its links.
  void RestoreInputPin(CConnectorIn* pin) const;
  void RestoreOutputPin(CConnectorOut* pin) const;
  // Swaps pin i with its neighbour above or below.
  bool MovePin(int i, bool up) const;
  // A module's pin is named by its module input or output component.
  void RenamePin(int i, const CString& text) const;
  // Whether there was a pin to type.
  bool SetPinType(int i, int type) const;
  // Moves the link at place from (-1: the last) of input i to place to (-1: the end).
  bool MoveInputLink(int i, int from, int to) const;
  // A new link of this item's module from output i (flat) to input j of the target.
  // A negative order appends the link to the pin's list; otherwise the link takes
  // that place in the list. With notify the pins hear of it. Null when refused.
  CLink* AddLink(int i, const CSchematicItemRef& target, int j, bool notify, int sourceOrder = -1,
                 int targetOrder = -1) const;
  // Moves the end of input i's last link to input j of the target; refused for the
  // same input or a missing one.
  bool MoveLinkEnd(int i, const CSchematicItemRef& target, int j) const;

  // ---- item edits (ItemEdits.cpp) ----
  // A copy of the item appended to the module (saved and read back through memory);
  // no item when it cannot be made.
  CSchematicItemRef CloneInto(const CSchematicItemRef& module) const;
  // Destroys the item while the engine says it is deleting; a script component is
  // retired through the script host first.
  void DeleteItem() const;
  // Initialises the item's tree again as after a load; false without item or engine.
  bool Reinitialise() const;
  bool SetPosition(const CPointF& offset) const;
  void SetLabel(const CString& text) const;
  void ToggleProperty() const;
  void UpdateWindowPosition() const;
  // For the item's parent module: pins reordered and types resolved again after its
  // module inputs or outputs changed.
  void RefreshParentPins() const;

  // ---- wireless follow-ups and module commands (ItemWireless.cpp) ----
  // The parent module's wireless matching run again for the item, with its name and
  // the type its first pin had before a change (0 when unchanged); nothing for a
  // removed item. Answers whether the item is removed.
  bool RelinkWireless() const;
  // The same with the name the item had before a rename (the first pin's type).
  void RelinkWirelessAfterRename(const CString& name) const;
  void RelinkWirelessWithType(int type) const;
  // A wireless input sends a trigger on again through its linked output; an internal
  // wireless output takes one again at its linked input.
  void RefireWirelessInput() const;
  void RefireWirelessOutput() const;
  // Makes the module the one the schematic window shows; false for no module.
  bool ShowInWindow() const;
  void RelinkWirelessOutputs() const;
  // The module's "Properties" outputs (internal View outputs of that name in its tree
  // and its built-in one) drop their inputs; or build the property editors and match
  // again.
  void UnlinkPropertiesOutputs() const;
  void RelinkPropertiesOutputs() const;

 private:
  CInstCustom* Module() const;
  // Pin k of a list gets index k and row 1 + 2k (a script component) or 3 + 2k.
  void RenumberPins() const;
  CPointF ItemPoint(const CPointF& point, float zoom) const;

  CInst* m_item = nullptr;
  bool m_flag = false;
};

// The wireless inputs in the module's tree that wireless outputs among the items
// feed (external outputs inside item modules, internal outputs among the items), and
// those in the parent's tree that external outputs among the items feed; once per
// matching pair (ItemWireless.cpp).
void CollectMatchedWirelessInputs(const CSchematicItemRef& module, const std::vector<CSchematicItemRef>& items,
                                  std::vector<CInst*>& result);
// Gives pasted items their own synchronisation groups before they join the
// schematic: ids kept only where a copy stands inside the first item's tree, then
// each old id renumbered to one new id shared by its copies.
void ResyncModules(const std::vector<CSchematicItemRef>& items);
// Whether a lies before b: the left edge first, then the top edge (at zoom 1).
bool LessByItemPosition(const CSchematicItemRef& a, const CSchematicItemRef& b);
// The position of the first handle on the same item; -1 for none.
int IndexOfItem(const CSchematicItemRef& item, const std::vector<CSchematicItemRef>& items);
