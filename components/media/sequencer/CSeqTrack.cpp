/*
 * A track owns clips of one timeline, plays them a segment at a time and turns live input into new
 * clips. Clips are kept in order of start; a clip being recorded stays apart in m_recordingClip
 * until FinishRecording adds it to the list or disposes of it. Flags decide through IsAudible and
 * IsRecording what a segment does, and the audio, MIDI and automation tracks each override how
 * segments are handled. Clips and the recording clip are shared with the audio thread, so loading,
 * flag changes and MIDI or value input take the transport lock.
 */
#include "components/media/sequencer/CSeqTrack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "components/media/sequencer/CSeqClip.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "components/media/sequencer/ISeqIO.h"
#include "components/media/sequencer/controls/SeqTrackControls.h"
#include "drawing/RectMath.h"
#include "engine/CMidiMessage.h"
#include "engine/root/CSynth.h"

namespace {

// Recordings are numbered per kind across the process: audio, MIDI, automation.
std::atomic<int> g_recordings[3] = {};

}  // namespace

CSeqTrack::CSeqTrack(ISeqIO* io) : m_io(io) {}

CSeqTrack::~CSeqTrack() {
  for (CSeqClip* c : m_clips) delete c;
  delete m_recordingClip;
}

// The controls are made on the first call and then owned by the track, so the returned pointer
// lasts no longer than the track does.
CGOSeqTrackControls* CSeqTrack::GetControls() {
  if (!m_controls) m_controls = MakeSeqTrackControls(this);
  return m_controls.get();
}

CSeqTransport* CSeqTrack::GetTransport() const { return m_io ? m_io->GetTransport() : nullptr; }

// The kind goes ahead of each clip record because Load must create the right class before it can
// read the fields. A clip still being recorded is not written.
void CSeqTrack::Save(CArchive& ar) {
  ar << (BYTE)m_flags.flag0 << (BYTE)m_flags.mute << (BYTE)m_flags.solo << (BYTE)m_flags.record;
  ar << m_extraValue << (int32_t)m_clips.size();
  for (CSeqClip* c : m_clips) {
    ar << (int32_t)c->GetClipKind();
    c->Save(ar);
  }
}

void CSeqTrack::Load(CArchive& ar, int version) {
  CSeqTransport* transport = GetTransport();
  // The audio thread plays these clips: they change under the transport lock.
  CSingleLock lock(transport ? &transport->GetLock() : nullptr);
  // The old clips go before anything is read, so a record that throws later leaves the track with
  // just the clips read up to then, not its former content.
  for (CSeqClip* c : m_clips) delete c;
  m_clips.clear();
  if (version >= 163) {
    BYTE f[4];
    ar >> f[0] >> f[1] >> f[2] >> f[3];
    m_flags = {f[0] != 0, f[1] != 0, f[2] != 0, f[3] != 0};
  } else {
    // Before version 163 mute was stored alone, as a 32-bit integer where any value above zero
    // means muted. The other three flags keep their current values.
    int32_t mute;
    ar >> mute;
    m_flags.mute = mute > 0;
  }
  if (version >= 164) ar >> m_extraValue;
  int32_t count;
  ar >> count;
  // Every clip record holds at least its kind and 40 bytes of fields.
  if (count < 0 || (ULONGLONG)count * 41 > ar.Remaining()) ar.ThrowException(CArchiveException::badSchema);
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind;
    ar >> kind;
    if (kind < 0 || kind > 2) ar.ThrowException(CArchiveException::badSchema);
    CSeqClip* clip = CreateClip(kind);
    if (!clip) ar.ThrowException(CArchiveException::genericException);
    try {
      clip->Load(ar, version);
    } catch (...) {
      // The clip is not in m_clips yet, so nothing else would free it if its record fails to load.
      delete clip;
      throw;
    }
    AddClip(clip);
  }
  SortClips();
  if (transport) transport->UpdateSoloState();
}

void CSeqTrack::GetFlags(SeqTrackFlags& flags) { flags = m_flags; }

// Returns false, with nothing done, when the flags are the same. The engine mutex is taken before
// the transport lock, and both are released before ServiceMedia runs.
bool CSeqTrack::SetFlags(const SeqTrackFlags& flags) {
  CSeqTransport* transport = GetTransport();
  {
    // The audio thread reads the flags and the recording clip under the lock; a MIDI
    // track that falls silent ends its component's notes, so the engine mutex first.
    CSingleLock engine(&GetGlobalEngineMutex());
    CSingleLock lock(transport ? &transport->GetLock() : nullptr);
    if (flags == m_flags) return false;
    const SeqTrackFlags old = m_flags;
    m_flags = flags;
    // Called after m_flags has changed, so IsAudible and IsRecording in the overrides already
    // answer for the new flags; the former ones are passed along.
    OnFlagsChanged(old);
  }
  if (transport && m_flags.record) transport->ServiceMedia();
  return true;
}

