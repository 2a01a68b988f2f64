// The array builder: an array made of its value inputs, one element each, rebuilt
// once per stamp. Its inputs grow with their links (one spare at the end); its
// element type comes from links that must all agree, or from the user. Older ids
// 1007-1009 fix a String, Int or Float builder.
#pragma once
#include <vector>

#include "components/green/arrays/ArrayValues.h"
#include "components/green/arrays/CInstGrowingArrayRow.h"

class CInstAllArrayBuilder : public CInstGrowingArrayRow {
 public:
  static constexpr const char* kClassName = "CInstAllArrayBuilder";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayBuilder(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllArrayBuilder() override;

  int GetParkedCount() const { return (int)m_spareInputs.size(); }

  // ---- CInst ----
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 private:
  template <class T>
  ArrayRef<T> Build(int stamp, int out);
  void GrowAndResolve();
  void ResolveElementType();
  void TypePins();
  void EnsureSpareInput();

  qm::green::CElementValues m_result;
  int m_resultStamp = -1;
  std::vector<CConnectorIn*> m_spareInputs;  // parked, the most recent last
};
