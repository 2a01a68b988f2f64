// The timeline side of a sequencer track: mute, solo and record, the clips in start
// order, the clip being recorded, and the play and record steps that the transport
// runs for every segment. Three kinds: audio (CSeqTrackStream), MIDI (CSeqTrackMidi)
// and automation (CSeqTrackPresetFloat).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/archive.h"
#include "platform/gdiplus.h"

class CGOSeqTrackControls;
class CMidiMessage;
class CSeqClip;
class CSeqTransport;
class ISeqIO;
struct SeqBlockInfo;
struct SeqSegment;

struct SeqTrackFlags {
  bool flag0 = true;  // stored, not interpreted
  bool mute = false;
  bool solo = false;
  bool record = false;
  friend bool operator==(const SeqTrackFlags&, const SeqTrackFlags&) = default;
};

class CSeqTrack {
 public:
  explicit CSeqTrack(ISeqIO* io);
  CSeqTrack(const CSeqTrack&) = delete;
  CSeqTrack& operator=(const CSeqTrack&) = delete;

  /* 0 */ virtual ~CSeqTrack();
  /* 1 */ virtual void Save(CArchive& ar);
  /* 2 */ virtual void Load(CArchive& ar, int version);
  /* 3 */ virtual int GetTrackKind() const = 0;
  /* 4 */ virtual void GetFlags(SeqTrackFlags& flags);
  // false, calling nothing, when the flags are unchanged.
  /* 5 */ virtual bool SetFlags(const SeqTrackFlags& flags);
  /* 6 */ virtual void OnFlagsChanged(const SeqTrackFlags& old);
  /* 7 */ virtual std::vector<int> GetClipKinds() const { return {GetTrackKind()}; }
  // Takes the clip out of the list without deleting it.
  /* 8 */ virtual void RemoveClip(CSeqClip* clip);
  /* 9 */ virtual void Stop(bool keepRecording);
  /* 10 */ virtual void PlaySegment(SeqBlockInfo* info, SeqSegment* segment) {}
  /* 11 */ virtual void RecordSegment(SeqBlockInfo* info, SeqSegment* segment);
  // Background (the selected one for the view's selected track), bottom border, main
  // and sub grid lines, mute overlay.
  /* 12 */ virtual void GetColours(Gdiplus::ARGB colours[5]);
  // What recording changed since the view last took it.
  /* 13 */ virtual Gdiplus::RectF TakeDirtyRect(bool clear);
  /* 14 */ virtual void DrawRecordingClip(Gdiplus::Graphics* graphics);

  bool IsAudible();
  bool IsRecording();
  void AddClip(CSeqClip* clip);
  void SortClips();
  // A new clip of the kind bound to this track; null for another kind.
  CSeqClip* CreateClip(int kind);
  // Keeps the recording clip when the kind's condition holds, else deletes it.
  void FinishRecording();
  void RecordMidi(const CMidiMessage& message);
  void RecordValue(float value);
  bool IsSelected();

  // The track's header in the sequencer view, made on first use for the track's kind
  // and deleted with the track; user-interface thread only.
  CGOSeqTrackControls* GetControls();
  ISeqIO* GetIO() const { return m_io; }
  CSeqTransport* GetTransport() const;
  const std::vector<CSeqClip*>& GetClips() const { return m_clips; }
  CSeqClip* GetRecordingClip() const { return m_recordingClip; }
  float m_extraValue = 1.0f;  // stored, not interpreted
  // Laid out by the view: clips take their height from the header, draw inside the lane.
  Gdiplus::RectF m_headerRect;
  Gdiplus::RectF m_laneRect;

  // Off the audio thread, for an armed track: room in the clip list, and for audio the
  // next recording clip with its medium, so that the audio thread allocates nothing.
  virtual void PrepareRecording();

 protected:
  virtual bool KeepsRecording(CSeqClip* clip);
  // Starts a recording clip of the track's kind at a beat, named by the kind's counter.
  CSeqClip* StartRecording(double startBeat);
  // For an event that arrives while the track records and the transport plays: the
  // position in beats, and the recording clip, begun there when there was none.
  bool RecordingClipNow(CSeqTransport* transport, double& now);
  // Deletes a clip that may have been in use by the audio thread.
  void DisposeClip(CSeqClip* clip);

  ISeqIO* m_io;
  SeqTrackFlags m_flags;
  std::vector<CSeqClip*> m_clips;  // owned, by start
  CSeqClip* m_recordingClip = nullptr;
  Gdiplus::RectF m_dirtyRect;
  std::unique_ptr<CGOSeqTrackControls> m_controls;
};

class CSeqTrackStream : public CSeqTrack {
 public:
  using CSeqTrack::CSeqTrack;
  ~CSeqTrackStream() override;
  int GetTrackKind() const override { return 0; }
  void OnFlagsChanged(const SeqTrackFlags& old) override;
  void Stop(bool keepRecording) override;
  void PlaySegment(SeqBlockInfo* info, SeqSegment* segment) override;
  void RecordSegment(SeqBlockInfo* info, SeqSegment* segment) override;
  void PrepareRecording() override;
  bool HasPreparedClip() const { return m_prepared != nullptr; }

 private:
  CSeqClip* m_prepared = nullptr;  // owned, with its medium; taken by the audio thread
  bool m_refused = false;          // recording stopped for want of memory until a jump
};

class CSeqTrackMidi : public CSeqTrack {
 public:
  explicit CSeqTrackMidi(ISeqIO* io);
  int GetTrackKind() const override { return 1; }
  void OnFlagsChanged(const SeqTrackFlags& old) override;
  void RemoveClip(CSeqClip* clip) override;
  void Stop(bool keepRecording) override;
  void PlaySegment(SeqBlockInfo* info, SeqSegment* segment) override;

 private:
  std::vector<CMidiMessage*> m_events;  // room for 64, kept between blocks
};

class CSeqTrackPresetFloat : public CSeqTrack {
 public:
  using CSeqTrack::CSeqTrack;
  int GetTrackKind() const override { return 2; }
  void OnFlagsChanged(const SeqTrackFlags& old) override;
  void Stop(bool keepRecording) override;
  void PlaySegment(SeqBlockInfo* info, SeqSegment* segment) override;

 protected:
  bool KeepsRecording(CSeqClip* clip) override;
};
