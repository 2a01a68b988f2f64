// The Ruby component class that exist so far as stand-ins (listed in
// data/placeholders.def): each has its class name, is created under the id it was
// called with and takes its pins from its type descriptor.
#pragma once
#include "catalogue/Placeholder.h"
#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/CInstCustom.h"

#define PLACEHOLDER(cls) QM_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_PLACEHOLDER_KEEPS_ID(cls)
#define PLACEHOLDER_RETIRED(cls) QM_PLACEHOLDER_RETIRED(cls)
#include "ruby/data/placeholders.def"
#undef PLACEHOLDER
#undef PLACEHOLDER_KEEPS_ID
#undef PLACEHOLDER_RETIRED
