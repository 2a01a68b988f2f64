/*
 * Turns a GUI style number and a pixel size into a new font, using a table of faces built from the
 * included definition file.
 */
#include "window/GuiFonts.h"

#include <algorithm>
#include <memory>


namespace {

struct CGuiFontStyle {
  const char16_t* face;
  const char16_t* fallback;
  int style;
};
// The id given to GUI_FONT is dropped, so a row's position alone decides which style number
// reaches it.
constexpr CGuiFontStyle kGuiFonts[] = {
#define GUI_FONT(id, face, fallback, style) {face, fallback, style},
#include "window/data/gui_fonts.def"
#undef GUI_FONT
};
constexpr int kDefaultStyle = 6;

}  // namespace

Gdiplus::Font* GetGuiFont(int styleId, float size) {
  const CGuiFontStyle& style =
      kGuiFonts[styleId >= 0 && styleId < (int)std::size(kGuiFonts) ? styleId : kDefaultStyle];
  size = std::max(size, 1.0f);
  // The drawing library would quietly substitute a missing face: check it exists.
  auto family = std::make_unique<Gdiplus::FontFamily>(style.face);
  if (!family->IsAvailable()) family = std::make_unique<Gdiplus::FontFamily>(style.fallback);
  return new Gdiplus::Font(family.get(), size, style.style, Gdiplus::UnitPixel);
}
