// Measures the texts of descriptor layouts with the installed faces, for the
// authoring run mode: "Arial" regular at 8.8 pixels in a layout 1000 pixels wide,
// on a 10 x 10 off-screen bitmap, the result in grid units (one eighth). Outside
// that run mode layouts keep the fixed-pitch estimate.
#pragma once
#include "catalogue/TextMeasure.h"
#include "editor/core/CMeasuringGraphics.h"

class CFontTextMeasurer : public ITextMeasurer {
 public:
  float TextWidth(const CString& text, TextRole role) const override;

 private:
  CMeasuringGraphics m_measuring;
};

// Called by the library's entry once drawing is started: installs the measurer in
// run mode 0, nothing otherwise. The exit removes it before drawing stops.
void InstallFontTextMeasurer();
void RemoveFontTextMeasurer();
