/*
 * Lays out and draws the labels of a module's pins as small tabs. DrawPinLabels wraps the label
 * font in a measuring function and hands it to LayoutPinLabels, which turns grid units into pixels
 * and shortens the texts with CutToFit. In each row the input is fitted first and the output gets
 * what is left, so the order of those two steps decides which label is cut. The layout itself
 * needs no graphics object, only the measuring function.
 */
#include "engine/modules/ModulePinLabels.h"

#include <algorithm>

#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/gdiplus.h"

namespace qm::engine {

namespace {

// Grid units, multiplied by the zoom where they are used. Rows are 2 units apart, so tabs 1.6 high
// leave a gap of 0.4.
constexpr float kRowOffset = 1.2f, kRowHeight = 1.6f, kTextSize = 1.1f, kTabInset = 0.7f;
// The label font (the schematic's GUI text style 8).
constexpr const char* kLabelFace = "Arial";

// Shown as no label: what a pin carries when it was never named.
CString Shown(const CString& text) { return text == "<0>" ? CString() : text; }

// A label is cut when it reaches the limit: further in when the row holds the other
// label too, a little tighter when it holds it alone.
float CutLimit(float room, bool otherLabel, float zoom) { return otherLabel ? room + 0.1f * zoom : room - 0.65f * zoom; }

}  // namespace

// Tries prefixes from the longest down, so the first that fits is the longest. At one pixel per
// character and a limit of 5, "Volume" becomes "Vo..": "Vol.." measures exactly 5, which is not
// below the limit.
CString CutToFit(const CString& text, float limit, const TextMeasure& measure) {
  if (text.IsEmpty() || measure(text) < limit) return text;
  for (int n = text.GetLength() - 1; n >= 1; --n) {
    CString cut = text.Left(n) + "..";
    if (measure(cut) < limit) return cut;
  }
  return CString();
}

std::vector<CPinLabelRow> LayoutPinLabels(CInstCustom& module, float boxTop, float width, float zoom,
                                          const TextMeasure& measure) {
  std::vector<CPinLabelRow> rows;
  // Written as a negation so that a width that is not a number also gives no rows.
  if (!(width >= 2)) return rows;
  const int inputs = module.GetInputCount(), outputs = module.GetOutputCount();
  const int count = std::max(inputs, outputs);
  for (int i = 0; i < count; ++i) {
    CPinLabelRow row{};
    // With boxTop 10 and zoom 2 the first row is at 22.4 pixels and the next at 26.4.
    row.top = (boxTop + kRowOffset + 2.0f * (float)i) * zoom;
    CConnectorIn* in = i < inputs ? module.GetInput(i) : nullptr;
    CConnectorOut* out = i < outputs ? module.GetOutput(i) : nullptr;
    const CString inText = in ? Shown(in->GetDisplayName()) : CString();
    const CString outText = out ? Shown(out->GetDisplayName()) : CString();
    // The room depends on whether the row has an output pin, the limit on whether that pin has a
    // label. For width 10 and zoom 10, a row with an output pin has 75 pixels of room: the limit
    // is 76 beside a label and 68.5 without one.
    const float room = (width - (out ? 2.5f : 1.5f)) * zoom;
    row.input = CutToFit(inText, CutLimit(room, !outText.IsEmpty(), zoom), measure);
    row.inputWidth = row.input.IsEmpty() ? 0 : measure(row.input);
    // The output takes what the input leaves of the row.
    const float outRoom = (width - 1.5f) * zoom - row.inputWidth;
    // In the same box an input drawn 40 pixels wide leaves 45, so the limit is 46. An input that
    // was cut to nothing counts as no label.
    row.output = CutToFit(outText, CutLimit(outRoom, !row.input.IsEmpty(), zoom), measure);
    row.outputWidth = row.output.IsEmpty() ? 0 : measure(row.output);
    rows.push_back(row);
  }
  return rows;
}

void DrawPinLabels(GpGraphics* g, CInstCustom& module, const CRectF& r, float zoom) {
  if (!g || !(zoom > 0)) return;
  Gdiplus::Graphics graphics(g);
  // The text never goes below one pixel, though the tabs keep shrinking with the zoom.
  const float size = std::max(kTextSize * zoom, 1.0f);
  const TextMeasure measure = [&](const CString& text) {
    return MeasureTextWithFace(&graphics, text, kLabelFace, size, 0, 100000).Width;
  };
  const float height = kRowHeight * zoom, corner = 0.5f * height;
  Gdiplus::SolidBrush inFill(GetSchematicStyle(STYLE_MODULE_INPUT_LABEL_BACKGROUND).colour);
  Gdiplus::SolidBrush outFill(GetSchematicStyle(STYLE_MODULE_OUTPUT_LABEL_BACKGROUND).colour);
  const DWORD inText = GetSchematicStyle(STYLE_MODULE_INPUT_LABEL_TEXT).colour;
  const DWORD outText = GetSchematicStyle(STYLE_MODULE_OUTPUT_LABEL_TEXT).colour;
  // Centres a line taken as 1.15 times the text size: at zoom 10 the tab is 16 high, the text 11,
  // and the offset 1.675.
  const float textTop = 0.5f * (height - size * 1.15f);
  for (const CPinLabelRow& row : LayoutPinLabels(module, r.y, r.w, zoom, measure)) {
    if (!row.input.IsEmpty()) {
      const Gdiplus::RectF tab{(r.x + kTabInset) * zoom, row.top, row.inputWidth, height};
      FillRoundRect(&graphics, &inFill, tab, 0, corner, corner, 0);
      DrawTextAtFace(&graphics, Gdiplus::PointF{tab.X, tab.Y + textTop}, row.input, kLabelFace, size, 0, inText, 0, 0);
    }
    if (!row.output.IsEmpty()) {
      // Output tabs are placed from the right edge, so their left side moves with the measured
      // width.
      const float right = (r.x + r.w - kTabInset) * zoom;
      const Gdiplus::RectF tab{right - row.outputWidth, row.top, row.outputWidth, height};
      FillRoundRect(&graphics, &outFill, tab, corner, 0, 0, corner);
      DrawTextAtFace(&graphics, Gdiplus::PointF{tab.X, tab.Y + textTop}, row.output, kLabelFace, size, 0, outText, 0,
                     0);
    }
  }
}

}  // namespace qm::engine
