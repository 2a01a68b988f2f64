// The option selectors of this family: CInstIndexSelector turns a text list into a
// selected index and text (and can show itself as a drop list in its module's
// properties panel); CInstXSettings reports one of six engine and driver quantities.
#pragma once
#include <memory>

#include "components/green/CInstOptionSelector.h"
#include "engine/gui/CPropertyPanelLayout.h"

// The stand-alone audio driver's frame sizes; 0 while no driver runs (always in the
// plug-ins).
struct CDriverFrameSizes {
  int preferred = 0, minimum = 0, maximum = 0, granularity = 0;
};
// Installed by the stand-alone audio host; null answers zeros.
using DriverFrameSizesFn = CDriverFrameSizes (*)();
void SetDriverFrameSizesSource(DriverFrameSizesFn fn);

class CInstIndexSelector : public CInstOptionSelector {
 public:
  static constexpr const char* kClassName = "CInstIndexSelector";
  // The built-in drop-list module that shows the selector in a properties panel.
  static constexpr int kDropListModule = 4004;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstIndexSelector(int typeId, CInstCustom* parent, const float* position);
  ~CInstIndexSelector() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  bool IsPropertyEnabled() override { return m_propertyMode; }
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void SetData(CStateData* data) override;
  CPropertyPanelLayout* GetPropertyItem() override { return m_layout.get(); }
  void ToggleProperty() override;
  void PropertyChanged(int stamp, int value) override;
  void CreatePropertyControl() override;
  void UpdatePropertyControl() override;
  void DestroyPropertyControl() override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void Select(int index, bool notify) override;
  void Deselect(int) override {}
  float GetBodyHeight() override;

  void RefreshOptions();
  bool IsChanged() const { return m_changed; }

 private:
  void CreatePropertyLayout();
  void LoadPropertyModule();
  void RelinkPropertyWireless();
  void TriggerLayout(int first, int second);

  bool m_propertyMode = false;
  std::unique_ptr<CPropertyPanelLayout> m_layout;
  CString m_lastOptionsText;
  bool m_textKept = false;  // the last options text was sorted and kept
  bool m_changed = false;
};

class CInstXSettings : public CInstOptionSelector {
 public:
  static constexpr const char* kClassName = "CInstXSettings";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstXSettings(int typeId, CInstCustom* parent, const float* position);

  void Select(int index, bool notify) override;
  CString GetEmptyText() override { return "<no devices>"; }
  float GetBodyHeight() override;
  // ---- slot 181 ----
  virtual void BuildOptions();
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

 private:
  double Value();
};
