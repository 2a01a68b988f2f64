/*
 * Keeps a drag position, limiting both coordinates as they are set.
 */
#include "components/gui/CInstMouseDragAccu.h"

#include <new>

#include "catalogue/TypeAliases.h"

namespace {
// Testing v > 0 first sends NaN to 0, as it fails the comparison; 1.5 gives 1.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
}  // namespace

CInst* CInstMouseDragAccu::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMouseDragAccu(typeId, parent, position);
}

CInstMouseDragAccu::CInstMouseDragAccu(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position) {}

void CInstMouseDragAccu::SetDragPosition(const CPointF& position) {
  m_position = CPointF{Clamp01(position.x), Clamp01(position.y)};
}
