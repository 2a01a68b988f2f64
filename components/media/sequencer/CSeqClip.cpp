/*
 * Plays and records the part of a medium that each clip shows. For playback a segment is cut to
 * the clip's bounds and the medium's end, then shifted by the offset into media time, where the
 * clip kinds fetch samples, messages or a single value. For recording, the append methods create
 * the medium on first use, add to it and lengthen the clip. Clips register as owners of their
 * medium, and the last to leave deletes it. Each length keeps one unit and is converted through
 * the samples per beat (spb).
 */
#include "components/media/sequencer/CSeqClip.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/media/files/CMidiBuffer.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "components/media/sequencer/ISeqIO.h"

// ---- lengths ----

double CSeqLength::GetBeats(double spb) const {
  if (m_unit == kBeats) return m_value;
  // 44100 samples at 22050 per beat are 2 beats. Without a positive spb the result is 0 rather
  // than a division by zero.
  return spb > 0 ? m_value / spb : 0.0;
}

double CSeqLength::GetSamples(double spb) const {
  if (m_unit == kSamples) return m_value;
  return spb > 0 ? m_value * spb : 0.0;
}

bool CSeqLength::SetBeats(double beats, double spb) {
  // The value is converted into the stored unit, which stays as it is. A conversion without a
  // positive spb stores 0.
  const double v = m_unit == kBeats ? beats : (spb > 0 ? beats * spb : 0.0);
  if (v == m_value) return false;
  m_value = v;
  return true;
}

bool CSeqLength::SetSamples(double samples, double spb) {
  const double v = m_unit == kSamples ? samples : (spb > 0 ? samples / spb : 0.0);
  if (v == m_value) return false;
  m_value = v;
  return true;
}

// ---- the base ----

CSeqClip::CSeqClip(CSeqTrack* track, CSeqLength length) : m_track(track), m_length(length) {}

CSeqClip::~CSeqClip() { SetMedium(nullptr); }

void CSeqClip::SetMedium(CSeqSharedMedia* medium) {
  if (medium == m_medium) return;
  if (medium) medium->AddOwner(this);
  // The old medium is deleted here once it has no owner left, so a pointer to it may be dead after
  // this call.
  if (CSeqSharedMedia* old = m_medium) {
    old->RemoveOwner(this);
    if (!old->HasOwners()) delete old;
  }
  m_medium = medium;
}

CSeqTransport* CSeqClip::GetTransport() const { return m_track ? m_track->GetTransport() : nullptr; }

CSeqSharedMediaList* CSeqClip::GetMediaList() const {
  CSeqTransport* transport = GetTransport();
  return transport ? &transport->GetMediaList() : nullptr;
}

double CSeqClip::ResolveSpb(double spb) const {
  if (spb > 0) return spb;
  CSeqTransport* transport = GetTransport();
  return transport ? transport->GetSamplesPerBeat() : 0.0;
}

void CSeqClip::Save(CArchive& ar) {
  WriteArchiveString(ar, m_name);
  // The medium is stored as its m_index, so the indexes must match the list before clips are
  // saved; -1 stands for no medium.
  ar << m_colourIndex << m_start << m_length.GetUnit() << m_length.GetValue() << m_offset
     << (int32_t)(m_medium ? m_medium->m_index : -1);
}

void CSeqClip::Load(CArchive& ar, int) {
  CString name;
  ReadArchiveString(ar, name);
  int32_t colour, unit, index;
  double start, value, offset;
  ar >> colour >> start >> unit >> value >> offset >> index;
  m_name = name;
  m_colourIndex = colour;
  m_start = start;
  // The unit is the clip kind's; a stored one never changes it.
  m_length.SetRaw(value);
  m_offset = offset;
  // A missing index leaves the clip without a medium.
  CSeqSharedMediaList* list = index >= 0 ? GetMediaList() : nullptr;
  // The media must be in the list before the clips are loaded. A medium of another kind is refused
  // because GetWave, GetMidi and GetFloats cast m_medium without checking it.
  CSeqSharedMedia* medium = list ? list->GetAt(index) : nullptr;
  if (medium && medium->GetMediaKind() == GetClipKind()) SetMedium(medium);
}

bool CSeqClip::SetOffset(double beats) {
  CSeqTransport* transport = GetTransport();
  if (!transport) return false;
  const double top = GetMediaLength().GetBeats(transport->GetSamplesPerBeat());
  // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered bounds.
  const double v = std::clamp(beats, 0.0, std::max(0.0, top));
  if (v == m_offset) return false;
  m_offset = v;
  return true;
}

