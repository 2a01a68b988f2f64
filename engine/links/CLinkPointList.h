// The bend points of a link, in grid units: x then y per point, at most 16383
// points (the coordinate count is 16-bit).
#pragma once
#include <cstdint>
#include <vector>

class CLinkPointList {
 public:
  // Ignored once the list holds more than 32764 coordinates.
  void Add(int x, int y);
  // Before point i; a negative i inserts at the front, i at or past the end is
  // ignored (so an empty list ignores every insert).
  void InsertAt(int i, int x, int y);
  void RemoveAt(int i);
  void SetAt(int i, int x, int y);
  int GetX(int i) const;
  int GetY(int i) const;
  int GetCount() const { return (int)m_coords.size() / 2; }
  // Offsets truncated toward zero.
  void Offset(float dx, float dy);
  void Clear() { m_coords.clear(); m_coords.shrink_to_fit(); }

 private:
  bool InRange(int i) const { return i >= 0 && i < GetCount(); }
  std::vector<int16_t> m_coords;
};
