// The authoring gestures of the schematic window, one at a time: the window's editor
// state says which is in progress. The numbers are shared with the engine (its drag
// state query) and the panel editing, so they never change.
#pragma once

enum EditorState : int {
  kStateIdle = 0,
  kStatePanning = 1,
  kStateMovingItems = 2,
  kStateDraggingLink = 3,
  kStateBendingLink = 4,
  kStateRubberBand = 5,
  kStateResizingItem = 6,
  kStatePanelBandSelect = 7,
  kStateResizingPanel = 8,
  kStateTogglingUnits = 9,
  kStateTogglingAlignment = 10,
  kStateResizingPanelItems = 11,
  kStateMovingPanelItems = 12,
  kStateSyncPainter = 13,
};
