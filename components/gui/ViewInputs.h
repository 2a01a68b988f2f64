// What the GUI components share: reading an input the way the drawing and value
// components do (a value with its default when the pin is unlinked or answers
// nothing), an area in view units mapped to the pixels of a view, a trigger passed on
// to every output, and the factory of a component class.
#pragma once
#include <new>

#include "catalogue/GraphicsObj.h"
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/gdiplus_flat.h"

// The static Create of a component class whose constructor takes the id it was made for.
#define QM_GUI_FACTORY(cls)                                                      \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {   \
    return new (std::nothrow) cls((uint16_t)typeId, parent, position);           \
  }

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

// A trigger sent on to every output, in output order, with its stamp.
inline void FireAll(CInst* inst, int stamp) {
  for (int out = 0; out < inst->GetOutputCount(); ++out)
    if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

}  // namespace qm::gui
