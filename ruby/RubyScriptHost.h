// The interpreter's side of the engine's script services: switching a Ruby component
// off, retiring it instead of deleting it, deleting script events on the interpreter
// thread, and what the interpreter's requests ask of a component. The library entry
// installs it.
#pragma once
#include <vector>

#include "platform/CString.h"

void InstallRubyScriptHost();

namespace qm::ruby {
// What extractGoalData reads from each schematic file: its goal texts ("label,0" or
// "label,1,seconds"). The schematic reader sits above this library, so the library
// entry installs it; without one the files list no goals.
using GoalListReader = std::vector<CString> (*)(const CString& path);
void SetGoalListReader(GoalListReader reader);
}  // namespace qm::ruby
