/*
 * Keeps the bend points as one flat run of 16-bit values, with point i at positions 2i and 2i + 1,
 * so the edits work on whole pairs. Indexes outside the list are ignored by edits and read as 0,
 * except that a negative insert goes to the front. A full list refuses further points.
 */
#include "engine/links/CLinkPointList.h"

#include <cmath>
#include <cstddef>

namespace {
// An even limit: at 32762 coordinates one more pair fits, at 32764 none does, which makes 16382
// points.
constexpr size_t kMaxCoords = 32764;

int16_t TruncOffset(float v) {
  // NaN is unequal to itself and becomes 0. With the clamps below, this keeps the cast within
  // range, as converting an unrepresentable float is undefined.
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return (int16_t)v;
}

// A list holds at most kMaxCoords coordinates: their stored count is 16 bits.
bool IsFull(size_t coords) { return coords + 2 > kMaxCoords; }
}  // namespace

void CLinkPointList::Add(int x, int y) {
  if (IsFull(m_coords.size())) return;
  m_coords.push_back((int16_t)x);
  m_coords.push_back((int16_t)y);
}

void CLinkPointList::InsertAt(int i, int x, int y) {
  if (i >= GetCount() || IsFull(m_coords.size())) return;
  const size_t at = i < 0 ? 0 : (size_t)i * 2;
  m_coords.insert(m_coords.begin() + (std::ptrdiff_t)at, {(int16_t)x, (int16_t)y});
}

void CLinkPointList::RemoveAt(int i) {
  if (!InRange(i)) return;
  m_coords.erase(m_coords.begin() + (std::ptrdiff_t)i * 2, m_coords.begin() + (std::ptrdiff_t)i * 2 + 2);
}

void CLinkPointList::SetAt(int i, int x, int y) {
  if (!InRange(i)) return;
  m_coords[(size_t)i * 2] = (int16_t)x;
  m_coords[(size_t)i * 2 + 1] = (int16_t)y;
}

int CLinkPointList::GetX(int i) const { return InRange(i) ? m_coords[(size_t)i * 2] : 0; }
int CLinkPointList::GetY(int i) const { return InRange(i) ? m_coords[(size_t)i * 2 + 1] : 0; }

void CLinkPointList::Offset(float dx, float dy) {
  const int16_t ox = TruncOffset(dx), oy = TruncOffset(dy);
  for (size_t i = 0; i < m_coords.size(); i += 2) {
    m_coords[i] = (int16_t)(m_coords[i] + ox);
    m_coords[i + 1] = (int16_t)(m_coords[i + 1] + oy);
  }
}
