// Rectangle arithmetic of the view chains, shared by module GUIs and link drawing.
#pragma once
#include <algorithm>
#include <cmath>

#include "catalogue/GraphicsObj.h"

namespace qm::engine {

// Width or height at most this is an empty rectangle.
constexpr float kEmptyRectEdge = 1.1920929e-7f;

// out may be a or b. False when the overlap is empty.
inline bool IntersectRect(CRectF& out, const CRectF& a, const CRectF& b) {
  const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const float w = std::min(a.x + a.w, b.x + b.w) - x, h = std::min(a.y + a.h, b.y + b.h) - y;
  out = {x, y, w, h};
  return !(w <= kEmptyRectEdge || h <= kEmptyRectEdge);
}

inline bool IsEmptyRect(const CRectF& r) { return r.w <= kEmptyRectEdge || r.h <= kEmptyRectEdge; }

// A size in grid units that a damaged record may have filled with anything: used
// when finite and of a sane magnitude, else the fallback.
inline float UsableGridSize(float size, float fallback) {
  return std::isfinite(size) && std::fabs(size) < 1e6f ? size : fallback;
}

}  // namespace qm::engine
