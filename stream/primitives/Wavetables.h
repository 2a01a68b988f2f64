// Band-limited saw and triangle oscillators over the built-in wavetables, and the
// reader of a wavetable that the schematic supplies in a memory.
#pragma once
#include <memory>

#include "stream/primitives/detail/Primitive.h"
#include "stream/primitives/detail/PinValueSource.h"

QM_TEXT_PRIMITIVE(CInstStreamOscSaw);
QM_TEXT_PRIMITIVE(CInstStreamOscSawDouble);
QM_TEXT_PRIMITIVE(CInstStreamOscTriangle);
QM_TEXT_PRIMITIVE(CInstStreamOscTriangleDouble);

class CInstStreamTableRead : public CInstStreamBase {
 public:
  CInstStreamTableRead(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;

  // The table shape last taken from the memory: waves and the shift to a wave.
  int GetWaveCount() const { return (m_intSampleMask[0] + 1) / 2; }
  int GetWaveShift() const { return m_intBits[0]; }

 private:
  void Rebind(int stamp, int in);

  alignas(16) float m_floatSampleMul[4] = {};
  alignas(16) int m_intSampleMask[4] = {};
  alignas(16) int m_intWaveMask[4] = {};
  alignas(16) float m_floatWaveLimit[4] = {};
  alignas(16) int m_intBits[4] = {};
  std::unique_ptr<qm::stream::detail::CPinValueSource> m_memSource;
};