CSeqLength CSeqClip::GetMediaLength() const {
  return m_medium ? m_medium->GetLength() : CSeqLength(CSeqLength::kBeats, 0.0);
}

bool CSeqClip::SetBeingRecorded(bool recording) {
  if (recording == m_recording) return false;
  m_recording = recording;
  return true;
}

double CSeqClip::GetLengthBeats(double spb) const {
  if (m_length.GetUnit() == CSeqLength::kBeats) return m_length.GetValue();
  return m_length.GetBeats(ResolveSpb(spb));
}

double CSeqClip::GetLengthSamples(double spb) const {
  if (m_length.GetUnit() == CSeqLength::kSamples) return m_length.GetValue();
  return m_length.GetSamples(ResolveSpb(spb));
}

bool CSeqClip::SetStart(double beats, int mode) {
  if (mode == 2) {
    // The left edge moves back only as far as the offset allows: with start 8 and offset 1, a move
    // to 6 gives a delta of -1, so the clip starts at 7 with offset 0. The length is not adjusted
    // here.
    const double delta = std::max(beats - m_start, -m_offset);
    if (delta == 0) return false;
    m_offset += delta;
    m_start += delta;
  } else {
    if (beats == m_start) return false;
    m_start = beats;
  }
  if (m_track) m_track->SortClips();
  return true;
}

bool CSeqClip::SetLengthBeats(double beats, bool, double spb) {
  if (m_length.GetUnit() == CSeqLength::kSamples) spb = ResolveSpb(spb);
  return m_length.SetBeats(beats, spb);
}

bool CSeqClip::SetLengthSamples(double samples, bool, double spb) {
  if (m_length.GetUnit() == CSeqLength::kBeats) spb = ResolveSpb(spb);
  return m_length.SetSamples(samples, spb);
}

void CSeqClip::CopyTo(CSeqClip* clone) const {
  clone->m_start = m_start;
  clone->m_offset = m_offset;
  clone->m_length = m_length;
  clone->m_selected = m_selected;
  clone->m_name = m_name;
  // The clone becomes one more owner of the same medium, so changes to the medium show in both
  // clips.
  clone->SetMedium(m_medium);
}

// ---- audio ----

CSeqClip* CSeqClipWave::Clone() {
  auto* c = new (std::nothrow) CSeqClipWave(m_track);
  if (c) CopyTo(c);
  return c;
}

CSeqLength CSeqClipWave::GetMediaLength() const {
  const CSeqSharedWave* wave = GetWave();
  if (!wave) return CSeqLength(CSeqLength::kBeats, 0.0);
  CSeqTransport* transport = GetTransport();
  // 22050 frames at 22050 Hz last 44100 samples at a transport rate of 44100. Without a transport
  // the rate, and with it the length, is 0.
  const double rate = transport ? transport->GetSampleRate() : 0.0;
  // Frames at the medium's rate, counted at the transport's.
  return CSeqLength(CSeqLength::kSamples,
                    wave->m_sampleRate > 0 ? (double)wave->m_frames * rate / wave->m_sampleRate : 0.0);
}

