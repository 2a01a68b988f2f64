/*
 * Turns constants into text by proposing a decimal, reading it back with the assembler's own
 * literal parser and comparing bits. If the shortest form fails, a fixed number of digits is
 * tried, then the raw bits in hex. Narrowing to int32 stands apart and shares no state with this.
 */
#include "dsp/detail/DspNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asm/CAsmOperand.h"

namespace qm::dsp::detail {
namespace {

// What sets the two formats apart: their bits, how the assembler reads them back, and
// the digits that always read back exactly.
template <class T>
struct Format;
template <>
struct Format<float> {
  using Bits = uint32_t;
  static float Read(const char* text) { return ParseFloatLiteral(text); }
  static constexpr const char* kExact = "%.9g";
};
template <>
struct Format<double> {
  using Bits = uint64_t;
  static double Read(const char* text) { return ParseDoubleLiteral(text); }
  static constexpr const char* kExact = "%.17g";
};

template <class T>
typename Format<T>::Bits BitsOf(T v) {
  typename Format<T>::Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

template <class T>
std::string FormatConstant(T value) {
  using F = Format<T>;
  const typename F::Bits bits = BitsOf(value);
  // Only the sign bit set, tested as bits because -0.0 == 0.0 holds; for float the text is
  // 0x80000000.
  const typename F::Bits negativeZero = (typename F::Bits)1 << (sizeof bits * 8 - 1);
  char buf[64];
  if (bits != negativeZero && std::isfinite(value)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    if (BitsOf(F::Read(text.c_str())) == bits) return text;
    std::snprintf(buf, sizeof buf, F::kExact, (double)value);
    if (BitsOf(F::Read(buf)) == bits) return buf;
  }
  std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)bits);
  return buf;
}

}  // namespace

std::string FormatConstantFloat(float value) { return FormatConstant(value); }
std::string FormatConstantDouble(double value) { return FormatConstant(value); }

int32_t TruncateToInt32(double value) {
  // The lower bound is exclusive, as -2147483648.5 still truncates to -2147483648. The negated
  // test also catches NaN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return (int32_t)value;
}

}  // namespace qm::dsp::detail
