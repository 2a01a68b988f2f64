/*
 * Drives the sequencer from the audio thread and keeps its state consistent with the other
 * threads. BeginBlock cuts the block into segments and lets the tracks play them; EndBlock lets
 * them record the same segments and then moves the position on, so the two calls come in pairs.
 * Both only try the transport's lock, and what a busy lock made them skip is caught up at the next
 * block. Control calls wait for the lock instead. ServiceMedia allocates blocks and deletes
 * retired clips off the audio thread. Where the engine mutex is needed as well, it is taken first.
 */
#include "components/media/sequencer/CSeqTransport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "components/media/sequencer/CSeqClip.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/ISeqIO.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "platform/thread_words.h"

namespace {

// Set on the thread that runs a block step, while it runs: the audio thread, so not a
// thread-local (platform/thread_words.h).
constinit qm::CThreadWords g_inBlock;

// The mark is cleared on every way out of a step, so that Dispose, which asks InAudioBlock, goes
// back to deleting directly once the step is over.
struct BlockScope {
  BlockScope() { g_inBlock.Set(1); }
  ~BlockScope() { g_inBlock.Set(0); }
};

}  // namespace

CSeqTransport::CSeqTransport(CSynth* engine) : m_engine(engine), m_media(this) {
  // One frame is four floats, 16 bytes, so the size is a multiple of the alignment for any frame
  // count, as aligned_alloc requires.
  const size_t bytes = (size_t)kSeqScratchFrames * 4 * sizeof(float);
  m_blockInfo.scratch = static_cast<float*>(std::aligned_alloc(16, bytes));
  if (m_blockInfo.scratch) std::memset(m_blockInfo.scratch, 0, bytes);
  // Reserved up front because Dispose appends only within the capacity and so never makes the
  // audio thread grow the list.
  m_retired.reserve(kRetiredCapacity);
  if (m_engine) m_engine->GetIdleTasks().Add(&m_idle);
}

CSeqTransport::~CSeqTransport() {
  // The idle task works on the lists freed below, so it is unhooked before them.
  if (m_engine) m_engine->GetIdleTasks().Remove(&m_idle);
  for (CSeqClip* c : m_retired) delete c;
  for (float* b : m_reserve) FreeSeqBlock(b);
  std::free(m_blockInfo.scratch);
}

bool CSeqTransport::CIdleService::Run() {
  transport->ServiceMedia();
  return false;
}

bool CSeqTransport::InAudioBlock() { return g_inBlock.Get() != 0; }

// ---- block steps ----

void CSeqTransport::BeginBlock(int sampleCount) {
  // The engine mutex first, as on every other path that reaches the transport:
  // automation values go to preset components, which take it.
  CSingleLock engine(&GetGlobalEngineMutex());
  // The audio thread never waits on the transport: while another thread holds it, the
  // sequencer sits the block out and catches its position up at the next block.
  m_blockTaken = m_lock.TryLock();
  // Only the length is noted, since moving the position needs the lock. m_blockTaken is now false,
  // which makes this block's EndBlock do nothing.
  if (!m_blockTaken) {
    m_missedSamples += sampleCount > 0 ? sampleCount : 0;
    return;
  }
  // TryLock has already taken the lock; adopting it releases it on return without locking a second
  // time.
  std::unique_lock<CCriticalSection> held(m_lock, std::adopt_lock);
  BlockScope scope;
  // The end of the block before, when its EndBlock found the lock taken: the
  // components' recorded material is still that block's, since nothing has rendered.
  if (m_endPending) {
    // Has to come before any CutBlock here: the segments and m_blockInfo still describe the block
    // to be finished, and a new cut would overwrite them.
    m_endPending = false;
    FinishBlock();
  }
  if (m_missedSamples > 0) {
    // The blocks sat out move the position on as if played, without a jump.
    CutBlock((int32_t)std::min<int64_t>(m_missedSamples, INT32_MAX));
    // One cut stands for all the blocks sat out: two of 512 samples give one of 1024, wrapped at
    // the loop end as usual. No track plays or records it, and while stopped the position stays
    // put.
    m_missedSamples = 0;
    AdvancePosition();
  }
  CutBlock(sampleCount);
  RunBlockTracks(true);
}

