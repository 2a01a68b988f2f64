// The actions on modules (front-panel size and panel states, synchronisation) and on
// front-panel GUI items, and the maker through which the window makes actions.
#include "editor/CSchematicEditor.h"
#include "editor/actions/ActionSupport.h"
#include "editor/actions/SchematicEditActions.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"

using namespace qm::actions;

namespace {
// Runs the edits on module panels and front-panel GUI items, and supplies the one object through
// which edit actions are made. The actions keep small values such as rectangles, states, sync ids
// and offsets, and own no components, so nothing needs deleting when they go. Panel actions reach
// their module through this cast and skip handles that are no such module. GUI actions work
// through CGuiItemGroup, a thin wrapper round one module GUI, and list the items it reaches in
// m_guiItems. The Clone methods look up the counterpart and return null when none is found.
CInstCustom* ModuleOf(const CSchematicItemRef& module) {
  return module.IsModule() ? dynamic_cast<CInstCustom*>(module.GetItem()) : nullptr;
}

// Without an editor the scale is 1, so offsets divided by it stay as they are.
float ViewScaleOf(const CSchematicEditor* editor) { return editor ? editor->GetViewScale() : 1.0f; }

// The built-in front panel's wiring switched to the state.
void SetFrontPanelState(const CSchematicItemRef& item, bool on) {
  CInstCustom* module = ModuleOf(item);
  // A module already in the wanted state is left alone, so the wiring is never enabled or disabled
  // twice running. Handles that are no module, and modules without the built-in panel, also stop
  // here.
  if (!module || !module->UsesBuiltInFrontPanel() || module->IsFrontPanelWiringOn() == on) return;
  if (on)
    module->EnableFrontPanelWiring();
  else
    module->DisableFrontPanelWiring();
}

void SetPropertyPanelState(const CSchematicItemRef& item, bool on) {
  CInstCustom* module = ModuleOf(item);
  // The same guards as for the front panel: only a module with built-in properties, and only on a
  // real change of state.
  if (!module || !module->UsesBuiltInProperties() || module->IsPropertiesWiringOn() == on) return;
  if (on)
    module->EnablePropertiesWiring();
  else
    module->DisablePropertiesWiring();
}

// The GUI items a GUI request (kind 2) from the module GUI's first input reaches, the
// module GUI itself first.
std::vector<CInst*> RequestGuiItems(const CGuiItemGroup& group) {
  std::vector<CInst*> items;
  CInst* gui = group.GetModuleGui();
  if (!gui) return items;
  items.push_back(gui);
  // A module GUI without inputs has nothing to send the request through, so the list holds that
  // GUI alone.
  if (gui->GetInputCount() == 0) return items;
  CRequestList reached;
  gui->GetInput(0)->R2L_Request(gui->NextStamp(), 2, reached);
  // Null entries and the module GUI itself are dropped, since it is already first: {gui, a, null,
  // b} gives {gui, a, b}.
  for (CInst* inst : reached)
    if (inst && inst != gui) items.push_back(inst);
  return items;
}

// When there is no counterpart the group wraps null, so callers have to test GetModuleGui before
// using it.
CGuiItemGroup MapGroup(CInstCustom* from, const CGuiItemGroup& group, CInstCustom* to) {
  return CGuiItemGroup(FindCounterpart(from, group.GetModuleGui(), to));
}
}  // namespace

// ---- Resize Front Panel ----

CSchematicActionResizeFrontPanel::CSchematicActionResizeFrontPanel(CSchematicEditor* editor,
                                                                   const CSchematicItemRef& module,
                                                                   const CRectF& before, const CRectF& after)
    : CSchematicAction(editor), m_module(module), m_before(before), m_after(after) {}

// Both directions set a full rectangle and read the view scale when they run, so a zoom changed
// since the action was made is taken into account.
void CSchematicActionResizeFrontPanel::Do() { m_module.ResizeFrontPanel(m_after, ViewScaleOf(GetEditor())); }
void CSchematicActionResizeFrontPanel::Undo() { m_module.ResizeFrontPanel(m_before, ViewScaleOf(GetEditor())); }

