// The frequency and phase response of a biquad over a linear or logarithmic grid,
// as float arrays for plotting, and the wave table builder that turns one cycle
// into band-limited tables published as one memory block for stream code.
#pragma once
#include <vector>

#include "components/green/memory/MemBlock.h"

// The response curves recompute once per pull stamp from the current inputs.
class CInstBiquadCurve : public CInst {
 public:
  CInstBiquadCurve(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;

 protected:
  // The value at one grid point; a2 is |A|^2.
  virtual float Value(const double* b, const double* a, double omega, double a2) = 0;
  virtual bool LogGrid(int stamp) = 0;
  void ComputeResponse(int stamp);

  std::vector<float> m_curve;
  int m_curveStamp = -1;
};

class CInstBiquadFreq : public CInstBiquadCurve {
 public:
  static constexpr const char* kClassName = "CInstBiquadFreq";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstBiquadCurve::CInstBiquadCurve;

 protected:
  float Value(const double* b, const double* a, double omega, double a2) override;
  bool LogGrid(int stamp) override;

 private:
  bool m_decibels = false;
};

class CInstBiquadPhase : public CInstBiquadCurve {
 public:
  static constexpr const char* kClassName = "CInstBiquadPhase";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstBiquadCurve::CInstBiquadCurve;

 protected:
  float Value(const double* b, const double* a, double omega, double a2) override;
  bool LogGrid(int stamp) override;
};

class CInstCreateWaveTable : public CInst {
 public:
  static constexpr const char* kClassName = "CInstCreateWaveTable";
  // Samples per table at most.
  static constexpr int kMaxTableLength = 16384;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstCreateWaveTable(int typeId, CInstCustom* parent, const float* position);
  ~CInstCreateWaveTable() override;
  void L2R_TriggerId(int stamp, int in) override;
  MemBuffer* R2L_GetMem(int stamp, int out) override;
  void Initialise() override;

 private:
  void BuildTables(int stamp);
  qm::green::COwnedBlock m_block;
};
