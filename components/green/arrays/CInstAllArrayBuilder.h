// The array builder: an array made of its value inputs, one element each, rebuilt
// once per stamp. Its inputs grow with their links (one spare at the end); its
// element type comes from links that must all agree, or from the user. Older ids
// 1007-1009 fix a String, Int or Float builder.
#pragma once
#include <vector>

#include "components/green/arrays/ArrayValues.h"
#include "engine/CInst.h"

// A pin caption that a body drew, as the drawing layer will be handed it.
struct CDrawnPinLabel {
  CString text;
  CRectF rect;
};

class CInstAllArrayBuilder : public CInst {
 public:
  static constexpr const char* kClassName = "CInstAllArrayBuilder";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayBuilder(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllArrayBuilder() override;

  int GetElementType() const { return m_elementType; }
  bool IsTypeFixed() const { return m_typeFixed; }
  int GetParkedCount() const { return (int)m_spareInputs.size(); }
  // The captions the last DrawBody drew.
  const std::vector<CDrawnPinLabel>& GetDrawnLabels() const { return m_drawnLabels; }

  // ---- CInst ----
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int) override { return true; }
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  template <class T>
  ArrayRef<T> Build(int stamp, int out);
  void GrowAndResolve();
  void ResolveElementType();
  void TypePins();
  void EnsureSpareInput();

  qm::green::CElementValues m_result;
  int m_elementType = CT_TEMPLATE;
  bool m_typeFixed = false;
  int m_resultStamp = -1;
  std::vector<CConnectorIn*> m_spareInputs;  // parked, the most recent last
  std::vector<CDrawnPinLabel> m_drawnLabels;
};

// The geometry the builder and the split share: the body grows with the longer of
// the two pin rows.
CRectF GrowingBodyRect(CInst* inst, float zoom);
void FitGrowingBody(CInst* inst);
