/*
 * Includes the placeholder list once more, now with QM_PLACEHOLDER_FACTORIES defined.
 */
#include "factory/EnginePlaceholders.h"

#define QM_PLACEHOLDER_LIST "factory/data/engine_placeholders.def"
#define QM_PLACEHOLDER_FACTORIES
#include "components/PlaceholderList.h"
