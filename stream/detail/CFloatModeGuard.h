// Generated code runs with the floating-point state that its templates were written
// for: SSE rounding to nearest with every exception masked and denormals kept
// (integer bit patterns in float lanes must compare as they are), and the x87 unit
// at its default control word. The host's state comes back when the guard goes.
#pragma once
#include <cstdint>
#include <xmmintrin.h>

namespace qm::stream::detail {

class CFloatModeGuard {
 public:
  static constexpr uint32_t kCodeMxcsr = 0x1F80;
  static constexpr uint16_t kCodeX87 = 0x037F;

  CFloatModeGuard() {
    m_mxcsr = _mm_getcsr();
    __asm__ volatile("fnstcw %0" : "=m"(m_x87));
    _mm_setcsr(kCodeMxcsr);
    const uint16_t x87 = kCodeX87;
    __asm__ volatile("fldcw %0" : : "m"(x87));
  }
  ~CFloatModeGuard() {
    _mm_setcsr(m_mxcsr);
    __asm__ volatile("fldcw %0" : : "m"(m_x87));
  }
  CFloatModeGuard(const CFloatModeGuard&) = delete;
  CFloatModeGuard& operator=(const CFloatModeGuard&) = delete;

 private:
  uint32_t m_mxcsr = 0;
  uint16_t m_x87 = 0;
};

}  // namespace qm::stream::detail
