// Placing new items: components from their type ids, modules from a toolbox entry or
// a module file, each on whole grid units inside the schematic's square; and the
// rules that refuse a component where it may not go (one per engine, one per module,
// never in the root).
#include <algorithm>
#include <cmath>
#include <memory>

#include "editor/CSchematicEditor.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CRootServices.h"
#include "engine/root/CSynth.h"

namespace {

// Type ids of the primitive components.
constexpr int kLastPrimitiveId = 1199;
// A component that takes the editor's wireless label carries this flag.
constexpr int kTakesWirelessLabel = 0x40;

CInstCustom* AsModule(const CSchematicItemRef& item) {
  return item.IsModule() ? static_cast<CInstCustom*>(item.GetItem()) : nullptr;
}

bool HasDirectChildOfType(const CInstCustom* module, int typeId) {
  for (CInst* child : module->GetContents()->m_children)
    if (child && child->GetTypeId() == typeId) return true;
  return false;
}

// What a placement rule reads of the module shown and its engine.
enum class ERule { kNone, kNotInRoot, kMidiIn, kFrontPanelGui, kPropertiesGui, kDriverSlot, kGoalProgress,
                   kToolTip, kPresetManager, kOnePerTree };

struct CRuleRow {
  int typeId;
  ERule rule;
};

constexpr CRuleRow kRules[] = {
#define QM_PLACEMENT_RULE(id, rule) {id, ERule::rule},
#include "editor/data/placement_rules.def"
#undef QM_PLACEMENT_RULE
};

ERule RuleOf(int typeId) {
  for (const CRuleRow& row : kRules)
    if (row.typeId == typeId) return row.rule;
  return ERule::kNone;
}

// Whether the engine's one slot for this driver component is free.
bool DriverSlotFree(const CHostConnections& host, int typeId) {
  switch (typeId) {
    case 158: return host.m_asioInput == nullptr;
    case 160: return host.m_asioOutput == nullptr;
    case 169: return host.m_directSoundOutput == nullptr;
    case 552: return host.m_directSoundInput == nullptr;
    default: return true;
  }
}

}  // namespace

void CSchematicEditor::KeepInsideSchematic(CInst* item) {
  // Grid units against the square's side in grid units, whatever the zoom shown.
  const CRectF r = item->GetRect(1);
  const float right = r.x + r.w - kSchematicSize, bottom = r.y + r.h - kSchematicSize;
  if (right > 0 || bottom > 0) item->SetPosition({right > 0 ? -right : 0, bottom > 0 ? -bottom : 0});
}

CSchematicItemRef CSchematicEditor::CreateComponent(const CPointF& position, const CComponentDescriptor& descriptor,
                                                    const CSchematicItemRef& target) {
  // Ids past the primitives with a zero word name nothing; a negative id is a toolbox
  // entry or a module file whatever its word.
  if (descriptor.typeId > kLastPrimitiveId && descriptor.word == 0) return {};
  CInstCustom* module = target.IsNull() ? ShownModule() : AsModule(target);
  if (!module) return {};
  if (descriptor.typeId < 0) {
    if (descriptor.word != 1) {
      IToolboxEntry* entry = m_owner ? m_owner->FindToolboxEntry(descriptor.typeId, descriptor.word) : nullptr;
      return entry ? CreateFromModuleData(position, entry->GetModuleData(), CSchematicItemRef(module))
                   : CSchematicItemRef();
    }
    std::unique_ptr<IModuleData> loader = m_owner ? m_owner->MakeModuleFileLoader(descriptor.path) : nullptr;
    return CreateFromModuleData(position, loader.get(), CSchematicItemRef(module));
  }
  const float g = CSchematicItemRef(module).GetViewScale();
  const float limit = GetExtentPixels();
  const float at[2] = {std::round(std::max(std::min(position.x, limit), g) / g),
                       std::round(std::max(std::min(position.y, limit), 0.0f) / g)};
  CInst* item = ::CreateComponent((unsigned)descriptor.typeId, module, at);
  if (!item) return {};
  module->GetContents()->AddComponent(item);
  if (item->GetWirelessFlags() & kTakesWirelessLabel) {
    item->SetLabel(m_wirelessLabel);
    CSchematicItemRef(item).SetPinType(0, m_wirelessPinType);
  }
  module->UpdatePinOrder();
  // Type 700 (a component of an external SDK module) stays without its module: the
  // module list that loads those files is not part of this engine yet.
  KeepInsideSchematic(item);
  return CSchematicItemRef(item);
}

CSchematicItemRef CSchematicEditor::CreateFromModuleData(const CPointF& position, IModuleData* data,
                                                         const CSchematicItemRef& target) {
  CInstCustom* module = target.IsNull() ? ShownModule() : AsModule(target);
  if (!module || !data) return {};
  const float g = CSchematicItemRef(module).GetViewScale();
  const float limit = GetExtentPixels();
  const CPointF at{std::max(std::min(position.x, limit), 2 * g), std::max(std::min(position.y, limit), 0.0f)};
  CInst* item = data->CreateModule(module, at, g);
  if (!item) return {};
  module->UpdatePinOrder();
  KeepInsideSchematic(item);
  return CSchematicItemRef(item);
}

CSchematicItemRef CSchematicEditor::CreateFromToolboxEntry(const CPointF& position, IToolboxEntry* entry,
                                                           const CSchematicItemRef& target) {
  if (!entry) return {};
  if (IModuleData* data = entry->GetModuleData()) return CreateFromModuleData(position, data, target);
  return CreateComponent(position, CComponentDescriptor{entry->GetTypeId(), entry->GetWord(), {}}, target);
}

int CSchematicEditor::CanPlaceComponent(const CComponentDescriptor& descriptor) const {
  if (!m_engine) return 0;
  const int id = descriptor.typeId;
  const ERule rule = RuleOf(id);
  if (rule == ERule::kNone) return -1;
  CInstCustom* module = ShownModule();
  const bool inRoot = !module || module == m_engine->GetRootModule();
  switch (rule) {
    case ERule::kNotInRoot: return inRoot ? 0 : -1;
    case ERule::kMidiIn: return m_engine->GetMidiDevices().HasMidiInput() ? 0 : 1;
    case ERule::kDriverSlot: return DriverSlotFree(m_engine->GetHostConnections(), id) ? 1 : 0;
    case ERule::kGoalProgress: return m_engine->GetServices().m_goalProgress ? 0 : 1;
    default: break;
  }
  if (inRoot) return 0;
  switch (rule) {
    case ERule::kFrontPanelGui: return module->HasFrontPanelGui() && !module->IsFrontPanelWiringOn() ? 0 : 1;
    case ERule::kPropertiesGui: return module->HasPropertiesGui() && !module->IsPropertiesWiringOn() ? 0 : 1;
    case ERule::kToolTip:
    case ERule::kPresetManager: return HasDirectChildOfType(module, id) ? 0 : 1;
    case ERule::kOnePerTree: return module->FindInstByType(id) ? 0 : 1;
    default: return -1;
  }
}
