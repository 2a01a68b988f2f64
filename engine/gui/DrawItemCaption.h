// A component's caption in the schematic: its label on a rounded tab under the
// anchor, centred on the item when wider than it.
#pragma once
#include "engine/EngineTypes.h"

// anchor and itemWidth in grid units; nothing for an empty text.
void DrawItemCaption(GpGraphics* g, const CString& text, const CPointF& anchor, float itemWidth, float zoom);
