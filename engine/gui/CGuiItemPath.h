// One module GUI of a front panel with the view transforms that lie between it and
// the panel, innermost first, as a view chain's L2R_GetGuiItems collects it; the
// front-panel editing maps a module GUI's area to the panel's coordinates and back
// through it. A hit-test answer of the view chain sits here too.
#pragma once
#include <cstdint>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"

class CInstModuleGui;

// A component that moves or scales a view: maps a rectangle from below it (towards
// the module GUI) to above it (towards the front panel) and back.
class IGuiItemTransform {
 public:
  virtual ~IGuiItemTransform() = default;
  virtual CRectF MapRectOut(const CRectF& rect) = 0;
  virtual CRectF MapRectIn(const CRectF& rect) = 0;
};

class CGuiItemPath {
 public:
  explicit CGuiItemPath(CInstModuleGui* gui = nullptr) : gui(gui) {}

  // The module GUI's area mapped out through every transform; empty without a GUI.
  CRectF GetRect() const;
  // The rectangle mapped in, last transform first, given to the GUI as its area.
  void SetRect(const CRectF& rect) const;
  // The label of the module that holds the GUI; empty without one.
  CString GetName() const;
  bool HasAlignment(uint8_t edges) const;
  void SetAlignment(uint8_t edges, bool on) const;

  CInstModuleGui* gui;                         // not owned
  std::vector<IGuiItemTransform*> transforms;  // not owned; nearest the GUI first
};

// The answer of a hit test: a cursor code (-1 none: the default cursor) and a
// tool-tip text (empty for none). A component keeps one and returns its address.
class CMousePositionInfo {
 public:
  int m_cursor = -1;
  CString m_text;
};
