// Stream components that carry the host's transport sample by sample: ppq position,
// bar start, tempo, time signature, playing flag and the host frame position. Each
// reads live memory through a patched address and fills the four lanes of its
// output, so a new host value needs no event and no rebuild.
#pragma once
#include <new>

#include "engine/root/EngineListeners.h"
#include "stream/CInstStreamBase.h"

// Counts its engine as one whose compiled code reads a position that moves within a
// block while the host plays (see CPlaybackValues::AddPositionReader); none for null.
class CPositionReaderMark {
 public:
  explicit CPositionReaderMark(CSynth* engine);
  ~CPositionReaderMark();
  CPositionReaderMark(const CPositionReaderMark&) = delete;
  CPositionReaderMark& operator=(const CPositionReaderMark&) = delete;

 private:
  CSynth* m_engine;
};

// One class per member; `kind` names the playback value, `isDouble` the output type.
template <int kind, bool isDouble>
class THostValueStream : public CInstStreamBase {
 public:
  THostValueStream(int typeId, CInstCustom* parent, const float* position, const char* key);

 private:
  // The musical position and the bar start move sample by sample.
  CPositionReaderMark m_positionMark{kind == 1 || kind == 2 ? m_engine : nullptr};
};

#define QM_HOST_VALUE_STREAM(cls, kind, isDouble)                                         \
  class cls : public THostValueStream<kind, isDouble> {                                   \
   public:                                                                                 \
    cls(int typeId, CInstCustom* parent, const float* position)                            \
        : THostValueStream(typeId, parent, position, #cls) {}                              \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position) {        \
      return new (std::nothrow) cls(typeId, parent, position);                             \
    }                                                                                      \
  }

QM_HOST_VALUE_STREAM(CInstStreamPPQPos, 1, false);
QM_HOST_VALUE_STREAM(CInstStreamPPQPosDouble, 1, true);
QM_HOST_VALUE_STREAM(CInstStreamBarStartPos, 2, false);
QM_HOST_VALUE_STREAM(CInstStreamBarStartPosDouble, 2, true);
QM_HOST_VALUE_STREAM(CInstStreamTempo, 0, false);
QM_HOST_VALUE_STREAM(CInstStreamTempoDouble, 0, true);
// Kind 3 stands for the pair numerator, denominator.
QM_HOST_VALUE_STREAM(CInstStreamTimeSignature, 3, false);
QM_HOST_VALUE_STREAM(CInstStreamTimeSignatureDouble, 3, true);
// Kind 6 is read as its 32-bit mask.
QM_HOST_VALUE_STREAM(CInstStreamIsPlaying, 6, false);

// The host frame position of its own engine's main process, read through the
// process's data-block place; 0 while the engine has none. Kept per component
// rather than per process, so another engine's process ending never leaves it
// reading freed memory.
class CInstStreamSamplePosBase : public CInstStreamBase, public IMainSoundProcessListener {
 public:
  ~CInstStreamSamplePosBase() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void OnMainSoundProcessCreated() override;
  void OnMainSoundProcessGone(CMonoSoundProcess* process) override;

 protected:
  CInstStreamSamplePosBase(int typeId, CInstCustom* parent, const float* position, bool isDouble);

 private:
  void PointAtMainProcess();
  void PointAtZero();
  BYTE* const* m_place;
  CPositionReaderMark m_positionMark{m_engine};
};

class CInstStreamSamplePos : public CInstStreamSamplePosBase {
 public:
  CInstStreamSamplePos(int typeId, CInstCustom* parent, const float* position)
      : CInstStreamSamplePosBase(typeId, parent, position, false) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

class CInstStreamSamplePosDouble : public CInstStreamSamplePosBase {
 public:
  CInstStreamSamplePosDouble(int typeId, CInstCustom* parent, const float* position)
      : CInstStreamSamplePosBase(typeId, parent, position, true) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};