// Splits the block where the loop wraps. With a loop from 0 to 1000, the position at 900 and a
// block of 256, the first segment is 900 to 1000 at offset 0 and the second 0 to 156 at offset
// 100, marked as jumped.
void CSeqTransport::CutBlock(int32_t sampleCount) {
  m_blockInfo.playing = m_playing;
  m_blockInfo.sampleRate = m_sampleRate;
  const double spb = 60.0 / m_tempo * m_sampleRate;
  m_blockInfo.samplesPerBeat = spb;
  m_blockInfo.length = sampleCount;
  // The loop end must lie after its start, or segments would have no length. A start position at
  // or past the loop end switches looping off for the block.
  const bool looping = m_loopEnabled && m_loopEnd > m_loopStart && m_startPosition < m_loopEnd;
  m_blockInfo.looping = looping;
  m_segmentCount = 0;
  int64_t remaining = sampleCount;
  int32_t offset = 0;
  uint64_t previousEnd = m_playPosition;
  // The second condition keeps the cut inside the fixed segment array, however short the loop is.
  while (remaining > 0 && m_segmentCount < kSeqMaxSegments) {
    uint64_t start = m_segmentCount == 0 ? m_playPosition : previousEnd;
    if (looping && start >= m_loopEnd) start = m_loopStart;
    SeqSegment& s = m_segments[m_segmentCount];
    // Compared with the end of the last segment cut, also across blocks. While stopped the
    // position does not follow the cuts, so the first segment after Play counts as a jump too.
    s.jumped = start != m_lastSegmentEnd;
    uint64_t end = start + (uint64_t)remaining;
    if (looping && end > m_loopEnd) end = m_loopEnd;
    s.start = start;
    s.end = end;
    s.length = (int32_t)(end - start);
    s.offset = offset;
    // Both beats come from the absolute sample position, not from a running sum, so rounding
    // errors do not build up from segment to segment.
    s.startBeat = (double)start / spb;
    s.endBeat = (double)end / spb;
    remaining -= s.length;
    offset += s.length;
    ++m_segmentCount;
    m_lastSegmentEnd = previousEnd = end;
  }
}

void CSeqTransport::EndBlock() {
  CSingleLock engine(&GetGlobalEngineMutex());
  // A block that began without the lock was neither cut nor played, and its samples are already
  // counted as missed.
  if (!m_blockTaken) return;
  m_blockTaken = false;
  if (!m_lock.TryLock()) {
    m_endPending = true;  // the next block's start does it
    return;
  }
  std::unique_lock<CCriticalSection> held(m_lock, std::adopt_lock);
  BlockScope scope;
  FinishBlock();
}

// Recording comes first: the tracks need the block's segments, and the position then moves to the
// end of the last one.
void CSeqTransport::FinishBlock() {
  RunBlockTracks(false);
  AdvancePosition();
}

void CSeqTransport::AdvancePosition() {
  // Asks m_playing rather than the block's own copy, so a Stop during the block leaves the
  // position where it was.
  if (!m_playing || m_segmentCount == 0) return;
  m_playPosition = m_segments[m_segmentCount - 1].end;
  // Landing exactly on the loop end already means the loop start, so the published position is
  // never the end itself.
  if (m_blockInfo.looping && m_playPosition >= m_loopEnd) m_playPosition = m_loopStart;
  PublishSongPosition();
}

// Runs with the lock held by the block step. Components hear of the block's begin before their
// track plays and of its end after it has recorded, also while the transport is stopped.
void CSeqTransport::RunBlockTracks(bool begin) {
  const bool play = m_blockInfo.playing && m_segmentCount > 0;
  for (ISeqIO* io : m_tracks) {
    CSeqTrack* track = io->GetTrack();
    if (begin) {
      io->BeginTrackBlock(&m_blockInfo);
      if (play && track)
        for (int i = 0; i < m_segmentCount; ++i) track->PlaySegment(&m_blockInfo, &m_segments[i]);
    } else {
      if (play && track)
        for (int i = 0; i < m_segmentCount; ++i) track->RecordSegment(&m_blockInfo, &m_segments[i]);
      io->EndTrackBlock(&m_blockInfo);
    }
  }
}

void CSeqTransport::PublishSongPosition() {
  CPlaybackValues* values = m_engine ? m_engine->GetPlaybackValues() : nullptr;
  if (!values) return;
  // Reading the beats locks m_lock again on a thread that already holds it, so the lock has to be
  // recursive. The listeners are called under it as well.
  values->SetHostPpqPosition(GetPlayPositionBeats());
  values->NotifyPlaybackInfoListeners();
}

// ---- rate and clock ----

bool CSeqTransport::SetSampleRate(double rate) {
  CSingleLock lock(&m_lock);
  // Written as a negation so that NaN is refused too.
  if (rate == m_sampleRate || !(rate > 0)) return false;
  // The play position and the loop bounds count samples, so they scale with the rate to keep their
  // beats: at tempo 120, sample 22050 at 44100 Hz is beat 1, and so is 44100 at 88200 Hz.
  const double ratio = rate / m_sampleRate;
  // Positions stay 64-bit: a song position past 2^32 samples (a day at 48 kHz) is
  // rescaled whole.
  auto scale = [&](uint64_t v) { return (uint64_t)((long double)v * ratio); };
  m_playPosition = scale(m_playPosition);
  m_loopStart = scale(m_loopStart);
  m_loopEnd = scale(m_loopEnd);
  m_sampleRate = rate;
  PublishSongPosition();
  return true;
}

