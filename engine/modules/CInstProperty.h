// The base of the property components (the GUI controls that can show themselves
// in their module's properties panel): the property flag, the panel layout that
// owns the control's sub-module, and keeping the module's "Properties" wireless
// links matched to that sub-module. Each derived control builds its own sub-module
// in CreatePropertyControl and hands it to the layout.
#pragma once
#include <memory>

#include "engine/CInst.h"
#include "engine/gui/CPropertyPanelLayout.h"

class CInstProperty : public CInst {
 public:
  using CInst::CInst;

  // ---- slots of the component base ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  // The body of a property component carries an outline.
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  bool IsPropertyEnabled() override { return m_isProperty; }
  bool CanBeProperty() override { return true; }
  CPropertyPanelLayout* GetPropertyItem() override { return m_layout.get(); }
  void ToggleProperty() override;
  void UpdatePropertyControl() override;
  void DestroyPropertyControl() override;

  // ---- slot 176 ----
  // Makes the empty layout of this component.
  virtual void CreateLayout();

  // Lets the "Properties" wireless outputs that reach this component's module match
  // again, so that its panel joins or leaves the module's properties panel.
  void RematchPropertyLinks();

  bool m_isProperty = false;
  std::unique_ptr<CPropertyPanelLayout> m_layout;
};
