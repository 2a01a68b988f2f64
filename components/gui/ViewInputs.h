// Reading a GUI component's inputs the way the drawing and value components do: a
// value with its default when the pin is unlinked or answers nothing, and an area in
// view units mapped to the pixels of a view.
#pragma once
#include "catalogue/GraphicsObj.h"
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "platform/gdiplus_flat.h"

namespace qm::gui {

inline bool IsLinked(const CInst* inst, int in) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin && pin->GetLinkCount() > 0;
}
inline float FloatOr(const CInst* inst, int in, int stamp, float unlinked) {
  return IsLinked(inst, in) ? inst->GetInput(in)->R2L_GetFloat(stamp) : unlinked;
}
inline int IntOr(const CInst* inst, int in, int stamp, int unlinked) {
  return IsLinked(inst, in) ? inst->GetInput(in)->R2L_GetInt(stamp) : unlinked;
}
inline bool BoolIn(const CInst* inst, int in, int stamp) {
  return IsLinked(inst, in) && inst->GetInput(in)->R2L_GetBoolean(stamp);
}
inline CString StringIn(const CInst* inst, int in, int stamp) {
  return IsLinked(inst, in) ? inst->GetInput(in)->R2L_GetString(stamp) : CString();
}
inline CPointF PointIn(const CInst* inst, int in, int stamp) {
  return IsLinked(inst, in) ? inst->GetInput(in)->R2L_GetPoint(stamp) : CPointF{};
}
// Null when the pin is unlinked or its source has no area.
inline const CRectF* AreaIn(const CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetArea(stamp) : nullptr;
}
inline DWORD ColourOr(const CInst* inst, int in, int stamp, DWORD missing) {
  CConnectorIn* pin = inst->GetInput(in);
  const ARGB* colour = pin ? pin->R2L_GetColor(stamp) : nullptr;
  return colour ? *colour : missing;
}

// An area in view units drawn in a view: (x × scale − origin.x, y × scale − origin.y,
// w × scale, h × scale).
inline Gdiplus::RectF ViewPixels(const CRectF& area, const CPointF& origin, float scale) {
  return Gdiplus::RectF{area.x * scale - origin.x, area.y * scale - origin.y, area.w * scale, area.h * scale};
}

}  // namespace qm::gui
