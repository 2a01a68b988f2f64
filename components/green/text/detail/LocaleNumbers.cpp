#include "components/green/text/detail/LocaleNumbers.h"

#include <climits>
#include <cstdlib>
#include <locale.h>

namespace qm::green::detail {

namespace {
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}
}  // namespace

double StrtodC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

long StrtolHexC(const char* text, char** end) { return strtol_l(text, end, 16, CLocale()); }

int AtoiC(const char* text) {
  // atoi is strtol narrowed to int; the narrowing is spelled out so that an
  // out-of-range text gives a defined value.
  const long v = strtol_l(text, nullptr, 10, CLocale());
  return (int)(unsigned int)(unsigned long)v;
}

double AtofC(const char* text) { return strtod_l(text, nullptr, CLocale()); }

}  // namespace qm::green::detail
