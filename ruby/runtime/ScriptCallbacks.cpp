/*
 * Builds the callback list on the first call, turning each CALLBACK entry of the .def file into
 * one element, and returns that same list from then on.
 */
#include "ruby/runtime/ScriptCallbacks.h"

namespace qm::ruby {

const std::vector<SScriptCallback>& GetScriptCallbacks() {
  static const std::vector<SScriptCallback> callbacks = {
#define CALLBACK(method, parameters) {method, parameters},
#include "ruby/data/script_callbacks.def"
#undef CALLBACK
  };
  return callbacks;
}

}  // namespace qm::ruby
