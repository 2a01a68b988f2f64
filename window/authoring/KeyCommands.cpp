// The schematic window's key commands in the authoring mode: components placed by their
// shortcut keys (stacked one under the other while the pointer rests), and the editor's
// keys: walking items and wireless partners, deselecting, nudging, deleting, clippings,
// clearing the synchronisation ids, the navigator's positions and the bookmarks.
#include <cmath>

#include "catalogue/CInstTypeDef.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "platform/msgbox.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/GuiFonts.h"
#include "window/StatusText.h"

namespace {

enum : int {
  kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28, kKeyDelete = 0x2E, kKeyF1 = 0x70,
  kKeyF24 = 0x87,
};
// Commands of the authoring main frame.
enum : UINT { kCommandFocusMode = 10083, kCommandSpace = 10115 };
constexpr int kWirelessWalkFlag = 0x10;

void SendMainFrameCommand(UINT command) {
  if (const HWND main = GetThreadMainWnd()) SendMessage(main, WM_COMMAND, command, 0);
}

// What a quick setting places.
CComponentDescriptor DescriptorOf(const CToolboxItemKey& key) { return DescriptorOfToolboxKey(key); }

// The wait cursor over the window while a long step runs; the shape before comes back.
class CWaitCursorScope {
 public:
  explicit CWaitCursorScope(CX11Window& window) : m_window(window), m_before(window.GetCursor()) {
    m_window.SetCursor(kWaitCursor);
  }
  ~CWaitCursorScope() { m_window.SetCursor(m_before); }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  static constexpr int kWaitCursor = 32514;
  CX11Window& m_window;
  int m_before;
};

CString EntryText(const CToolboxItemKey& key) {
  if (!key.location.m_fileName.IsEmpty()) return key.location.m_fileName;
  if (const CInstTypeDef* def = GetTypeDef(key.typeId))
    if (!def->label.IsEmpty()) return def->label;
  return FormatString("%d", key.typeId);
}

}  // namespace

// ---- shortcut keys ----

bool CSchematicWnd::OnShortcutKey(int key) {
  if (!IsAuthoringMode() || m_authoring.GetState() != 0 || !GetEngine()) return false;
  if (m_toolboxHost.GetToolbox()) return m_toolboxHost.OnToolboxShortcut(key);  // the toolbox's entries and its quick selector
  const CToolboxShortcut pressed{key, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL), IsKeyDown(VK_MENU)};
  const std::vector<CToolboxItemKey> matches = GetKeysForShortcut(pressed);
  if (matches.empty()) return false;
  if (matches.size() == 1) return PlaceKeyedComponent(DescriptorOf(matches.front()));
  // Several: the quick selector offers those the module shown can take.
  m_commands.quickEntries.clear();
  for (const CToolboxItemKey& match : matches) {
    const CComponentDescriptor d = DescriptorOf(match);
    const int allowed = m_editor.CanPlaceComponent(d);
    if (allowed == -1 || allowed > 0) m_commands.quickEntries.push_back({d, EntryText(match)});
  }
  if (m_commands.quickEntries.empty()) return false;
  HMENU menu = CreatePopupMenu();
  for (size_t i = 0; i < m_commands.quickEntries.size(); ++i)
    AppendMenu(menu, MF_STRING, (UINT_PTR)(i + 1), m_commands.quickEntries[i].text.GetString());
  const int chosen = ShowPopupMenu({m_currentPoint.X - 10, m_currentPoint.Y - 10}, menu);
  DestroyMenu(menu);
  if (chosen > 0 && (size_t)chosen <= m_commands.quickEntries.size())
    PlaceKeyedComponent(m_commands.quickEntries[(size_t)chosen - 1].descriptor);
  return true;
}

bool CSchematicWnd::PlaceKeyedComponent(const CComponentDescriptor& descriptor) {
  const float z = m_editor.GetViewScale();
  CPointF at;
  const auto& selection = m_editor.GetSelection();
  if (m_commands.chainPlacement && selection.size() == 1) {
    // Below the component placed last, a little to the right.
    const CRectF r = selection.front().GetRect(z);
    const float right = descriptor.typeId == 1 || descriptor.typeId == -1 ? 2 * z : z;
    at = {r.x + right, r.y + r.h + z};
  } else {
    at = m_editor.PointFromViewInt(m_currentPoint.X, m_currentPoint.Y);
  }
  if (!PlaceComponentAt(descriptor, at)) return false;
  m_commands.chainPlacement = true;
  return true;
}

bool CSchematicWnd::PlaceComponentAt(const CComponentDescriptor& descriptor, const CPointF& at) {
  if (!m_editor.IsComponentAllowed(descriptor)) return false;
  const CSchematicItemRef item = m_editor.CreateComponent(at, descriptor, CSchematicItemRef());
  if (item.IsNull()) return false;
  m_authoring.AddItemsAndSelect({item});
  return true;
}

