// The media stream components: the audio stream (603) decodes the audio of any
// location libvlc opens into two mono streams through a ring between libvlc's thread
// and the audio thread; the video stream (661) plays a video file into a bitmap and a
// frame, also one frame per trigger. libvlc is reached through VlcApi.h. Both save
// nothing of their own and answer false to IsInputLinked.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "components/devices/video/VideoFrames.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/SyncEvents.h"
#include "stream/CInstStreamBase.h"

namespace qm::vlc {
struct Api;
struct Event;

// A sync-event target for a component that cannot be a CInstSync itself (the audio
// stream is a stream component): what workers post reaches the handler on the
// user-interface thread, and nothing after the relay is gone.
class CSyncRelay : public CInstSync {
 public:
  CSyncRelay(CSynth* engine, std::function<void(SyncEventBase*)> handler);
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  std::function<void(SyncEventBase*)> m_handler;
};

// One libvlc instance with one media player.
class CVlcPlayer {
 public:
  explicit CVlcPlayer(const Api* api);
  ~CVlcPlayer();
  CVlcPlayer(const CVlcPlayer&) = delete;
  CVlcPlayer& operator=(const CVlcPlayer&) = delete;
  bool Open(const CString& path);
  void Play();
  void Pause();
  void Stop();
  void NextFrame();
  void SetMute(bool mute);
  void SetWindow(uint32_t window);
  bool IsPlaying() const;
  bool IsPaused() const;
  float GetPosition() const;
  void* GetPlayer() const { return m_player; }

 private:
  const Api* m_api;
  void* m_instance = nullptr;
  void* m_media = nullptr;
  void* m_events = nullptr;
  void* m_player = nullptr;
};
}  // namespace qm::vlc

class CInstVlcAudioStreamIn : public CInstStreamBase, public IBufferedInput {
 public:
  enum Input { IN_LOCATION, IN_PLAY, IN_PAUSE, IN_STOP, IN_BUFFER };
  enum Output { OUT_LEFT, OUT_RIGHT, OUT_STATE, OUT_POSITION };
  static constexpr int kBlock = 8192;

  CInstVlcAudioStreamIn(int typeId, CInstCustom* parent, const float* position);
  ~CInstVlcAudioStreamIn() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override { return 0; }
  bool IsInputLinked(int in) override { return false; }
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  // The audio thread, at every block start: fills the block buffer from the ring.
  void OnBlockStart(int count) override;

  int GetRingSize() const { return m_ringSize; }
  // Blocks played silent because libvlc's thread held the ring.
  int GetBusyBlocks() const { return m_busyBlocks.load(); }
  bool IsOpen() const { return m_open; }

  // libvlc's render callbacks (its thread).
  static void PreRender(void* data, uint8_t** buffer, size_t size);
  static void PostRender(void* data, uint8_t* samples, unsigned channels, unsigned rate, unsigned count,
                         unsigned bits, size_t size, int64_t time);

 private:
  enum SyncKind { SYNC_PROGRESS, SYNC_FIRST_DATA };
  void Play(int stamp);
  void Stop();
  void UpdateState();
  void OnSync(SyncEventBase* event);
  static void OnPlayerEvent(const qm::vlc::Event* event, void* data);

  std::mutex m_mutex;  // guards the ring
  float m_block[2 * kBlock] = {};
  int32_t m_counter = 0;  // read and advanced by the code
  std::vector<float> m_ring;
  int m_ringSize = 0;
  int m_write = 0;
  int m_read = 0;
  std::atomic<int> m_busyBlocks{0};
  const qm::vlc::Api* m_api = nullptr;
  void* m_instance = nullptr;
  void* m_player = nullptr;
  bool m_open = false;
  int m_state = 0;
  float m_position = 0;
  std::atomic<bool> m_firstData{true};
  std::vector<uint8_t> m_render;  // libvlc's thread only
  std::unique_ptr<qm::vlc::CSyncRelay> m_relay;
};

class CInstVlcVideoStreamIn : public CInstSync {
 public:
  enum Input { IN_PATH, IN_UNUSED1, IN_UNUSED2, IN_OPEN, IN_NEXT, IN_PAUSE, IN_STOP, IN_STEP, IN_ADVANCE, IN_MUTE };
  enum Output { OUT_FRAME, OUT_STATE, OUT_POSITION };
  static constexpr int kMaxWidth = 1600;
  static constexpr int kMaxHeight = 1200;

  CInstVlcVideoStreamIn(int typeId, CInstCustom* parent, const float* position);
  ~CInstVlcVideoStreamIn() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int in) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  cv::Mat* R2L_GetVideoFrame(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void OnSyncEvent(SyncEventBase* event) override;

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Size probes run so far (test counter).
  static int ProbeCount();
  // Frames libvlc has written so far, delivered or not (test counter).
  static int DecodedFrames();

 private:
  // What libvlc's lock and unlock callbacks reach: the two buffers and their mutex.
  struct Buffers {
    std::vector<uint8_t> shown, spare;
    std::mutex mutex;
    CInstVlcVideoStreamIn* owner = nullptr;
    bool tookShown = false;  // libvlc's thread: the frame being written goes to `shown`
  };
  static void* Lock(void* opaque, void** planes);
  static void Unlock(void* opaque, void* picture, void* const* planes);
  void Open(int stamp);
  bool Probe(const CString& path);
  void StopVideo();
  void UpdateState();
  void FreeFrames();

  const qm::vlc::Api* m_api = nullptr;
  CString m_path;
  std::atomic<bool> m_step{false};
  std::atomic<bool> m_advance{false};
  std::atomic<bool> m_playing{false};
  int m_width = 0;
  int m_height = 0;
  int m_state = 0;
  float m_position = 0;
  std::unique_ptr<Buffers> m_buffers;
  std::vector<uint8_t> m_pixels;  // the user-interface thread's copy of the last frame
  std::unique_ptr<CPoolBitmap> m_bitmap;  // over m_pixels
  cv::Mat* m_matrix = nullptr;
  std::unique_ptr<qm::vlc::CVlcPlayer> m_player;
};
