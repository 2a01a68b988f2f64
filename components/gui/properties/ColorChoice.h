// The colour dialog as the colour components ask for it: an initial colour in, the
// chosen one out, as a COLORREF (red in the low byte, then green, then blue). The
// library entry installs our dialog window (a test may install a scripted answer);
// with none installed every request answers as a cancel, so a missing dialog never
// reports a choice.
#pragma once
#include <cstdint>

#include "platform/gdiplus_flat.h"

class CSchematicWnd;

namespace qm::gui {

using ColorRef = uint32_t;

// True with the chosen colour on OK; false on Cancel or when no dialog could run.
using ColorDialogFn = bool (*)(ColorRef initial, CSchematicWnd* parent, ColorRef& chosen);
void SetColorDialogProvider(ColorDialogFn provider);
bool RunColorDialog(ColorRef initial, CSchematicWnd* parent, ColorRef& chosen);

// Our modal dialog window over the schematic window (or on its own without one).
bool RunColourDialogWindow(ColorRef initial, CSchematicWnd* parent, ColorRef& chosen);
void InstallColourDialogWindow();

// Red, green and blue of an Gdiplus::ARGB colour; the alpha is dropped.
constexpr ColorRef ArgbToColorRef(Gdiplus::ARGB argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}
// The three colour bytes of a COLORREF under the alpha the caller chooses.
constexpr Gdiplus::ARGB ColorRefToArgb(ColorRef rgb, uint32_t alpha) {
  return ((alpha & 0xFF) << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace qm::gui
