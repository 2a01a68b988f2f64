// The schematic theme entries the editor draws the view with, by their numbers in the
// theme table (the window layer's table names them: "ColorGridMajor" is entry 2).
// Colours are read at every draw; sizes (the Float entries) are in grid units and
// scale with the zoom of the module shown.
#pragma once
#include <cstdint>

#include "engine/gui/SchematicStyle.h"

enum EditorStyleEntry : int {
  ES_GRID_BACKGROUND = 1,
  ES_GRID_MAJOR = 2,
  ES_GRID_MINOR = 3,
  ES_GRID_END = 4,
  ES_NON_GRID_BACKGROUND = 5,
  ES_SELECTION_BACKGROUND = 8,
  ES_SELECTION_BORDER = 9,
  ES_SELECTION_RESIZE_HANDLE = 10,
  ES_SELECTION_AREA_BORDER = 11,
  ES_SELECTION_SIZE = 12,
  ES_SELECTION_RESIZE_HANDLE_SIZE = 13,
  ES_SELECTION_AREA_SIZE = 14,
  ES_SELECTION_FLASH_BACKGROUND = 15,
  ES_SELECTION_FLASH_BORDER = 16,
  ES_SELECTION_FLASH_RESIZE_HANDLE = 17,
  ES_PANEL_BACKGROUND = 18,
  ES_PANEL_BORDER_SIZE = 19,
  ES_BUTTON_ICON = 20,
  ES_BUTTON_HOVER_BACKGROUND = 21,
  ES_BUTTON_HOVER_ICON = 22,
  ES_BUTTON_ACTIVE_BACKGROUND = 23,
  ES_BUTTON_ACTIVE_ICON = 24,
  ES_GRAY_OUT_PRIMITIVE = 25,
  // Background, border, caption background, caption border, caption text, border size
  // and caption border size of the wireless walk's marker follow each other.
  ES_FOLLOW_WIRELESS = 26,
  // The same seven of the synchronised copy's marker, then of its out-of-sync look.
  ES_FOLLOW_SYNC = 33,
  ES_FOLLOW_SYNC_ERROR = 40,
  ES_FOLLOW_SYNC_ERROR_MESSAGE = 47,
  ES_LONG_LABEL_CORNER = 48,
  ES_LONG_LABEL_BACKGROUND = 49,
  ES_LONG_LABEL_BORDER_SIZE = 50,
  ES_LONG_LABEL_BORDER = 51,
  ES_LONG_LABEL_TEXT = 52,
  ES_MODULE_SYNC_COUNT = 119,
};

inline uint32_t StyleColour(int entry) { return GetSchematicStyle(entry).colour; }
inline float StyleSize(int entry) { return GetSchematicStyle(entry).size; }
