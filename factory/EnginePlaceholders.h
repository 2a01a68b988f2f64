// Stand-ins for the engine's module GUI components (data/engine_placeholders.def),
// kept with the factory table until the engine has these classes.
#pragma once
#define QM_PLACEHOLDER_LIST "factory/data/engine_placeholders.def"
#include "components/PlaceholderList.h"
