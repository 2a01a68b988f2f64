/*
 * Parses under an explicit C locale object, leaving the process locale alone, and clamps before
 * narrowing, since out-of-range casts from double are undefined.
 */
#include "engine/detail/TextNumbers.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace qm::detail {

namespace {
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}
}  // namespace

double AtofC(const char* text) {
  if (!text) return 0.0;
  return strtod_l(text, nullptr, CLocale());
}

int AtoiC(const char* text) {
  if (!text) return 0;
  // strtoll_l itself saturates, so even 30 digits reach the clamps below with the right sign.
  long long v = strtoll_l(text, nullptr, 10, CLocale());
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

int TruncToInt(double v) {
  // NaN would fail both range tests and reach the cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return (int)v;
}

float ToFloat(double v) {
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return (float)v;
}

}  // namespace qm::detail