void CSeqTrack::OnFlagsChanged(const SeqTrackFlags&) {
  if (CSeqTransport* transport = GetTransport()) transport->UpdateSoloState();
}

// Takes the clip out of the list without deleting it: ownership passes to the caller. A clip that
// is not listed is ignored.
void CSeqTrack::RemoveClip(CSeqClip* clip) {
  auto it = std::find(m_clips.begin(), m_clips.end(), clip);
  if (it != m_clips.end()) m_clips.erase(it);
}

void CSeqTrack::Stop(bool keepRecording) {
  if (!keepRecording) FinishRecording();
}

void CSeqTrack::RecordSegment(SeqBlockInfo*, SeqSegment* segment) {
  // MIDI and automation recordings grow with the play position even without events.
  if (!m_recordingClip || !IsRecording()) return;
  // With a recording begun at beat 4 and a segment ending at 4.5 the clip becomes 0.5 beats long.
  // A segment ending before the start gives 0 rather than a negative length.
  const double length = std::max(0.0, segment->endBeat - m_recordingClip->GetStart());
  CSeqTransport* transport = GetTransport();
  // The rectangle is added both before and after the resize, so the area to redraw covers the
  // clip's old and new extent.
  m_dirtyRect = UnionRectF(m_dirtyRect, m_recordingClip->GetClipRect());
  m_recordingClip->SetLengthBeats(length, false, transport ? transport->GetSamplesPerBeat() : 0.0);
  m_dirtyRect = UnionRectF(m_dirtyRect, m_recordingClip->GetClipRect());
}

// Solo outranks mute: a track with both flags set is heard. Without either flag it is heard only
// while no track is soloed, and never without a transport.
bool CSeqTrack::IsAudible() {
  if (m_flags.solo) return true;
  if (m_flags.mute) return false;
  CSeqTransport* transport = GetTransport();
  return transport && !transport->IsAnySolo();
}

// Mute plays no part here, so a muted track still records. As with hearing, a solo elsewhere holds
// back a track that is not soloed itself.
bool CSeqTrack::IsRecording() {
  if (!m_flags.record) return false;
  if (m_flags.solo) return true;
  CSeqTransport* transport = GetTransport();
  return transport && !transport->IsAnySolo();
}

// The track takes ownership. Null and clips already listed are ignored, since a duplicate would be
// deleted twice by the destructor.
void CSeqTrack::AddClip(CSeqClip* clip) {
  if (!clip || std::find(m_clips.begin(), m_clips.end(), clip) != m_clips.end()) return;
  m_clips.push_back(clip);
  SortClips();
}

// An insertion sort: a clip at beat 2 added after clips at 0, 4 and 8 moves past 8 and 4. Clips
// with equal starts keep their order.
void CSeqTrack::SortClips() {
  // Stable and in place: no allocation when the audio thread finishes a recording.
  for (size_t i = 1; i < m_clips.size(); ++i)
    for (size_t j = i; j > 0 && m_clips[j]->GetStart() < m_clips[j - 1]->GetStart(); --j)
      std::swap(m_clips[j], m_clips[j - 1]);
}

CSeqClip* CSeqTrack::CreateClip(int kind) {
  switch (kind) {
    case 0: return new (std::nothrow) CSeqClipWave(this);
    case 1: return new (std::nothrow) CSeqClipMidi(this);
    case 2: return new (std::nothrow) CSeqClipFloat(this);
    default: return nullptr;
  }
}

bool CSeqTrack::KeepsRecording(CSeqClip* clip) { return !clip->HasNoMedium(); }

// An automation recording is judged by its length instead of its medium, so one that never grew
// past zero is dropped.
bool CSeqTrackPresetFloat::KeepsRecording(CSeqClip* clip) { return clip->GetLengthBeats(-1) > 0; }

void CSeqTrack::DisposeClip(CSeqClip* clip) {
  if (CSeqTransport* transport = GetTransport())
    transport->Dispose(clip);
  else
    delete clip;
}

// The pointer is cleared first, so a second call does nothing and no path leaves it on a clip that
// was disposed of. Harmless to call when nothing is being recorded.
void CSeqTrack::FinishRecording() {
  CSeqClip* clip = m_recordingClip;
  if (!clip) return;
  m_recordingClip = nullptr;
  // On the audio thread the list has room prepared; a clip that would need more is
  // let go rather than grow the list there.
  const bool room = !CSeqTransport::InAudioBlock() || m_clips.size() < m_clips.capacity();
  if (KeepsRecording(clip) && room) {
    clip->SetBeingRecorded(false);
    AddClip(clip);
    CSeqTransport* transport = GetTransport();
    if (ISeqView* view = transport ? transport->GetView() : nullptr) view->PostRefresh();
  } else {
    DisposeClip(clip);
  }
}

