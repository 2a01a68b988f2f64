// The connector editor's button layout and texts.
#include "editor/panels/ConnectorEditorLayout.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"

namespace {

// A 0 that follows a placed button ends a group. With no button placed since the last boundary, 0
// stands for connector type 0 and gets a button if that type is allowed.
constexpr int kTypeOrder[] = {
#define TYPE_ORDER(code) code,
#include "editor/panels/data/connector_type_order.def"
#undef TYPE_ORDER
};

constexpr float kTypeButtonSize = 22;
constexpr float kTypeButtonStep = 23;
constexpr float kLastColumnOffset = 2 * kTypeButtonStep;  // three buttons per row

struct CommandText {
  int kind;
  const char* command;
  const char* hover;
};
constexpr CommandText kCommands[] = {
    {kConnectorAddButton, "*Add", "Add connector"},
    {kConnectorRemoveButton, "*Delete", "Delete connector"},
    {kConnectorRenameButton, "*Name", "Rename connector"},
    {kConnectorMoveUpButton, "*MoveUp", "Move connector up"},
    {kConnectorMoveDownButton, "*MoveDn", "Move connector down"},
};

const CommandText* FindCommand(int kind) {
  for (const CommandText& c : kCommands)
    if (c.kind == kind) return &c;
  return nullptr;
}

}  // namespace

CConnectorEditorLayout BuildConnectorEditorLayout(bool canEditPin, bool canAddPins, std::vector<int> allowed,
                                                  int buttonSize) {
  CConnectorEditorLayout layout;
  const float s = (float)buttonSize;
  // Command buttons go down from here in steps of s + 4: for a size of 20 their tops are 3, 27,
  // 51, 75 and 99.
  CRectF cell{3, 3, s, s};
  auto addCommand = [&](int kind) { layout.buttons.push_back({kind, 0, cell}); };
  if (canEditPin) {
    layout.hasCommandColumn = true;
    addCommand(kConnectorRenameButton);
    cell.y += s + 4;
  }
  if (canAddPins) {
    layout.hasCommandColumn = true;
    for (int kind : {kConnectorAddButton, kConnectorRemoveButton, kConnectorMoveUpButton}) {
      addCommand(kind);
      cell.y += s + 4;
    }
    addCommand(kConnectorMoveDownButton);
  }

  // With a command column of size 20 the type area starts at 3 + 27 = 30, otherwise at 3.
  const float x0 = 3 + (layout.hasCommandColumn ? s + 7 : 0);
  layout.typeAreaLeft = x0;
  float cx = 0, cy = 0;
  bool placed = false;  // a button since the last group boundary
  for (int code : kTypeOrder) {
    const auto at = std::find(allowed.begin(), allowed.end(), code);
    if ((code != 0 || !placed) && at != allowed.end()) {
      layout.buttons.push_back({kConnectorTypeButton, code, CRectF{x0 + cx, cy + 3, kTypeButtonSize, kTypeButtonSize}});
      // When only one allowed type is left, its button ends the loop, so no separator trails it.
      if (allowed.size() == 1) break;
      // Removing the type from this local copy prevents a second button for a repeated code and
      // makes the size above count the types still to place.
      allowed.erase(at);
      if (cx == kLastColumnOffset) {
        cx = 0;
        cy += kTypeButtonStep;
      } else {
        cx += kTypeButtonStep;
      }
      placed = true;
    } else if (code == 0 && placed) {
      float y;
      if (cx > 0) {
        cx = 0;
        y = cy + kTypeButtonSize;
      } else {
        // A full row has already moved cy down by 23, so cy - 1 is the same edge as cy + 22 for a
        // part-filled row. After one row either way gives 22, a separator at 28 and the next
        // buttons' top at 32.
        y = cy - 1;
      }
      layout.separators.push_back(y + 6);
      cy = y + 7;
      placed = false;
    }
  }
  for (const CConnectorEditorButtonSpec& b : layout.buttons) {
    layout.right = std::max(layout.right, b.rect.x + b.rect.w);
    layout.bottom = std::max(layout.bottom, b.rect.y + b.rect.h);
  }
  return layout;
}

const char* GetConnectorEditorCommand(int kind) {
  const CommandText* c = FindCommand(kind);
  return c ? c->command : "";
}

CConnectorEditorHoverText GetConnectorEditorHoverText(int kind, int connectorType) {
  CConnectorEditorHoverText text;
  if (kind == kConnectorTypeButton) {
    const CString name = GetConnectorTypeName(connectorType);
    text.toolTip = name;
    text.heading = name;
    text.status.Format("Change connector to \"%s\"", name.GetString());
  } else if (const CommandText* c = FindCommand(kind)) {
    // Command buttons leave the heading empty, and an unknown kind leaves all three texts empty.
    text.toolTip = c->hover;
    text.status = c->hover;
  }
  return text;
}
