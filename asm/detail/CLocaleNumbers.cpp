/*
 * Parses through one cached locale object, leaving the process's own locale untouched.
 */
#include "asm/detail/CLocaleNumbers.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace qm::assembler::detail {

double ReadDecimalReal(const char* text) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  // Null gives 0; "1,5" stops at the comma and gives 1.
  return text ? strtod_l(text, nullptr, c) : 0.0;
}

}  // namespace qm::assembler::detail
