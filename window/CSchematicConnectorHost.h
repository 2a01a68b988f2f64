// The schematic window's side of the connector editor: it opens the popup for a pin
// and turns the popup's buttons into undoable steps on the window's editor (re-typing,
// adding, deleting and moving a pin, or renaming it in place), in the authoring mode
// only.
#pragma once
#include "platform/gdiplus.h"
#include "window/CIOModifierWnd.h"

class CSchematicWnd;

class CSchematicConnectorHost : public IConnectorEditorOwner {
 public:
  explicit CSchematicConnectorHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicConnectorHost(const CSchematicConnectorHost&) = delete;
  CSchematicConnectorHost& operator=(const CSchematicConnectorHost&) = delete;

  // Opens the popup for the item's pin at the client point; null when it did not open.
  CIOModifierWnd* OpenEditor(const CSchematicItemRef& item, int pin, const Gdiplus::Point& client);

  void ChangeConnectorType(const CSchematicItemRef& item, int pin, int type) override;
  // "*Delete" and "*Add" delete the pin or add one after it ("$" in the text makes the
  // step a silent one), "*Name" starts renaming it, "*MoveUp" and "*MoveDn" move it
  // when it is not first (last) on its side.
  void OnConnectorEditButton(const CSchematicItemRef& item, int pin, const CString& command) override;
  void RedrawEverything() override;
  void ShowConnectorStatus(const CString& heading, const CString& text) override;

 private:
  CSchematicWnd& m_window;
};
