// The authoring view's context menus: the general one (a right press that nothing took
// offers the editor actions of the selection, as the action bar under it does, and the
// toolbox's recently used entries and favourites to place at the pointer) and the menu
// of a module panel open for editing; and the way up to the parent module.
#include <vector>

#include "base/AppSettings.h"
#include "editor/CSchematicEditor.h"
#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "engine/modules/CInstModuleGui.h"
#include "platform/menus.h"
#include "window/CSchematicWnd.h"

namespace {

// The executable export is left to the action bar and the main window's menu.
constexpr int kCommandCreateStandalone = 10041;

// The panel menu: the selected GUI item's alignment to each panel edge, the units of
// the coordinates, and the way back from an entered module.
struct CPanelMenuEntry {
  UINT command;
  const char* text;
  int edge;  // the alignment flag; 0 for the other entries
};
enum : UINT { kPanelMenuUnits = 10605, kPanelMenuLeaveModule = 10606 };
constexpr CPanelMenuEntry kPanelMenu[] = {
    {10601, "Align to Left Edge", CInstModuleGui::kLeft},
    {10602, "Align to Top Edge", CInstModuleGui::kTop},
    {10603, "Align to Right Edge", CInstModuleGui::kRight},
    {10604, "Align to Bottom Edge", CInstModuleGui::kBottom},
    {kPanelMenuUnits, "Show Measurements in Pixels", 0},
    {kPanelMenuLeaveModule, "Leave Module", 0},
};

}  // namespace

bool CSchematicWnd::ShowGeneralMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  const int count = m_editor.GetActionCount();
  for (int position = 0; position < count; ++position) {
    const int action = m_editor.GetActionAt(position);
    const int command = CSchematicEditor::GetEditorActionStringId(action);
    if (command == kCommandCreateStandalone) continue;
    AppendMenu(menu, MF_STRING, (UINT_PTR)command, CSchematicEditor::GetEditorActionName(action));
  }
  CToolbox* toolbox = m_toolboxHost.GetToolbox();
  if (toolbox) {
    if (GetMenuItemCount(menu) > 0) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    toolbox->AppendEntryMenus(menu);
  }
  if (GetMenuItemCount(menu) == 0) {
    DestroyMenu(menu);
    return false;
  }
  m_contextMenuOpen = true;
  const int chosen = ShowPopupMenu({x, y}, menu);
  m_contextMenuOpen = false;
  DestroyMenu(menu);
  if (const CGOToolboxItem* entry = toolbox && chosen ? toolbox->ItemOfMenuCommand(chosen) : nullptr) {
    PlaceComponentAt(DescriptorOfToolboxKey(entry->GetKey()), m_editor.PointFromViewInt(x, y));
    return true;
  }
  for (int position = 0; chosen && position < count; ++position)
    if (CSchematicEditor::GetEditorActionStringId(m_editor.GetActionAt(position)) == chosen) {
      OnActionButton(position);
      break;
    }
  return true;
}

void CSchematicWnd::ShowPanelMenu(int x, int y) {
  const std::vector<CGuiItemPath>& selection = m_guiEditLayer.GetSelection();
  const bool oneItem = selection.size() == 1 && selection.front().gui;
  HMENU menu = CreatePopupMenu();
  for (const CPanelMenuEntry& entry : kPanelMenu) {
    UINT flags = MF_STRING;
    if (entry.edge) {
      if (!oneItem) flags |= MF_GRAYED;
      if (oneItem && selection.front().HasAlignment((uint8_t)entry.edge)) flags |= MF_CHECKED;
    } else if (entry.command == kPanelMenuUnits) {
      if (GetAppSettings().m_showMeasurementsInPixels) flags |= MF_CHECKED;
    } else if (!m_panelEditing.IsInNestedModule()) {
      flags |= MF_GRAYED;
    }
    if (entry.command == kPanelMenuUnits || entry.command == kPanelMenuLeaveModule)
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, flags, entry.command, entry.text);
  }
  m_contextMenuOpen = true;
  const int chosen = ShowPopupMenu({x, y}, menu);
  m_contextMenuOpen = false;
  DestroyMenu(menu);
  for (const CPanelMenuEntry& entry : kPanelMenu) {
    if ((int)entry.command != chosen) continue;
    if (entry.edge)
      m_panelEditing.ToggleItemAlignment(entry.edge);
    else if (entry.command == kPanelMenuUnits)
      m_panelEditing.ToggleMeasurementUnits();
    else
      m_panelEditing.LeaveModule();
  }
  // The toggles enter their gesture's state, which a left release would end: here the
  // menu was the whole gesture.
  const int state = m_authoring.GetState();
  if (state == kStateTogglingAlignment || state == kStateTogglingUnits) m_authoring.SetState(kStateIdle);
}

bool CSchematicWnd::GoToParentModule() {
  if (!IsAuthoringMode()) return false;
  const CSchematicItemRef shown = m_editor.GetCurrentModule();
  if (shown.IsNull() || shown.GetParent().IsNull() || !m_editor.ShowItem(shown, true)) return false;
  RedrawAll(1);
  SyncHoverToCursor();
  m_toolboxHost.RefreshToolbox();
  return true;
}
