/*
 * Keeps the current text measurer in one atomic pointer and falls back to a constant fixed-pitch
 * estimator, so callers get a usable measurer before one is installed.
 */
#include "catalogue/TextMeasure.h"

#include <atomic>

namespace {

const CFixedPitchMeasurer g_fixedPitch;
std::atomic<const ITextMeasurer*> g_measurer{nullptr};

}  // namespace

float CFixedPitchMeasurer::TextWidth(const CString& text, TextRole role) const {
  float perChar = role == TextRole::Title ? 0.55f : 0.5f;
  return perChar * (float)text.GetLength();
}

void SetTextMeasurer(const ITextMeasurer* measurer) { g_measurer.store(measurer); }

const ITextMeasurer* GetTextMeasurer() {
  const ITextMeasurer* m = g_measurer.load();
  return m ? m : &g_fixedPitch;
}
