// Rectangle arithmetic and the connector labels' text as the editor's hit tests,
// bounds and drawing share them. Rectangles are (x, y, width, height).
#pragma once
#include <algorithm>

#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

// Connector labels are measured and drawn in this face at 1.1 x the zoom.
inline constexpr const char* kConnectorLabelFace = "Arial";
inline constexpr float kConnectorLabelTextSize = 1.1f;

// Left and top edges inside, right and bottom edges outside.
inline bool Contains(const CRectF& r, const CPointF& p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

inline bool IsEmptyRect(const CRectF& r) { return !(r.w > 0) || !(r.h > 0); }

// The union, ignoring empty rectangles.
inline void Join(CRectF& u, const CRectF& r) {
  if (IsEmptyRect(r)) return;
  if (IsEmptyRect(u)) {
    u = r;
    return;
  }
  const float left = std::min(u.x, r.x), top = std::min(u.y, r.y);
  const float right = std::max(u.x + u.w, r.x + r.w), bottom = std::max(u.y + u.h, r.y + r.h);
  u = {left, top, right - left, bottom - top};
}

// The common part; empty when there is none.
inline CRectF Intersection(const CRectF& a, const CRectF& b) {
  const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (!(right > left) || !(bottom > top)) return {};
  return {left, top, right - left, bottom - top};
}

inline CRectF Grown(const CRectF& r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }
inline Gdiplus::RectF ToGdi(const CRectF& r) { return {r.x, r.y, r.w, r.h}; }

// The text a connector label shows: the long name after the first backslash-n, else
// the whole label.
inline CString ShownLabel(const CString& label) {
  const int at = label.Find("\\n");
  return at < 0 ? label : label.Mid(at + 2);
}