void CSeqTrack::PrepareRecording() {
  // Keeps at least two free places. With 5 clips and a capacity of 6 it reserves 13; with a
  // capacity of 7 it leaves the list alone.
  if (m_clips.capacity() < m_clips.size() + 2) m_clips.reserve(m_clips.size() + 8);
}

// The new clip belongs to the caller, which has to store it in m_recordingClip. Kinds outside 0 to
// 2 get no clip and return before the counter array is indexed.
CSeqClip* CSeqTrack::StartRecording(double startBeat) {
  CSeqClip* clip = CreateClip(GetTrackKind());
  if (!clip) return nullptr;
  clip->SetStart(startBeat, 0);
  clip->SetLengthBeats(0.0, false, -1);
  char name[32];
  std::snprintf(name, sizeof name, "Recording %d", ++g_recordings[GetTrackKind()]);
  clip->SetName(name);
  clip->SetBeingRecorded(true);
  return clip;
}

// Finds or starts the clip that input at the current position goes into. The callers hold the
// transport lock, and now is meant for use only when the result is true.
bool CSeqTrack::RecordingClipNow(CSeqTransport* transport, double& now) {
  if (!IsRecording() || !transport->IsPlaying()) return false;
  now = transport->GetPlayPositionBeats();
  if (!m_recordingClip) {
    FinishRecording();
    PrepareRecording();
    m_recordingClip = StartRecording(now);
  }
  return m_recordingClip != nullptr;
}

void CSeqTrack::RecordMidi(const CMidiMessage& message) {
  CSeqTransport* transport = GetTransport();
  // The kind check is what makes the cast below valid, as StartRecording creates clips of the
  // track's own kind.
  if (!transport || GetTrackKind() != 1) return;
  // The audio thread plays and stretches the recording clip: one lock for both.
  CSingleLock lock(&transport->GetLock());
  double now;
  // Times are stored relative to the clip: with a start at beat 8, a message at 9.5 is kept at
  // 1.5. The message that starts a recording lands at 0.
  if (RecordingClipNow(transport, now))
    static_cast<CSeqClipMidi*>(m_recordingClip)->AppendMidi(now - m_recordingClip->GetStart(), message);
}

void CSeqTrack::RecordValue(float value) {
  CSeqTransport* transport = GetTransport();
  if (!transport || GetTrackKind() != 2) return;
  CSingleLock lock(&transport->GetLock());
  double now;
  if (RecordingClipNow(transport, now))
    static_cast<CSeqClipFloat*>(m_recordingClip)->AppendValue(now - m_recordingClip->GetStart(), value);
}

bool CSeqTrack::IsSelected() {
  CSeqTransport* transport = GetTransport();
  ISeqView* view = transport ? transport->GetView() : nullptr;
  return view && view->GetSelectedTrack() == m_io;
}

// ---- audio ----

CSeqTrackStream::~CSeqTrackStream() { delete m_prepared; }

void CSeqTrackStream::OnFlagsChanged(const SeqTrackFlags& old) {
  CSeqTrack::OnFlagsChanged(old);
  // Any change of flags allows another attempt after a recording ended for lack of memory.
  m_refused = false;
  if (!IsRecording()) FinishRecording();
}

void CSeqTrackStream::Stop(bool keepRecording) {
  m_refused = false;
  CSeqTrack::Stop(keepRecording);
}

void CSeqTrackStream::PlaySegment(SeqBlockInfo* info, SeqSegment* segment) {
  // A track that is recording does not play its existing clips.
  if (!IsAudible() || IsRecording()) return;
  for (CSeqClip* c : m_clips)
    if (c->GetClipKind() == 0) static_cast<CSeqClipWave*>(c)->PlayWave(m_io, info, segment);
}