std::unique_ptr<CSchematicAction> CSchematicActionResizeFrontPanel::Clone(CInstCustom* from, CInstCustom* to) const {
  // The rectangles are handed on unchanged; only the module is mapped.
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionResizeFrontPanel>(from, to, module, m_before, m_after);
}

// ---- panel states ----

CSchematicActionChangeFrontPanelState::CSchematicActionChangeFrontPanelState(CSchematicEditor* editor,
                                                                             const CSchematicItemRef& module,
                                                                             bool before, bool after)
    : CSchematicAction(editor), m_module(module), m_before(before), m_after(after) {}

// Both directions name the state they want, so when the wiring already has it the call changes
// nothing.
void CSchematicActionChangeFrontPanelState::Do() { SetFrontPanelState(m_module, m_after); }
void CSchematicActionChangeFrontPanelState::Undo() { SetFrontPanelState(m_module, m_before); }

// The direction does not matter: switching the wiring on or off changes what the module is bound
// to either way, so the outputs are rebound after both.
void CSchematicActionChangeFrontPanelState::Relink(int) {
  RebindWirelessOutputs(m_module);
  if (IsWireless(m_module)) UpdateLinkTypes(m_module);
}

std::unique_ptr<CSchematicAction> CSchematicActionChangeFrontPanelState::Clone(CInstCustom* from,
                                                                               CInstCustom* to) const {
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionChangeFrontPanelState>(from, to, module, m_before, m_after);
}

CSchematicActionChangePropertyPanelState::CSchematicActionChangePropertyPanelState(CSchematicEditor* editor,
                                                                                   const CSchematicItemRef& module,
                                                                                   bool before, bool after)
    : CSchematicAction(editor), m_module(module), m_before(before), m_after(after) {}

void CSchematicActionChangePropertyPanelState::Do() {
  // The properties modules are refreshed before the wiring is switched and the panel after it, so
  // the panel is refreshed with the new wiring in place. Undo only switches the wiring.
  RefreshPropertiesModules(m_module);
  SetPropertyPanelState(m_module, m_after);
  RefreshPropertyPanel(m_module);
}
void CSchematicActionChangePropertyPanelState::Undo() { SetPropertyPanelState(m_module, m_before); }
void CSchematicActionChangePropertyPanelState::Relink(int) { RebindWirelessOutputs(m_module); }

std::unique_ptr<CSchematicAction> CSchematicActionChangePropertyPanelState::Clone(CInstCustom* from,
                                                                                  CInstCustom* to) const {
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionChangePropertyPanelState>(from, to, module, m_before, m_after);
}

// ---- Change Sync ----

CSchematicActionChangeSync::CSchematicActionChangeSync(CSchematicEditor* editor, std::vector<CSchematicItemRef> modules,
                                                       int16_t group, bool syncChange)
    : CSchematicAction(editor), m_modules(std::move(modules)), m_group(group), m_syncChange(syncChange) {
  // Handles that are no module get a 0 so that m_old keeps one entry per handle: a module with id
  // 3, a non-module and a module with id 5 give {3, 0, 5}. Undo pairs the two lists by index and
  // would restore wrong ids if an entry were left out.
  for (const CSchematicItemRef& module : m_modules)
    m_old.push_back(ModuleOf(module) ? ModuleOf(module)->GetSyncId() : 0);
}

// Puts all the modules into the one group, whatever ids they had; the separate earlier ids survive
// only in m_old.
void CSchematicActionChangeSync::Do() {
  for (const CSchematicItemRef& module : m_modules)
    if (CInstCustom* m = ModuleOf(module)) m->SetSyncId(m_group);
}

void CSchematicActionChangeSync::Undo() {
  for (size_t k = 0; k < m_modules.size(); ++k)
    if (CInstCustom* m = ModuleOf(m_modules[k])) m->SetSyncId((int16_t)m_old[k]);
}

