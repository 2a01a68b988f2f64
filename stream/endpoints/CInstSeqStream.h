// The sequencer's audio track component (type 804) on a Mono4 line: its compiled code
// passes the four lanes through, records them into a ring for the track, or adds what
// the track's clips played into the ring. The transport's block steps set the mode and
// fill the ring between blocks; without them (the plug-ins) the mode stays bypass.
#pragma once
#include <atomic>
#include <cstdint>

#include "components/media/sequencer/ISeqIO.h"
#include "engine/root/EngineListeners.h"
#include "stream/CInstStreamBase.h"

class CInstSeqStream : public CInstStreamBase, public IStreamEndPoint, public ISeqIO {
 public:
  // The buffer: 1 MiB, four floats (one per lane) a frame.
  static constexpr uint32_t kBufferFloats = 1u << 18;
  static constexpr uint32_t kBufferFrames = kBufferFloats / 4;
  // The code's ring: the first 65536 floats, 16384 frames.
  static constexpr uint32_t kRingMask = 65532;
  // Mode values the code reads.
  enum : int32_t { kRecord = -1, kBypass = 0, kPlay = 1 };

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSeqStream(int typeId, CInstCustom* parent, const float* position);
  ~CInstSeqStream() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void SetLabel(const CString& text) override;

  // ---- IStreamEndPoint: the code runs even with nothing linked to the output ----
  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  void OnBlockEnd(int) override {}

  // ---- ISeqIO ----
  bool IsSeqComponent() override { return true; }
  CString GetTrackName() override { return m_label; }
  void SetTrackName(const CString& name) override { m_label = name; }
  void BeginTrackBlock(SeqBlockInfo* info) override;
  void EndTrackBlock(SeqBlockInfo* info) override;
  void PlayAudio(SeqBlockInfo* info, uint32_t firstFrame, uint32_t frameCount, uint32_t channels,
                 const float* frames) override;
  float* GetRecordedData(int32_t& count) override;
  double GetMeterLevel() override { return m_meterLevel.load(std::memory_order_relaxed); }

  int32_t GetMode() const { return m_mode; }
  int32_t GetCounter() const { return m_counter; }
  const float* GetBuffer() const { return m_buffer; }

  // The code text, as it is cached for every instance.
  static CString CodeTemplate();

 private:
  // Read and written by the compiled code through p_mode and p_counter, set by the
  // block steps on the same driver thread between blocks.
  alignas(16) int32_t m_mode = kBypass;
  int32_t m_counter = 0;
  float* m_buffer = nullptr;  // owned, kBufferFloats, 16-byte aligned
  // Written at block end, read by the track header on the user-interface thread.
  std::atomic<float> m_meterLevel{0.0f};
};