// ---- the editor's keys ----

bool CSchematicWnd::OnEditorKey(int key) {
  if (!IsAuthoringMode() || m_authoring.GetState() != 0 || !GetEngine()) return false;
  const bool shift = IsKeyDown(VK_SHIFT), ctrl = IsKeyDown(VK_CONTROL);
  const auto& selection = m_editor.GetSelection();
  switch (key) {
    case VK_TAB: {
      const CSchematicItemRef from = selection.empty() ? CSchematicItemRef() : selection.front();
      const bool walks = selection.size() == 1 && from.GetItem() &&
                         (from.GetItem()->GetWirelessFlags() & kWirelessWalkFlag) != 0;
      if (m_editor.IsFollowingWireless() || walks) {
        // A walk under way goes on from its partner; otherwise it starts at the item.
        const CSchematicItemRef start = m_editor.IsFollowingWireless() ? CSchematicItemRef() : from;
        if (shift)
          m_editor.FollowWirelessPrevious(start);
        else
          m_editor.FollowWirelessNext(start);
        RedrawAll(0);
      } else if (shift) {
        m_editor.SelectPrevious(CSchematicItemRef());  // from the selection's tab stop
      } else {
        m_editor.SelectNext(CSchematicItemRef());
      }
      return true;
    }
    case VK_ESCAPE:
      if (selection.empty()) return false;
      m_authoring.DeselectAll();
      RedrawAll(0);
      return true;
    case VK_SPACE:
      SendMainFrameCommand(kCommandSpace);
      return false;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
      if (selection.empty()) return false;
      if (!NudgePanelItems(key)) m_authoring.NudgeSelection(key);
      return true;
    case kKeyDelete:
      DeleteSelection();
      return true;
    case 'C':
    case 'D':
    case 'F':
    case 'X':
      if (shift) {
        ExportClipping();
        return true;
      }
      if (key != 'X') return false;
      // X alone shows or hides the panel edit layer's marks.
      m_guiEditLayer.SetHidden(!m_guiEditLayer.IsHidden());
      RedrawAll(0);
      return true;
    case 'S':
      if (!shift || !ctrl) return false;
      ClearSyncIdsAfterAsking();
      return true;
    case 'Z':
    case 'Y':
      // Ctrl+Z undoes the last step; Ctrl+Y and Ctrl+Shift+Z redo the one undone last.
      if (!ctrl) return false;
      StepHistory(key == 'Y' || shift);
      return true;
    default: break;
  }
  if (key >= '1' && key <= '9') {
    const CSchematicItemRef module = m_editor.GetNavigatorModule(key - '1', false);
    if (!module.IsNull() && m_editor.ShowModule(module, true)) AfterJump();
    return true;
  }
  if (key >= kKeyF1 && key <= kKeyF24) {
    const int number = key - kKeyF1;
    if (shift) {
      if (m_editor.SetBookmark(m_editor.GetCurrentModule(), number)) m_editor.RefreshPanels(false, false);
      return true;
    }
    if (!m_editor.GoToBookmark(number)) return false;
    AfterJump();
    return true;
  }
  return false;
}

bool CSchematicWnd::StepHistory(bool redo) {
  auto* history = dynamic_cast<CActionHistory*>(m_history);
  if (!IsAuthoringMode() || !history || m_authoring.GetState() != kStateIdle) return false;
  if (!(redo ? history->Redo() : history->Undo())) return false;
  // Items the step took out of the schematic leave the selection and the hover.
  m_authoring.DropDeadItems();
  m_hoveredItem.Clear();
  ForgetDeadItems();
  ForgetConnectorHover();
  RedrawAll(0);
  m_editor.RefreshPanels(false, false);
  m_toolboxHost.RefreshToolbox();
  return true;
}

void CSchematicWnd::AfterJump() {
  RedrawAll(0);
  m_editor.RefreshPanels(false, false);
  SyncHoverToCursor();
  m_toolboxHost.RefreshToolbox();
}

void CSchematicWnd::ClearSyncIdsAfterAsking() {
  if (AfxMessageBox("Clear the synchronisation of every module in this schematic?", MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  if (CSynth* engine = GetEngine()) {
    const CWaitCursorScope wait(*this);
    engine->ClearSyncIds();
  }
  RedrawAll(0);
  m_editor.RefreshPanels(false, true);
}

// ---- clippings ----

CClippingResult CSchematicWnd::ExportClipping() {
  if (!IsAuthoringMode()) return {};
  return ::ExportClipping(*this, ClippingOptionsFromKeys());
}
