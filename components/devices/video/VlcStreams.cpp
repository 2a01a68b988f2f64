/*
 * Plays media through libvlc, as sound into the engine's sample blocks and as pictures into a
 * bitmap and an OpenCV frame. For sound, libvlc's thread writes a ring in PostRender and
 * OnBlockStart copies from it into the block that the compiled per-sample code reads. For video,
 * Lock hands libvlc a buffer, Unlock posts an event, and OnSyncEvent copies the picture to where
 * the outputs read it. Triggers fetch the function table first, so the play, open and stop paths
 * rely on it being set. Callbacks change no output themselves; they post events, whose handlers
 * refresh state and position.
 */
#include "components/devices/video/VlcStreams.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "base/Paths.h"
#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/video/VlcApi.h"
#include "engine/root/CSynth.h"

using namespace qm::devices;
using namespace qm::vlc;

namespace {

// The 64-bit form of the per-sample code: left and right block values at the counter
// into all four lanes of out0 and out1, then the counter on, modulo the block size.
const char* kAudioTemplate =
    "__const p_buffer;__const p_counter;mov rax,p_counter;mov eax,[rax];and eax,8191;push rcx;mov rcx,p_buffer;"
    "fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];add rcx,32768;"
    "fld [rax*4+rcx];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];inc eax;and eax,8191;mov rcx,p_counter;"
    "mov [rcx],eax;pop rcx;";

// A media location: an address as libvlc takes it, or a plain file path.
void* NewMedia(const Api* api, void* instance, const CString& location) {
  // The separator may stand anywhere in the text; without it the text is treated as a file path.
  const std::string text = location.str();
  if (text.find("://") != std::string::npos) return api->libvlc_media_new_location(instance, text.c_str());
  return api->libvlc_media_new_path(instance, OsPathOf(location).c_str());
}

// The state a player reports as the components show it: 1 playing, 2 paused, else 0.
int StateOf(const Api* api, void* player) {
  if (!player) return 0;
  const int s = api->libvlc_media_player_get_state(player);
  return s == kPlaying ? 1 : s == kPaused ? 2 : 0;
}

// Both counters are shared by all video components of the process. They are atomic because Unlock
// counts frames on libvlc's threads.
std::atomic<int> g_probes{0};
std::atomic<int> g_decoded{0};

}  // namespace

namespace qm::vlc {

// Lets a class that is not itself a CInstSync receive posted events: the relay takes them and
// hands each to the given function.
CSyncRelay::CSyncRelay(CSynth* engine, std::function<void(SyncEventBase*)> handler)
    : CInstSync(0, nullptr, nullptr, engine), m_handler(std::move(handler)) {}

void CSyncRelay::OnSyncEvent(SyncEventBase* event) {
  if (m_handler) m_handler(event);
}

// If libvlc gives no instance or no player, the pointer stays null, and the methods below then do
// nothing or return false or 0.
CVlcPlayer::CVlcPlayer(const Api* api) : m_api(api) {
  const char* args[] = {"-I", "dumy", "--ignore-config", "--no-video-title-show"};
  m_instance = api->libvlc_new(4, args);
  if (!m_instance) return;
  m_player = api->libvlc_media_player_new(m_instance);
  if (m_player) m_events = api->libvlc_media_player_event_manager(m_player);
}

// The instance goes last, since the media and the player were made from it.
CVlcPlayer::~CVlcPlayer() {
  if (m_media) m_api->libvlc_media_release(m_media);
  if (m_player) m_api->libvlc_media_player_release(m_player);
  if (m_instance) m_api->libvlc_release(m_instance);
}

// The player holds its own reference to its media, so the previous one can be released here. If
// the new media fails, the member is null and the destructor does not release the old one a second
// time.
bool CVlcPlayer::Open(const CString& path) {
  if (!m_player) return false;
  if (m_media) m_api->libvlc_media_release(m_media);
  m_media = m_api->libvlc_media_new_path(m_instance, OsPathOf(path).c_str());
  if (!m_media) return false;
  m_api->libvlc_media_player_set_media(m_player, m_media);
  return true;
}

void CVlcPlayer::Play() {
  if (m_player) m_api->libvlc_media_player_play(m_player);
}
void CVlcPlayer::Pause() {
  if (m_player) m_api->libvlc_media_player_pause(m_player);
}
void CVlcPlayer::Stop() {
  if (m_player) m_api->libvlc_media_player_stop(m_player);
}
void CVlcPlayer::NextFrame() {
  if (m_player) m_api->libvlc_media_player_next_frame(m_player);
}
void CVlcPlayer::SetMute(bool mute) {
  if (m_player) m_api->libvlc_audio_set_mute(m_player, mute ? 1 : 0);
}
void CVlcPlayer::SetWindow(uint32_t window) {
  if (m_player) m_api->libvlc_media_player_set_xwindow(m_player, window);
}
bool CVlcPlayer::IsPlaying() const {
  return m_player && m_api->libvlc_media_player_get_state(m_player) == kPlaying;
}
bool CVlcPlayer::IsPaused() const { return m_player && m_api->libvlc_media_player_get_state(m_player) == kPaused; }
float CVlcPlayer::GetPosition() const { return m_player ? m_api->libvlc_media_player_get_position(m_player) : 0; }

}  // namespace qm::vlc

