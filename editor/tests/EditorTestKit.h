// Shared by the editor's tests: the font source they install in place of the window's
// GUI fonts (every style in Arial, sized in pixels), and an editor owner of an 800 x 600
// client area that counts what it is asked to redraw.
#pragma once
#include <memory>

#include "editor/EditorHooks.h"
#include "platform/gdiplus.h"

namespace qm::test {

inline Gdiplus::Font* ArialTestFont(int, float size) {
  auto family = std::make_unique<Gdiplus::FontFamily>(u"Arial");
  return new Gdiplus::Font(family.get(), size, 0, Gdiplus::UnitPixel);
}

class CountingEditorOwner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return {0, 0, 800, 600}; }
  Gdiplus::Graphics* GetMeasuringGraphics() override { return nullptr; }
  void RedrawAll() override { ++redrawsAll; }
  void RedrawViewRect(const CRectF&) override { ++redraws; }
  void RebuildBackBuffer() override {}
  void ResetGuiEditLayer() override {}
  int redraws = 0, redrawsAll = 0;
};

}  // namespace qm::test
