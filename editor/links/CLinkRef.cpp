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

CPointF Bezier(const CPointF& a, const CPointF& b, const CPointF& c, const CPointF& d, float t) {
  const float u = 1 - t;
  const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
  return {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y};
}

// Whether the segment a-b meets the rectangle (edges included): clipped against
// each slab in turn.
bool SegmentMeetsRect(const CPointF& a, const CPointF& b, float left, float top, float right, float bottom) {
  float t0 = 0, t1 = 1;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const auto clip = [&](float p, float q) {
    if (p == 0) return q >= 0;
    const float r = q / p;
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

}  // namespace

// ---- CLinkRef ----

CSchematicItemRef CLinkRef::GetSourceItem() const { return OwnerOf(m_link ? m_link->GetSource() : nullptr); }
CSchematicItemRef CLinkRef::GetTargetItem() const { return OwnerOf(m_link ? m_link->GetTarget() : nullptr); }
int CLinkRef::GetSourcePinIndex() const { return m_link ? m_link->GetSourcePinNumber() : 0; }
int CLinkRef::GetTargetPinIndex() const { return m_link ? m_link->GetTargetIndex() : 0; }

float CLinkRef::GetTension() const {
  if (m_link && m_link->m_straight) return 0;
  return GetAppSettings().m_linkCurvature;
}

void CLinkRef::GetPointsWithEnds(std::vector<CPointF>& points) const {
  if (!m_link || !m_link->GetSource() || !m_link->GetTarget()) return;
  points.push_back(m_link->GetSource()->GetPosition());
  if (const CLinkPointList* bends = m_link->GetPoints())
    for (int i = 0; i < bends->GetCount(); ++i) points.push_back({(float)bends->GetX(i), (float)bends->GetY(i)});
  points.push_back(m_link->GetTarget()->GetPosition());
}

std::vector<CPointF> CLinkRef::Flattened(float zoom) const {
  std::vector<CPointF> p;
  GetPointsWithEnds(p);
  for (CPointF& q : p) q = {q.x * zoom, q.y * zoom};
  if (p.size() < 3) return p;
  // The cardinal curve through the points as Bezier segments: each tangent is the
  // chord of the two neighbours scaled by a third of the tension.
  const float k = GetTension() / 3;
  std::vector<CPointF> out{p.front()};
  const size_t n = p.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const CPointF& prev = p[i == 0 ? 0 : i - 1];
    const CPointF& next = p[std::min(i + 2, n - 1)];
    const CPointF c1{p[i].x + k * (p[i + 1].x - prev.x), p[i].y + k * (p[i + 1].y - prev.y)};
    const CPointF c2{p[i + 1].x - k * (next.x - p[i].x), p[i + 1].y - k * (next.y - p[i].y)};
    for (int s = 1; s <= kSegmentSteps; ++s) out.push_back(Bezier(p[i], c1, c2, p[i + 1], (float)s / kSegmentSteps));
  }
  return out;
}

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
  CInstCustom* parent = m_link ? m_link->GetParent() : nullptr;
  CSynth* engine = parent ? parent->GetEngine() : nullptr;
  if (!engine || engine->GetCurrentModule() != parent) return false;
  // The band the drawn link covers: half the pen either side of the curve.
  const float half = GetSchematicStyle(STYLE_LINK_WIDTH).size * zoom / 2;
  const float left = rect.x - half, top = rect.y - half, right = rect.x + rect.w + half,
              bottom = rect.y + rect.h + half;
  const std::vector<CPointF> p = Flattened(zoom);
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (SegmentMeetsRect(p[i], p[i + 1], left, top, right, bottom)) return true;
  return false;
}

// ---- CLinkSpec ----

CLinkSpec CLinkSpec::FromLink(const CLink* link) {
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
  if (!target.IsValidInput(inputIndex) || outputIndex < 0 || !source.IsValidOutput(flatOutput)) return nullptr;
  CConnectorBase* output = source.GetPin(flatOutput);
  for (CLink* link : target.GetItem()->GetInput(inputIndex)->GetLinks())
    if (link && link->GetSource() == output) return link;
  return nullptr;
}

bool CLinkSpec::HasPolyConflict() const {
  const int flatOutput = source.InputCount() + outputIndex;
  const bool validOutput = outputIndex >= 0 && source.IsValidOutput(flatOutput);
  const int s = validOutput ? source.GetPinDataType(flatOutput) : 0;
  const int t = target.IsValidInput(inputIndex) ? target.GetPinDataType(inputIndex) : 0;
  const bool sPoly = IsConnectorTypeInClass(s, CC_POLY), tPoly = IsConnectorTypeInClass(t, CC_POLY);
  const auto open = [](int type) { return type == CT_TEMPLATE || type == CT_STREAM; };
  if (!((sPoly && (tPoly || open(t))) || (open(s) && tPoly))) return false;
  // The sections both ends reach answer one request; a poly end and a mono end
  // among the answers mean the link would join two kinds of section.
  CRequestList list;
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

std::vector<CLink*> CollectInternalLinks(const std::vector<CSchematicItemRef>& items) {
  std::vector<CLink*> links;
  if (items.empty()) return links;
  CSchematicItemRef module = items.front().GetParent();
  if (module.IsNull() || !module.IsModule()) return links;
  for (CLink* link : static_cast<CInstCustom*>(module.GetItem())->GetContents()->m_links) {
    const CLinkRef ref(link);
    if (IndexOfItem(ref.GetSourceItem(), items) >= 0 && IndexOfItem(ref.GetTargetItem(), items) >= 0)
      links.push_back(link);
  }
  return links;
}
