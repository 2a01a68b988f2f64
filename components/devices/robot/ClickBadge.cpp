/*
 * Paints the "! Click" tab over a component's bottom-left corner and tests whether a point falls
 * on it. Both take the body rectangle from the component's type definition, so picture and
 * clickable area agree.
 */
#include "components/devices/robot/ClickBadge.h"

#include <memory>

#include "catalogue/CInstTypeDef.h"
#include "drawing/DrawText.h"
#include "engine/gui/CStripedPen.h"
#include "engine/gui/SchematicStyle.h"
#include "window/GuiFonts.h"

namespace qm::robot {

namespace {
constexpr int kBadgeFontStyle = 13;
constexpr float kFontSize = 1.1f, kTextLeft = 0.75f, kTextTop = 0.375f;

CRectF Body(CInst* inst) { return inst->GetTypeDef() ? inst->GetTypeDef()->body : CRectF{}; }
}  // namespace

void DrawClickBadge(CInst* inst, GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  if (g) {
    const CRectF body = Body(inst);
    const float left = position.x + body.x, bottom = position.y + body.y + body.h;
    FillErrorBadgeTab(g, left, bottom, kBadgeWidth, zoom);
    const std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kBadgeFontStyle, kFontSize * zoom));
    Gdiplus::Graphics graphics(g);
    const Gdiplus::RectF text{(left + kTextLeft) * zoom, (bottom - kBadgeHeight + kTextTop) * zoom, kBadgeWidth * zoom,
                              kBadgeHeight * zoom};
    DrawTextInRect(&graphics, text, "! Click", font.get(), GetSchematicStyle(STYLE_ERROR_BADGE_TEXT).colour, 0, 0, false);
  }
  // The qualified call bypasses virtual dispatch: the claw peripherals' DrawErrorOutline override
  // calls this function, so a plain call would recurse without end.
  inst->CInst::DrawErrorOutline(g, position, zoom, clip, flags);
}

bool IsOnClickBadge(CInst* inst, const CPointF& point) {
  const float h = Body(inst).h;
  // The left and top edges count, the right and bottom ones do not: on a body 6 units high, y runs
  // from 4 to just below 6.
  return point.x >= 0 && point.x < kBadgeWidth && point.y >= h - kBadgeHeight && point.y < h;
}

}  // namespace qm::robot
