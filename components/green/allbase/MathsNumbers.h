// Number rules the maths components share: 32-bit integer arithmetic that wraps
// (done in unsigned arithmetic, so it is defined), division and remainder that
// never trap, float sign and bit operations, and the float-to-int reading of
// arrays that rounds values a hair below an integer up to it.
#pragma once
#include <bit>
#include <climits>
#include <cstdint>

#include "engine/detail/TextNumbers.h"

namespace qm::green {

inline int WrapAdd(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }
inline int WrapSub(int a, int b) { return (int)((uint32_t)a - (uint32_t)b); }
inline int WrapMul(int a, int b) { return (int)((uint32_t)a * (uint32_t)b); }
inline int WrapNeg(int a) { return (int)(0u - (uint32_t)a); }

// x / 0 gives 0; INT_MIN / -1 wraps to INT_MIN (the hardware division would stop
// the process), as Add and Multiply wrap.
inline int SafeDiv(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return WrapNeg(a);
  return a / b;
}
// x % 0 and x % -1 give 0 (INT_MIN % -1 would trap like the division).
inline int SafeMod(int a, int b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// Shift counts use their low five bits.
inline int ShiftLeft(int a, int b) { return (int)((uint32_t)a << (b & 31)); }
inline int ShiftRight(int a, int b) { return a >> (b & 31); }  // the sign bit copied in

inline uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float FromBits(uint32_t b) { return std::bit_cast<float>(b); }
inline float ClearSign(float v) { return FromBits(Bits(v) & 0x7FFFFFFFu); }
inline int AbsWrapped(int n) { return n < 0 ? WrapNeg(n) : n; }  // INT_MIN stays

// A float array element read as an integer: nudged by 0.00001 away from zero, in
// single precision, then truncated (saturating; NaN gives 0), so 2.9999998 is 3.
inline int NudgedToInt(float v) {
  return qm::detail::TruncToInt(v >= 0 ? (float)(v + 0.00001f) : (float)(v - 0.00001f));
}

}  // namespace qm::green
