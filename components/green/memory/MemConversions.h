// Conversions between memory blocks and arrays: a float or int array becomes a
// mono block for stream code (floats, ints as floats, or the ints' own bits), a
// range of a block's floats becomes a float array, and a block reduces to per-bin
// minima and maxima of both channels for a waveform display.
#pragma once
#include "components/green/memory/MemBlock.h"

// The three array-to-block components; they differ only in how an element lands.
class CInstArrayToMemBase : public CInst {
 public:
  CInstArrayToMemBase(int typeId, CInstCustom* parent, const float* position);
  ~CInstArrayToMemBase() override;
  void L2R_TriggerId(int stamp, int in) override;
  void Initialise() override;
  MemBuffer* R2L_GetMem(int stamp, int out) override;

 protected:
  // A block of the input's elements, or none for no array or no element.
  virtual qm::green::COwnedBlock MakeFromInput(int stamp) = 0;

 private:
  qm::green::COwnedBlock m_block;
};

class CInstFloatArrayToFloatMem : public CInstArrayToMemBase {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayToFloatMem";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstArrayToMemBase::CInstArrayToMemBase;

 protected:
  qm::green::COwnedBlock MakeFromInput(int stamp) override;
};

class CInstIntArrayToFloatMem : public CInstArrayToMemBase {
 public:
  static constexpr const char* kClassName = "CInstIntArrayToFloatMem";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstArrayToMemBase::CInstArrayToMemBase;

 protected:
  qm::green::COwnedBlock MakeFromInput(int stamp) override;
};

class CInstIntArrayToIntMem : public CInstArrayToMemBase {
 public:
  static constexpr const char* kClassName = "CInstIntArrayToIntMem";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstArrayToMemBase::CInstArrayToMemBase;

 protected:
  qm::green::COwnedBlock MakeFromInput(int stamp) override;
};

class CInstMemToFloatArray : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemToFloatArray";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;

 private:
  std::vector<float> m_values;
};

class CInstMemMinMax : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemMinMax";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
  void InputLinkChanged(int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;

 private:
  std::vector<float> m_minLeft, m_maxLeft, m_minRight, m_maxRight;
  int m_binCount = 0;
};
