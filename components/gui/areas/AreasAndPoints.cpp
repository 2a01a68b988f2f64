/*
 * Converts between floats, points, areas and point arrays, and aligns, joins and tests them. A
 * pull at an output usually pulls the inputs with the same stamp, mostly through helpers that
 * supply a default for an unlinked pin, and computes from the answers. Two kinds depart from that:
 * the alignment keeps its result until a trigger marks it stale, and the array components build on
 * a trigger and answer pulls from what they built. Areas go out as pointers to a member of the
 * component, so a reader must copy what it needs before a later pull overwrites it.
 */
#include "components/gui/areas/AreasAndPoints.h"

#include <algorithm>
#include <new>

#include "base/ConnectorCodes.h"
#include "components/gui/ViewInputs.h"
#include "drawing/GraphicsKeywords.h"
#include "drawing/RectMath.h"
#include "engine/pins/CConnectorOut.h"

using namespace Gdiplus;
using namespace qm::gui;

// The factory allocates with nothrow, so a failed allocation of the component gives null instead
// of an exception.
QM_GUI_FACTORY(CInstAreaFromFloat)
QM_GUI_FACTORY(CInstAreaToFloat)
QM_GUI_FACTORY(CInstAreaFromPoints)
QM_GUI_FACTORY(CInstAreaToPoints)
QM_GUI_FACTORY(CInstAreaCenterPoint)
QM_GUI_FACTORY(CInstAreaAroundPoint)
QM_GUI_FACTORY(CInstAreaAlign)
QM_GUI_FACTORY(CInstAreaUnion)
QM_GUI_FACTORY(CInstPointFromFloat)
QM_GUI_FACTORY(CInstPointToFloat)
QM_GUI_FACTORY(CInstPointInArea)
QM_GUI_FACTORY(CInstPointInPolygon)
QM_GUI_FACTORY(CInstPointArrayFromFloatArray)
QM_GUI_FACTORY(CInstPointArrayToFloatArray)

namespace {

RectF ToRectF(const CRectF& r) { return RectF{r.x, r.y, r.w, r.h}; }
CRectF FromRectF(const RectF& r) { return CRectF{r.X, r.Y, r.Width, r.Height}; }
CRectF Normalised(const CRectF& r) { return FromRectF(NormalizeRectF(ToRectF(r))); }

std::vector<PointF> ToPointsF(const std::vector<CPointF>& points) {
  std::vector<PointF> out;
  out.reserve(points.size());
  for (const CPointF& p : points) out.push_back(PointF{p.x, p.y});
  return out;
}

}  // namespace

void CInstAreaValue::L2R_TriggerId(int stamp, int) { FireAll(this, stamp); }

// ---- areas ----

CRectF* CInstAreaFromFloat::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  // Unlinked inputs count as 0. The result sits in a member because the caller gets a pointer that
  // must outlive this call.
  m_area = CRectF{FloatOr(this, 0, stamp, 0), FloatOr(this, 1, stamp, 0), FloatOr(this, 2, stamp, 0),
                  FloatOr(this, 3, stamp, 0)};
  return &m_area;
}

// The area is read as it stands, not normalised, so a negative width or height comes out negative.
float CInstAreaToFloat::R2L_GetFloat(int stamp, int out) {
  const CRectF* a = AreaIn(this, 0, stamp);
  if (!a) return 0.0f;
  switch (out) {
    case 0: return a->x;
    case 1: return a->y;
    case 2: return a->w;
    case 3: return a->h;
    default: return 0.0f;
  }
}

CRectF* CInstAreaFromPoints::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  const CPointF a = PointIn(this, 0, stamp), b = PointIn(this, 1, stamp);
  // The points may come in any order: (10, 2) and (4, 8) give a width of -6 before Normalised is
  // applied.
  m_area = Normalised(CRectF{a.x, a.y, b.x - a.x, b.y - a.y});
  return &m_area;
}

CPointF CInstAreaToPoints::R2L_GetPoint(int stamp, int out) {
  const CRectF* a = AreaIn(this, 0, stamp);
  if (!a || (out != 0 && out != 1)) return CPointF{};
  const CRectF n = Normalised(*a);
  return out == 0 ? CPointF{n.x, n.y} : CPointF{n.x + n.w, n.y + n.h};
}