void CSeqClipWave::PlayWave(ISeqIO* io, SeqBlockInfo* info, SeqSegment* segment) {
  const CSeqSharedWave* wave = GetWave();
  if (!wave || !io || !info->scratch || wave->m_frames == 0) return;
  const double spb = info->samplesPerBeat;
  const double clipStartD = std::floor(spb * m_start);
  if (!(clipStartD >= 0) || clipStartD >= (double)segment->end) return;
  const int64_t clipStart = (int64_t)clipStartD;
  const int32_t mediaOffset = (int32_t)std::lround(spb * m_offset);
  // Media frames per output sample: a 22050 Hz medium played at 44100 Hz gives 0.5, so output
  // sample 3 reads position 1.5, halfway between frames 1 and 2.
  const double ratio = (double)wave->m_sampleRate / info->sampleRate;
  if (!(ratio > 0) || !std::isfinite(ratio)) return;
  int64_t clipEnd = clipStart + (int64_t)std::ceil(GetLengthSamples(spb));
  // The medium may run out before the clip does. Its end is counted in output samples, hence the
  // division by the ratio, and comes earlier by the offset.
  clipEnd = std::min(clipEnd, clipStart - mediaOffset + (int64_t)std::ceil(wave->m_frames / ratio));
  const int64_t from = std::max((int64_t)segment->start, clipStart);
  const int64_t to = std::min((int64_t)segment->end, clipEnd);
  if (to <= from) return;
  const int64_t first = mediaOffset + (from - clipStart);
  // dst0 counts frames in the scratch buffer, which has four floats per frame whatever the
  // medium's channel count.
  const int64_t dst0 = segment->offset + (from - (int64_t)segment->start);
  if (first < 0 || dst0 >= (int64_t)kSeqScratchFrames) return;
  // A block longer than the scratch buffer plays only what fits in it.
  const int64_t n = std::min(to - from, (int64_t)kSeqScratchFrames - dst0);
  const uint32_t channels = std::min<uint32_t>(wave->m_channels, 4);
  const uint32_t last = wave->m_frames - 1;
  float* out = info->scratch + dst0 * 4;
  for (int64_t j = 0; j < n; ++j, out += 4) {
    if (ratio == 1.0) {
      const int64_t i = first + j;
      if (i > last) break;
      const float* f = wave->Frame((uint32_t)i);
      for (uint32_t c = 0; c < channels; ++c) out[c] = f[c];
    } else {
      const double p = (double)(first + j) * ratio;
      const double i0d = std::floor(p);
      if (i0d > last) break;
      const uint32_t i0 = (uint32_t)i0d;
      // The upper neighbour is held at the last frame, so a position past it blends that frame
      // with itself instead of reading beyond the medium.
      const uint32_t i1 = (uint32_t)std::min<double>(last, std::ceil(p));
      const float f = (float)(p - i0d);
      const float* a = wave->Frame(i0);
      const float* b = wave->Frame(i1);
      for (uint32_t c = 0; c < channels; ++c) out[c] = a[c] * (1.0f - f) + b[c] * f;
    }
  }
  io->PlayAudio(info, (uint32_t)dst0, (uint32_t)n, channels, info->scratch);
}

bool CSeqClipWave::AppendAudio(ISeqIO* io, SeqBlockInfo* info, SeqSegment* segment) {
  if (!m_medium) {
    // On the audio thread the track hands over a prepared clip with its medium.
    CSeqSharedMediaList* list = CSeqTransport::InAudioBlock() ? nullptr : GetMediaList();
    CSeqSharedMedia* medium = list ? list->CreateMedia(0) : nullptr;
    if (!medium) return false;
    auto* wave = static_cast<CSeqSharedWave*>(medium);
    wave->m_channels = 4;
    wave->m_sampleRate = (uint32_t)info->sampleRate;
    SetMedium(wave);
  }
  CSeqSharedWave* wave = GetWave();
  int32_t count = 0;
  const float* buffer = io ? io->GetRecordedData(count) : nullptr;
  // The recorder counts floats, four per frame: only frames it holds are read.
  const int32_t frames = count / 4;
  bool appended = true;
  if (buffer && segment->offset < frames) {
    // With 256 recorded frames, a segment at offset 200 and length 100 yields 56 frames, read from
    // float 800 on.
    const uint32_t n = (uint32_t)std::min(segment->length, frames - segment->offset);
    appended = wave->AppendFrames(buffer + (size_t)segment->offset * 4, n, 4);
  }
  SetLengthSamples(GetLengthSamples(-1) + segment->length, false, -1);
  return appended;
}

// ---- MIDI ----

CSeqClip* CSeqClipMidi::Clone() {
  auto* c = new (std::nothrow) CSeqClipMidi(m_track);
  if (c) CopyTo(c);
  return c;
}

bool CSeqClipMidi::SetBeingRecorded(bool recording) {
  if (!CSeqClip::SetBeingRecorded(recording)) return false;
  // This runs only when recording goes from on to off. The buffer takes the clip's length, so
  // silence after the last event counts as part of the medium.
  if (!recording && GetMidi() && GetMidi()->GetBuffer()) GetMidi()->GetBuffer()->SetLength(GetLengthBeats(-1));
  return true;
}

