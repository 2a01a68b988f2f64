// Float arrays as signals: forward and inverse FFT of a complex array held as two
// float arrays, conversions between real/imaginary and magnitude/phase form,
// normalisation to a peak of 1, and resampling to a new length (nearest, linear or
// cubic). The transform is the shared radix-2 one of the base library.
#pragma once
#include <vector>

#include "engine/CInst.h"

// Two float outputs computed on a trigger at input 2 from inputs 0 and 1, shown
// again after loading without recomputation.
class CInstFloatArrayPair : public CInst {
 public:
  CInstFloatArrayPair(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 protected:
  // Fills the two outputs from the two inputs; false when nothing is to be sent.
  virtual bool Compute(const std::vector<float>& first, const std::vector<float>& second) = 0;

  std::vector<float> m_real;  // output 0 (the magnitude of the to-magnitude form)
  std::vector<float> m_imag;  // output 1 (the phase of the to-magnitude form)
};

class CInstFloatArrayFFT : public CInstFloatArrayPair {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayFFT";
  // Longer inputs are cut to this many elements before the power of two is taken.
  static constexpr size_t kMaxPoints = size_t(1) << 20;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstFloatArrayPair::CInstFloatArrayPair;

 protected:
  virtual int Direction() const { return 1; }
  bool Compute(const std::vector<float>& re, const std::vector<float>& im) override;
};

class CInstFloatArrayIFFT : public CInstFloatArrayFFT {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayIFFT";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstFloatArrayFFT::CInstFloatArrayFFT;

 protected:
  int Direction() const override { return -1; }
};

class CInstFloatArrayToMagPhase : public CInstFloatArrayPair {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayToMagPhase";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstFloatArrayPair::CInstFloatArrayPair;

 protected:
  bool Compute(const std::vector<float>& re, const std::vector<float>& im) override;
};

class CInstFloatArrayFromMagPhase : public CInstFloatArrayPair {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayFromMagPhase";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstFloatArrayPair::CInstFloatArrayPair;

 protected:
  bool Compute(const std::vector<float>& magnitude, const std::vector<float>& phase) override;
};

class CInstFloatArrayNorm : public CInst {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayNorm";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstFloatArrayNorm(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void Initialise() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  void Normalise(int stamp);
  std::vector<float> m_result;
  bool m_recomputeOnInit = false;
};

class CInstFloatArrayResample : public CInst {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayResample";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstFloatArrayResample(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void Initialise() override;

 private:
  void Resample(int stamp);
  int m_targetLength = 1;
  int m_mode = 0;
  bool m_wrap = false;
  std::vector<float> m_result;
};
