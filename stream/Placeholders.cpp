#include "stream/Placeholders.h"

// Each stand-in's factory is defined here, so the family library holds the code
// of its classes.
#define QM_PLACEHOLDER_LIST "stream/data/placeholders.def"
#define QM_PLACEHOLDER_FACTORIES
#include "components/PlaceholderList.h"
