// The array split: every element of the input array on an output of its own. The
// outputs grow with their links (one spare at the end); the element type comes from
// the input link and the outputs' targets, which must all agree, or from the user.
#pragma once
#include <vector>

#include "components/green/arrays/CInstAllArrayBuilder.h"

class CInstAllArraySplit : public CInst {
 public:
  static constexpr const char* kClassName = "CInstAllArraySplit";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArraySplit(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllArraySplit() override;

  int GetElementType() const { return m_elementType; }
  bool IsTypeFixed() const { return m_typeFixed; }
  int GetParkedCount() const { return (int)m_sparePins.size(); }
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
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  template <class T>
  T Element(int stamp, int out);
  void TrimSpareOutputs();
  void EnsureSpareOutput();
  void ResolveElementType();
  void TypePins();

  int m_elementType = CT_TEMPLATE;
  bool m_typeFixed = false;
  std::vector<CConnectorOut*> m_sparePins;  // parked, the most recent last
  std::vector<CDrawnPinLabel> m_drawnLabels;
};
