// Syntax colouring of DSP code for the code editor: the DSP grammar run with a back
// end that records highlight ranges, so that exactly what the translator parses is
// coloured, production by production.
#pragma once
#include <span>
#include <vector>

#include "asm/AsmColouring.h"
#include "platform/CString.h"

namespace qm::dsp {

// The token kinds, the `colour` of the ranges made here.
enum DspColourKind : int {
#define DSP_COLOUR(kind, name, style) kDspColour##name = kind,
#include "dsp/data/colour_styles.def"
#undef DSP_COLOUR
  kDspColourKinds
};

// A kind with the schematic styles of its text and background colours.
struct DspColourStyle {
  int kind;
  int textStyle;        // 412 + kind
  int backgroundStyle;  // 438 + kind
  const char* textStyleName;
  const char* backgroundStyleName;
};
std::span<const DspColourStyle> DspColourStyles();

// Appends the ranges of the text in the order its productions matched (ranges of
// alternatives that failed later stay) to the caller's list, whose ranges the caller
// deletes. Returns -1 when the whole text parses, else the offset where parsing
// stopped. For the user-interface thread; each call has its own state.
int ColourDspCode(const CString& text, std::vector<HighlightRange*>& ranges);

}  // namespace qm::dsp
