// The authoring view's general context menu (a right press that nothing took offers
// the editor actions of the selection, as the action bar under it does), and the way
// up to the parent module.
#include "editor/CSchematicEditor.h"
#include "platform/menus.h"
#include "window/CSchematicWnd.h"

namespace {

// The executable export is left to the action bar and the main window's menu.
constexpr int kCommandCreateStandalone = 10041;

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
  if (GetMenuItemCount(menu) == 0) {
    DestroyMenu(menu);
    return false;
  }
  m_contextMenuOpen = true;
  const int chosen = ShowPopupMenu({x, y}, menu);
  m_contextMenuOpen = false;
  DestroyMenu(menu);
  for (int position = 0; chosen && position < count; ++position)
    if (CSchematicEditor::GetEditorActionStringId(m_editor.GetActionAt(position)) == chosen) {
      OnActionButton(position);
      break;
    }
  return true;
}

bool CSchematicWnd::GoToParentModule() {
  if (!IsAuthoringMode()) return false;
  const CSchematicItemRef shown = m_editor.GetCurrentModule();
  if (shown.IsNull() || shown.GetParent().IsNull() || !m_editor.ShowItem(shown, true)) return false;
  RedrawAll(1);
  SyncHoverToCursor();
  RefreshToolbox();
  return true;
}
