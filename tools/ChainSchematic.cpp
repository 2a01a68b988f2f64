/*
 * Builds a filter chain of a chosen length as a packed schematic entry, and turns such an entry
 * into an engine with its sound built. The builder wires the components inside a module that has
 * no engine, then serializes and packs it. The loader reads the entry back in stream order, puts
 * the module under the engine's root, gives its pins host channels and only then builds the sound.
 */
#include "tools/ChainSchematic.h"

#include "app/CPluginHeader.h"
#include "app/CSchematicZip.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/SynthPatch.h"

namespace qm::bench {

namespace {

constexpr int kVersion = 175;
constexpr int kModuleType = 1, kModuleInput = 138, kModuleOutput = 139;
constexpr int kSaw = 27, kBiquad = 40, kCoefs = 41;

CInst* Add(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

}  // namespace

std::vector<BYTE> BuildChainSchematicEntry(int components) {
  PrepareProcess();
  CInstCustom module(kModuleType, nullptr, nullptr);
  module.SetLabel("Chain");
  CInst* in[3];
  const char* labels[3] = {"Frequency", "Cutoff", "Q"};
  for (int c = 0; c < 3; ++c) {
    in[c] = Add(module, kModuleInput, 0, 4.0f * (float)c);
    in[c]->SetOutputType(0, CT_STREAM);
    in[c]->SetLabel(labels[c]);
  }
  CInst* out = Add(module, kModuleOutput, 100, 0);
  out->SetInputType(0, CT_STREAM);
  out->SetLabel("L");
  CInst* saw = Add(module, kSaw, 4, 0);
  CInst* coefs = Add(module, kCoefs, 4, 8);
  module.LinkPins(in[0], 0, saw, 0);
  module.LinkPins(in[1], 0, coefs, 0);
  module.LinkPins(in[2], 0, coefs, 1);
  CInst* last = saw;
  // The six are the three inputs, the output, the saw and the coefficient calculator. Asking for
  // 10 components gives 4 biquads; 6 or fewer gives none, and the saw feeds the output directly.
  // Positions fill rows of 50: biquad 120 sits at x 28, y 18.
  for (int n = 0; n < components - 6; ++n) {
    CInst* biquad = Add(module, kBiquad, 8.0f + (float)(n % 50), 16.0f + (float)(n / 50));
    module.LinkPins(last, 0, biquad, 0);
    // Input 0 of a biquad takes the sound, so the five coefficients go to inputs 1 to 5.
    for (int c = 0; c < 5; ++c) module.LinkPins(coefs, c, biquad, c + 1);
    last = biquad;
  }
  module.LinkPins(last, 0, out, 0);
  CPluginHeader header;
  header.m_name = "Chain";
  header.m_vst3Target = true;
  return BuildSchematicEntry(header, SaveModuleSchematic(module), true, 5);
}

std::unique_ptr<CSynth> InstantiateSchematicEntry(const std::vector<BYTE>& entry) {
  auto engine = std::make_unique<CSynth>();
  CMemFile stream(entry.data(), entry.size());
  CInstCustom* module = nullptr;
  ReadSchematicStream(stream, [&](CArchive& ar) {
    CPluginHeader header;
    ReadPluginHeader(ar, header);
    engine->GetFontStore().Load(ar, kVersion, false);
    engine->GetBitmapPool().Load(ar);
    // Set before the component is read and cleared only after the initialisation that follows
    // loading.
    engine->GetLoadState().m_loadingFlag.store(true);
    CInst* read = ReadComponent(ar, kVersion, engine->GetRootModule());
    // Only a module is kept; any other component is deleted here, and the engine is then returned
    // without one.
    module = dynamic_cast<CInstCustom*>(read);
    if (module)
      engine->GetRootModule()->GetContents()->AddComponent(module);
    else
      delete read;
  });
  if (module) {
    for (int i = 0; i < module->GetInputCount(); ++i) {
      // A stream pin becomes mono before its host channel is made from it; the outputs below
      // follow the same order.
      if (module->GetInput(i)->GetType() == CT_STREAM) module->SetInputType(i, CT_MONO);
      engine->CreateAudioInPin(module->GetInput(i), "L");
    }
    for (int i = 0; i < module->GetOutputCount(); ++i) {
      if (module->GetOutput(i)->GetType() == CT_STREAM) module->SetOutputType(i, CT_MONO);
      engine->CreateAudioOutPin(module->GetOutput(i), "L");
    }
  }
  engine->InitInstsAfterLoad();
  engine->GetLoadState().m_initAfterLoad.clear();
  engine->GetLoadState().m_loadingFlag.store(false);
  engine->RebuildSound();
  return engine;
}

}  // namespace qm::bench
