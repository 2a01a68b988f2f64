// Stand-ins for the engine's module GUI components (data/engine_placeholders.def),
// kept with the factory table until the engine has these classes.
#pragma once
#include "catalogue/Placeholder.h"
#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/CInstCustom.h"

#define PLACEHOLDER(cls) QM_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_PLACEHOLDER_KEEPS_ID(cls)
#define PLACEHOLDER_RETIRED(cls) QM_PLACEHOLDER_RETIRED(cls)
#include "catalogue/data/engine_placeholders.def"
#undef PLACEHOLDER
#undef PLACEHOLDER_KEEPS_ID
#undef PLACEHOLDER_RETIRED
