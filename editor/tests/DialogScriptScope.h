// A test's stand-in for the user of every dialog that shows while the scope lives: the
// script clicks, types and chooses, then answers OK or Cancel.
#pragma once
#include <utility>

#include "editor/CModalDialog.h"

namespace qm::test {

class ScriptScope {
 public:
  explicit ScriptScope(CModalDialog::Script script) { CModalDialog::SetScript(std::move(script)); }
  ~ScriptScope() { CModalDialog::SetScript(nullptr); }
  ScriptScope(const ScriptScope&) = delete;
  ScriptScope& operator=(const ScriptScope&) = delete;
};

}  // namespace qm::test
