// The GUI fonts (and, for the users of both, the module library's locations).
#pragma once
#include "editor/ModuleLocation.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

// A new font (the caller deletes it) for one of the 60 GUI text styles (any other id
// takes style 6) at `size` pixels (at least 1). A face that is not installed gives
// way to the style's fallback face; when neither exists the font carries the failed
// status and draws nothing. Nothing is cached.
Gdiplus::Font* GetGuiFont(int styleId, float size);
