// The colour property (type id 403): a swatch over a checkerboard with an alpha slider
// under it. A click on the swatch opens the colour dialog; a drag along the slider
// changes the alpha. Both choices reach the schematic window as one undoable change,
// which applies them through SetData; colours from the input or from the property
// panel (control module 4001) are taken directly.
#pragma once
#include "components/green/CInstOptionSelector.h"
#include "engine/CStateData.h"
#include "engine/modules/CInstProperty.h"

class CColorEditStateData : public CStateData {
 public:
  explicit CColorEditStateData(ARGB colour) : colour(colour) {}
  CStateData* Clone() const override { return new CColorEditStateData(colour); }
  ARGB colour;
};

class CInstColor : public CInstProperty {
 public:
  static constexpr const char* kClassName = "CInstColor";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstColor(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override;
  void PropertyChanged(int stamp, int value) override;
  void CreatePropertyControl() override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  ARGB GetColor() const { return m_colour; }
  bool IsDragging() const { return m_dragging; }

 private:
  void TriggerPanel(int stamp);
  void SendNew();
  void RedrawWindow();
  // Hands the record to the schematic window as an undoable change; without a window
  // nothing is applied.
  void RecordChange(ARGB colour);

  ARGB m_colour = 0xFF000000;
  COptionHitRecord m_mouseInfo;
  bool m_dragging = false;
  float m_dragStartX = 0, m_dragStartY = 0;
  ARGB m_dragStartColour = 0;
};
