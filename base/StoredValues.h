// Values read from stored records, made safe before they become integers, pin
// offsets or enumerations: a damaged record may hold NaN, infinities, 1e30 or any
// code in them, and converting such a value to an integer type has no defined result.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qm {

// The widest (or tallest) body a resizable component may have, in grid units: its
// pins sit a few units beyond it, and pin offsets are 16-bit.
constexpr float kMaxBodyExtent = 30000.0f;

// A body size from a record or a resize, within [least, kMaxBodyExtent]; NaN gives
// least, so that the record saves back as it now loads.
inline float BodyExtent(float size, float least = 1.0f) {
  return size >= least ? std::min(size, std::max(least, kMaxBodyExtent)) : least;
}

// A pin's offset in grid units from a position that may be anything.
inline int16_t PinOffset(float x) {
  if (!(x > -32768.0f)) return x < 0 ? INT16_MIN : 0;
  return (int16_t)(int)std::min(x, 32767.0f);
}

// A stored enumeration code: the code when it is one of first..last, else fallback.
inline int StoredCode(int code, int first, int last, int fallback) {
  return code >= first && code <= last ? code : fallback;
}

}  // namespace qm
