// The connector editor's buttons as data: which command buttons a pin gets (rename,
// add, delete, move up and down) in the left column, the type buttons of the types the
// pin may take in their fixed grouped order with the separator lines between groups,
// and what each button says when hovered and hands to the schematic window when
// clicked. The popup window draws and drives these; nothing here needs a display.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"

// Graphics type ids of the connector editor's buttons.
enum ConnectorEditorButton : int {
  kConnectorTypeButton = 800,
  kConnectorAddButton = 801,
  kConnectorRemoveButton = 802,
  kConnectorRenameButton = 803,
  kConnectorMoveUpButton = 804,
  kConnectorMoveDownButton = 805,
};

struct CConnectorEditorButtonSpec {
  int kind = kConnectorTypeButton;
  int connectorType = 0;  // type buttons only
  CRectF rect;            // client pixels
};

struct CConnectorEditorLayout {
  bool hasCommandColumn = false;
  std::vector<CConnectorEditorButtonSpec> buttons;
  std::vector<float> separators;  // y of each separator line
  float typeAreaLeft = 3;
  // The largest right and bottom edges over the buttons.
  float right = 0, bottom = 0;
};

// The buttons for a pin: `canEditPin` gives the rename button, `canAddPins` the add,
// delete and move buttons; `allowedTypes` the types the pin may take; `buttonSize`
// the side of a command button (the theme's "IntIOModifierModifierBtnSize").
CConnectorEditorLayout BuildConnectorEditorLayout(bool canEditPin, bool canAddPins, std::vector<int> allowedTypes,
                                                  int buttonSize);

// The text a command button hands to the schematic window ("*Add", "*Delete", "*Name",
// "*MoveUp", "*MoveDn"); empty for a type button.
const char* GetConnectorEditorCommand(int kind);
// The tool tip, status heading and status text of a hovered button.
struct CConnectorEditorHoverText {
  CString toolTip, heading, status;
};
CConnectorEditorHoverText GetConnectorEditorHoverText(int kind, int connectorType);
