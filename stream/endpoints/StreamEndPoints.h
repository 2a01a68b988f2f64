// Stream end points that move samples between the per-sample stream world and
// block-wise consumers: CInstStreamToFloatArray (streams recorded into rings, read
// as float arrays on a trigger), CInstStreamToRuby (a stream sent to a script as
// frames) and CInstStreamRubyToMono (samples from a script played as a stream).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/root/EngineListeners.h"
#include "stream/CInstStreamBase.h"
#include "stream/endpoints/ScriptFrame.h"

class CInstStreamToFloatArray : public CInstStreamBase, public IStreamEndPoint {
 public:
  static constexpr int kMaxLength = 44100;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstStreamToFloatArray(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamToFloatArray() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_ReLink(int stamp, int in) override;

  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  void OnBlockEnd(int) override {}

  void SetLength(int n);
  void Snapshot(int stamp);
  int GetChannels() const { return m_channels; }
  int GetLength() const { return m_length; }
  int GetWritePosition() const { return m_writePos; }

 private:
  std::vector<float> m_capture;   // channel i at i * length, written by the code
  std::vector<float> m_snapshot;
  int m_channels = 1;
  int32_t m_writePos = 0;         // read and written by the code under the engine mutex
  int32_t m_length = 1024;
  std::vector<float> m_arrays[8];
};

class CInstStreamToRuby : public CInstStreamBase, public IStreamEndPoint {
 public:
  static constexpr int kRingSize = 4096;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstStreamToRuby(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamToRuby() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;

  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  void OnBlockEnd(int count) override;

  // Audio thread at block end, or on a request: the last n samples (at most 4096)
  // as one whole frame to output 0.
  void SendFrame(int n);
  qm::stream::CFrameExchange& GetFrameExchange() { return m_exchange; }
  VALUE GetFrameValue() const { return m_frame; }

 private:
  float m_ring[kRingSize] = {};
  int32_t m_writePos = 0;  // written by the code
  qm::stream::CFrameExchange m_exchange;
  VALUE m_frame;
};

class CInstStreamRubyToMono : public CInstStreamBase, public IBufferedInput {
 public:
  static constexpr int kRingSize = 8192;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstStreamRubyToMono(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamRubyToMono() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void T_Event(CTimedEventBase* event, int in) override;
  void OnBlockStart(int count) override;

  // Writes a script value's samples into the ring, one largest block ahead; inside
  // an audio block the script side writes them later (the block never waits for it).
  void WriteSamples(VALUE value);
  int GetReadPosition() const { return m_readPos.load(); }
  void SetReadPosition(int p) { m_readPos.store(p); }
  int GetLargestBlock() const { return m_largestBlock.load(); }
  float GetRingSample(int i) const { return m_ring[i & (kRingSize - 1)].load(std::memory_order_relaxed); }

 private:
  class CSampleSink;
  // The c samples get(i) into the ring; an array's also move the write position.
  template <class Get>
  void StoreSamples(int c, bool frame, Get get);

  std::shared_ptr<CSampleSink> m_sink;  // what the script side writes through
  std::atomic<int32_t> m_writePos{0};
  std::atomic<int32_t> m_largestBlock{256};
  // Ring entries and positions are shared between the thread that delivers values
  // and the audio thread: atomics, so the sharing is defined.
  std::atomic<float> m_ring[kRingSize] = {};
  std::atomic<int32_t> m_readPos{0};  // advanced by the code
};
