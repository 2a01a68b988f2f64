// What the property components share beyond their text conversions: the control module
// of their panel, and the value that files older than version 159 leave to be built
// from the inputs after the load.
#pragma once
#include "engine/modules/CInstProperty.h"

class CPropertyPanelLayout;
class CSynth;

namespace qm::gui {

// Builds the panel's control (a module of type 1 at 0,0 holding the built-in module)
// when the layout holds none yet.
void AttachControlModule(CPropertyPanelLayout* layout, CSynth* engine, int moduleId);

}  // namespace qm::gui

// The font, pen and format builders: a value built from the inputs, shown in the
// module's property panel through a control module of its own, and stored after the
// property data from file version 159 on. An older file holds no value: the component
// goes on the init-after-load list and its Initialise builds the value.
class CInstBuiltProperty : public CInstProperty {
 public:
  using CInstProperty::CInstProperty;

  void LoadData(CArchive& ar, int version) final;
  void Initialise() override;
  void CreatePropertyControl() override;

  bool RebuildsOnInit() const { return m_rebuildOnInit; }

 protected:
  virtual int GetControlModule() const = 0;
  // Reads the value that SaveData wrote after the property data.
  virtual void LoadValue(CArchive& ar, int version) = 0;
  virtual void Build(int stamp) = 0;

 private:
  bool m_rebuildOnInit = false;
};
