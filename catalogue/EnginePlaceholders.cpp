#include "catalogue/EnginePlaceholders.h"

#define PLACEHOLDER(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_RETIRED(cls) QM_DEFINE_PLACEHOLDER(cls)
#include "catalogue/data/engine_placeholders.def"
#undef PLACEHOLDER
#undef PLACEHOLDER_KEEPS_ID
#undef PLACEHOLDER_RETIRED
