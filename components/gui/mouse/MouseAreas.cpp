/*
 * Routes mouse events and position queries to output 0 depending on an area. The base class
 * decides what is passed on and asks the Hits of the rectangle or polygon about the point;
 * attaching and detaching the view run the other way, from output 0 up to input 0. Components
 * below mark the shared event as taken, which for hit-tested kinds becomes stopRouting after the
 * call.
 */
#include "components/gui/mouse/MouseAreas.h"

#include <vector>

#include "components/gui/ViewInputs.h"
#include "drawing/RectMath.h"
#include "engine/gui/CGuiMouseEvent.h"

QM_GUI_FACTORY(CInstMouseRectArea)
QM_GUI_FACTORY(CInstMousePolygonArea)

void CInstMouseAreaBase::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr;
  if (!out) return;
  switch (event.kind) {
    case CGuiMouseEvent::CaptureEnd:
    case CGuiMouseEvent::Move:
    case CGuiMouseEvent::CapturedMove: {
      // Wherever the pointer is: a drag below keeps running outside the area.
      if (event.taken) event.stopRouting = 1;
      // An event that was already taken is still passed on. Unlike in the default case, being
      // taken during this call does not set stopRouting here.
      out->L2R_Mouse(stamp, event);
      if (event.kind == CGuiMouseEvent::CapturedMove) {
        // Hover components below see the move as well; what they do with the copy
        // stays with it.
        CGuiMouseEvent hover = event;
        // One captured move thus arrives below twice, first as CapturedMove, then as Move.
        hover.kind = CGuiMouseEvent::Move;
        out->L2R_Mouse(stamp, hover);
      }
      return;
    }
    default:
      if (!Hits(stamp, CPointF{event.x, event.y}, true)) return;
      out->L2R_Mouse(stamp, event);
      // Taken below: hidden from what was linked before this area.
      if (event.taken) event.stopRouting = 1;
      return;
  }
}

CMousePositionInfo* CInstMouseAreaBase::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  if (in != 0 || !Hits(stamp, point, false)) return nullptr;
  if (CConnectorOut* out = GetOutput(0))
    if (CMousePositionInfo* below = out->L2R_GetMousePositionInfo(stamp, point)) return below;
  // Nothing below asks for a shape: the area claims cursor code 0.
  m_info.m_cursor = 0;
  // m_info is a member so that the returned pointer stays valid after the call.
  m_info.m_text = CString();
  return &m_info;
}

void CInstMouseAreaBase::R2L_AttachView(int stamp, CLink*, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->R2L_AttachView(stamp);
}

void CInstMouseAreaBase::R2L_DetachView(int stamp, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->DetachView(stamp);
}

bool CInstMouseRectArea::Hits(int stamp, const CPointF& p, bool forEvent) {
  const CRectF* area = qm::gui::AreaIn(this, 1, stamp);
  if (!area) return false;
  // With x 10 and width 20, an event at 30 misses while a position query at 30 hits. Half-open
  // events keep two areas that share an edge from both reacting to a press on it.
  const float right = area->x + area->w, bottom = area->y + area->h;
  if (forEvent) return p.x >= area->x && p.x < right && p.y >= area->y && p.y < bottom;
  return p.x >= area->x && p.x <= right && p.y >= area->y && p.y <= bottom;
}

bool CInstMousePolygonArea::Hits(int stamp, const CPointF& p, bool) {
  CConnectorIn* pin = GetInput(1);
  const PointArrayRef points = pin ? pin->R2L_GetPointArray(stamp) : nullptr;
  // Fewer than three corners enclose nothing, so an unlinked or short array lets no hit-tested
  // event through.
  if (!points || points->size() < 3) return false;
  std::vector<Gdiplus::PointF> corners;
  corners.reserve(points->size());
  for (const CPointF& c : *points) corners.push_back(Gdiplus::PointF(c.x, c.y));
  return PointInPolygon(Gdiplus::PointF(p.x, p.y), corners);
}