CPointF CInstAreaCenterPoint::R2L_GetPoint(int stamp, int out) {
  const CRectF* a = out == 0 ? AreaIn(this, 0, stamp) : nullptr;
  // Needs no normalising: x 10 with width -6 gives the centre 7, the same as x 4 with width 6.
  return a ? CPointF{a->x + a->w / 2, a->y + a->h / 2} : CPointF{};
}

CRectF* CInstAreaAroundPoint::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  const CPointF p = PointIn(this, 0, stamp);
  const bool wLinked = IsLinked(this, 1), hLinked = IsLinked(this, 2);
  // A size that is not linked reads the other size's input. With only input 1 linked to 20, both
  // are 20, and the point (50, 30) gives the area (40, 20, 20, 20). With neither linked both are
  // 0.
  const float w = FloatOr(this, wLinked ? 1 : 2, stamp, 0), h = FloatOr(this, hLinked ? 2 : 1, stamp, 0);
  m_area = CRectF{p.x - w / 2, p.y - h / 2, w, h};
  return &m_area;
}

void CInstAreaAlign::L2R_TriggerId(int stamp, int in) {
  // Marked before the trigger goes on, since a reader may pull during it and would otherwise get
  // the old result.
  m_dirty = true;
  CInstAreaValue::L2R_TriggerId(stamp, in);
}

CRectF* CInstAreaAlign::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  if (!m_dirty) return &m_area;
  // Cleared ahead of the early returns, so the empty area for a missing size is also kept until
  // the next trigger.
  m_dirty = false;
  const CRectF* size = AreaIn(this, 1, stamp);
  if (!size) {
    m_area = CRectF{};
    return &m_area;
  }
  // Copied before the container is pulled: the pointer may lead into the source's own member,
  // which a second pull of the same source could overwrite.
  const CRectF sized = *size;
  const CRectF* container = AreaIn(this, 0, stamp);
  if (!container) {
    // Without a container the size's area goes out whole, position included.
    m_area = sized;
    return &m_area;
  }
  const int h = ParseTextAlignment(StringIn(this, 2, stamp), false), v = ParseTextAlignment(StringIn(this, 3, stamp), true);
  m_area = FromRectF(AlignRectInRect(ToRectF(sized), ToRectF(*container), h, v));
  return &m_area;
}

// ---- union ----