// ---- GUI item groups ----

CGuiItemGroup::CGuiItemGroup(CInst* moduleGui) : m_gui(moduleGui) {}

// Gives null for a null item and for one of another class. The accessors below rest on that: they
// return an empty rectangle or false, or leave everything unchanged.
CInstModuleGui* CGuiItemGroup::Gui() const { return dynamic_cast<CInstModuleGui*>(m_gui); }

CRectF CGuiItemGroup::GetRect() const { return Gui() ? Gui()->GetArea() : CRectF{}; }

void CGuiItemGroup::SetRect(const CRectF& rect) const {
  if (CInstModuleGui* gui = Gui()) gui->SetArea(false, rect);
}

bool CGuiItemGroup::HasAlignment(int kind) const { return Gui() && Gui()->HasEdgeFlag((uint8_t)kind); }

// The kind is cut to 8 bits here and in HasAlignment, so it must lie within 0 to 255; 0x102 would
// act as 0x02.
void CGuiItemGroup::SetAlignment(int kind, bool on) const {
  if (CInstModuleGui* gui = Gui()) gui->SetEdgeFlags(true, (uint8_t)kind, on);
}

// Shifts the position and keeps the size: {10, 20, 100, 50} moved by {5, -5} becomes {15, 15, 100,
// 50}. Without a module GUI the empty rectangle is read and the write is skipped.
void CGuiItemGroup::Offset(const CPointF& offset) const {
  const CRectF r = GetRect();
  SetRect({r.x + offset.x, r.y + offset.y, r.w, r.h});
}

// ---- Move GUI Items ----

CSchematicGuiActionMoveItems::CSchematicGuiActionMoveItems(CSchematicEditor* editor, std::vector<CGuiItemGroup> groups,
                                                           const CPointF& offset)
    : CSchematicGuiAction(editor), m_groups(std::move(groups)), m_offset(offset) {
  // Gathers the items of all groups in one list, so an item reached from two groups is in it
  // twice.
  for (const CGuiItemGroup& group : m_groups)
    for (CInst* item : RequestGuiItems(group)) m_guiItems.push_back(item);
}

void CSchematicGuiActionMoveItems::Do() {
  const float scale = ViewScaleOf(GetEditor());
  // The offset is in view units and the areas are not, so it is divided by the scale: 30 across at
  // scale 2 moves a group by 15.
  for (const CGuiItemGroup& group : m_groups) group.Offset({m_offset.x / scale, m_offset.y / scale});
}

void CSchematicGuiActionMoveItems::Undo() {
  const float scale = ViewScaleOf(GetEditor());
  for (const CGuiItemGroup& group : m_groups) group.Offset({-m_offset.x / scale, -m_offset.y / scale});
}

std::unique_ptr<CSchematicAction> CSchematicGuiActionMoveItems::Clone(CInstCustom* from, CInstCustom* to) const {
  // Groups without a counterpart are left out; a copy with none changes nothing.
  std::vector<CGuiItemGroup> groups;
  // A missing counterpart costs only its own group: with two of three found, the copy moves those
  // two.
  for (const CGuiItemGroup& group : m_groups)
    if (CGuiItemGroup mapped = MapGroup(from, group, to); mapped.GetModuleGui()) groups.push_back(mapped);
  if (groups.empty()) return nullptr;
  return MakeCopy<CSchematicGuiActionMoveItems>(from, to, std::move(groups), m_offset);
}

// ---- Resize GUI-Item ----

CSchematicGuiActionResizeItem::CSchematicGuiActionResizeItem(CSchematicEditor* editor, const CGuiItemGroup& group,
                                                             const CRectF& rect)
    : CSchematicGuiAction(editor), m_group(group), m_before(group.GetRect()), m_after(rect) {
  // The rectangle to go back to has been read from the group in the initialiser, so the action
  // must be made before the GUI item is resized.
  m_guiItems = RequestGuiItems(group);
}

