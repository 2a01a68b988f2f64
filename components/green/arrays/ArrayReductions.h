// Array reductions on the type-adaptive base: CInstAllArrayMin and
// CInstAllArrayMax (the first extreme element and its index, found on a trigger
// and stored), CInstAllSort (a sorted copy per stamp), CInstAllSum (a
// single-precision sum per stamp) and CInstAllLength (bytes of a string or
// elements of an array). Sort and sum work on their input under the engine mutex.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/arrays/ArrayValues.h"

class CInstAllArrayMinMax : public CInstAllBase {
 public:
  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int out) override { return out == 0; }
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

  // ---- slot 179 ----
  virtual bool IsMax() = 0;

  int m_index = 0;
  float m_value = 0;
  int m_intValue = 0;

 protected:
  using CInstAllBase::CInstAllBase;

 private:
  template <class T>
  int FindExtreme(const std::vector<T>& v);
};

// Min and max keep the id they were made with.
class CInstAllArrayMin : public CInstAllArrayMinMax {
 public:
  static constexpr const char* kClassName = "CInstAllArrayMin";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayMin(int typeId, CInstCustom* parent, const float* position);
  bool IsMax() override { return false; }
};

class CInstAllArrayMax : public CInstAllArrayMinMax {
 public:
  static constexpr const char* kClassName = "CInstAllArrayMax";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayMax(int typeId, CInstCustom* parent, const float* position);
  bool IsMax() override { return true; }
};

class CInstAllSort : public CInstAllBase {
 public:
  static constexpr const char* kClassName = "CInstAllSort";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllSort(int typeId, CInstCustom* parent, const float* position);

  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 private:
  template <class T>
  ArrayRef<T> Sorted(int stamp, int out);

  qm::green::CElementValues m_result;
  int m_resultStamp = -1;
  bool m_hasTypeData;
};

class CInstAllSum : public CInstAllBase {
 public:
  static constexpr const char* kClassName = "CInstAllSum";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllSum(int typeId, CInstCustom* parent, const float* position);

  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 private:
  template <class T>
  float Sum(int stamp);

  // Kept in single precision: stored schematics expect its rounding
  // ([16777216, 1, 1] sums to 16777216).
  float m_sum = 0;
  int m_sumStamp = -1;
  bool m_hasTypeData;
};

class CInstAllLength : public CInstAllBase {
 public:
  static constexpr const char* kClassName = "CInstAllLength";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllLength(int typeId, CInstCustom* parent, const float* position);

  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
};
