// The sequencer's clock and registry inside one engine: tempo, sample rate, play
// position and loop, the tracks of the components that take part and the media their
// clips share. Around every stand-alone audio block it cuts the block at the loop end,
// lets the tracks play before the block and record after it, then advances the
// position and publishes it as the song position. Nothing in the system starts
// playback: Play, Stop, the position, loop and tempo setters are the control surface.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/media/sequencer/CSeqSharedMedia.h"
#include "components/media/sequencer/SeqTypes.h"
#include "engine/EngineHooks.h"
#include "engine/root/CIdleTasks.h"
#include "platform/sync.h"

class CSynth;
class CSeqClip;
class ISeqIO;

// The optional sequencer view: nothing in the system attaches one, so every caller
// copes without it.
class ISeqView {
 public:
  virtual ~ISeqView() = default;
  virtual bool IsClosing() = 0;
  // The track-header and clip panes, without erasing.
  virtual void InvalidatePanes() = 0;
  virtual void ForgetHovered(ISeqIO* track) = 0;
  // The refresh command (1853) that a finished recording posts.
  virtual void PostRefresh() = 0;
  virtual ISeqIO* GetSelectedTrack() = 0;
  // Where clips go: the beat at the clip pane's left edge, its scale, and that edge.
  virtual double GetFirstVisibleBeat() = 0;
  virtual double GetPixelsPerBeat() = 0;
  virtual double GetLeftEdge() = 0;
};

class CSeqTransport : public ISeqTransport {
 public:
  explicit CSeqTransport(CSynth* engine);
  ~CSeqTransport() override;
  CSeqTransport(const CSeqTransport&) = delete;
  CSeqTransport& operator=(const CSeqTransport&) = delete;

  // ---- block steps (the stand-alone drivers' thread) ----
  void BeginBlock(int sampleCount) override;
  void EndBlock() override;
  // True on the thread running a block step, while it runs.
  static bool InAudioBlock();

  // ---- the engine's rate ----
  void SetSampleRate(float rate) override { SetSampleRate((double)rate); }
  // false for the current rate or a rate not above 0.
  bool SetSampleRate(double rate);

  double GetPlayPositionBeats();
  double GetSamplesPerBeat();
  double GetSecondsPerBeat();
  double GetSampleRate();
  bool IsPlaying();

  // ---- control surface ----
  void Play();
  // Stops and ends every track's recording and sounding notes.
  void Stop();
  void SetPlayPosition(uint64_t samples);
  uint64_t GetPlayPosition();
  void SetStartPosition(uint64_t samples);
  void SetLoop(uint64_t start, uint64_t end, bool enabled);
  // false for a tempo not above 0 or not finite.
  bool SetTempo(double bpm);
  double GetTempo();

  // ---- tracks ----
  void AddTrack(ISeqIO* track);
  void RemoveTrack(ISeqIO* track);
  bool MoveTrack(ISeqIO* track, ISeqIO* before, bool redraw);
  void UpdateSoloState();
  bool IsAnySolo();
  void RedrawView();
  ISeqView* GetView() const { return m_view; }
  void AttachView(ISeqView* view) { m_view = view; }
  // A copy, taken under the lock.
  std::vector<ISeqIO*> GetTracks();

  // ---- what the tracks and clips share ----
  CCriticalSection& GetLock() { return m_lock; }
  CSeqSharedMediaList& GetMediaList() { return m_media; }
  int GetSegmentCount() const { return m_segmentCount; }
  const SeqSegment& GetSegment(int i) const { return m_segments[i]; }
  const SeqBlockInfo& GetBlockInfo() const { return m_blockInfo; }

  // Off the audio thread: fills the reserve of recording blocks for the armed audio
  // tracks, lets them prepare their next recording clip and deletes what the audio
  // thread let go. The engine's idle work runs it; so do the control operations.
  void ServiceMedia();
  // A 4-channel block from the reserve, on the audio thread; null when it is empty
  // or for another channel count.
  float* TakeBlock(uint32_t channels);
  size_t GetReserveCount();
  // Deletes the clip, or on the audio thread hands it to ServiceMedia.
  void Dispose(CSeqClip* clip);

 private:
  void PublishSongPosition();
  // The block's settings and its segments, from the play position on.
  void CutBlock(int32_t sampleCount);
  void RunBlockTracks(bool begin);
  // The end of a block: tracks record, components hear of the end, the position moves.
  void FinishBlock();
  void AdvancePosition();

  struct CIdleService : IIdleTask {
    CSeqTransport* transport;
    explicit CIdleService(CSeqTransport* t) : transport(t) {}
    bool Run() override;
    // Recording tracks to keep reserves for, or clips to free.
    bool HasWork() const override {
      return transport->m_recordingCount.load() > 0 || transport->m_retiredCount.load() > 0;
    }
  };
  static constexpr size_t kReserveBlocksPerTrack = 4;
  static constexpr size_t kRetiredCapacity = 64;

  ISeqView* m_view = nullptr;
  CSynth* m_engine;
  std::vector<ISeqIO*> m_tracks;
  CSeqSharedMediaList m_media;
  CCriticalSection m_lock;
  double m_tempo = 120.0;
  double m_sampleRate = 44100.0;
  uint64_t m_playPosition = 0;
  uint64_t m_startPosition = 0;
  uint64_t m_loopStart = 0;
  uint64_t m_loopEnd = 0;
  bool m_loopEnabled = true;
  bool m_playing = false;
  SeqSegment m_segments[kSeqMaxSegments] = {};
  int m_segmentCount = 0;
  SeqBlockInfo m_blockInfo;
  uint64_t m_lastSegmentEnd = ~uint64_t{0};
  bool m_anySolo = false;
  // The audio thread's own: whether the block began with the lock, whether its end
  // waits for the next block, and the samples of blocks that went without the lock.
  bool m_blockTaken = false;
  bool m_endPending = false;
  int64_t m_missedSamples = 0;

  std::vector<float*> m_reserve;   // 4-channel recording blocks, capacity fixed
  std::vector<CSeqClip*> m_retired;  // capacity kRetiredCapacity
  CIdleService m_idle{this};
  // Recording tracks and retired clips, for the idle task without a lock.
  std::atomic<size_t> m_recordingCount{0};
  std::atomic<size_t> m_retiredCount{0};
};

// Installs the transport factory: every engine made afterwards owns a transport.
void InstallSequencer();
