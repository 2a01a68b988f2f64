// Shared by the property edit tests: an undo history double that runs each group as
// it records it and can undo the last one, and the switch to the authoring mode with
// descriptors built anew, where the edits' body elements exist.
#pragma once
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "factory/tests/ModuleTestKit.h"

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

// An engine, its root module and a probe with the given inputs that hears what the
// component under test sends.
class ProbedModuleTest : public ModuleTest {
 protected:
  void Start(int receiverId, std::vector<int> receiverInputs) {
    MakeTypeDef(receiverId, std::move(receiverInputs), {});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
    receiver = new ProbeInst((uint16_t)receiverId, module, nullptr);
    module->GetContents()->AddComponent(receiver);
  }
  void TearDown() override {
    engine.reset();
    ModuleTest::TearDown();
  }
  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  ProbeInst* receiver = nullptr;
};

}  // namespace qm::test
