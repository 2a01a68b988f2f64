// The connector editor: the popup that a right click on a pin of a component whose pin
// type can change opens at the pointer. A column of command buttons (rename, add,
// delete, move up and down) where the component allows them, then one button per type
// the pin may take, the current one toggled. Releasing the pointer over the button it
// was pressed on re-types the pin or hands the command on through the owner, and
// closes the popup; released elsewhere the button lets go and the popup stays.
#pragma once
#include <memory>
#include <vector>

#include "editor/items/CSchematicItemRef.h"
#include "editor/panels/ConnectorEditorButtons.h"
#include "window/CGraphicsControlWnd.h"

// What the connector editor asks of the schematic window.
class IConnectorEditorOwner {
 public:
  virtual ~IConnectorEditorOwner() = default;
  // The pin's type changes as one undoable step.
  virtual void ChangeConnectorType(const CSchematicItemRef& item, int pin, int type) = 0;
  // A command button's text ("*Add", "*Delete", "*Name", "*MoveUp", "*MoveDn").
  virtual void OnConnectorEditButton(const CSchematicItemRef& item, int pin, const CString& command) = 0;
  // The owner draws everything again.
  virtual void RedrawEverything() = 0;
  // The status texts of the hovered button.
  virtual void ShowConnectorStatus(const CString& heading, const CString& text) = 0;
};

class CIOModifierWnd : public CGraphicsControlWnd {
 public:
  CIOModifierWnd(IConnectorEditorOwner* owner, const CSchematicItemRef& item, int pin);
  ~CIOModifierWnd() override;

  // Builds the popup for the pin and shows it at the screen point over `ownerWindow`;
  // null when it could not open (nothing is left behind). The popup deletes itself
  // when it closes.
  static CIOModifierWnd* Open(CX11Window* ownerWindow, IConnectorEditorOwner* owner, const Gdiplus::Point& screen,
                              const CSchematicItemRef& item, int pin);

  // Makes the buttons of the pin and toggles the current type's; the popup's size.
  Gdiplus::Rect BuildButtons();
  const std::vector<std::unique_ptr<CGOIOModifierBtn>>& GetButtons() const { return m_buttons; }
  const std::vector<float>& GetSeparators() const { return m_separators; }
  bool HasCommandColumn() const { return m_hasColumn; }
  int GetCurrentType() const { return m_currentType; }
  CGOIOModifierBtn* GetPressed() const { return m_pressed; }
  CGOIOModifierBtn* GetHovered() const { return m_hovered; }

  // Pointer handling in client pixels; the release answers whether the popup closed
  // (the object is then deleted).
  void OnHoverMove(const Gdiplus::PointF& point, UINT flags) override;
  void OnButtonDown(const Gdiplus::PointF& point);
  bool OnButtonUp(const Gdiplus::PointF& point);

  // The hover texts of a spot of the popup: the tip over `rect` when both are given (else
  // the tip hides), the status line (the status under the tip as its title, or the tip
  // alone), and the pointer shape when `cursorId` is not 0.
  void ShowHover(int cursorId, const Gdiplus::Rect& rect, const CString& tip, const CString& status);
  // The same for a row item, its rectangle rounded to whole pixels.
  void HoverRow(int cursorId, const CRectF& row, const CString& tip, const CString& status);
  // Clicks again where the pointer is; answers whether the popup closed (and is deleted).
  bool ClickAtCursor();

  std::array<Gdiplus::ARGB, 4> GetMarginColors() override;
  std::array<int, 4> GetMargins() override { return {1, 1, 1, 1}; }
  void DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dirty) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CGOIOModifierBtn* HitButton(const Gdiplus::PointF& point) const;
  void AddDirty(const CGOIOModifierBtn* button);
  // The tool tip and the status texts of the hovered button.
  void ShowHoverTexts();

  IConnectorEditorOwner* m_owner;
  CSchematicItemRef m_item;
  int m_pin;
  int m_currentType = 20;
  bool m_hasColumn = false;
  std::vector<std::unique_ptr<CGOIOModifierBtn>> m_buttons;
  std::vector<float> m_separators;
  CGOIOModifierBtn* m_pressed = nullptr;
  CGOIOModifierBtn* m_hovered = nullptr;
  Gdiplus::PointF m_pressPoint{-999, -999};
};
