// The sanitizer defaults of the programs that tests start as children (the tools and
// the program template), the same as the test programs' own.
#include "SanitizerDefaults.h"
