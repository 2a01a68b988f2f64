/*
 * Turns each group's rectangle into the rectangles of its parts. Every SetRect first lets the base
 * class store the rectangle and stops if nothing moved, so parts are worked out again only after a
 * change. The caption also depends on its text, and so places its lines from SetText too.
 */
#include "editor/core/ZoomBarPieces.h"

#include <algorithm>
#include <cmath>

namespace {
// Position and size are rounded separately, so a 12-pixel button stays 12 wide wherever it lies.
Gdiplus::Rect Pixels(const CRectF& r) {
  return {(int)std::lround(r.x), (int)std::lround(r.y), (int)std::lround(r.w), (int)std::lround(r.h)};
}
}  // namespace

// ---- caption ----

void CGOZoomBarCaption::SetText(const CString& text) {
  m_text = text;
  Place();
}

bool CGOZoomBarCaption::SetRect(const CRectF& rect) {
  if (!CGraphicsObj::SetRect(rect)) return false;
  Place();
  return true;
}

void CGOZoomBarCaption::Place() {
  const CRectF& r = m_rect;
  if (!IsTwoLines()) {
    m_lines[0] = r;
    m_lines[1] = {};
    m_sizes[0] = 0.38f * r.h;
    m_sizes[1] = 0;
    return;
  }
  // The lines meet at mid-height: for a height of 18, a is 8, leaving 1 pixel above and below.
  const float a = r.h / 2.25f;
  m_lines[0] = {r.x, r.y + r.h / 2 - a, r.w, a};
  m_lines[1] = {r.x, r.y + r.h / 2, r.w, a};
  m_sizes[0] = 0.85f * a;
  m_sizes[1] = 0.8f * a;
}

// ---- button ----

bool CGOZoomBarButton::SetRect(const CRectF& rect) {
  if (!CGraphicsObj::SetRect(rect)) return false;
  m_part = {rect.x + rect.w - kSize, rect.y, kSize, rect.h};
  return true;
}

// ---- slider ----

bool CGOZoomBarSlider::SetRect(const CRectF& rect) {
  if (!CGraphicsObj::SetRect(rect)) return false;
  const float top = rect.y + (rect.h - kEndButton) / 2;
  m_left = {rect.x, top, kEndButton, kEndButton};
  m_track = {rect.x + kTrackInset, rect.y, rect.w - 2 * kTrackInset, rect.h};
  m_right = {rect.x + rect.w - kEndButton, top, kEndButton, kEndButton};
  m_leftPixels = Pixels(m_left);
  m_rightPixels = Pixels(m_right);
  return true;
}

// ---- value ----

bool CGOZoomBarValue::SetRect(const CRectF& rect) {
  if (!CGraphicsObj::SetRect(rect)) return false;
  // At 210 x 26, c is 12, the rows start at 0 and 14, and both value columns come out 55 wide.
  const float c = (rect.h - 2) / 2;
  const float middle = rect.x + rect.w / 2;
  const float rightLabel = rect.x + (rect.w + 10) / 2;
  for (int row = 0; row < 2; ++row) {
    const float y = row == 0 ? rect.y : rect.y + c + 2;
    m_cells[row][0] = {rect.x, y, kLabelWidth, c};
    m_cells[row][1] = {rect.x + kValueOffset, y, middle - 5 - (rect.x + kValueOffset), c};
    m_cells[row][2] = {rightLabel, y, kLabelWidth, c};
    m_cells[row][3] = {rightLabel + kValueOffset, y, rect.x + rect.w - (rightLabel + kValueOffset), c};
  }
  return true;
}

bool CGOZoomBarValue::SetValue(float value) {
  // Compares and keeps the value unlimited; only the text is capped, so going from 1.5 to 2
  // returns true with "100.0%" unchanged.
  if (value == m_value) return false;
  m_value = value;
  CString text = "---";
  if (value >= 0) {
    const float v = std::min(value, 1.0f);
    text.Format(v < 0.01f ? "%.2f%%" : "%.1f%%", 100 * v);
  }
  if (text != m_text) m_text = text;
  return true;
}
