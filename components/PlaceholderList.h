// Declares the stand-in classes of the list file that QM_PLACEHOLDER_LIST names, or,
// where QM_PLACEHOLDER_FACTORIES is defined too, defines their factories. A family's
// header and source each define the macros and include this file; it is meant to be
// included once per list, so it has no include guard, and it undefines both macros.
#include "components/Placeholder.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"

#ifndef QM_PLACEHOLDER_LIST
#error "QM_PLACEHOLDER_LIST names the stand-in list to include"
#endif

#ifdef QM_PLACEHOLDER_FACTORIES
#define PLACEHOLDER(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_DEFINE_PLACEHOLDER(cls)
#define PLACEHOLDER_RETIRED(cls) QM_DEFINE_PLACEHOLDER(cls)
#else
#define PLACEHOLDER(cls) QM_PLACEHOLDER(cls)
#define PLACEHOLDER_KEEPS_ID(cls) QM_PLACEHOLDER_KEEPS_ID(cls)
#define PLACEHOLDER_RETIRED(cls) QM_PLACEHOLDER_RETIRED(cls)
#endif
#include QM_PLACEHOLDER_LIST
#undef PLACEHOLDER
#undef PLACEHOLDER_KEEPS_ID
#undef PLACEHOLDER_RETIRED
#undef QM_PLACEHOLDER_LIST
#undef QM_PLACEHOLDER_FACTORIES
