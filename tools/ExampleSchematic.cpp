#include "tools/ExampleSchematic.h"

#include "base/ConnectorCodes.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"

namespace {

constexpr int kModuleType = 1;
constexpr int kModuleInput = 138;
constexpr int kModuleOutput = 139;

CInst* Add(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

}  // namespace

std::vector<BYTE> BuildExampleSchematic() {
  InitCatalogue();
  CInstCustom module(kModuleType, nullptr, nullptr);
  module.SetLabel("Example");
  const char* channels[] = {"L", "R"};
  float y = 2;
  for (const char* name : channels) {
    CInst* in = Add(module, kModuleInput, 2, y);
    CInst* out = Add(module, kModuleOutput, 14, y);
    if (!in || !out) continue;
    in->SetOutputType(0, CT_STREAM);
    in->SetLabel(name);
    out->SetInputType(0, CT_STREAM);
    out->SetLabel(name);
    module.LinkPins(in, 0, out, 0);
    y += 4;
  }
  module.UpdatePinOrder();

  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)0 << (int32_t)0;  // no fonts, no bitmaps
  module.Save(ar);
  ar << (int32_t)0 << (int32_t)0;  // no preset manager, no delay compensation
  ar.Flush();
  return file.Data();
}
