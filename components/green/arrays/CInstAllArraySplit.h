// The array split: every element of the input array on an output of its own. The
// outputs grow with their links (one spare at the end); the element type comes from
// the input link and the outputs' targets, which must all agree, or from the user.
#pragma once
#include <vector>

#include "components/green/arrays/ArrayValues.h"
#include "components/green/arrays/CInstGrowingArrayRow.h"

class CInstAllArraySplit : public CInstGrowingArrayRow {
 public:
  static constexpr const char* kClassName = "CInstAllArraySplit";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArraySplit(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllArraySplit() override;

  int GetParkedCount() const { return (int)m_sparePins.size(); }

  // ---- CInst ----
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 private:
  template <class T>
  T Element(int stamp, int out);
  void TrimSpareOutputs();
  void EnsureSpareOutput();
  void ResolveElementType();
  void TypePins();

  std::vector<CConnectorOut*> m_sparePins;  // parked, the most recent last
};