CInstAreaUnion::CInstAreaUnion(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase((uint16_t)typeId, parent, position) {}

const SignatureTable& CInstAreaUnion::GetSignatures() {
  // After the template row come all nine ordered pairs of area, point and point array. A type
  // added here also needs a case in InputRect, whose default finds no rectangle.
  static const SignatureTable table = {
      {CT_TEMPLATE, CT_TEMPLATE, CT_AREA},     {CT_AREA, CT_AREA, CT_AREA},
      {CT_AREA, CT_POINT, CT_AREA},            {CT_AREA, CT_POINTARRAY, CT_AREA},
      {CT_POINT, CT_AREA, CT_AREA},            {CT_POINT, CT_POINT, CT_AREA},
      {CT_POINT, CT_POINTARRAY, CT_AREA},      {CT_POINTARRAY, CT_AREA, CT_AREA},
      {CT_POINTARRAY, CT_POINT, CT_AREA},      {CT_POINTARRAY, CT_POINTARRAY, CT_AREA},
  };
  return table;
}

// Files from before the type block carry nothing for the union: the types then come
// from the links.
void CInstAreaUnion::LoadData(CArchive& ar, int version) { LoadTypeBlockFrom(ar, version, 169); }

void CInstAreaUnion::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

// Answers false when the input contributes nothing, and then leaves the rectangle untouched.
bool CInstAreaUnion::InputRect(int in, int stamp, CRectF& out) {
  CConnectorIn* pin = GetInput(in);
  if (!pin) return false;
  switch (pin->GetType()) {
    case CT_AREA:
      if (const CRectF* a = pin->R2L_GetArea(stamp)) {
        out = *a;
        return true;
      }
      return false;
    case CT_POINTARRAY: {
      PointArrayRef points = pin->R2L_GetPointArray(stamp);
      if (!points || points->empty()) return false;
      out = FromRectF(BoundsOfPoints(ToPointsF(*points)));
      return true;
    }
    case CT_POINT:
      // A point comes by value and cannot be missing, so the link count decides; otherwise an
      // unlinked input would count as a point.
      if (pin->GetLinkCount() == 0) return false;
      {
        const CPointF p = pin->R2L_GetPoint(stamp);
        // A rectangle without size lets a point go through the same minimum and maximum as an
        // area.
        out = CRectF{p.x, p.y, 0, 0};
      }
      return true;
    default: return false;
  }
}

CRectF* CInstAreaUnion::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  CRectF a, b;
  const bool hasA = InputRect(0, stamp, a), hasB = InputRect(1, stamp, b);
  if (!hasA && !hasB) return nullptr;
  if (hasA && hasB) {
    // Taken as they are, not normalised first.
    const float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    // The far edges are compared, then turned back into sizes: area (0, 0, 10, 10) and point (15,
    // 4) give (0, 0, 15, 10).
    m_area = CRectF{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
  } else {
    m_area = hasA ? a : b;
  }
  return &m_area;
}

// ---- points ----

CPointF CInstPointFromFloat::R2L_GetPoint(int stamp, int out) {
  return out == 0 ? CPointF{FloatOr(this, 0, stamp, 0), FloatOr(this, 1, stamp, 0)} : CPointF{};
}

float CInstPointToFloat::R2L_GetFloat(int stamp, int out) {
  if (out != 0 && out != 1) return 0.0f;
  const CPointF p = PointIn(this, 0, stamp);
  return out == 0 ? p.x : p.y;
}

bool CInstPointInArea::R2L_GetBoolean(int stamp, int out) {
  const CRectF* a = out == 0 ? AreaIn(this, 0, stamp) : nullptr;
  if (!a) return false;
  const CRectF n = Normalised(*a);
  // An unlinked point is tested as (0, 0).
  const CPointF p = PointIn(this, 1, stamp);
  return p.x >= n.x && p.x <= n.x + n.w && p.y >= n.y && p.y <= n.y + n.h;
}

bool CInstPointInPolygon::R2L_GetBoolean(int stamp, int out) {
  CConnectorIn* in = out == 0 ? GetInput(0) : nullptr;
  PointArrayRef polygon = in ? in->R2L_GetPointArray(stamp) : nullptr;
  if (!polygon) return false;
  const CPointF p = PointIn(this, 1, stamp);
  return PointInPolygon(PointF{p.x, p.y}, ToPointsF(*polygon));
}

// ---- point arrays ----

CInstAreaBuilt::CInstAreaBuilt(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInstAreaValue(typeId, parent, position) {
  // Build is pure virtual at this level and cannot run from this constructor, so the first build
  // waits for Initialise.
  AddToInitAfterLoad();
}

void CInstAreaBuilt::Initialise() {
  CInstAreaValue::Initialise();
  // No trigger supplies a stamp here, so a new one is taken for pulling the inputs.
  Build(NextStamp());
}

void CInstAreaBuilt::L2R_TriggerId(int stamp, int in) {
  // Built first, so that readers pulling during the trigger find the new value.
  Build(stamp);
  CInstAreaValue::L2R_TriggerId(stamp, in);
}

void CInstPointArrayFromFloatArray::Build(int stamp) {
  // Cleared before the pulls, so a missing input leaves an empty array and not the previous
  // points.
  m_points.clear();
  CConnectorIn *xIn = GetInput(0), *yIn = GetInput(1);
  FloatArrayRef xs = xIn ? xIn->R2L_GetFloatArray(stamp) : nullptr;
  FloatArrayRef ys = yIn ? yIn->R2L_GetFloatArray(stamp) : nullptr;
  if (!xs || !ys) return;
  // The shorter array decides: 3 x values and 5 y values make 3 points.
  const size_t n = std::min(xs->size(), ys->size());
  m_points.reserve(n);
  for (size_t i = 0; i < n; ++i) m_points.push_back(CPointF{(*xs)[i], (*ys)[i]});
}

PointArrayRef CInstPointArrayFromFloatArray::R2L_GetPointArray(int, int out) {
  return out == 0 ? LendArray(m_points) : nullptr;
}

void CInstPointArrayToFloatArray::Build(int stamp) {
  m_xs.clear();
  m_ys.clear();
  CConnectorIn* in = GetInput(0);
  PointArrayRef points = in ? in->R2L_GetPointArray(stamp) : nullptr;
  if (!points) return;
  // Both arrays grow together, so equal indexes belong to the same point.
  for (const CPointF& p : *points) {
    m_xs.push_back(p.x);
    m_ys.push_back(p.y);
  }
}

FloatArrayRef CInstPointArrayToFloatArray::R2L_GetFloatArray(int, int out) {
  if (out == 0) return LendArray(m_xs);
  if (out == 1) return LendArray(m_ys);
  return nullptr;
}
