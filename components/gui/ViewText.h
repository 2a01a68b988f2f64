// The font and string format that text components draw and measure with: the font
// from a Font input (pulled at scale 1) grown by the view's scale, else "Arial Black" (or Arial where it
// is missing) one view unit high; the format from a StringFormat input, else one
// that centres both ways.
#pragma once
#include <memory>

#include "drawing/CFontStore.h"
#include "platform/gdiplus.h"

namespace qm::gui {

std::unique_ptr<CFontDesc> ViewFontDesc(const CFontDesc* given, float scale);
std::unique_ptr<Gdiplus::StringFormat> CopyOrCentredFormat(GpStringFormat* given);

}  // namespace qm::gui
