// Shared by the editor's tests: the font source they install in place of the window's
// GUI fonts (every style in Arial, sized in pixels).
#pragma once
#include <memory>

#include "platform/gdiplus.h"

namespace qm::test {

inline Gdiplus::Font* ArialTestFont(int, float size) {
  auto family = std::make_unique<Gdiplus::FontFamily>(u"Arial");
  return new Gdiplus::Font(family.get(), size, 0, Gdiplus::UnitPixel);
}

}  // namespace qm::test
