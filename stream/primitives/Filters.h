// Stream primitives that carry state from sample to sample: the biquad and its
// low-pass coefficients, the ring delay and the one-sample delay (both close
// feedback loops), the hop-wise ramps, the slew limiter and the voice envelope.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/root/EngineListeners.h"
#include "stream/poly/IPolyStreamEndPoint.h"
#include "stream/primitives/detail/Primitive.h"

QM_TEXT_PRIMITIVE(CInstStreamBiquad);
QM_TEXT_PRIMITIVE(CInstStreamBiquadDouble);
QM_TEXT_PRIMITIVE(CInstStreamBiquadCoefs);
QM_TEXT_PRIMITIVE(CInstStreamBiquadCoefsDouble);
QM_TEXT_PRIMITIVE(CInstStreamDelaySample);
QM_TEXT_PRIMITIVE(CInstStreamDelaySampleDouble);
QM_TEXT_PRIMITIVE(CInstStreamGlide);

namespace qm::stream::detail {
struct AlignedFree {
  void operator()(void* p) const;
};
using AlignedRing = std::unique_ptr<unsigned char, AlignedFree>;
}  // namespace qm::stream::detail

// A ring of 262144 frames; the output is the input of D + 1 samples earlier.
class CInstStreamDelay : public CInstStreamBase, public IPolyInstanceMemory {
 public:
  static constexpr int kFrames = 262144;
  CInstStreamDelay(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void R2L_InitSound(int stamp, CInitVariableList* list, int out) override;
  int GetDelayBytes() const { return m_delayBytes; }
  bool GetInstanceMemory(CPolyInstanceMemory& out) override;

 protected:
  CInstStreamDelay(int typeId, CInstCustom* parent, const float* position, int frameBytes);
  void InitOwnData(int stamp, CMonoSoundProcess* process) override;
  void ReadDelayTime();
  void ClearRing();

  const int m_frameBytes;
  alignas(16) int32_t m_delayBytes;
  qm::stream::detail::AlignedRing m_ring;
};

class CInstStreamDelayDouble : public CInstStreamDelay {
 public:
  CInstStreamDelayDouble(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

// Ramps toward its target over a time in milliseconds, recomputed every 128 samples.
class CInstStreamDezip : public CInstStreamBase, public ISampleRateListener {
 public:
  CInstStreamDezip(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamDezip() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSampleRateChanged() override;

 private:
  void SetTime();
  alignas(16) float m_time[4] = {};
  // Counts resets; each voice process jumps once when it sees a new count.
  alignas(16) int32_t m_reset[4] = {};
};

// Follows a green target at most a full scale per time in milliseconds.
class CInstStreamFloatDezip : public CInstStreamBase, public ISampleRateListener {
 public:
  CInstStreamFloatDezip(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamFloatDezip() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSampleRateChanged() override;

 private:
  void SetSteps();
  void SetTarget();
  alignas(16) float m_target[4] = {};
  alignas(16) float m_posStep[4] = {};
  alignas(16) float m_negStep[4] = {};
  // Counts resets; each voice process jumps once when it sees a new count.
  alignas(16) int32_t m_reset = 0;
};

// Tells a poly section where each voice's stage lives and whether it holds voices.
class CInstStreamEnvelope : public CInstStreamBase, public IPolyEnvelope {
 public:
  CInstStreamEnvelope(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_InitSound(int stamp, CInitVariableList* list, int out) override;
  // Null without code: such an envelope neither receives stages nor holds voices.
  const CPolyEnvelopeRecord* GetEnvelopeRecord() override { return m_code ? &m_record : nullptr; }

 private:
  CPolyEnvelopeRecord m_record;
};
