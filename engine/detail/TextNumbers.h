// Numbers read from text the way the C library's atof and atoi read them, in the
// C locale whatever locale the host set, and with defined results out of range.
#pragma once

namespace qm::detail {

// Leading white space, optional sign, decimal, exponent, hexadecimal, infinity or
// NaN forms; 0 when no number starts the text.
double AtofC(const char* text);
// Leading white space, optional sign, decimal digits; 0 when none; saturates at
// the int range.
int AtoiC(const char* text);
// Truncation toward zero that saturates at the int range; NaN gives 0.
int TruncToInt(double v);
// A double as the nearest float, infinite beyond the float range.
float ToFloat(double v);

}  // namespace qm::detail