void CSeqTrackStream::RecordSegment(SeqBlockInfo* info, SeqSegment* segment) {
  if (!IsRecording()) return;
  if (segment->jumped) m_refused = false;
  if (m_recordingClip) m_dirtyRect = UnionRectF(m_dirtyRect, m_recordingClip->GetClipRect());
  // A jump ends the current clip and starts another at the new position, so one clip never spans
  // two separate stretches of the timeline.
  if (!m_recordingClip || segment->jumped) {
    FinishRecording();
    if (m_refused) return;
    CSeqClip* clip = nullptr;
    if (CSeqTransport::InAudioBlock()) {
      // The prepared clip: made, named and given its medium off this thread.
      clip = m_prepared;
      // Ownership moves out of m_prepared, otherwise the destructor would delete a clip that the
      // list also owns.
      m_prepared = nullptr;
      // Without a prepared clip this segment is not recorded; the next one tries again, because
      // m_recordingClip is still null.
      if (!clip) return;
      char name[32];
      std::snprintf(name, sizeof name, "Recording %d", ++g_recordings[0]);
      clip->SetName(name);
      clip->SetStart(segment->startBeat, 0);
      clip->SetBeingRecorded(true);
      // The rate comes from the block being recorded, replacing the one noted when the clip was
      // prepared.
      static_cast<CSeqClipWave*>(clip)->GetWave()->m_sampleRate = (uint32_t)info->sampleRate;
    } else {
      clip = StartRecording(segment->startBeat);
      if (!clip) return;
    }
    m_recordingClip = clip;
  }
  const bool appended = static_cast<CSeqClipWave*>(m_recordingClip)->AppendAudio(m_io, info, segment);
  m_dirtyRect = UnionRectF(m_dirtyRect, m_recordingClip->GetClipRect());
  if (!appended) {
    // Out of memory for the recording: keep what was recorded and stop until the
    // position jumps or the flags change.
    FinishRecording();
    m_refused = true;
  }
}

void CSeqTrackStream::PrepareRecording() {
  CSeqTrack::PrepareRecording();
  CSeqTransport* transport = GetTransport();
  // A clip prepared earlier and not yet used is kept, so repeated calls allocate nothing more
  // here.
  if (m_prepared || !transport) return;
  auto* clip = new (std::nothrow) CSeqClipWave(this);
  CSeqSharedMedia* medium = clip ? transport->GetMediaList().CreateMedia(0) : nullptr;
  if (!medium) {
    delete clip;
    return;
  }
  auto* wave = static_cast<CSeqSharedWave*>(medium);
  // Set before any audio is appended, since block size and frame offsets depend on it. Four
  // channels make a block 65536 * 4 floats, or 1 MiB.
  wave->m_channels = 4;
  wave->m_sampleRate = (uint32_t)transport->GetSampleRate();
  // About 24 minutes at 48 kHz before the recording stops for want of room.
  wave->ReserveBlocks(1024);
  clip->SetMedium(wave);
  m_prepared = clip;
}

// ---- MIDI ----

CSeqTrackMidi::CSeqTrackMidi(ISeqIO* io) : CSeqTrack(io) { m_events.reserve(64); }

void CSeqTrackMidi::OnFlagsChanged(const SeqTrackFlags& old) {
  CSeqTrack::OnFlagsChanged(old);
  if (!IsAudible()) m_io->StopOutput();
  if (!IsRecording()) FinishRecording();
}

void CSeqTrackMidi::RemoveClip(CSeqClip* clip) {
  CSeqTrack::RemoveClip(clip);
  // Notes begun by the removed clip would otherwise have no clip left to end them.
  if (IsAudible()) m_io->StopOutput();
}

void CSeqTrackMidi::Stop(bool keepRecording) {
  if (IsAudible()) m_io->StopOutput();
  CSeqTrack::Stop(keepRecording);
}

void CSeqTrackMidi::PlaySegment(SeqBlockInfo* info, SeqSegment* segment) {
  // Handled before the audible check so that a jump ends the recording on a silent track too; the
  // inherited RecordSegment does not look at jumps.
  if (segment->jumped) {
    if (IsAudible()) m_io->StopOutput();
    FinishRecording();
  }
  if (!IsAudible() || IsRecording()) return;
  // Clearing keeps the storage, so the list reserved at construction is reused from segment to
  // segment.
  m_events.clear();
  for (CSeqClip* c : m_clips)
    if (c->GetClipKind() == 1) static_cast<CSeqClipMidi*>(c)->CollectMidi(info, segment, m_events);
  if (!m_events.empty()) m_io->PlayEvents(info, m_events);
}

// ---- automation ----

void CSeqTrackPresetFloat::OnFlagsChanged(const SeqTrackFlags& old) {
  CSeqTrack::OnFlagsChanged(old);
  if (!IsRecording()) FinishRecording();
}

void CSeqTrackPresetFloat::Stop(bool keepRecording) { CSeqTrack::Stop(keepRecording); }

void CSeqTrackPresetFloat::PlaySegment(SeqBlockInfo* info, SeqSegment* segment) {
  if (segment->jumped) FinishRecording();
  if (!IsAudible() || IsRecording()) return;
  bool any = false;
  float value = 0.0f;
  for (CSeqClip* c : m_clips) {
    float v;
    if (c->GetClipKind() == 2 && static_cast<CSeqClipFloat*>(c)->PlayFloat(info, segment, v)) {
      // Where clips overlap, the last one in start order that yields a value wins: 0.2 from a clip
      // at beat 0 and 0.7 from one at beat 4 send 0.7. The separate flag is needed because 0 is a
      // value too; with no value found, nothing is sent.
      value = v;
      any = true;
    }
  }
  if (any) m_io->PlayValue(value);
}