// ---- audio ----

CInst* CInstVlcAudioStreamIn::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVlcAudioStreamIn(typeId, parent, position);
}

CInstVlcAudioStreamIn::CInstVlcAudioStreamIn(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position), IBufferedInput(m_engine) {
  if (!UseCachedCode(CString("CInstVlcAudioStreamIn")))
    CompileCode(CString("CInstVlcAudioStreamIn"), CString(kAudioTemplate));
  // The code reads these two members by address, so the object must stay where it is. Its right
  // channel lies 32768 bytes after the left, which is 8192 floats and has to equal kBlock.
  PatchSymbol("p_buffer", m_block);
  PatchSymbol("p_counter", &m_counter);
  m_relay = std::make_unique<CSyncRelay>(m_engine, [this](SyncEventBase* e) { OnSync(e); });
  if (m_engine) Register();
  RegisterWithParent();
}

CInstVlcAudioStreamIn::~CInstVlcAudioStreamIn() {
  // The order matters: stopping first ends the callbacks, which post through the relay, and only
  // then may the relay and the ring go.
  Stop();
  if (m_engine && !IsEngineClosing()) Unregister();
  m_relay.reset();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ring.clear();
  m_ringSize = 0;
}

void CInstVlcAudioStreamIn::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  Stop();
  if (m_engine) Unregister();
}

// Registers again but resumes nothing; after a detach, playback waits for a new play trigger.
void CInstVlcAudioStreamIn::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (m_engine) Register();
}

void CInstVlcAudioStreamIn::Initialise() {
  CInstStreamBase::Initialise();
  Fire(this, OUT_STATE);
  Fire(this, OUT_POSITION);
}

// Fills the next block from the ring. The counter restarts at 0 so that the compiled code reads
// the block from its beginning, and the count is limited to one channel's half of the block.
void CInstVlcAudioStreamIn::OnBlockStart(int count) {
  m_counter = 0;
  const int n = std::clamp(count, 0, kBlock);
  // The audio thread never waits: while libvlc's thread writes the ring, this block
  // plays silent and is counted.
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::memset(m_block, 0, sizeof(float) * (size_t)n);
    std::memset(m_block + kBlock, 0, sizeof(float) * (size_t)n);
    m_busyBlocks.fetch_add(1);
    return;
  }
  const int s = m_ringSize;
  if (s == 0) return;
  // Keeps the two indexes about half a ring apart, because the clocks of libvlc and the engine
  // drift. With 44100 samples the distance may lie between 11025 and 33075. With write at 2000 and
  // read at 40000 it is 38000, so read moves to 2000 + 22050 = 24050. The absolute distance is
  // enough because the allowed range is symmetrical around the ring.
  const int distance = std::abs(m_write - m_read);
  if (distance < s / 4 || distance > 3 * s / 4) {
    m_read = m_write + s / 2;
    if (m_read >= s) m_read -= s;
  }
  // The ring holds two runs of equal length, all left samples and then all right ones, with one
  // index serving both.
  float* left = m_ring.data();
  float* right = left + s;
  int at = m_read;
  for (int i = 0; i < n; ++i) {
    m_block[i] = left[at];
    m_block[kBlock + i] = right[at];
    left[at] = right[at] = 0;  // consumed samples play silence if the ring runs dry
    if (++at == s) at = 0;
  }
  m_read = at;
}

