/*
 * Relays view operations between the two View pins without keeping any state. Calls from the left
 * enter at input 0 and leave through output 0; calls from the right take the opposite way, with
 * stamp and arguments unchanged. A call at another pin, or one whose opposite pin does not exist,
 * ends here: it does nothing, or answers null where a result is expected.
 */
#include "components/gui/CInstViewBase.h"

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

// Only what arrives at the View input goes down; only what arrives at the View output
// goes up.

void CInstViewBase::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int in) {
  // Derived components call this after their own work to carry the drawing on; with another input
  // index nothing further is drawn.
  if (CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr) out->L2R_Draw(stamp, g, origin, scale, update, flags);
}

void CInstViewBase::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr) out->L2R_Mouse(stamp, event);
}

CMousePositionInfo* CInstViewBase::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr;
  // The pointer comes from further down the chain and is handed on as it is; null also means that
  // there was no way to ask.
  return out ? out->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}

void CInstViewBase::L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) {
  if (CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr) out->L2R_GetGuiItems(stamp, items);
}

void CInstViewBase::L2R_ViewAreaChanged(int stamp, int in) {
  if (CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr) out->L2R_ViewAreaChanged(stamp);
}

void CInstViewBase::L2R_Request(int stamp, int kind, CRequestList& list, int in) {
  if (CConnectorOut* out = in == 0 ? GetOutput(0) : nullptr) out->L2R_Request(stamp, kind, list);
}

void CInstViewBase::R2L_AttachView(int stamp, CLink*, int out) {
  // The link is not passed on: the input pin is given the stamp alone.
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->R2L_AttachView(stamp);
}

void CInstViewBase::R2L_DetachView(int stamp, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->DetachView(stamp);
}

CSchematicControlArea* CInstViewBase::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) {
  CConnectorIn* in = out == 0 ? GetInput(0) : nullptr;
  // Callers must expect null, both from a wrong output index and from the chain above.
  return in ? in->R2L_GetWndArea(stamp, area, scale) : nullptr;
}

CRectF* CInstViewBase::R2L_GetViewArea(int stamp, int out) {
  CConnectorIn* in = out == 0 ? GetInput(0) : nullptr;
  return in ? in->R2L_GetViewArea(stamp) : nullptr;
}

void CInstViewBase::R2L_Redraw(int stamp, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->R2L_Redraw(stamp);
}

void CInstViewBase::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->R2L_RedrawArea(stamp, area);
}

void CInstViewBase::R2L_Request(int stamp, int kind, CRequestList& list, int out) {
  if (CConnectorIn* in = out == 0 ? GetInput(0) : nullptr) in->R2L_Request(stamp, kind, list);
}
