// The push button (type id 17): a button in the schematic whose press sends a trigger;
// in its module's property panel the push-button control (module 4002) stands for it
// and a press there is passed on.
#pragma once
#include "components/green/CInstOptionSelector.h"
#include "engine/modules/CInstProperty.h"

class CInstButtonTrigger : public CInstProperty {
 public:
  static constexpr const char* kClassName = "CInstButtonTrigger";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstProperty::CInstProperty;

  CString GetName() override;
  CString GetDescription() override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void PropertyChanged(int stamp, int value) override;
  void CreatePropertyControl() override;

  // Where the button lies, in grid units relative to the component.
  static CRectF ButtonRect() { return CRectF{1, 2, 2, 2}; }

 private:
  COptionHitRecord m_mouseInfo;
};