// Lends libvlc the memory for its next piece of sound, which comes back filled in PostRender. The
// vector is reallocated only when the requested size changes.
void CInstVlcAudioStreamIn::PreRender(void* data, uint8_t** buffer, size_t size) {
  auto* self = static_cast<CInstVlcAudioStreamIn*>(data);
  if (size != self->m_render.size()) self->m_render.assign(size, 0);
  *buffer = self->m_render.data();
}

void CInstVlcAudioStreamIn::PostRender(void* data, uint8_t* samples, unsigned channels, unsigned, unsigned count,
                                       unsigned bits, size_t size, int64_t) {
  auto* self = static_cast<CInstVlcAudioStreamIn*>(data);
  if (bits == 16 && channels > 0 && samples) {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    const int s = self->m_ringSize;
    if (s > 0) {
      // The same test as in OnBlockStart, but here the write index moves, so whichever side
      // notices the drift first corrects it.
      const int distance = std::abs(self->m_write - self->m_read);
      if (distance < s / 4 || distance > 3 * s / 4) {
        self->m_write = self->m_read + s / 2;
        if (self->m_write >= s) self->m_write -= s;
      }
      // Never more than the samples handed over, nor more than the ring holds.
      const size_t available = size / (2 * (size_t)channels);
      // With 4096 bytes of stereo, 4096 / (2 * 2) gives 1024 samples per channel, whatever count
      // was reported.
      const int c = (int)std::min<size_t>({(size_t)count, (size_t)s, available});
      // Dividing by 32767 turns the highest value into exactly 1.0, while -32768 lands slightly
      // below -1.0.
      const auto* pcm = reinterpret_cast<const int16_t*>(samples);
      float* left = self->m_ring.data();
      float* right = left + s;
      int at = self->m_write;
      for (int i = 0; i < c; ++i) {
        // Stereo goes to both halves; any other layout plays its first channel on both.
        const float l = pcm[(size_t)i * channels] / 32767.0f;
        const float r = channels == 2 ? pcm[(size_t)i * 2 + 1] / 32767.0f : l;
        left[at] = l;
        right[at] = r;
        if (++at == s) at = 0;
      }
      self->m_write = at;
    }
  }
  // Output 2's first-data notice goes out on the user-interface thread.
  if (self->m_firstData.exchange(false)) self->m_relay->PostSyncEvent(new SyncEventBase(SYNC_FIRST_DATA, nullptr));
  // Sent for every piece of sound, even one whose format was skipped, and so drives the position
  // output during playback.
  self->m_relay->PostSyncEvent(new SyncEventBase(SYNC_PROGRESS, nullptr));
}

// Runs on a libvlc thread, so it only posts; OnSync then asks the player for its state.
void CInstVlcAudioStreamIn::OnPlayerEvent(const Event*, void* data) {
  auto* self = static_cast<CInstVlcAudioStreamIn*>(data);
  self->m_relay->PostSyncEvent(new SyncEventBase(SYNC_PROGRESS, nullptr));
}

