// One GUI-group component of a front panel in edit, with the module GUI that listed
// it: hit tests and membership for the module GUIs its view output reaches; and the
// move of a set of GUI item paths by one offset.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "engine/EngineTypes.h"
#include "engine/gui/CGuiItemPath.h"

class CInst;

class CGuiItemRef {
 public:
  CGuiItemRef(CInst* component = nullptr, CInstModuleGui* owner = nullptr) : m_component(component), m_owner(owner) {}

  // Whether the point (in the module GUIs' parent's coordinates) lies in the area of
  // a module GUI that the component's output 0 reaches; left and top edges inside.
  bool HitTest(const CPointF& point) const;
  // The union of those areas; empty for no component.
  CRectF GetRect() const;
  bool Contains(CGuiItemPath path) const;
  // Reaches two module GUIs or more.
  bool IsGroup() const;

  CInst* m_component;       // not owned
  CInstModuleGui* m_owner;  // not owned
};

void MoveGuiItemGroups(const std::vector<CGuiItemPath>& paths, const CPointF& offset);
