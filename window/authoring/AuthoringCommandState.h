// What the schematic window keeps for its authoring commands (window/authoring/): the
// keyed placement chain, the quick selector's entries and the selection's action bar
// hover.
#pragma once
#include <memory>
#include <vector>

#include "editor/CSchematicEditor.h"
#include "platform/gdiplus.h"
#include "platform/keyboard.h"
#include "window/CEditStyled.h"

// One component the quick selector offers: what it places and the text it shows.
struct CQuickSelectorEntry {
  CComponentDescriptor descriptor;
  CString text;
};

// The left Alt key pans the view: while it is down nothing under the pointer is hovered.
// The window layer reports it as the generic Alt key where it cannot tell the sides.
inline bool IsLeftAltDown() { return IsKeyDown(0xA4) || IsKeyDown(VK_MENU); }

struct CAuthoringCommandState {
  // A component was placed by key; the next keyed one goes below it.
  bool chainPlacement = false;
  std::vector<CQuickSelectorEntry> quickEntries;
  // The action bar's button under the pointer (-1 none) and its window rectangle.
  int hoveredButton = -1;
  Gdiplus::Rect buttonRect;
  // A left press began on the hovered button: its action runs on the release.
  bool pressOnButton = false;
  // The hovered connector: its item and flat pin index (-1 none), the pin as found (to
  // tell a reused index apart), seconds of hover and whether its ring pulses.
  CSchematicItemRef hoverItem;
  int hoverPin = -1;
  CConnectorBase* hoverConnector = nullptr;
  float hoverTime = 0;
  bool hoverPulse = false;
};
