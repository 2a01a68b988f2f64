/*
 * Reads, measures and edits a link through a handle that may be unset, and describes links by item
 * and pin numbers so they can be found again or carried over to a copy. Geometry takes one path:
 * pin positions and bend points in grid units are scaled by the zoom and flattened to a polyline,
 * on which hit tests, nearest point and bounds all work, so they agree on the shape. Edits go the
 * other way, from pixels to whole grid units. Links number a source's inputs before its outputs,
 * while specs count outputs from 0.
 */
#include "editor/links/CLinkRef.h"

#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "catalogue/ConnectorTypes.h"
#include "editor/EditorHooks.h"
#include "engine/CInst.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

// Points per curve segment of the flattened curve: finer than a pixel at the zooms
// the editor offers for the short segments links have.
constexpr int kSegmentSteps = 16;

// The four weights add up to 1; t = 0 gives a and t = 1 gives d, so neighbouring curve segments
// meet without a gap.
CPointF Bezier(const CPointF& a, const CPointF& b, const CPointF& c, const CPointF& d, float t) {
  const float u = 1 - t;
  const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
  return {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y};
}

// Whether the segment a-b meets the rectangle (edges included): clipped against
// each slab in turn.
bool SegmentMeetsRect(const CPointF& a, const CPointF& b, float left, float top, float right, float bottom) {
  // t0 and t1 bound the part of the segment still inside, as fractions of its length. From (0, 0)
  // to (10, 0) against x 4 to 6 and y -1 to 1, the left edge raises t0 to 0.4, the right edge
  // lowers t1 to 0.6, and the segment meets the rectangle.
  float t0 = 0, t1 = 1;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const auto clip = [&](float p, float q) {
    // The segment runs parallel to this edge, so it is wholly inside or outside of it. A segment
    // of no length takes this branch four times, which makes the test a plain point in rectangle.
    if (p == 0) return q >= 0;
    const float r = q / p;
    // A negative p means the segment enters across this edge, a positive one that it leaves.
    // Entering after it has left, or the reverse, means nothing remains inside.
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  return clip(-dx, a.x - left) && clip(dx, right - a.x) && clip(-dy, a.y - top) && clip(dy, bottom - a.y);
}

CSchematicItemRef OwnerOf(CConnectorBase* pin) { return CSchematicItemRef(pin ? pin->m_owner : nullptr); }

// Squared distance from the point to the segment a-b.
float SegmentDistanceSq(const CPointF& p, const CPointF& a, const CPointF& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = dx * dx + dy * dy;
  // len is the squared length, which is what the projection has to be divided by. A segment of no
  // length uses t = 0 and so measures to its point; the clamp makes points beyond an end measure
  // to that end.
  float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Whether the polyline drawn with a pen of the width covers the point: the outline
// test is a distance test, since the drawing library's widening is not relied on.
bool PolylineCovers(const std::vector<CPointF>& line, const CPointF& point, float penWidth) {
  // Compares squares to avoid a root for each segment. A single point counts as a round dot, and
  // an empty line covers nothing.
  const float r = penWidth / 2;
  if (line.size() == 1) return SegmentDistanceSq(point, line[0], line[0]) <= r * r;
  for (size_t i = 0; i + 1 < line.size(); ++i)
    if (SegmentDistanceSq(point, line[i], line[i + 1]) <= r * r) return true;
  return false;
}

// A pixel coordinate back in grid units, rounded (halves away from zero) and kept
// inside the 16 bits a bend point stores.
int ToUnit(float pixels, float zoom) {
  // At zoom 2, 25 pixels give 12.5 and so 13 units, and -25 pixels give -13.
  const float v = std::round(pixels * (1 / zoom));
  // Catches a value that is not a number, which clamp would let through to the cast. The clamp in
  // turn must come before the cast, since converting a float outside int's range is undefined.
  if (!(v == v)) return 0;
  return (int)std::clamp(v, -32768.0f, 32767.0f);
}

// The most coordinates a bend-point list holds: its stored count is 16 bits, and the
// engine's list ignores points beyond it.
constexpr int kMaxBendCoords = 32764;

float LinkPenWidth(float zoom) { return GetSchematicStyle(STYLE_LINK_WIDTH).size * zoom; }

}  // namespace

// ---- CLinkRef ----

CSchematicItemRef CLinkRef::GetSourceItem() const { return OwnerOf(m_link ? m_link->GetSource() : nullptr); }
CSchematicItemRef CLinkRef::GetTargetItem() const { return OwnerOf(m_link ? m_link->GetTarget() : nullptr); }
// The source pin number is flat, with the item's inputs counted before its outputs. An unset link
// answers 0, which is also a real pin number, so callers must test the link in another way.
int CLinkRef::GetSourcePinIndex() const { return m_link ? m_link->GetSourcePinNumber() : 0; }
int CLinkRef::GetTargetPinIndex() const { return m_link ? m_link->GetTargetIndex() : 0; }

// Here -1 marks an unset link, as 0 is a real position.
int CLinkRef::GetSourceOrder() const { return m_link ? (int)m_link->m_sourcePosition : -1; }
int CLinkRef::GetTargetOrder() const { return m_link ? (int)m_link->m_targetPosition : -1; }
// An unset link or a missing pin gives the origin, which cannot be told from a pin that lies
// there.
CPointF CLinkRef::GetSourcePinPosition() const {
  return m_link && m_link->GetSource() ? m_link->GetSource()->GetPosition() : CPointF{};
}
CPointF CLinkRef::GetTargetPinPosition() const {
  return m_link && m_link->GetTarget() ? m_link->GetTarget()->GetPosition() : CPointF{};
}
int CLinkRef::GetDataType() const { return m_link ? m_link->GetSourceType() : 0; }
ARGB CLinkRef::GetColor(float emphasis) const {
  return m_link ? m_link->GetColorBlend(emphasis) : GetSchematicStyle(STYLE_LINK_DEFAULT).colour;
}
ARGB CLinkRef::GetHighlightColor(float emphasis) const {
  return m_link ? m_link->GetColorBlendAlt(emphasis) : GetSchematicStyle(STYLE_LINK_CONTRAST_DEFAULT).colour;
}

// Straight links answer 0, which FlattenCurve turns into plain line pieces; the rest share one
// curvature from the settings.
float CLinkRef::GetTension() const {
  if (m_link && m_link->m_straight) return 0;
  return GetAppSettings().m_linkCurvature;
}

bool CLinkRef::IsBlockingTrigger() const { return m_link && m_link->m_triggersBlocked; }
bool CLinkRef::IsForcedStraight() const { return m_link && m_link->m_straight; }
bool CLinkRef::IsFrozen() const { return m_link && (m_link->IsTriggerFrozen() || m_link->IsPullFrozen()); }
bool CLinkRef::HasBendPoints() const { return m_link && m_link->GetPoints(); }

// Appends without clearing, so GetPointsWithEnds can put the source pin in front. The points are
// in grid units.
void CLinkRef::GetBendPoints(std::vector<CPointF>& points) const {
  if (const CLinkPointList* bends = m_link ? m_link->GetPoints() : nullptr)
    for (int i = 0; i < bends->GetCount(); ++i) points.push_back({(float)bends->GetX(i), (float)bends->GetY(i)});
}

std::vector<CPointF> CLinkRef::GetScaledBendPoints(float zoom) const {
  std::vector<CPointF> points;
  GetBendPoints(points);
  for (CPointF& q : points) q = {q.x * zoom, q.y * zoom};
  return points;
}

// Adds nothing unless both ends are connected, so a list that started empty holds either no points
// or at least two. The geometry methods rely on this to notice an incomplete link.
void CLinkRef::GetPointsWithEnds(std::vector<CPointF>& points) const {
  if (!m_link || !m_link->GetSource() || !m_link->GetTarget()) return;
  points.push_back(m_link->GetSource()->GetPosition());
  GetBendPoints(points);
  points.push_back(m_link->GetTarget()->GetPosition());
}

std::vector<CPointF> CLinkRef::ScaledPointsWithEnds(float zoom) const {
  std::vector<CPointF> p;
  GetPointsWithEnds(p);
  for (CPointF& q : p) q = {q.x * zoom, q.y * zoom};
  return p;
}

std::vector<CPointF> CLinkRef::Flattened(float zoom) const {
  return FlattenCurve(ScaledPointsWithEnds(zoom), GetTension(), -1);
}

// Flattens the whole curve for a negative segment, or else the piece from point segment to the
// next one. A segment number must be below the point count less one, since the start point is read
// with it unchecked. Three points with tension give 1 + 2 * 16 = 33 points.
std::vector<CPointF> CLinkRef::FlattenCurve(const std::vector<CPointF>& p, float tension, int segment) {
  const size_t n = p.size();
  if (n < 2) return p;
  const size_t first = segment < 0 ? 0 : (size_t)segment;
  const size_t last = segment < 0 ? n - 2 : std::min((size_t)segment, n - 2);
  // The cardinal curve through the points as Bezier segments: each tangent is the
  // chord of the two neighbours scaled by a third of the tension (0: straight).
  const float k = tension / 3;
  std::vector<CPointF> out{p[first]};
  for (size_t i = first; i <= last; ++i) {
    // With only two points the control points would fall on the line between them, so one straight
    // piece gives the same shape.
    if (k == 0 || n == 2) {
      out.push_back(p[i + 1]);
      continue;
    }
    // At either end of the curve the missing neighbour is replaced by the end point itself.
    const CPointF& prev = p[i == 0 ? 0 : i - 1];
    const CPointF& next = p[std::min(i + 2, n - 1)];
    // For (0, 0), (30, 0), (30, 30) and tension 0.6, k is 0.2. The first segment gets c1 = (6, 0)
    // and c2 = (24, -6), so the curve swings out a little before the corner.
    const CPointF c1{p[i].x + k * (p[i + 1].x - prev.x), p[i].y + k * (p[i + 1].y - prev.y)};
    const CPointF c2{p[i + 1].x - k * (next.x - p[i].x), p[i + 1].y - k * (next.y - p[i].y)};
    // Starts at step 1, because the segment's first point is already in the list as the end of the
    // one before.
    for (int s = 1; s <= kSegmentSteps; ++s) out.push_back(Bezier(p[i], c1, c2, p[i + 1], (float)s / kSegmentSteps));
  }
  return out;
}

// Only links of the module the engine currently shows can be hit; an unset link, or one without a
// parent or engine, answers false.
bool CLinkRef::IsInShownModule() const {
  CInstCustom* parent = m_link ? m_link->GetParent() : nullptr;
  CSynth* engine = parent ? parent->GetEngine() : nullptr;
  return engine && engine->GetCurrentModule() == parent;
}

// Segment k runs from point k to point k + 1 with the pins included, so a link with two bend
// points has segments 0 to 2. Where several cover the point, the lowest wins. Unlike HitTest, it
// does not ask whether the link's module is shown.
int CLinkRef::HitSegment(const CPointF& point, float zoom) const {
  const std::vector<CPointF> p = ScaledPointsWithEnds(zoom);
  if (p.size() < 2) return -1;
  // The 4 extra pixels give 2 on each side of the drawn line, whatever the zoom.
  const float pen = LinkPenWidth(zoom) + 4, tension = GetTension();
  for (int k = 0; k + 1 < (int)p.size(); ++k)
    if (PolylineCovers(FlattenCurve(p, tension, k), point, pen)) return k;
  return -1;
}

bool CLinkRef::HitTest(const CPointF& point, float zoom, float extraWidth) const {
  if (!IsInShownModule()) return false;
  return PolylineCovers(Flattened(zoom), point, LinkPenWidth(zoom) + extraWidth);
}

// Returns the distance in pixels, with the point on the curve and a unit normal there. A link
// without both ends answers a huge distance, so it loses any comparison for the nearest link.
float CLinkRef::NearestPointOnCurve(const CPointF& point, float zoom, CPointF& outPoint, CPointF& outNormal) const {
  const std::vector<CPointF> f = Flattened(zoom);
  if (f.size() < 2) {
    outPoint = {0, 0};
    outNormal = {0, 1};
    return 1e38f;
  }
  const auto sq = [](float x, float y) { return x * x + y * y; };
  const CPointF& f0 = f.front();
  const CPointF& fl = f.back();
  CPointF best, d;
  float D;
  // Starts from the nearer end of the curve, with the direction of the segment at that end, so
  // there is an answer even if the point projects onto no segment.
  if (sq(point.x - f0.x, point.y - f0.y) < sq(point.x - fl.x, point.y - fl.y)) {
    best = f0, d = {f[1].x - f0.x, f[1].y - f0.y}, D = sq(point.x - f0.x, point.y - f0.y);
  } else {
    const CPointF& before = f[f.size() - 2];
    best = fl, d = {fl.x - before.x, fl.y - before.y}, D = sq(point.x - fl.x, point.y - fl.y);
  }
  // E is kept as the squared length of the direction in d, for the normal at the end. The lower
  // limit prevents a division by zero where two points coincide.
  float E = std::max(sq(d.x, d.y), 1e-12f);
  for (size_t k = 0; k + 1 < f.size(); ++k) {
    const CPointF s = f[k], dk{f[k + 1].x - s.x, f[k + 1].y - s.y};
    const float O = std::max(sq(dk.x, dk.y), 1e-12f);
    const float P = dk.x * (point.x - s.x) + dk.y * (point.y - s.y);
    // P / O is the position along the segment, 0 to 1. The slack of 1 on P still lets in points
    // that project just past either end.
    if (P < -1 || P - 1 > O) continue;
    const float cross = (point.x - s.x) * dk.y - (point.y - s.y) * dk.x;
    // The squared distance to the segment's line. For a segment (0, 0) to (10, 0) and the point
    // (4, 3), O is 100, P is 40 and cross is -30, so h is 9 and the nearest point is (4, 0), at
    // distance 3.
    const float h = cross * cross / O;
    if (h < D) best = {s.x + dk.x * (P / O), s.y + dk.y * (P / O)}, D = h, E = O, d = dk;
  }
  const float len = std::sqrt(E);
  outPoint = best;
  // The direction turned by a quarter. Its side depends on the way the link runs, not on where the
  // point lies.
  outNormal = {d.y / len, -d.x / len};
  return std::sqrt(D);
}

// Tests a square around each bend point, with the left and top edges included and the right and
// bottom ones not. Where squares overlap, the lowest index wins. The point handed back is in
// pixels, like the one passed in.
int CLinkRef::BendPointAtPoint(const CPointF& point, float zoom, CPointF& outPoint) const {
  const float r = GetSchematicStyle(STYLE_LINK_CONTROL_POINT_PROXIMITY).size * zoom;
  const std::vector<CPointF> bends = GetScaledBendPoints(zoom);
  for (size_t i = 0; i < bends.size(); ++i) {
    const CPointF& b = bends[i];
    if (b.x - r <= point.x && point.x < b.x + r && b.y - r <= point.y && point.y < b.y + r) {
      outPoint = b;
      return (int)i;
    }
  }
  outPoint = {0, 0};
  return -1;
}

// The handle is const but the link behind it is not, so the setters can change the link through a
// const handle. An unset handle ignores the call.
void CLinkRef::SetBlockingTrigger(bool blocking) const {
  if (m_link) m_link->m_triggersBlocked = blocking;
}
void CLinkRef::SetForcedStraight(bool straight) const {
  if (m_link) m_link->m_straight = straight;
}

// Returns the index of the new bend point, or -1 if the point misses the link or the list is full.
int CLinkRef::AddBendPoint(const CPointF& point, float zoom) const {
  const int k = HitSegment(point, zoom);
  // HitSegment also answers -1 for an unset link, so m_link can be used below without a test.
  if (k < 0) return -1;
  // Each point takes two coordinates, so the list holds at most 16382 points. The check comes
  // before EnsurePoints so that a refusal changes nothing.
  if (m_link->GetPoints() && m_link->GetPoints()->GetCount() * 2 + 2 > kMaxBendCoords) return -1;
  CLinkPointList& bends = m_link->EnsurePoints();
  const int x = ToUnit(point.x, zoom), y = ToUnit(point.y, zoom);
  // Bend point k ends segment k, so a new point on segment k goes in front of it. With two bend
  // points, a hit on segment 0 inserts at 0, while a hit on segment 2, the last, has no bend point
  // after it and appends.
  if (k < bends.GetCount())
    bends.InsertAt(k, x, y);
  else
    bends.Add(x, y);
  return k;
}

void CLinkRef::RemoveBendPoint(int index) const {
  CLinkPointList* bends = m_link ? m_link->GetPoints() : nullptr;
  if (!bends || index < 0 || index >= bends->GetCount()) return;
  bends->RemoveAt(index);
  // Drops the empty list along with its last point, because HasBendPoints asks only whether a list
  // exists.
  if (bends->GetCount() == 0) m_link->m_points.reset();
}

void CLinkRef::MoveBendPoint(int index, const CPointF& point, float zoom) const {
  CLinkPointList* bends = m_link ? m_link->GetPoints() : nullptr;
  if (!bends || index < 0 || index >= bends->GetCount()) return;
  // A moved point is kept at 0 or above, a tighter range than ToUnit's own, so dragging past the
  // left or top edge stops at 0.
  bends->SetAt(index, std::clamp(ToUnit(point.x, zoom), 0, 32767), std::clamp(ToUnit(point.y, zoom), 0, 32767));
}

void CLinkRef::OffsetBendPoints(float dx, float dy) const {
  if (CLinkPointList* bends = m_link ? m_link->GetPoints() : nullptr) bends->Offset(dx, dy);
}

// Replaces the whole list with points given in pixels at this zoom. An empty input removes the
// list itself, for the same reason as in RemoveBendPoint.
void CLinkRef::SetBendPoints(const std::vector<CPointF>& points, float zoom) const {
  if (!m_link) return;
  if (points.empty()) {
    m_link->m_points.reset();
    return;
  }
  CLinkPointList& bends = m_link->EnsurePoints();
  bends.Clear();
  for (const CPointF& q : points) bends.Add(ToUnit(q.x, zoom), ToUnit(q.y, zoom));
}

// Bounds of the curve's centre line in pixels; the pen width is not included, so a caller that
// repaints must add it. A link without both ends gives an empty rectangle.
CRectF CLinkRef::GetBounds(float zoom) const {
  const std::vector<CPointF> p = Flattened(zoom);
  if (p.empty()) return {};
  float left = p[0].x, top = p[0].y, right = left, bottom = top;
  for (const CPointF& q : p) {
    left = std::min(left, q.x), top = std::min(top, q.y);
    right = std::max(right, q.x), bottom = std::max(bottom, q.y);
  }
  return {left, top, right - left, bottom - top};
}

bool CLinkRef::HitTestRect(const CRectF& rect, float zoom) const {
  if (!IsInShownModule()) return false;
  // The band the drawn link covers: half the pen either side of the curve.
  const float half = LinkPenWidth(zoom) / 2;
  // Growing the rectangle by half the pen stands in for widening the curve, so the plain segment
  // test can be used. Merely touching counts as a hit.
  const float left = rect.x - half, top = rect.y - half, right = rect.x + rect.w + half,
              bottom = rect.y + rect.h + half;
  const std::vector<CPointF> p = Flattened(zoom);
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (SegmentMeetsRect(p[i], p[i + 1], left, top, right, bottom)) return true;
  return false;
}

// ---- CLinkSpec ----

CLinkSpec CLinkSpec::FromLink(const CLink* link) {
  // A link that lacks an end gives a spec in its default state. Otherwise the flat pin number
  // becomes an output index: flat pin 5 on a source with 3 inputs is output 2.
  CLinkSpec spec;
  if (!link || !link->GetSource() || !link->GetTarget()) return spec;
  spec.source = OwnerOf(link->GetSource());
  spec.target = OwnerOf(link->GetTarget());
  spec.outputIndex = link->GetSourcePinNumber() - spec.source.InputCount();
  spec.inputIndex = link->GetTargetIndex();
  return spec;
}

CLink* CLinkSpec::FindLink() const {
  const int flatOutput = source.InputCount() + outputIndex;
  // The sign of outputIndex needs its own test, since the sum hides it: with 3 inputs, -1 would
  // become flat pin 2, which is an input.
  if (!target.IsValidInput(inputIndex) || outputIndex < 0 || !source.IsValidOutput(flatOutput)) return nullptr;
  CConnectorBase* output = source.GetPin(flatOutput);
  // Searches the links on the input and compares the output pin by pointer, so just a link between
  // exactly these two pins is found.
  for (CLink* link : target.GetItem()->GetInput(inputIndex)->GetLinks())
    if (link && link->GetSource() == output) return link;
  return nullptr;
}

// Tells whether joining the two pins would bring poly and mono sections together. It works from
// the pins, so the link need not exist yet.
bool CLinkSpec::HasPolyConflict() const {
  const int flatOutput = source.InputCount() + outputIndex;
  const bool validOutput = outputIndex >= 0 && source.IsValidOutput(flatOutput);
  const int s = validOutput ? source.GetPinDataType(flatOutput) : 0;
  const int t = target.IsValidInput(inputIndex) ? target.GetPinDataType(inputIndex) : 0;
  const bool sPoly = IsConnectorTypeInClass(s, CC_POLY), tPoly = IsConnectorTypeInClass(t, CC_POLY);
  const auto open = [](int type) { return type == CT_TEMPLATE || type == CT_STREAM; };
  // Goes on only if one end is poly and the other is poly too or takes its type from what it is
  // joined to, as template and stream pins are treated here. Other pairs are answered without the
  // costlier walk below.
  if (!((sPoly && (tPoly || open(t))) || (open(s) && tPoly))) return false;
  // The sections both ends reach answer one request; a poly end and a mono end
  // among the answers mean the link would join two kinds of section.
  CRequestList list;
  // Both calls use one stamp and fill one list, so a poly entry from the source's side and a mono
  // entry from the target's side are seen together.
  const int stamp = source.GetItem()->NextStamp();
  static_cast<CConnectorOut*>(source.GetPin(flatOutput))->R2L_Request(stamp, 0, list);
  target.GetItem()->GetInput(inputIndex)->CollectRequest(stamp, 0, list);
  bool poly = false, mono = false;
  for (CInst* entry : list) {
    const int kind = GetRequestEntryKind(entry);
    poly |= kind == REQUEST_ENTRY_POLY;
    mono |= kind == REQUEST_ENTRY_MONO;
  }
  return poly && mono;
}

ARGB CLinkSpec::GetColor(float emphasis) const {
  CConnectorBase* output = outputIndex >= 0 ? source.GetPin(source.InputCount() + outputIndex) : nullptr;
  // A pin number that lands on an input or on no pin gets the default link colour.
  if (!output || output->IsInput()) return GetSchematicStyle(STYLE_LINK_DEFAULT).colour;
  return output->GetLinkColor(emphasis);
}

CLinkSpec CLinkSpec::TranslateTo(const CSchematicItemRef& fromAncestor, const CSchematicItemRef& toRoot) const {
  // If the source has 3 inputs and outputIndex is 1, the flat pin is 4. A copy with only 2 inputs
  // then gets outputIndex 2, which is flat pin 4 again.
  CLinkSpec copy;
  copy.source = source.FindCounterpart(fromAncestor, toRoot);
  copy.target = target.FindCounterpart(fromAncestor, toRoot);
  // The flat output pin stays: the copy's source may count its inputs differently
  // while it is out of step.
  copy.outputIndex = source.InputCount() + outputIndex - copy.source.InputCount();
  copy.inputIndex = inputIndex;
  return copy;
}

// ---- link sets ----

std::vector<CLink*> LinksOfItems(const std::vector<CSchematicItemRef>& items) {
  // Lists each link once, in the order of the items, with inputs before outputs. A link between
  // two of the items is met from both sides, and the search in add drops the second meeting; that
  // search is linear, so the cost grows with the square of the link count.
  std::vector<CLink*> links;
  const auto add = [&](CLink* link) {
    if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
  };
  for (const CSchematicItemRef& item : items) {
    CInst* inst = item.GetItem();
    if (!inst) continue;
    for (int i = 0; i < item.InputCount(); ++i)
      for (CLink* link : inst->GetInput(i)->GetLinks()) add(link);
    // A link from an item back to itself was already gathered from its inputs, so it is passed
    // over here.
    for (int o = 0; o < item.OutputCount(); ++o)
      for (CLink* link : inst->GetOutput(o)->GetLinks())
        if (!(link->GetTarget() && link->GetTarget()->m_owner == inst)) add(link);
  }
  return links;
}

namespace {

// The links of LinksOfItems whose ends pass the test (each end: whether it is on
// one of the items).
template <class Keep>
std::vector<CLink*> FilterLinks(const std::vector<CSchematicItemRef>& items, Keep keep) {
  std::vector<CLink*> kept;
  for (CLink* link : LinksOfItems(items)) {
    const CLinkRef ref(link);
    if (keep(IndexOfItem(ref.GetSourceItem(), items) >= 0, IndexOfItem(ref.GetTargetItem(), items) >= 0))
      kept.push_back(link);
  }
  return kept;
}

}  // namespace

std::vector<CLink*> CollectInternalLinks(const std::vector<CSchematicItemRef>& items) {
  return FilterLinks(items, [](bool source, bool target) { return source && target; });
}

// Links from LinksOfItems have at least one end on the items, so a source outside them means the
// target is inside. CollectOutgoingLinks relies on the same rule the other way round.
std::vector<CLink*> CollectIncomingLinks(const std::vector<CSchematicItemRef>& items) {
  return FilterLinks(items, [](bool source, bool) { return !source; });
}

std::vector<CLink*> CollectOutgoingLinks(const std::vector<CSchematicItemRef>& items) {
  return FilterLinks(items, [](bool, bool target) { return !target; });
}

// The incoming and outgoing links together, in the order LinksOfItems found them; with
// CollectInternalLinks it splits that list into two parts without overlap.
std::vector<CLink*> CollectBoundaryLinks(const std::vector<CSchematicItemRef>& items) {
  return FilterLinks(items, [](bool source, bool target) { return !(source && target); });
}

std::pair<CSchematicItemRef, CSchematicItemRef> LinkEndItems(const CLink* link) {
  // The handle holds a pointer to a link it may change, so the const has to be cast away; only the
  // ends are read here.
  const CLinkRef ref(const_cast<CLink*>(link));
  return {ref.GetSourceItem(), ref.GetTargetItem()};
}