// Starts the input's location from the beginning. Stopping first means that no libvlc callback is
// using the ring or the render buffer while they are set up.
void CInstVlcAudioStreamIn::Play(int stamp) {
  Stop();
  // An unlinked input means one second and a linked one at least a quarter. The size below never
  // falls under 11025 samples: 0.25 s at 22050 Hz would give 5512 and is raised.
  const float seconds = HasLink(this, IN_BUFFER) ? std::max(ReadFloat(this, IN_BUFFER, stamp), 0.25f) : 1.0f;
  const float rate = m_engine ? m_engine->GetSampleRate() : 44100.0f;
  const int size = std::max((int)(rate * seconds), 11025);
  if (size != m_ringSize) {
    // libvlc is stopped by now, but the audio thread may still be reading, so buffer, indexes and
    // size change together under the lock. Writing starts half a ring ahead of reading.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ring.assign(2 * (size_t)size, 0.0f);
    m_read = 0;
    m_write = size / 2;
    m_ringSize = size;
  }
  // libvlc 3 takes the memory output's settings from the output chain itself.
  const CString chain = FormatString(
      "#transcode{vcodec=none,acodec=s16l,samplerate=%d}:smem{audio-prerender-callback=%lld,"
      "audio-postrender-callback=%lld,audio-data=%lld,time-sync=1}",
      (int)rate, (long long)(intptr_t)&PreRender, (long long)(intptr_t)&PostRender, (long long)(intptr_t)this);
  const char* args[] = {"-I", "<dummy>", "--ignore-config", "--aout=dummy", "--vout=dummy"};
  m_instance = m_api->libvlc_new(5, args);
  if (!m_instance) return;
  CString location = ReadText(this, IN_LOCATION, stamp);
  location.Trim();
  void* media = NewMedia(m_api, m_instance, location);
  // The failure paths release the instance themselves, because Stop() does nothing until m_open is
  // set.
  if (!media) {
    m_api->libvlc_release(m_instance);
    m_instance = nullptr;
    return;
  }
  m_api->libvlc_media_add_option(media, ":no-video-title-show");
  // Options belong to the media and must be there before playback starts. The chain carries the
  // callbacks and this object as plain numbers, so the object has to outlive the playback.
  m_api->libvlc_media_add_option(media, (":sout=" + chain.str()).c_str());
  m_player = m_api->libvlc_media_player_new_from_media(media);
  // The player keeps its own reference, so ours can go at once.
  m_api->libvlc_media_release(media);
  if (!m_player) {
    m_api->libvlc_release(m_instance);
    m_instance = nullptr;
    return;
  }
  // The end of the media is reported too, so the state goes back to 0 then.
  if (void* events = m_api->libvlc_media_player_event_manager(m_player)) {
    m_api->libvlc_event_attach(events, kEventEndReached, &OnPlayerEvent, this);
    m_api->libvlc_event_attach(events, kEventError, &OnPlayerEvent, this);
  }
  // Set before playback starts, since PostRender may run at once on another thread and would
  // otherwise miss the first-data notice.
  m_firstData = true;
  m_api->libvlc_media_player_play(m_player);
  m_open = true;
}

void CInstVlcAudioStreamIn::Stop() {
  if (!m_open) return;
  // Stopping waits for libvlc's threads: no callback runs afterwards.
  m_api->libvlc_media_player_stop(m_player);
  m_api->libvlc_media_player_release(m_player);
  m_api->libvlc_release(m_instance);
  m_player = m_instance = nullptr;
  m_open = false;
  // Taken only after the player has stopped: PostRender needs this lock, and stopping while
  // holding it could wait forever. It is still needed against the audio thread. Clearing the ring
  // keeps old sound out of later blocks.
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fill(m_ring.begin(), m_ring.end(), 0.0f);
}

void CInstVlcAudioStreamIn::UpdateState() {
  const int state = m_open ? StateOf(m_api, m_player) : 0;
  if (state == 0) m_position = 100;
  // Fires only on a change, so the frequent progress notices do not repeat the same state.
  if (state != m_state) {
    m_state = state;
    Fire(this, OUT_STATE);
  }
}

void CInstVlcAudioStreamIn::L2R_TriggerId(int stamp, int in) {
  if (in < IN_PLAY || in > IN_STOP) return;
  if (!(m_api = GetApi(false))) return;
  switch (in) {
    case IN_PLAY: Play(stamp); break;
    case IN_PAUSE:
      if (m_state == 1 || m_state == 2) {
        // This libvlc call toggles, so a second trigger resumes playback.
        if (m_open) m_api->libvlc_media_player_pause(m_player);
        m_state = m_state == 2 ? 1 : 2;
        Fire(this, OUT_STATE);
      }
      break;
    case IN_STOP: Stop(); break;
    default: break;
  }
  UpdateState();
}

