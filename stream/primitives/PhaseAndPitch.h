// Periodic and counting stream primitives: sine, cosine and tangent of a phase
// from the built-in tables, the table sine oscillator, the phase ramp, the sample
// counter, the single impulse and the note-number-to-frequency converters.
#pragma once
#include "engine/root/EngineListeners.h"
#include "stream/primitives/detail/Primitive.h"

QM_TEXT_PRIMITIVE(CInstStreamSin1);
QM_TEXT_PRIMITIVE(CInstStreamCos1);
QM_TEXT_PRIMITIVE(CInstStreamTan1);
QM_TEXT_PRIMITIVE(CInstStreamSin1Double);
QM_TEXT_PRIMITIVE(CInstStreamCos1Double);
QM_TEXT_PRIMITIVE(CInstStreamTan1Double);
QM_TEXT_PRIMITIVE(CInstStreamOscSine);
QM_TEXT_PRIMITIVE(CInstStreamOscSineDouble);
QM_TEXT_PRIMITIVE(CInstStreamRamp);
QM_TEXT_PRIMITIVE(CInstStreamImpulse);

// Counts samples per lane in memory of its own, so the count survives rebuilds;
// a trigger on its input starts it again from 0.
class CInstStreamCounter : public CInstStreamBase {
 public:
  CInstStreamCounter(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;

 private:
  alignas(16) float m_counter[4] = {};
};

class CInstStreamCounterDouble : public CInstStreamBase {
 public:
  CInstStreamCounterDouble(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;

 private:
  alignas(16) double m_counter[4] = {};
};

// Note number to frequency (in units of half the sample rate). Each converter holds
// the base value of its own engine's rate, so engines at different rates in one
// process do not disturb each other.
class CInstStreamPitchToFreq : public CInstStreamBase, public ISampleRateListener {
 public:
  CInstStreamPitchToFreq(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamPitchToFreq() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void OnSampleRateChanged() override;

 private:
  alignas(16) float m_base[4] = {};
};

class CInstStreamPitchToFreqDouble : public CInstStreamBase, public ISampleRateListener {
 public:
  CInstStreamPitchToFreqDouble(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamPitchToFreqDouble() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void OnSampleRateChanged() override;

 private:
  alignas(16) double m_base[2] = {};
};
