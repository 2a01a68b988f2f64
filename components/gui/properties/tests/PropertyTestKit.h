// Shared by the property edit tests: an undo history double that runs each group as
// it records it and can undo the last one, and the switch to the authoring mode with
// descriptors built anew, where the edits' body elements exist.
#pragma once
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"

namespace qm::test {

class UndoHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  std::vector<CActionList> groups;
};

// Call after the catalogue is installed; EndAuthoringDescriptors after every
// component made from them is gone.
inline void StartAuthoringDescriptors() {
  SetRunMode(RUNMODE_AUTHORING);
  FreeTypeDefTable();
  StartupGdiplus();
}
inline void EndAuthoringDescriptors() { FreeTypeDefTable(); }

}  // namespace qm::test
