// The connector editor's buttons as steps on the schematic window's editor.
#include "window/CSchematicConnectorHost.h"

#include "editor/actions/SchematicEditActions.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"

CIOModifierWnd* CSchematicConnectorHost::OpenEditor(const CSchematicItemRef& item, int pin,
                                                    const Gdiplus::Point& client) {
  // An empty reference or a pin whose type is fixed gives null before any popup is made. The mode
  // isn't tested here; the two methods that change something test it themselves.
  if (item.IsNull() || !item.CanChangePinType(pin)) return nullptr;
  return CIOModifierWnd::Open(&m_window, this, m_window.ClientToScreen(client), item, pin);
}

void CSchematicConnectorHost::OnConnectorEditButton(const CSchematicItemRef& item, int pin, const CString& text) {
  if (item.IsNull() || !CSchematicWnd::IsAuthoringMode()) return;
  CSchematicEditor* editor = &m_window.GetEditor();
  std::unique_ptr<CSchematicAction> step;
  // The words are searched for within the text, so extra characters such as "$" may stand beside
  // them. "*Delete" is tested first and wins if both words occur. When neither does, `step` stays
  // null and control goes on to the commands below.
  if (text.Find("*Delete") >= 0)
    step = std::make_unique<CSchematicActionDeleteConnector>(editor, item, pin);
  else if (text.Find("*Add") >= 0)
    step = std::make_unique<CSchematicActionAddConnector>(editor, item, pin);
  if (step) {
    step->SetSilent(text.Find('$') >= 0);
    m_window.PerformAction(std::move(step));
    return;
  }
  if (text.Find("*Name") >= 0) {
    // The highlight is set first because the rename works on whatever is highlighted, and this
    // makes it the clicked pin.
    m_window.SetHighlight(item, pin);
    m_window.BeginNameEdit();
  } else if (text == "*MoveUp" || text == "*MoveDn") {
    // Unlike the searches above, this compares the whole text, so "*MoveUp" with anything added
    // does nothing.
    const bool up = text == "*MoveUp";
    if (item.CanMovePin(pin, up))
      m_window.PerformAction(std::make_unique<CSchematicActionMoveConnector>(editor, item, pin, up));
  }
}

void CSchematicConnectorHost::ChangeConnectorType(const CSchematicItemRef& item, int pin, int type) {
  if (item.IsNull() || !CSchematicWnd::IsAuthoringMode()) return;
  m_window.PerformAction(std::make_unique<CSchematicActionChangeConnectorType>(&m_window.GetEditor(), item, pin, type));
}

void CSchematicConnectorHost::RedrawEverything() { m_window.RedrawAll(0); }

void CSchematicConnectorHost::ShowConnectorStatus(const CString& heading, const CString& text) {
  NotifyStatusText(&m_window, text, heading, true);
}
