/*
 * Gives each kind of pointer event its number, 0 to 13, and sends them all through one helper, so
 * the point conversion and the answer are the same for every kind. Nothing is kept between calls:
 * the event lives only while the item handles it.
 */
#include "editor/items/MouseSends.h"

#include "editor/items/CSchematicItemRef.h"
#include "engine/CInst.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/check.h"

namespace {

// Wheel distance and file names stay at their defaults for kinds that carry neither. The zoom must
// not be 0, as the point is divided by it.
bool Send(int kind, const CSchematicItemRef& item, const CPointF& point, float zoom, float notches = 0,
          const std::vector<CString>* files = nullptr) {
  QM_CHECK(item.GetItem(), "mouse events go to an item found under the pointer or holding the capture");
  // The reciprocal once, then multiplied: components compare positions exactly.
  const float k = 1.0f / zoom;
  // At zoom 2 the window point (300, 100) reaches the component as (150, 50).
  CGuiMouseEvent event(kind, point.x * k, point.y * k, zoom);
  event.wheelDelta = notches;
  if (files) event.fileNames = *files;
  item.GetItem()->OnMouse(event);
  // The event is local, so a component has to mark it as taken before OnMouse returns.
  return event.taken != 0;
}

}  // namespace

bool SendMouseLeftDown(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(0, i, p, z); }
bool SendMouseLeftUp(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(1, i, p, z); }
bool SendMouseCaptureEnd(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(2, i, p, z); }
bool SendMouseHover(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(3, i, p, z); }
bool SendMouseDragMove(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(4, i, p, z); }
bool SendMouseRightDown(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(5, i, p, z); }
bool SendMouseRightUp(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(6, i, p, z); }
bool SendMouseLeftDoubleClick(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(7, i, p, z); }
bool SendMouseRightDoubleClick(const CSchematicItemRef& i, const CPointF& p, float z) { return Send(8, i, p, z); }
// Both wheel kinds pass the distance through unscaled; the zoom affects only the point.
bool SendMouseWheel(float n, const CSchematicItemRef& i, const CPointF& p, float z) { return Send(9, i, p, z, n); }
bool SendMouseWheelAlt(float n, const CSchematicItemRef& i, const CPointF& p, float z) { return Send(10, i, p, z, n); }
// The list is copied into the event, so the caller's own list is not changed by the component.
bool SendMouseDragOver(const std::vector<CString>& f, const CSchematicItemRef& i, const CPointF& p, float z) {
  return Send(11, i, p, z, 0, &f);
}
bool SendMouseDragLeave(const std::vector<CString>& f, const CSchematicItemRef& i, const CPointF& p, float z) {
  return Send(12, i, p, z, 0, &f);
}
bool SendMouseDrop(const std::vector<CString>& f, const CSchematicItemRef& i, const CPointF& p, float z) {
  return Send(13, i, p, z, 0, &f);
}
