// A clip: a window onto a shared medium placed on a track's timeline. It starts at a
// beat, lasts a length and shows the medium from an offset on; several clips may show
// one medium. Audio (CSeqClipWave), MIDI (CSeqClipMidi) and automation (CSeqClipFloat)
// clips play their part of each segment into their track's component and record into
// their medium while the track records.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "components/media/sequencer/CSeqSharedMedia.h"
#include "components/media/sequencer/SeqTypes.h"
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"

class CMidiMessage;
class CSeqTrack;
class CSeqTransport;
class ISeqIO;

class CSeqClip : public ISeqSharedMediaOwner {
 public:
  CSeqClip(CSeqTrack* track, CSeqLength length);
  CSeqClip(const CSeqClip&) = delete;
  CSeqClip& operator=(const CSeqClip&) = delete;

  // Lets the medium go, deleting it when this was its last clip.
  /* 0 */ ~CSeqClip() override;
  /* 1 */ virtual void OnNotify(void*) {}
  /* 2 */ virtual void Save(CArchive& ar);
  /* 3 */ virtual void Load(CArchive& ar, int version);
  // Same track, start, offset, length, selection and name, sharing the medium.
  /* 4 */ virtual CSeqClip* Clone() = 0;
  /* 5 */ virtual bool HasNoMedium() const { return m_medium == nullptr; }
  /* 6 */ virtual double GetOffset() const { return m_offset; }
  // Clamped to [0, medium length]; false when unchanged or without a transport.
  /* 7 */ virtual bool SetOffset(double beats);
  /* 8 */ virtual CSeqLength GetMediaLength() const;
  /* 9 */ virtual int GetClipKind() const = 0;
  /* 10 */ virtual bool IsBeingRecorded() const { return m_recording; }
  /* 11 */ virtual bool SetBeingRecorded(bool recording);
  /* 12 */ virtual double GetStart() const { return m_start; }
  // An spb <= 0 stands for the transport's samples per beat.
  /* 13 */ virtual double GetLengthBeats(double spb) const;
  /* 14 */ virtual double GetLengthSamples(double spb) const;
  // Mode 2 moves the left edge and keeps the content in place (the offset never
  // goes below 0); any other mode moves the clip. Whether the start changed.
  /* 15 */ virtual bool SetStart(double beats, int mode);
  /* 16 */ virtual bool SetLengthBeats(double beats, bool ignored, double spb);
  /* 17 */ virtual bool SetLengthSamples(double samples, bool ignored, double spb);
  // The body with its title bar, then the content inside it.
  /* 18 */ virtual void Draw(Gdiplus::Graphics* graphics);
  /* 19 */ virtual void DrawContent(Gdiplus::Graphics* graphics);
  // The cached picture of the medium's range [from, to] (beats) at the pixel size;
  // null when there is nothing to show. The clip keeps it.
  /* 20 */ virtual Gdiplus::Bitmap* RenderThumbnail(double from, double to, const float size[2]) = 0;

  // In the view's coordinates; empty without a view.
  Gdiplus::RectF GetClipRect() const;
  // Body fill, content, centre line, title bar, title text, title separator, outline.
  void GetClipColours(Gdiplus::ARGB colours[7]) const;
  void DeleteThumbnail();

  CSeqTransport* GetTransport() const;
  CSeqSharedMediaList* GetMediaList() const;
  CSeqTrack* GetTrack() const { return m_track; }
  CSeqSharedMedia* GetMedium() const { return m_medium; }
  // Registers with the new medium and lets the old one go.
  void SetMedium(CSeqSharedMedia* medium);
  void SetName(const CString& name) {
    if (!(m_name == name)) m_name = name;
  }
  const CString& GetName() const { return m_name; }
  bool m_selected = false;
  int32_t m_colourIndex = 8;

 protected:
  // The transport's samples per beat in place of spb <= 0 (0 without a transport).
  double ResolveSpb(double spb) const;
  void CopyTo(CSeqClip* clone) const;
  // The thumbnail when its key matches; else it is dropped, and rebuild tells whether
  // a new one is to be drawn (the key is then set).
  Gdiplus::Bitmap* CachedThumbnail(double from, double to, const float size[2], bool& rebuild);

  CSeqTrack* m_track;
  CSeqSharedMedia* m_medium = nullptr;
  double m_offset = 0.0;
  CString m_name;
  bool m_recording = false;
  double m_start = 0.0;
  CSeqLength m_length;
  std::unique_ptr<Gdiplus::Bitmap> m_thumbnail;
  int m_thumbWidth = 0;
  int m_thumbHeight = 0;
  double m_thumbFrom = 0.0;
  double m_thumbTo = 0.0;
  Gdiplus::ARGB m_thumbColours[7] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                                     0xFF000000u, 0xFF000000u, 0xFF000000u};
};

class CSeqClipWave : public CSeqClip {
 public:
  explicit CSeqClipWave(CSeqTrack* track) : CSeqClip(track, CSeqLength(CSeqLength::kSamples, 0.0)) {}
  CSeqClip* Clone() override;
  Gdiplus::Bitmap* RenderThumbnail(double from, double to, const float size[2]) override;
  CSeqLength GetMediaLength() const override;
  int GetClipKind() const override { return 0; }

  // Renders the clip's part of the segment into the scratch buffer and hands it to io.
  void PlayWave(ISeqIO* io, SeqBlockInfo* info, SeqSegment* segment);
  // Appends the component's recorded audio of the segment; false when the medium
  // could not be had or grown (the recording then stops).
  bool AppendAudio(ISeqIO* io, SeqBlockInfo* info, SeqSegment* segment);
  CSeqSharedWave* GetWave() const { return static_cast<CSeqSharedWave*>(m_medium); }
};

class CSeqClipMidi : public CSeqClip {
 public:
  explicit CSeqClipMidi(CSeqTrack* track) : CSeqClip(track, CSeqLength(CSeqLength::kBeats, 0.0)) {}
  CSeqClip* Clone() override;
  Gdiplus::Bitmap* RenderThumbnail(double from, double to, const float size[2]) override;
  int GetClipKind() const override { return 1; }
  bool SetBeingRecorded(bool recording) override;

  // Appends the segment's messages to list (up to its capacity).
  void CollectMidi(SeqBlockInfo* info, SeqSegment* segment, std::vector<CMidiMessage*>& list);
  void AppendMidi(double time, const CMidiMessage& message);
  CSeqSharedMidi* GetMidi() const { return static_cast<CSeqSharedMidi*>(m_medium); }
};

class CSeqClipFloat : public CSeqClip {
 public:
  explicit CSeqClipFloat(CSeqTrack* track) : CSeqClip(track, CSeqLength(CSeqLength::kBeats, 0.0)) {}
  CSeqClip* Clone() override;
  Gdiplus::Bitmap* RenderThumbnail(double from, double to, const float size[2]) override;
  int GetClipKind() const override { return 2; }

  // The value at the end of the clip's part of the segment; false when none.
  bool PlayFloat(SeqBlockInfo* info, SeqSegment* segment, float& value);
  void AppendValue(double time, float value);
  CSeqSharedFloat* GetFloats() const { return static_cast<CSeqSharedFloat*>(m_medium); }
};
