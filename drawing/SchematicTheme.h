// The schematic theme as every layer's drawing reads it: an entry by its number, with
// a colour and a size (grid units). The window layer installs its theme tables through
// the hook (drawing/DrawingHooks.h); without them the authoring mode answers the
// built-in defaults (drawing/data/schematic_defaults.def) and the other run modes
// fresh entries (opaque black, 0), as an unloaded theme does.
#pragma once
#include "drawing/DrawingHooks.h"

CStyleValue ReadSchematicStyle(int entry);
