// The property panel of a property-enabled component: the component's item in
// its module's properties, through which a change of the component's label or
// value reaches the panel. The panel itself arrives with the property panels.
#pragma once
#include "engine/EngineTypes.h"

class CPropertyPanelLayout {
 public:
  explicit CPropertyPanelLayout(CInst* owner) : m_owner(owner) {}
  virtual ~CPropertyPanelLayout() = default;
  // Passes a trigger to the panel's sub-module; nothing while none is attached.
  virtual void L2R_TriggerId(int stamp, int in) {}
  CInst* GetOwner() const { return m_owner; }

 private:
  CInst* m_owner;
};
