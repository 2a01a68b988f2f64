/*
 * Generates the overrides through which the host reaches the plug-in and its view, one per entry
 * of two lists, each forwarding to the base class through a shared template that turns an
 * exception into that entry's failure value.
 */
#include "base/ErrorBoundary.h"
#include "marvik/CMarvikEditor.h"
#include "marvik/CMarvikPlugin.h"

using namespace vst3;

namespace {

// A host's call behind the error boundary: its result, or its failure result when
// something was thrown inside.
template <class Result, class Fn>
Result Guarded(const char* where, Result failure, Fn&& call) {
  Result result = failure;
  if (!CatchAtBoundary(where, [&] { result = call(); })) result = failure;
  return result;
}

}  // namespace

// The qualified call bypasses virtual dispatch; an unqualified one would reach this override again
// and recurse without end.
#define QM_HOST_ENTRY(Result, failure, name, params, args)                                      \
  Result CGuardedMarvikPlugin::name params {                                                    \
    return Guarded<Result>("Plug-in " #name, failure, [&] { return CMarvikPlugin::name args; }); \
  }
#include "marvik/HostEntries.def"
#undef QM_HOST_ENTRY

#define QM_VIEW_ENTRY(Result, failure, name, params, args)                                 \
  Result CGuardedMarvikEditor::name params {                                               \
    return Guarded<Result>("View " #name, failure, [&] { return CMarvikEditor::name args; }); \
  }
#include "marvik/ViewEntries.def"
#undef QM_VIEW_ENTRY
