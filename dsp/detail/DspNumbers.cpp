#include "dsp/detail/DspNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asm/CAsmOperand.h"

namespace qm::dsp::detail {
namespace {

template <class T, class Bits>
Bits BitsOf(T v) {
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

std::string FormatConstantFloat(float value) {
  const uint32_t bits = BitsOf<float, uint32_t>(value);
  char buf[64];
  if (bits != 0x80000000u && std::isfinite(value)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    if (BitsOf<float, uint32_t>(ParseFloatLiteral(text.c_str())) == bits) return text;
    std::snprintf(buf, sizeof buf, "%.9g", (double)value);
    if (BitsOf<float, uint32_t>(ParseFloatLiteral(buf)) == bits) return buf;
  }
  std::snprintf(buf, sizeof buf, "0x%lx", (unsigned long)bits);
  return buf;
}

std::string FormatConstantDouble(double value) {
  const uint64_t bits = BitsOf<double, uint64_t>(value);
  char buf[64];
  if (bits != 0x8000000000000000ull && std::isfinite(value)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    if (BitsOf<double, uint64_t>(ParseDoubleLiteral(text.c_str())) == bits) return text;
    std::snprintf(buf, sizeof buf, "%.17g", value);
    if (BitsOf<double, uint64_t>(ParseDoubleLiteral(buf)) == bits) return buf;
  }
  std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)bits);
  return buf;
}

int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return (int32_t)value;
}

}  // namespace qm::dsp::detail
