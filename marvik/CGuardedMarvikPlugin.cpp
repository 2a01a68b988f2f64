#include "base/ErrorBoundary.h"
#include "marvik/CMarvikPlugin.h"

using namespace vst3;

#define QM_HOST_ENTRY(Result, failure, name, params, args)                                \
  Result CGuardedMarvikPlugin::name params {                                              \
    Result result = failure;                                                              \
    if (!CatchAtBoundary("Plug-in " #name, [&] { result = CMarvikPlugin::name args; })) \
      result = failure;                                                                   \
    return result;                                                                        \
  }
#include "marvik/HostEntries.def"
#undef QM_HOST_ENTRY
