#include "components/media/Placeholders.h"

// Each stand-in's factory is defined here, so the family library holds the code
// of its classes.
#define PLACEHOLDER(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_RETIRED(cls) QM_DEFINE_PLACEHOLDER(cls)
#include "components/media/data/placeholders.def"
#undef PLACEHOLDER
#undef PLACEHOLDER_KEEPS_ID
#undef PLACEHOLDER_RETIRED
