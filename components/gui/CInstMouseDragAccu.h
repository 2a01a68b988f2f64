// The mouse drag accumulator, so far as the rest of the system needs it before the
// GUI components arrive: a position of two coordinates in 0..1 that a setter places.
// Its mouse handling and outputs come with the GUI components.
#pragma once
#include "engine/CInst.h"

class CInstMouseDragAccu : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseDragAccu";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMouseDragAccu(int typeId, CInstCustom* parent, const float* position);

  // Each coordinate clamped to 0..1; a value not above 0 (NaN included) becomes 0.
  void SetDragPosition(const CPointF& position);
  CPointF GetDragPosition() const { return m_position; }

 private:
  CPointF m_position;
};