void CSchematicGuiActionResizeItem::Do() {
  // Sets the whole rectangle, so a repeated run changes nothing more; without an editor the area
  // is left alone.
  if (GetEditor()) m_group.SetRect(m_after);
}

void CSchematicGuiActionResizeItem::Undo() {
  if (GetEditor()) m_group.SetRect(m_before);
}

std::unique_ptr<CSchematicAction> CSchematicGuiActionResizeItem::Clone(CInstCustom* from, CInstCustom* to) const {
  const CGuiItemGroup group = MapGroup(from, m_group, to);
  if (!group.GetModuleGui()) return nullptr;
  auto copy = MakeCopy<CSchematicGuiActionResizeItem>(from, to, group, m_after);
  // The constructor has just read the counterpart's present rectangle. It is replaced so that
  // undoing the copy leads back to the same rectangle as undoing this action.
  copy->m_before = m_before;
  return copy;
}

// ---- Change GUI-Item Alignment ----

CSchematicGuiActionChangeItemAlignment::CSchematicGuiActionChangeItemAlignment(CSchematicEditor* editor,
                                                                               const CGuiItemGroup& group, int kind,
                                                                               bool on)
    : CSchematicGuiAction(editor), m_group(group), m_kind(kind), m_before(group.HasAlignment(kind)), m_after(on) {
  // The earlier setting of this one kind was read in the initialiser; other kinds are not
  // recorded, and neither direction passes them on.
  m_guiItems = RequestGuiItems(group);
}

void CSchematicGuiActionChangeItemAlignment::Do() { m_group.SetAlignment(m_kind, m_after); }
void CSchematicGuiActionChangeItemAlignment::Undo() { m_group.SetAlignment(m_kind, m_before); }

std::unique_ptr<CSchematicAction> CSchematicGuiActionChangeItemAlignment::Clone(CInstCustom* from,
                                                                                CInstCustom* to) const {
  const CGuiItemGroup group = MapGroup(from, m_group, to);
  if (!group.GetModuleGui()) return nullptr;
  auto copy = MakeCopy<CSchematicGuiActionChangeItemAlignment>(from, to, group, m_kind, m_after);
  // Overrides the setting the constructor read from the counterpart, so that both actions undo to
  // the same state.
  copy->m_before = m_before;
  return copy;
}

// ---- the maker ----

namespace {
// Each method returns a new action that the caller owns and has yet to run; nothing is kept here
// between calls.
class CEditActionMaker : public ISchematicActionMaker {
 public:
  std::unique_ptr<CSchematicAction> RenameItem(CSchematicEditor* editor, const CSchematicItemRef& item,
                                               const CString& text) override {
    return std::make_unique<CSchematicActionRenameItem>(editor, item, text);
  }
  std::unique_ptr<CSchematicAction> RenameConnector(CSchematicEditor* editor, const CSchematicItemRef& item, int pin,
                                                    const CString& text) override {
    return std::make_unique<CSchematicActionRenameConnector>(editor, item, pin, text);
  }
  std::unique_ptr<CSchematicAction> AddLink(CSchematicEditor* editor, const CLinkSpec& link, int flag) override {
    // A nonzero flag becomes true, so 2 acts just like 1.
    return std::make_unique<CSchematicActionAddLink>(editor, link, flag != 0);
  }
  std::unique_ptr<CSchematicAction> DeleteLink(CSchematicEditor* editor, const CLinkSpec& link) override {
    return std::make_unique<CSchematicActionDeleteLink>(editor, link);
  }
  std::unique_ptr<CSchematicAction> DeleteItems(CSchematicEditor* editor,
                                                const std::vector<CSchematicItemRef>& items) override {
    // The action takes its own copy of the list, so a selection that changes later does not affect
    // what is deleted.
    return std::make_unique<CSchematicActionDeleteItems>(editor, items);
  }
};
}  // namespace

// The maker is built on the first call and lives until the program ends. Callers get a reference
// and must not delete it; since it has no fields, all of them can share one.
ISchematicActionMaker& GetEditActionMaker() {
  static CEditActionMaker maker;
  return maker;
}
