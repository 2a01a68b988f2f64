#include "tools/PropertyControls.h"

#include "base/ConnectorCodes.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "platform/archive.h"

namespace {

// The archive version this build writes records at (the plug-ins read their
// schematics at it too); the record holds it, so the loader reads what was written.
constexpr WORD kArchiveVersion = 175;
enum : int {
  kModuleInput = 138, kModuleOutput = 139, kWirelessInput = 402, kViewArea = 420, kGuiEdit = 193,
  kPropertiesGui = 1192,
};
enum : int { kEditView = 0, kEditArea = 1, kEditText = 5 };
enum : int { kEditOutText = 1 };

CInst* Add(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

}  // namespace

void AddEditControl(CInstCustom& module) {
  CInst* label = Add(module, kModuleInput, 2, 2);
  CInst* value = Add(module, kModuleInput, 2, 6);
  CInst* text = Add(module, kModuleOutput, 40, 2);
  label->SetOutputType(0, CT_STRING);
  label->SetLabel("label");
  value->SetOutputType(0, CT_STRING);
  value->SetLabel("value");
  text->SetInputType(0, CT_STRING);
  text->SetLabel("value");
  auto* properties = dynamic_cast<CInstWirelessIn*>(Add(module, kWirelessInput, 2, 12));
  if (properties) {
    properties->SetWirelessLabel("Properties");
    properties->SetOutputType(0, CT_VIEW);
  }
  CInst* gui = Add(module, kPropertiesGui, 10, 12);
  CInst* area = Add(module, kViewArea, 18, 16);
  CInst* edit = Add(module, kGuiEdit, 26, 6);
  if (properties) module.LinkPins(properties, 0, gui, 0);
  module.LinkPins(gui, 0, area, 0);
  module.LinkPins(gui, 0, edit, kEditView);
  module.LinkPins(area, 0, edit, kEditArea);
  module.LinkPins(value, 0, edit, kEditText);
  module.LinkPins(edit, kEditOutText, text, 0);
  module.UpdatePinOrder();
}

std::vector<BYTE> BuildPropertyControlModule(int resourceId) {
  CSynth engine;
  const float at[2] = {0, 0};
  CInstCustom module(1, nullptr, at, &engine);
  module.SetLabel(resourceId == 4003 ? "checkbox" : "editcontrol");
  AddEditControl(module);
  CMemFile body;
  {
    CArchive ar(&body, CArchive::store);
    module.Save(ar);
    ar.Flush();
  }
  const std::vector<BYTE> record = body.Data();
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)(record.size() + 2) << kArchiveVersion;
  ar.Write(record.data(), (UINT)record.size());
  ar.Flush();
  return file.Data();
}