double CSeqTransport::GetPlayPositionBeats() {
  CSingleLock lock(&m_lock);
  return (double)m_playPosition / GetSamplesPerBeat();
}

double CSeqTransport::GetSamplesPerBeat() {
  CSingleLock lock(&m_lock);
  return 60.0 / m_tempo * m_sampleRate;
}

double CSeqTransport::GetSecondsPerBeat() {
  CSingleLock lock(&m_lock);
  return 60.0 / m_tempo;
}

double CSeqTransport::GetSampleRate() {
  CSingleLock lock(&m_lock);
  return m_sampleRate;
}

bool CSeqTransport::IsPlaying() {
  CSingleLock lock(&m_lock);
  return m_playing;
}

// ---- control surface ----

void CSeqTransport::Play() {
  // Before playing starts, so that armed tracks have their blocks and next clip ready for the
  // first block; outside the lock because it allocates.
  ServiceMedia();
  CSingleLock lock(&m_lock);
  m_playing = true;
}

void CSeqTransport::Stop() {
  {
    // Stopping ends the components' notes: the engine mutex before the transport's,
    // the order of every path.
    CSingleLock engine(&GetGlobalEngineMutex());
    CSingleLock lock(&m_lock);
    m_playing = false;
    for (ISeqIO* io : m_tracks)
      if (CSeqTrack* track = io->GetTrack()) track->Stop(false);
  }
  // Tops up the reserve that recording drew on and frees retired clips, once both locks are
  // released.
  ServiceMedia();
}

void CSeqTransport::SetPlayPosition(uint64_t samples) {
  CSingleLock lock(&m_lock);
  // Publishes nothing. A cut that starts here marks its first segment as jumped unless the last
  // segment ended at this very sample.
  m_playPosition = samples;
}

uint64_t CSeqTransport::GetPlayPosition() {
  CSingleLock lock(&m_lock);
  return m_playPosition;
}

void CSeqTransport::SetStartPosition(uint64_t samples) {
  CSingleLock lock(&m_lock);
  m_startPosition = samples;
}

void CSeqTransport::SetLoop(uint64_t start, uint64_t end, bool enabled) {
  CSingleLock lock(&m_lock);
  // Any bounds are accepted; CutBlock ignores a loop whose end is not after its start.
  m_loopStart = start;
  m_loopEnd = end;
  m_loopEnabled = enabled;
}

bool CSeqTransport::SetTempo(double bpm) {
  if (!(bpm > 0) || !std::isfinite(bpm)) return false;
  CSingleLock lock(&m_lock);
  // The position stays at its sample, so its beat changes: at 44100 Hz, sample 22050 is beat 1 at
  // tempo 120 and beat 2 at 240.
  m_tempo = bpm;
  return true;
}

double CSeqTransport::GetTempo() {
  CSingleLock lock(&m_lock);
  return m_tempo;
}

// ---- tracks ----

void CSeqTransport::AddTrack(ISeqIO* track) {
  if (!track) return;
  int number;
  {
    CSingleLock lock(&m_lock);
    auto it = std::find(m_tracks.begin(), m_tracks.end(), track);
    if (it == m_tracks.end()) {
      // A remembered place inside the list is taken again: position 1 in a list of three makes the
      // track the second. With -1, or a place past the end, it is appended.
      if (track->m_position >= 0 && track->m_position < (int)m_tracks.size()) {
        m_tracks.insert(m_tracks.begin() + track->m_position, track);
        number = track->m_position;
      } else {
        m_tracks.push_back(track);
        number = (int)m_tracks.size() - 1;
      }
    } else {
      number = track->m_position;
    }
    UpdateSoloState();
  }
  // The name is read outside the lock: it may pull a pin.
  if (track->IsSeqComponent() && track->GetTrackName().IsEmpty()) track->SetTrackName(FormatString("Track %d", number + 1));
  RedrawView();
}

void CSeqTransport::RemoveTrack(ISeqIO* track) {
  if (!track) return;
  CSingleLock lock(&m_lock);
  auto it = std::find(m_tracks.begin(), m_tracks.end(), track);
  if (it != m_tracks.end()) {
    // Remembered so that a later AddTrack can put the track back in its place.
    track->m_position = (int32_t)(it - m_tracks.begin());
    m_tracks.erase(it);
    if (m_view) {
      // The view must not keep a pointer to a track that has left the list.
      m_view->ForgetHovered(track);
      RedrawView();
    }
  }
  UpdateSoloState();
}

