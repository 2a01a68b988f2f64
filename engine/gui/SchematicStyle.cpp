#include "engine/gui/SchematicStyle.h"

#include "base/RunMode.h"

namespace {
// Defaults chosen for the authoring mode until the theme tables arrive: readable on
// a light grid, the error colours loud, the two stripe colours far apart.
CStyleValue DefaultStyle(int entry) {
  switch (entry) {
    case STYLE_CAPTION_CORNER: return {0, 0.4f};
    case STYLE_CAPTION_BACKGROUND: return {0xFFF0F0F0u, 0};
    case STYLE_CAPTION_BORDER_SIZE: return {0, 0.1f};
    case STYLE_CAPTION_BORDER: return {0xFF808080u, 0};
    case STYLE_CAPTION_TEXT: return {0xFF202020u, 0};
    case STYLE_PRIMITIVE_OUTLINE_SIZE: return {0, 0.375f};
    case STYLE_ERROR_OUTLINE_1: return {0xFFFF0000u, 0};
    case STYLE_ERROR_OUTLINE_2: return {0xFFFFFF00u, 0};
    case STYLE_ERROR_BADGE_BACKGROUND: return {0xFFFFE000u, 0};
    case STYLE_ERROR_BADGE_BORDER: return {0xFFC00000u, 0};
    case STYLE_ERROR_BADGE_TEXT: return {0xFF600000u, 0};
    case STYLE_PURGEABLE_OUTLINE_1: return {0xFF40A040u, 0};
    case STYLE_PURGEABLE_OUTLINE_2: return {0xFFE0F0E0u, 0};
    case STYLE_MODULE_EMPTY_GUI_NO_BORDER_OUTLINE: return {0xFF8050A0u, 0};
    case STYLE_MODULE_INPUT_LABEL_BACKGROUND: return {0xFFE8F0F8u, 0};
    case STYLE_MODULE_INPUT_LABEL_TEXT: return {0xFF203040u, 0};
    case STYLE_MODULE_OUTPUT_LABEL_BACKGROUND: return {0xFFF8F0E0u, 0};
    case STYLE_MODULE_OUTPUT_LABEL_TEXT: return {0xFF403020u, 0};
    case STYLE_MODULE_NO_GUI_BACKGROUND: return {0xFFB8C8D8u, 0};
    case STYLE_MODULE_GUI_BACKGROUND: return {0xFFA8B0B8u, 0};
    case STYLE_MODULE_PROPERTIES_BACKGROUND: return {0xFFD8D0B8u, 0};
    case STYLE_MODULE_SYNC_ICON: return {0xFF2060C0u, 0};
    case STYLE_MODULE_WIRELESS_ICON: return {0xFF707070u, 0};
    case STYLE_MODULE_WIRELESS_ICON_ACTIVE: return {0xFF00B000u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL: return {0xFFE0C040u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL + 1: return {0xFF806010u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL + 2: return {0xFF302000u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_PIN: return {0xFF60A0E0u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_PIN + 1: return {0xFF204880u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_PIN + 2: return {0xFF102040u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_CLOSE: return {0xFFE07060u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_CLOSE + 1: return {0xFF802010u, 0};
    case STYLE_MODULE_PROPERTY_SYMBOL_CLOSE + 2: return {0xFF401008u, 0};
    case STYLE_SUPERSEDED_OUTLINE_1: return {0xFF0000FFu, 0};
    case STYLE_SUPERSEDED_OUTLINE_2: return {0xFFFFFFFFu, 0};
    case STYLE_PROPERTY_OUTLINE: return {0xFFC08000u, 0};
    case STYLE_OPTION_ROWS: return {0xFFE8E8E8u, 0};
    case STYLE_OPTION_ROWS + 1: return {0xFF909090u, 0};
    case STYLE_OPTION_ROWS + 2: return {0xFF202020u, 0};
    case STYLE_OPTION_ROWS + 3: return {0xFFD0D0D0u, 0};
    case STYLE_OPTION_ROWS + 4: return {0xFFB0B0B0u, 0};
    case STYLE_OPTION_ROWS + 5: return {0xFF909090u, 0};
    case STYLE_OPTION_ROWS + 6: return {0xFF3070C0u, 0};
    case STYLE_OPTION_ROWS + 7: return {0xFF204880u, 0};
    case STYLE_OPTION_ROWS + 8: return {0xFFFFFFFFu, 0};
    case STYLE_OPTION_ROWS + 9: return {0xFF808080u, 0};
    case STYLE_WIRELESS_SYMBOL: return {0xFF909090u, 0};
    case STYLE_WIRELESS_SYMBOL_ACTIVE: return {0xFF00A000u, 0};
    case STYLE_LINK_DEFAULT: return {0xFF404040u, 0};
    case STYLE_LINK_WIDTH: return {0, 0.25f};
    case STYLE_LINK_DRAGGING: return {0xFF0060FFu, 0};
    case STYLE_LINK_CONTRAST_DEFAULT: return {0xFFFFFFFFu, 0};
    case STYLE_LINK_ORDER_LENGTH: return {0, 0.5f};
    case STYLE_LINK_ORDER_WIDTH: return {0, 0.125f};
    case STYLE_LINK_ORDER_SPACE: return {0, 0.25f};
    case STYLE_LINK_ORDER_COLOUR: return {0xFF000000u, 0};
    case STYLE_LINK_ERROR: return {0xFFFF0000u, 0};
    default: break;
  }
  // The connector symbols' link colours (638 to 775): one grey for all.
  if (entry >= 638 && entry <= 789) return {0xFF606060u, 0.25f};
  return {};
}
}  // namespace

CStyleValue GetSchematicStyle(int entry) {
  if (SchematicStyleFn fn = GetSchematicStyleHook()) return fn(entry);
  if (GetRunMode() != RUNMODE_AUTHORING) return {};
  return DefaultStyle(entry);
}
