// The callbacks a script may define, with their parameter lists: the component calls
// them by name and the code editor offers them as method templates.
#pragma once
#include <utility>
#include <vector>

#include "platform/CString.h"

namespace qm::ruby {

struct SScriptCallback {
  CString method;
  CString parameters;  // empty when the method takes none
};
const std::vector<SScriptCallback>& GetScriptCallbacks();

}  // namespace qm::ruby