// Handles the posted notices. The first-data notice only fires the state output; any other
// refreshes both state and position.
void CInstVlcAudioStreamIn::OnSync(SyncEventBase* event) {
  if (event->m_kind == SYNC_FIRST_DATA) {
    Fire(this, OUT_STATE);
    return;
  }
  if (!m_api) return;
  UpdateState();
  // libvlc reports a fraction, shown as a percentage: 0.25 becomes 25. Without playback, an open
  // stream counts as finished and gives 100, a closed one gives 0.
  float position;
  if (m_state == 1 || m_state == 2)
    position = m_player ? m_api->libvlc_media_player_get_position(m_player) * 100 : 0;
  else
    position = m_open ? 100.0f : 0.0f;
  if (position != m_position) {
    m_position = position;
    Fire(this, OUT_POSITION);
  }
}

int CInstVlcAudioStreamIn::R2L_GetInt(int, int out) { return out == OUT_STATE ? m_state : 0; }
float CInstVlcAudioStreamIn::R2L_GetFloat(int, int out) { return out == OUT_POSITION ? m_position : 0; }

// ---- video ----

CInst* CInstVlcVideoStreamIn::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVlcVideoStreamIn(typeId, parent, position);
}

CInstVlcVideoStreamIn::CInstVlcVideoStreamIn(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)typeId, parent, position) {}

// The player must be gone before the frames are freed, as its callbacks hold a pointer to the
// buffers.
CInstVlcVideoStreamIn::~CInstVlcVideoStreamIn() {
  StopVideo();
  m_player.reset();
  FreeFrames();
}

int CInstVlcVideoStreamIn::GetDllDependencies() { return DLL_VLC; }

int CInstVlcVideoStreamIn::ProbeCount() { return g_probes.load(); }
int CInstVlcVideoStreamIn::DecodedFrames() { return g_decoded.load(); }

// Call this only when no player is using the buffers. The bitmap draws directly from m_pixels, so
// it is dropped before that memory is.
void CInstVlcVideoStreamIn::FreeFrames() {
  m_bitmap.reset();
  if (m_matrix) {
    if (const QmCvBridgeTable* cv = qm::video::LoadedBridge()) cv->DeleteFrame(m_matrix);
    m_matrix = nullptr;
  }
  m_buffers.reset();
  m_pixels.clear();
}

// Called by libvlc before it writes a frame. The shown buffer is given only while playing and, in
// step mode, only when an advance is waiting; other frames go to the spare one and leave the
// picture alone. The mutex covers this choice, not the writing that follows.
void* CInstVlcVideoStreamIn::Lock(void* opaque, void** planes) {
  auto* b = static_cast<Buffers*>(opaque);
  std::lock_guard<std::mutex> lock(b->mutex);
  CInstVlcVideoStreamIn* owner = b->owner;
  b->tookShown = owner->m_playing && (!owner->m_step || owner->m_advance);
  planes[0] = b->tookShown ? b->shown.data() : b->spare.data();
  return nullptr;
}

// Lock's choice is remembered because an advance may arrive while a frame is being written. If
// that frame went to the spare buffer, the request is not used up here and waits for the next
// frame.
void CInstVlcVideoStreamIn::Unlock(void* opaque, void*, void* const*) {
  auto* b = static_cast<Buffers*>(opaque);
  g_decoded.fetch_add(1);
  CInstVlcVideoStreamIn* owner = b->owner;
  // In step mode an advance lets exactly the one frame through that was written for it.
  const bool deliver = !owner->m_step || (b->tookShown && owner->m_advance.exchange(false));
  if (deliver) owner->PostSyncEvent(new SyncEventBase(0, nullptr));
}

