// Append: the elements of one array followed by those of a second, joined on demand
// once per propagation stamp, under the engine mutex. Its pins adapt through the
// signature table; older ids 1010-1012 fix the first input to one array type.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/arrays/ArrayValues.h"

class CInstAllArrayAppend : public CInstAllBase {
 public:
  static constexpr const char* kClassName = "CInstAllArrayAppend";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayAppend(int typeId, CInstCustom* parent, const float* position);

  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 private:
  template <class T>
  ArrayRef<T> Result(int stamp, int out);
  void Join(int stamp);

  qm::green::CElementValues m_result;
  int m_resultStamp = -1;
};
