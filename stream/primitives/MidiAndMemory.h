// Stream primitives fed from outside the data block: channel pressure, pitch bend
// and one control change as streams (written by their MIDI handlers into a buffer
// the code reads), a float array, and the readers and writers of sample memories.
#pragma once
#include <memory>

#include "stream/primitives/detail/PinValueSource.h"
#include "stream/primitives/detail/Primitive.h"

// Shared by the three MIDI streams: the value buffer that the code reads.
class CInstStreamMidiValue : public CInstStreamBase {
 public:
  float GetValue() const { return m_value[0]; }

 protected:
  CInstStreamMidiValue(int typeId, CInstCustom* parent, const float* position, const char* key);
  // All four lanes in one 16-byte store, without a lock.
  void Publish(float value);

 private:
  alignas(16) float m_value[4] = {};
};

class CInstStreamMidiAftertouch : public CInstStreamMidiValue {
 public:
  CInstStreamMidiAftertouch(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
};

class CInstStreamMidiPitchBend : public CInstStreamMidiValue {
 public:
  CInstStreamMidiPitchBend(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
};

class CInstStreamMidiCC : public CInstStreamMidiValue {
 public:
  CInstStreamMidiCC(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;

 private:
  float Setting(int stamp, int in, float unlinked);
  void Recompute();

  int m_controller = 0;
  float m_minimum = 0.0f;
  float m_maximum = 1.0f;
  float m_initial = 0.0f;
  float m_last = 0.0f;
  bool m_nothingReceived = true;
};

// 2048 floats, indexed by the nearest integer to each lane, wrapping.
class CInstStreamFloatArrayRead : public CInstStreamBase {
 public:
  static constexpr int kElements = 2048;
  CInstStreamFloatArrayRead(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  void Pull(int stamp);
  alignas(16) float m_buffer[kElements] = {};
};

// The readers and writers of memories: the memory reference follows input 0.
class CInstStreamWaveMemory : public CInstStreamBase {
 public:
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;

 protected:
  CInstStreamWaveMemory(int typeId, CInstCustom* parent, const float* position);
  void BindMemory();
  // Under the engine mutex: a running block never pairs an old address with a new size.
  void Rebind(int stamp);
  virtual bool RebindsOn(int in) const { return in == 0; }
  virtual void Rebound() {}

 private:
  std::unique_ptr<qm::stream::detail::CPinValueSource> m_source;
};

#define QM_WAVE_MEMORY(cls)                                                        \
  class cls : public CInstStreamWaveMemory {                                       \
   public:                                                                         \
    cls(int typeId, CInstCustom* parent, const float* position);                   \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position) { \
      return new (std::nothrow) cls(typeId, parent, position);                     \
    }                                                                              \
  }

QM_WAVE_MEMORY(CInstStreamWaveRead);
QM_WAVE_MEMORY(CInstStreamWaveWriteMono);
QM_WAVE_MEMORY(CInstStreamWaveWriteStereo);

// Reads on every 2^n-th sample only.
class CInstStreamWaveReadHop : public CInstStreamWaveMemory {
 public:
  CInstStreamWaveReadHop(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 private:
  bool RebindsOn(int in) const override { return in == 0 || in == 2; }
  void Rebound() override;
  alignas(16) int32_t m_hop = 0;
};

// Reads from one memory of an array per lane.
class CInstStreamWaveArrayRead : public CInstStreamWaveMemory {
 public:
  CInstStreamWaveArrayRead(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
};