// Finds the picture size by playing the media muted in a libvlc instance of its own, since the
// size is known only once playback is under way. It blocks the caller, asking every millisecond
// for up to 30 seconds. Media without a picture, such as a sound file, ends with size 0 and
// returns false.
bool CInstVlcVideoStreamIn::Probe(const CString& path) {
  g_probes.fetch_add(1);
  m_width = m_height = 0;
  const char* args[] = {"-I", "<dummy>", "--ignore-config", "--vout=dummy", "--aout=dummy"};
  void* instance = m_api->libvlc_new(5, args);
  if (!instance) return false;
  void* media = NewMedia(m_api, instance, path);
  void* player = media ? m_api->libvlc_media_player_new_from_media(media) : nullptr;
  int width = 0, height = 0;
  if (player) {
    m_api->libvlc_audio_set_mute(player, 1);
    m_api->libvlc_media_player_play(player);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      width = m_api->libvlc_video_get_width(player);
      height = m_api->libvlc_video_get_height(player);
      if (height > 0 || width > 0) break;
      const int state = m_api->libvlc_media_player_get_state(player);
      if (state == kEnded || state == kError) break;  // nothing more will come
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_api->libvlc_media_player_stop(player);
    m_api->libvlc_media_player_release(player);
  }
  if (media) m_api->libvlc_media_release(media);
  m_api->libvlc_release(instance);
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  return m_width >= 1 && m_height >= 1;
}

void CInstVlcVideoStreamIn::StopVideo() {
  if (m_buffers) {
    // With the flag changed under the lock, a running Lock call sees it either before or after the
    // change, and later frames go to the spare buffer.
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    m_playing = false;
  } else {
    m_playing = false;
  }
  // The mutex is free again here. Stopping waits for libvlc's threads, and one of them may be
  // waiting in Lock for that same mutex.
  if (m_player) m_player->Stop();
}

// Replaces the current video. The old player goes first, so that nothing writes into the buffers
// when they are freed and made anew.
void CInstVlcVideoStreamIn::Open(int stamp) {
  if (!GetEngine()) return;
  if (m_playing) StopVideo();
  m_player.reset();
  const CString path = ReadText(this, IN_PATH, stamp);
  // A path that was opened last time skips the probe and uses the stored size. When the probe
  // fails, the component is left without a player.
  if (path != m_path && !Probe(path)) return;
  m_player = std::make_unique<CVlcPlayer>(m_api);
  m_player->SetWindow(0);
  if (!m_player->Open(path)) {
    FreeFrames();
    return;
  }
  if (m_width > 0 && m_height > 0) {
    // Larger videos are scaled by libvlc, each side on its own.
    const int w = std::clamp(m_width, 1, kMaxWidth), h = std::clamp(m_height, 1, kMaxHeight);
    // The limited size is stored, because OnSyncEvent describes the buffers by it.
    m_width = w;
    m_height = h;
    FreeFrames();
    m_buffers = std::make_unique<Buffers>();
    // Four bytes per pixel: 640 by 480 takes 1228800 bytes. The two buffers and m_pixels must have
    // equal sizes, since frames are copied whole.
    m_buffers->shown.assign((size_t)w * h * 4, 0);
    m_buffers->spare.assign((size_t)w * h * 4, 0);
    m_buffers->owner = this;
    m_pixels.assign((size_t)w * h * 4, 0);
    GpBitmap* native = nullptr;
    // This makes a bitmap over m_pixels without copying, so a new picture appears as soon as those
    // bytes change. The vector must not be resized while the bitmap exists.
    Gdiplus::FlatCall(&Gdiplus::FlatApi::GdipCreateBitmapFromScan0, w, h, w * 4, Gdiplus::PixelFormat32bppRGB,
                      m_pixels.data(), &native);
    if (native) {
      m_bitmap = std::make_unique<CPoolBitmap>(nullptr);
      m_bitmap->m_drawing = new Gdiplus::Bitmap(native);
      m_bitmap->m_pixelWidth = w;
      m_bitmap->m_pixelHeight = h;
    }
    // The frame needs the image bridge; without it the component still shows bitmaps.
    if (IsOpenCvAvailable(false, false))
      if (const QmCvBridgeTable* cv = qm::video::Bridge()) {
        m_matrix = cv->NewFrame();
        // No pixels are passed yet; OnSyncEvent supplies them with each frame.
        cv->SetFramePixels(m_matrix, h, w, 4, nullptr, 0);
      }
    void* player = m_player->GetPlayer();
    // Callbacks and format must be set before playback starts. A pitch of width times 4 leaves no
    // padding between rows, which lets one memcpy move the whole frame.
    m_api->libvlc_video_set_callbacks(player, &Lock, &Unlock, nullptr, m_buffers.get());
    m_api->libvlc_video_set_format(player, "RV32", (unsigned)w, (unsigned)h, (unsigned)w * 4);
  }
  m_player->Play();
  m_playing = true;
  m_path = path;
}

