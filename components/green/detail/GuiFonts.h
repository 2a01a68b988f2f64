// The fonts of the option lists until the schematic window's font cache arrives:
// 19 option text, 20 selected option text (bold), 21 empty-list text; DejaVu Sans
// at the asked size. Fonts are made once per id and size and kept.
#pragma once
#include "platform/gdiplus.h"

namespace qm::green::detail {

enum GuiFontId : int { kOptionFont = 19, kSelectedOptionFont = 20, kEmptyListFont = 21 };

// Null when the face cannot be had (no drawing library).
const Gdiplus::Font* GetGuiFont(int id, float size);

}  // namespace qm::green::detail
