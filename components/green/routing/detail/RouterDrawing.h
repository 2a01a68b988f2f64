// The lines that the routers draw on their bodies: from the value input's row to the
// selected output (multiplexer), from the selected input to the output (selector), or
// one per route (modulation matrix).
#pragma once
#include "engine/EngineTypes.h"

namespace qm::green::detail {

// Joined segments through the points (grid units, scaled by zoom), round-ended so
// that the joins look round.
void DrawRouteLines(GpGraphics* g, ARGB colour, float width, const CPointF* points, int count, float zoom);

}  // namespace qm::green::detail
