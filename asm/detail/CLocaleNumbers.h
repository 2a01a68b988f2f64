// Number reading in the C locale, whatever locale the host has set.
#pragma once
#include <cstdint>

namespace qm::assembler::detail {
// As atof: leading blanks, sign, digits, fraction, exponent; 0 when no number.
double ReadDecimalReal(const char* text);
}  // namespace qm::assembler::detail
