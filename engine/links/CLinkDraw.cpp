// Links in the schematic: the line from the source pin to the target pin (or the
// drag point) through the bend points, its colour and dash by state, the arrow at
// the target and the marks that show a link's place in its pins' link order.
#include <cmath>
#include <vector>

#include "base/AppSettings.h"
#include "catalogue/ConnectorTypes.h"
#include "drawing/DrawGuards.h"
#include "engine/detail/ViewRects.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/gdiplus.h"

namespace {
// A link whose source has this type keeps a solid line even while its triggers are blocked.
constexpr int kTriggerType = 9;
constexpr int kTriggerBlockedClass = 16;

struct Vec {
  float x, y;
};

// The unit direction from a to b, through its angle as the stored drawings expect.
Vec Direction(const CPointF& a, const CPointF& b) {
  // Coincident points give the zero vector, so callers need no check of their own. Acos yields
  // only 0 to pi and loses the sign of dy, hence the negation for upward lines: from (0,0) to
  // (3,-4) the length is 5, the angle -acos(0.6), the result (0.6,-0.8).
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0)) return {0, 0};
  // Rounding can push the quotient just past 1, where acos would return NaN.
  float angle = std::acos(std::clamp(dx / length, -1.0f, 1.0f));
  if (dy < 0) angle = -angle;
  return {std::cos(angle), std::sin(angle)};
}

// A link that is not in the list gets 0, the same as the first one, and so draws no marks.
int IndexIn(const std::vector<CLink*>& links, const CLink* link) {
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i] == link) return (int)i;
  return 0;
}

// Draws count strokes outward from end along d. With length 4, space 2 and start 10 the first
// stroke runs from 11 to 14 pixels and the second from 17 to 20.
void DrawMarks(Gdiplus::Graphics& g, const Gdiplus::Pen& pen, const CPointF& end, const Vec& d, int count, float length,
               float space, float start) {
  for (int i = 0; i < count; ++i) {
    const float k = (space + length) * (float)i + 1 + start;
    g.DrawLine(&pen, end.x + k * d.x, end.y + k * d.y, end.x + (k - 1 + length) * d.x, end.y + (k - 1 + length) * d.y);
  }
}
}  // namespace

ARGB CLink::GetColorBlend(float emphasis) const {
  return m_source ? m_source->GetLinkColor(emphasis) : GetSchematicStyle(STYLE_LINK_DEFAULT).colour;
}

ARGB CLink::GetColorBlendAlt(float emphasis) const {
  return m_source ? m_source->GetLinkColorAlt(emphasis) : GetSchematicStyle(STYLE_LINK_CONTRAST_DEFAULT).colour;
}

