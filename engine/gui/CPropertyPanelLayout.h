// The property panel of a property-enabled component: it owns the sub-module that
// shows the component's controls in its module's properties panel, and remembers
// the place and size of the sub-module's GUIs and the order of its "Properties"
// wireless inputs across saving and loading (the sub-module itself is not saved).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/archive.h"

class CInstModuleGui;
class CInstWirelessIn;

// The stored layout of one GUI of the sub-module.
struct CPropertyPanelItem {
  float x = 0, y = 0;
  int32_t width = 0, height = 0;
  float innerWidth = 0, innerHeight = 0;
  uint8_t edges[4] = {0, 0, 0, 0};  // stretch edges left, top, right, bottom: 0 or 1
  uint8_t hasRelativeArea = 0;
  float relativeArea[4] = {0, 0, 0, 0};
  friend bool operator==(const CPropertyPanelItem&, const CPropertyPanelItem&) = default;
};

class CPropertyPanelLayout {
 public:
  explicit CPropertyPanelLayout(CInst* owner) : m_owner(owner) {}
  // Deletes a sub-module still held.
  virtual ~CPropertyPanelLayout();
  CPropertyPanelLayout(const CPropertyPanelLayout&) = delete;
  CPropertyPanelLayout& operator=(const CPropertyPanelLayout&) = delete;

  // With a sub-module: holds it and lays it out from the stored layout (or records its
  // layout when none is stored). With null: records the layout and lets go of the
  // sub-module, which the caller deletes.
  void SetModule(CInstCustom* module);
  CInstCustom* GetModule() const { return m_module; }
  void Capture();
  void Apply();
  // Throws the archive's end-of-file exception for counts the data cannot hold.
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar);

  // Passes a trigger into the sub-module's input; nothing while none is held.
  virtual void L2R_TriggerId(int stamp, int in);
  CInst* GetOwner() const { return m_owner; }

  // Replaces the sub-module's module inputs and outputs by the Prop variants that
  // connect it to the owner.
  void ConvertModulePins();
  // The GUIs and "Properties" wireless inputs of the sub-module, in match order.
  void FindPanelParts(std::vector<CInstModuleGui*>& guis, std::vector<CInstWirelessIn*>& inputs);

  CInstCustom* m_module = nullptr;  // owned
  CInst* m_owner;
  std::vector<CPropertyPanelItem> m_items;
  std::vector<int16_t> m_orders;
  bool m_keepModule = false;
};
