// The schematic theme as the engine's own drawing reads it: an entry by its number,
// with a colour and a size (grid units), through the drawing layer's theme lookup
// (drawing/SchematicTheme.h), which the window layer's theme tables answer once
// installed. The entries the engine draws with keep their names here.
#pragma once
#include "drawing/DrawingHooks.h"
#include "engine/EngineHooks.h"

enum SchematicStyleEntry : int {
  STYLE_CAPTION_CORNER = 84,
  STYLE_CAPTION_BACKGROUND = 85,
  STYLE_CAPTION_BORDER_SIZE = 86,
  STYLE_CAPTION_BORDER = 87,
  STYLE_CAPTION_TEXT = 88,
  STYLE_PRIMITIVE_OUTLINE_SIZE = 98,
  STYLE_ERROR_OUTLINE_1 = 99,
  STYLE_ERROR_OUTLINE_2 = 100,
  STYLE_ERROR_BADGE_BACKGROUND = 101,
  STYLE_ERROR_BADGE_BORDER = 102,
  STYLE_ERROR_BADGE_TEXT = 103,
  STYLE_PURGEABLE_OUTLINE_1 = 104,
  STYLE_PURGEABLE_OUTLINE_2 = 105,
  STYLE_SUPERSEDED_OUTLINE_1 = 106,
  STYLE_SUPERSEDED_OUTLINE_2 = 107,
  STYLE_MODULE_NO_GUI_BACKGROUND = 108,
  STYLE_MODULE_GUI_BACKGROUND = 109,
  STYLE_MODULE_PROPERTIES_BACKGROUND = 110,
  STYLE_MODULE_EMPTY_GUI_NO_BORDER_OUTLINE = 111,
  STYLE_MODULE_SYNC_ICON = 112,
  STYLE_MODULE_WIRELESS_ICON = 113,
  STYLE_MODULE_WIRELESS_ICON_ACTIVE = 114,
  STYLE_MODULE_INPUT_LABEL_BACKGROUND = 115,
  STYLE_MODULE_INPUT_LABEL_TEXT = 116,
  STYLE_MODULE_OUTPUT_LABEL_BACKGROUND = 117,
  STYLE_MODULE_OUTPUT_LABEL_TEXT = 118,
  // Background, border and icon of the property symbol's three looks follow each other.
  STYLE_MODULE_PROPERTY_SYMBOL = 120,
  STYLE_MODULE_PROPERTY_SYMBOL_PIN = 123,
  STYLE_MODULE_PROPERTY_SYMBOL_CLOSE = 126,
  // The outline of a property component's body.
  STYLE_PROPERTY_OUTLINE = 151,
  STYLE_WIRELESS_SYMBOL = 264,
  // Ten entries from here: option rows (fill, outline, text) as they are, unavailable
  // and selected, then the empty-list text.
  STYLE_OPTION_ROWS = 278,
  STYLE_WIRELESS_SYMBOL_ACTIVE = 265,
  STYLE_LINK_DEFAULT = 776,
  STYLE_LINK_WIDTH = 777,
  STYLE_LINK_DRAGGING = 779,
  STYLE_LINK_CONTRAST_DEFAULT = 781,
  STYLE_LINK_CONTROL_POINT_PROXIMITY = 782,
  STYLE_LINK_ORDER_LENGTH = 785,
  STYLE_LINK_ORDER_WIDTH = 786,
  STYLE_LINK_ORDER_SPACE = 787,
  STYLE_LINK_ORDER_COLOUR = 788,
  STYLE_LINK_ERROR = 789,
};

// The installed theme's entry (SetSchematicStyleHook), else the engine's own answer.
CStyleValue GetSchematicStyle(int entry);
