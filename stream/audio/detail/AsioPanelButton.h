// The round button in the bottom row of the low-latency input and output bodies that
// opens the driver's settings: where it lies, how it is drawn (a wrench on a filled
// circle, in the active colours while a driver is selected), and its hit record.
#pragma once
#include "components/green/CInstOptionSelector.h"

class CAsioPanelButton {
 public:
  static constexpr float kSize = 1.6f;
  // The button's left edge from the body's left edge: fixed for the input, from the
  // right edge for the output.
  explicit CAsioPanelButton(bool fromRight) : m_fromRight(fromRight) {}
  // Top-left corner relative to the component, for a body of the given size.
  CPointF Corner(float bodyWidth, float bodyHeight) const;
  bool Contains(const CPointF& relative, float bodyWidth, float bodyHeight) const;
  void Draw(GpGraphics* g, const CPointF& position, float zoom, float bodyWidth, float bodyHeight, bool active) const;
  CGraphicsObj* Hit() { return &m_hit; }

 private:
  bool m_fromRight;
  COptionHitRecord m_hit;
};
