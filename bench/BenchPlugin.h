// The plug-in benchmarks' host side: a VST 3 plug-in object made in this process from
// a schematic, set up for real-time blocks and active, and its end.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/ModuleEntry.h"
#include "asm/WaveTables.h"
#include "base/RunMode.h"
#include "factory/Catalogue.h"
#include "marvik/CMarvikPlugin.h"
#include "platform/archive.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"

namespace qm::bench {

struct CBenchPlugin {
  const char* name;
  uint32_t classWord;  // the first word of the class id
  int programs;
  int parameters;
};

// The schematic is built once the catalogue and the wave tables are in place.
inline CMarvikPlugin* MakeBenchPlugin(const CBenchPlugin& what, const std::function<std::vector<BYTE>()>& schematic,
                                      int frames, int rate) {
  static const bool once = [] {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    InstallWaveTables();
    PrepareExampleBuild();
    return true;
  }();
  (void)once;
  CPluginHeader header;
  header.m_name = what.name;
  header.m_vendor = "Quillmere Bench";
  header.m_version = 1;
  header.m_vst3Target = true;
  header.m_classId.Data1 = what.classWord;
  header.m_programCount = (WORD)what.programs;
  header.m_parameterCount = (WORD)what.parameters;
  GetMarvikApp().m_header = header;
  const std::vector<BYTE> entry = BuildSchematicEntry(header, schematic(), false, 0);
  GetMarvikApp().m_schematicFile = std::make_unique<CMemFile>(entry.data(), entry.size());
  auto* p = new CMarvikPlugin;
  if (p->initialize(nullptr) != vst3::kResultOk) return p;
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, frames, (double)rate};
  p->setupProcessing(&setup);
  p->setActive(1);
  return p;
}

inline void DropBenchPlugin(CMarvikPlugin* p) {
  p->terminate();
  static_cast<vst3::IComponent*>(p)->release();
}

}  // namespace qm::bench
