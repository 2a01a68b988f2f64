// The pin labels a module box without a GUI shows in the authoring mode: one row per
// pin pair, the input's label from the left edge and the output's label filling
// the rest of the row, each cut to its room with "..".
#pragma once
#include <functional>
#include <vector>

#include "engine/EngineTypes.h"

class CInstCustom;

namespace qm::engine {

// The width of a text in pixels as the label font draws it.
using TextMeasure = std::function<float(const CString&)>;

// The text when it is narrower than limit; else its longest prefix followed by ".."
// that is; else empty.
CString CutToFit(const CString& text, float limit, const TextMeasure& measure);

struct CPinLabelRow {
  CString input, output;         // as drawn (cut); empty: no tab
  float inputWidth, outputWidth; // measured widths of the drawn texts, pixels
  float top;                     // pixels
};

// Rows for a box of the given width (grid units) whose top is at boxTop (grid units);
// none for a box narrower than 2.
std::vector<CPinLabelRow> LayoutPinLabels(CInstCustom& module, float boxTop, float width, float zoom,
                                          const TextMeasure& measure);

// Draws the rows' tabs and texts for the box r (grid units).
void DrawPinLabels(GpGraphics* g, CInstCustom& module, const CRectF& r, float zoom);

}  // namespace qm::engine