void CSeqClipMidi::CollectMidi(SeqBlockInfo* info, SeqSegment* segment, std::vector<CMidiMessage*>& list) {
  const CSeqSharedMidi* midi = GetMidi();
  const CMidiBuffer* buffer = midi ? midi->GetBuffer() : nullptr;
  if (!buffer || m_start >= segment->endBeat) return;
  // The clip ends with its length or its medium, whichever is first: start 4, offset 1, length 8
  // and a 6 beat buffer give min(12, 9) = 9.
  const double clipEnd = std::min(m_start + GetLengthBeats(info->samplesPerBeat), m_start - m_offset + buffer->GetLength());
  const double to = std::min(segment->endBeat, clipEnd);
  const double from = std::max(segment->startBeat, m_start);
  // A segment that merely starts at the clip's end still counts, so the closing note-offs are sent
  // even when the clip ended exactly on a segment boundary.
  const bool endsHere = segment->startBeat <= clipEnd && segment->endBeat > clipEnd;
  if (to <= from && !endsHere) return;
  // Timeline beats become media beats: for start 4 and offset 1, a segment from 5 to 5.5 covers 2
  // to 2.5 in the medium.
  const double m0 = m_offset + (from - m_start);
  const double m1 = m0 + (to - from);
  // Never grows the list: the audio thread does not allocate.
  auto add = [&](CMidiMessage* m) {
    if (m && list.size() < list.capacity()) list.push_back(m);
  };
  const auto& entries = buffer->GetEntries();
  // On a jump or at the clip's first segment, notes that began before m0 were never sent. An entry
  // before m0 whose partner lies at or after m0 is such a note-on, and without it the note would
  // stay silent until its off.
  if (segment->jumped || m_start >= segment->startBeat) {
    // Notes already sounding at m0.
    for (const CMidiBuffer::CEntry* e : entries) {
      if (e->m_time >= m0) break;
      if (e->m_partner && e->m_partner->m_time >= m0) add(e->m_message.get());
    }
  }
  // The range includes m0 and excludes m1, so an event on the boundary of two adjoining segments
  // is collected once. The loop can stop early because the entries are in time order.
  for (const CMidiBuffer::CEntry* e : entries) {
    if (e->m_time >= m1) break;
    if (e->m_time >= m0) add(e->m_message.get());
  }
  if (endsHere) {
    // The note-offs of notes still sounding at the clip's end.
    for (auto it = entries.rbegin(); it != entries.rend() && (*it)->m_time >= m1; ++it)
      if ((*it)->m_partner && (*it)->m_partner->m_time < m1) add((*it)->m_message.get());
  }
}

void CSeqClipMidi::AppendMidi(double time, const CMidiMessage& message) {
  if (!m_medium) {
    CSeqSharedMediaList* list = GetMediaList();
    CSeqSharedMedia* medium = list ? list->CreateMedia(1) : nullptr;
    if (!medium) return;
    SetMedium(medium);
  }
  CSeqTransport* transport = GetTransport();
  if (!transport) return;
  GetMidi()->AddEvent(time, message);
  // The clip's length follows the medium, so a newly recorded event at once lies within the clip.
  SetLengthBeats(GetMediaLength().GetBeats(transport->GetSamplesPerBeat()), false, transport->GetSamplesPerBeat());
}

// ---- automation ----

CSeqClip* CSeqClipFloat::Clone() {
  auto* c = new (std::nothrow) CSeqClipFloat(m_track);
  if (c) CopyTo(c);
  return c;
}

bool CSeqClipFloat::PlayFloat(SeqBlockInfo* info, SeqSegment* segment, float& value) {
  const CSeqSharedFloat* floats = GetFloats();
  if (!floats || m_start >= segment->endBeat) return false;
  const double clipEnd = m_start + GetLengthBeats(info->samplesPerBeat);
  const double mediaEnd = m_start - m_offset + floats->GetLength().GetValue();
  const double end = std::min({segment->endBeat, clipEnd, mediaEnd});
  const double from = std::max(segment->startBeat, m_start);
  if (end <= from) return false;
  // The time sampled is the end of the played part: for start 4 and offset 1, a segment from 5 to
  // 5.5 gives 1 + 1 + 0.5 = 2.5 in the medium.
  const double t = m_offset + (from - m_start) + (end - from);
  return floats->ValueAt(t, value);
}

void CSeqClipFloat::AppendValue(double time, float value) {
  if (!m_medium) {
    CSeqSharedMediaList* list = GetMediaList();
    CSeqSharedMedia* medium = list ? list->CreateMedia(2) : nullptr;
    if (!medium) return;
    SetMedium(medium);
  }
  CSeqTransport* transport = GetTransport();
  if (!transport) return;
  GetFloats()->AddPoint(time, value);
  SetLengthBeats(GetMediaLength().GetBeats(transport->GetSamplesPerBeat()), false, transport->GetSamplesPerBeat());
}
