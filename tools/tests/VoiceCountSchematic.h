// The example synthesiser with its voice count on a host parameter, for the tests of
// a count the host raises while the plug-in plays.
#pragma once
#include <vector>

#include "base/RunMode.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/types.h"
#include "tools/ExampleSchematic.h"
#include "tools/PanelModules.h"

namespace qm::test {

// The example whose voice count follows its Volume parameter: 4 voices below full
// volume, 32 at full. Built in the plug-in run mode, as the shipped example is; the
// wave tables must be in first, since its code takes their addresses.
inline std::vector<BYTE> CountOnVolumeSchematic() {
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  PrepareExampleBuild();
  std::vector<BYTE> bytes;
  {
    CSynth engine;
    CInstCustom& synth = AddExampleSynth(*engine.GetRootModule());
    std::vector<CInst*> voices, modules;
    synth.GetContents()->FindComponentsByType(voices, 696, 4);
    synth.GetContents()->FindComponentsByType(modules, 1, 64);
    CInst* volume = nullptr;
    for (CInst* m : modules)
      if (m->GetLabel() == "Volume") volume = m;
    if (voices.size() == 1 && volume) {
      CInst* count = qm::tools::AddFormula(synth, "4+28*floor(v)", 2, 8);
      synth.LinkPins(volume, 0, count, 1);
      synth.LinkPins(count, 0, voices[0], 0);
    }
    bytes = SaveModuleSchematic(synth);
  }
  SetRunMode(runMode);
  return bytes;
}

}  // namespace qm::test