bool CSeqTransport::MoveTrack(ISeqIO* track, ISeqIO* before, bool redraw) {
  if (!track || track == before) return false;
  {
    CSingleLock lock(&m_lock);
    auto it = std::find(m_tracks.begin(), m_tracks.end(), track);
    // Erased before the search for the neighbour, because erasing would invalidate that iterator.
    // A track not listed yet is simply inserted, and with a null or unknown neighbour it goes to
    // the end.
    if (it != m_tracks.end()) m_tracks.erase(it);
    auto at = before ? std::find(m_tracks.begin(), m_tracks.end(), before) : m_tracks.end();
    m_tracks.insert(at, track);
  }
  if (redraw) RedrawView();
  return true;
}

void CSeqTransport::UpdateSoloState() {
  // Counted afresh from the flags of all tracks, so this has to run after each change of the flags
  // or of the list.
  size_t recording = 0;
  {
    CSingleLock lock(&m_lock);
    bool any = false;
    for (ISeqIO* io : m_tracks) {
      SeqTrackFlags flags;
      if (CSeqTrack* track = io->GetTrack()) {
        track->GetFlags(flags);
        any = any || flags.solo;
        if (flags.record) ++recording;
      }
    }
    m_anySolo = any;
    m_recordingCount.store(recording);
  }
  // Recording tracks need reserves kept filled by the idle task.
  if (recording && m_engine) m_engine->GetIdleTasks().WorkArrived();
}

bool CSeqTransport::IsAnySolo() {
  CSingleLock lock(&m_lock);
  return m_anySolo;
}

void CSeqTransport::RedrawView() {
  if (m_view && !m_view->IsClosing()) m_view->InvalidatePanes();
}

std::vector<ISeqIO*> CSeqTransport::GetTracks() {
  CSingleLock lock(&m_lock);
  return m_tracks;
}

// ---- media reserves ----

void CSeqTransport::ServiceMedia() {
  std::vector<CSeqClip*> retired;
  size_t want = 0;
  {
    CSingleLock lock(&m_lock);
    // The swap leaves a list without capacity. It is reserved again under the same lock, or
    // Dispose would find no room on the audio thread and delete there.
    retired.swap(m_retired);
    m_retired.reserve(kRetiredCapacity);
    m_retiredCount.store(0);
    for (ISeqIO* io : m_tracks) {
      CSeqTrack* track = io->GetTrack();
      SeqTrackFlags flags;
      if (!track) continue;
      track->GetFlags(flags);
      if (!flags.record) continue;
      track->PrepareRecording();
      if (track->GetTrackKind() == 0) want += kReserveBlocksPerTrack;
    }
    if (m_reserve.capacity() < want) m_reserve.reserve(want);
    // From here on the shortfall: two armed audio tracks want 8 blocks, so with 3 in reserve 5 are
    // allocated.
    want = want > m_reserve.size() ? want - m_reserve.size() : 0;
  }
  for (CSeqClip* c : retired) delete c;
  // Allocated outside the lock, so that the audio thread is never kept waiting on it.
  std::vector<float*> fresh;
  for (size_t i = 0; i < want; ++i)
    if (float* b = AllocateSeqBlock(4)) fresh.push_back(b);
  CSingleLock lock(&m_lock);
  for (float* b : fresh) {
    // The lock was free meanwhile, and another call may have filled the reserve. Blocks beyond the
    // capacity are freed, so the list is never reallocated here.
    if (m_reserve.size() < m_reserve.capacity())
      m_reserve.push_back(b);
    else
      FreeSeqBlock(b);
  }
}

float* CSeqTransport::TakeBlock(uint32_t channels) {
  CSingleLock lock(&m_lock);
  if (channels != 4 || m_reserve.empty()) return nullptr;
  // The block leaves the reserve and belongs to the caller from now on.
  float* b = m_reserve.back();
  m_reserve.pop_back();
  return b;
}

size_t CSeqTransport::GetReserveCount() {
  CSingleLock lock(&m_lock);
  return m_reserve.size();
}

void CSeqTransport::Dispose(CSeqClip* clip) {
  if (!clip) return;
  CSingleLock lock(&m_lock);
  // With the retired list full, the clip is deleted at once even inside a block step.
  if (InAudioBlock() && m_retired.size() < m_retired.capacity()) {
    m_retired.push_back(clip);
    m_retiredCount.store(m_retired.size());
    if (m_engine) m_engine->GetIdleTasks().WorkArrived();
    return;
  }
  delete clip;
}

void InstallSequencer() {
  SetSeqTransportFactory([](CSynth* engine) -> ISeqTransport* { return new CSeqTransport(engine); });
}