void CLink::Draw(DrawContext& dc) {
  if (!m_source || !m_target || !dc.graphics) return;
  const float zoom = dc.zoom;
  const CPointF sp = m_source->GetPosition(), tp = m_target->GetPosition();
  const CPointF s{sp.x * zoom, sp.y * zoom};
  CPointF t{tp.x * zoom, tp.y * zoom};
  // A drag point with a zero or negative coordinate is ignored and the line ends at the target
  // pin.
  if (dc.dragging && dc.dragPoint && dc.dragPoint->x > 0 && dc.dragPoint->y > 0) t = *dc.dragPoint;
  if (s.x == t.x && s.y == t.y) return;

  // The line's points in pixels; bend points go straight from one to the next.
  std::vector<CPointF> points{s};
  if (m_points)
    for (int i = 0; i < m_points->GetCount(); ++i)
      points.push_back({(float)m_points->GetX(i) * zoom, (float)m_points->GetY(i) * zoom});
  points.push_back(t);
  if (dc.clip) {
    float left = s.x, top = s.y, right = s.x, bottom = s.y;
    for (const CPointF& p : points) {
      left = std::min(left, p.x), top = std::min(top, p.y);
      right = std::max(right, p.x), bottom = std::max(bottom, p.y);
    }
    // The box around all points grows by one grid unit on each side: points spanning (80,80) to
    // (160,120) at zoom 8 are tested as (72,72), 96 wide and 56 high.
    CRectF span{left - zoom, top - zoom, right - left + 2 * zoom, bottom - top + 2 * zoom};
    if (!qm::engine::IntersectRect(span, span, *dc.clip)) return;
  }
  // Index 1 always exists, since the list holds at least both ends.
  const CPointF startDir = points[1];
  CPointF endDir = points.size() > 2 ? points.front() : s;
  // Walks back from the target to the nearest point at least two grid units away, so a bend point
  // close to the pin cannot twist the arrow. At zoom 8 one 10 pixels away is passed over. If none
  // is far enough, the source point stays, which differs from t.
  for (int i = (int)points.size() - 2; i >= 0; --i) {
    const float dx = points[(size_t)i].x - t.x, dy = points[(size_t)i].y - t.y;
    if (std::sqrt(dx * dx + dy * dy) >= 2 * zoom) {
      endDir = points[(size_t)i];
      break;
    }
  }
  const Vec arrow = Direction(endDir, t);

  // Waves may change these atomic flags meanwhile; one read keeps colour and dash in agreement.
  const bool triggerFrozen = IsTriggerFrozen(), pullFrozen = IsPullFrozen();
  ARGB colour;
  if (dc.dragging)
    colour = GetSchematicStyle(STYLE_LINK_DRAGGING).colour;
  else if (triggerFrozen || pullFrozen)
    colour = GetSchematicStyle(STYLE_LINK_ERROR).colour;
  else
    colour = m_source->GetLinkColor(dc.emphasis);
  const float w = GetSchematicStyle(STYLE_LINK_WIDTH).size * zoom;
  Gdiplus::DashStyle dash = Gdiplus::DashStyleSolid;
  const int sourceType = GetSourceType();
  // Order matters: dragging hides the frozen states, and those hide blocked triggers. Blocked
  // links share the dot pattern with pull-frozen ones but take the source's colour instead of the
  // error style.
  if (dc.dragging || (triggerFrozen && !pullFrozen))
    dash = Gdiplus::DashStyleDash;
  else if (triggerFrozen && pullFrozen)
    dash = Gdiplus::DashStyleDashDot;
  else if (pullFrozen)
    dash = Gdiplus::DashStyleDot;
  else if (m_triggersBlocked && sourceType != kTriggerType && IsConnectorTypeInClass(sourceType, kTriggerBlockedClass))
    dash = Gdiplus::DashStyleDot;

  Gdiplus::Graphics g(dc.graphics);
  Gdiplus::Pen pen(colour, w);
  pen.SetDashStyle(dash);
  const float r = 1.25f * zoom, l = 2 * w * 1.7f;
  {
    // The line stops short of both pins, leaving room for the arrow at the target.
    Gdiplus::GraphicsPath sourceDisc, targetDisc;
    sourceDisc.AddArc(s.x - r, s.y - r, 2 * r, 2 * r, 0, 360);
    targetDisc.AddArc(t.x - r - l, t.y - r - l, 2 * (r + l), 2 * (r + l), 0, 360);
    CClipGuard aroundSource, aroundTarget;
    aroundSource.ClipToPath(&g, &sourceDisc, Gdiplus::CombineModeExclude);
    aroundTarget.ClipToPath(&g, &targetDisc, Gdiplus::CombineModeExclude);
    for (size_t i = 0; i + 1 < points.size(); ++i)
      g.DrawLine(&pen, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    // The clips are undone in reverse order of setting, and before the arrow, which lies inside
    // the excluded target disc.
    aroundTarget.Restore();
    aroundSource.Restore();
  }
  // This pen gets no dash style, so the arrow stays solid in every state.
  Gdiplus::Pen arrowPen(colour, 2 * w);
  arrowPen.SetEndCap(Gdiplus::LineCapArrowAnchor);
  g.DrawLine(&arrowPen, t.x - (r + l) * arrow.x, t.y - (r + l) * arrow.y, t.x - r * arrow.x, t.y - r * arrow.y);

  const float length = GetSchematicStyle(STYLE_LINK_ORDER_LENGTH).size * zoom;
  const float space = GetSchematicStyle(STYLE_LINK_ORDER_SPACE).size * zoom;
  Gdiplus::Pen marks(GetSchematicStyle(STYLE_LINK_ORDER_COLOUR).colour,
                     GetSchematicStyle(STYLE_LINK_ORDER_WIDTH).size * zoom);
  // The mark count is the link's zero-based place: the third link of an output shows two.
  DrawMarks(g, marks, s, Direction(s, startDir), IndexIn(m_source->GetLinks(), this), length, space, 1.2f * zoom);
  DrawMarks(g, marks, t, Direction(t, endDir), IndexIn(m_target->GetLinks(), this), length, space, 2.2f * zoom);
  // Success leaves the status alone, so an earlier failure in the same context survives.
  if (Gdiplus::Status st = g.GetLastStatus(); st != Gdiplus::Ok) dc.status = (int)st;
}