void CInstVlcVideoStreamIn::UpdateState() {
  const int state = !m_player ? 0 : m_player->IsPaused() ? 2 : m_player->IsPlaying() ? 1 : 0;
  if (state != m_state) {
    m_state = state;
    Fire(this, OUT_STATE);
  }
}

void CInstVlcVideoStreamIn::L2R_TriggerId(int stamp, int in) {
  if (in < IN_OPEN || in > IN_MUTE) return;
  if (!(m_api = GetApi(true))) return;
  if (in == IN_OPEN) {
    // Read before opening, so that the first decoded frames already follow the step setting.
    m_step = ReadFlag(this, IN_STEP, stamp);
    Open(stamp);
    if (m_player) m_player->SetMute(ReadFlag(this, IN_MUTE, stamp));
    UpdateState();
    return;
  }
  if (!m_player) return;
  switch (in) {
    case IN_NEXT:
      m_player->NextFrame();
      // Also counts as an advance, so that in step mode the requested frame reaches the shown
      // buffer.
      if (m_playing) m_advance = true;
      UpdateState();
      break;
    case IN_PAUSE:
      m_player->Pause();
      UpdateState();
      break;
    case IN_STOP:
      StopVideo();
      UpdateState();
      break;
    case IN_STEP: m_step = ReadFlag(this, IN_STEP, stamp); break;
    case IN_ADVANCE:
      // Accepted only while playing in step mode; the next frame that Lock sees is then let
      // through.
      if (m_playing && m_step) m_advance = true;
      break;
    case IN_MUTE:
      m_player->SetMute(ReadFlag(this, IN_MUTE, stamp));
      UpdateState();
      break;
    default: break;
  }
}

void CInstVlcVideoStreamIn::OnSyncEvent(SyncEventBase*) {
  // libvlc may be writing the next frame meanwhile: a torn frame shows at worst.
  if (m_buffers) std::memcpy(m_pixels.data(), m_buffers->shown.data(), m_pixels.size());
  // The matrix receives its own copy of the same pixels, so both outputs show the same frame. It
  // exists only if the bridge was loaded, hence no null test for the bridge.
  if (m_matrix && m_width > 0)
    qm::video::LoadedBridge()->SetFramePixels(m_matrix, m_height, m_width, 4, m_pixels.data(), m_width * 4);
  // Outside step mode, a notice that was still queued when playback ended does not fire the frame
  // output.
  if (m_step || (m_player && m_player->IsPlaying())) Fire(this, OUT_FRAME);
  UpdateState();
  // m_playing stays set when the media runs out by itself, which gives 100; after StopVideo() it
  // is clear and gives 0.
  float position;
  if (m_state == 1 || m_state == 2)
    position = m_player ? m_player->GetPosition() * 100 : 0;
  else
    position = m_playing ? 100.0f : 0.0f;
  if (position != m_position) {
    m_position = position;
    Fire(this, OUT_POSITION);
  }
}

// Bitmap and matrix are lent, not handed over: the component owns them, and opening a video may
// replace them. Both are null before the first successful open.
CPoolBitmap* CInstVlcVideoStreamIn::R2L_GetBitmap(int, int) { return m_bitmap.get(); }
cv::Mat* CInstVlcVideoStreamIn::R2L_GetVideoFrame(int, int) { return m_matrix; }
int CInstVlcVideoStreamIn::R2L_GetInt(int, int out) { return out == OUT_STATE ? m_state : 0; }
float CInstVlcVideoStreamIn::R2L_GetFloat(int, int out) { return out == OUT_POSITION ? m_position : 0; }
