// The "! Click" badge that the robot board and its claw peripherals show in the
// authoring drawing while they are in error (a board that stopped answering, a claw that
// cannot take the peripheral): a tab over the component's bottom-left corner, 5.5 by 2
// grid units. A click on it explains the error in a message box.
#pragma once
#include "engine/CInst.h"

namespace qm::robot {

constexpr float kBadgeWidth = 5.5f, kBadgeHeight = 2.0f;

// The tab in theme entries 101 (fill), 102 (outline) and 103 (text, GUI font 13 at 1.1
// units), then the component's ordinary error outline.
void DrawClickBadge(CInst* inst, GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags);
// Whether the point (component units, from the body's top-left corner) lies on the tab.
bool IsOnClickBadge(CInst* inst, const CPointF& point);

}  // namespace qm::robot
