// Number reading for the green components in the C locale, whatever locale the host
// set: stored texts and pins always use '.' as the decimal point.
#pragma once

namespace qm::green::detail {

// strtod in the C locale (its own forms, such as "0X1A" or "inf", stay).
double StrtodC(const char* text, char** end);
// strtol with base 16 in the C locale, the reading of scanf's %X: white space, a sign
// and a "0x" prefix accepted; saturates as strtol does.
long StrtolHexC(const char* text, char** end);
// atoi and atof in the C locale.
int AtoiC(const char* text);
double AtofC(const char* text);

}  // namespace qm::green::detail
