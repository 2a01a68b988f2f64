/*
 * Expands the shared placeholder header over the engine's own list, with both macros defined ahead
 * of that include.
 */
#include "catalogue/EnginePlaceholders.h"

#define QM_PLACEHOLDER_LIST "catalogue/data/engine_placeholders.def"
#define QM_PLACEHOLDER_FACTORIES
#include "catalogue/PlaceholderList.h"
