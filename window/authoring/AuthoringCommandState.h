// What the schematic window keeps for its authoring commands (window/authoring/): the
// keyed placement chain, the quick selector's entries and the selection's action bar
// hover.
#pragma once
#include <vector>

#include "editor/CSchematicEditor.h"
#include "platform/gdiplus.h"

// One component the quick selector offers: what it places and the text it shows.
struct CQuickSelectorEntry {
  CComponentDescriptor descriptor;
  CString text;
};

struct CAuthoringCommandState {
  // A component was placed by key; the next keyed one goes below it.
  bool chainPlacement = false;
  std::vector<CQuickSelectorEntry> quickEntries;
  // The action bar's button under the pointer (-1 none) and its window rectangle.
  int hoveredButton = -1;
  Gdiplus::Rect buttonRect;
  // A left press began on the hovered button: its action runs on the release.
  bool pressOnButton = false;
};
