// The ring-buffer device over ALSA. Devices come from the PCM name hints, "default"
// first; each ring is 16-bit interleaved and lives in our memory, and the service
// thread moves the frames between the rings and the PCMs, then runs the service
// tick. A PCM that does not keep time itself (null, file) is paced by the wall
// clock; xruns are counted and recovered. The library is resolved by soname: without
// it there are no devices.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/alsa_flat.h"
#include "platform/dsound_device.h"
#include "platform/log.h"
#include "platform/turn_boundary.h"

namespace qm {
namespace {

// Plays and records 16-bit frames by copying them between byte rings in memory and nonblocking
// ALSA PCMs. The backend turns an index into a PCM name, opens it and hands out a ring that points
// back to the backend, so rings must be destroyed first. Once per period the service thread lets
// each open ring copy what is due, then calls the tick, which sees the cursors already moved. That
// thread walks the ring list without the lock, so rings are opened before StartTimer and destroyed
// after StopTimer.
struct AlsaApi {
  bool loaded = false;
  decltype(&snd_pcm_open) pcm_open = nullptr;
  decltype(&snd_pcm_close) pcm_close = nullptr;
  decltype(&snd_pcm_set_params) pcm_set_params = nullptr;
  decltype(&snd_pcm_writei) pcm_writei = nullptr;
  decltype(&snd_pcm_readi) pcm_readi = nullptr;
  decltype(&snd_pcm_avail_update) pcm_avail_update = nullptr;
  decltype(&snd_pcm_recover) pcm_recover = nullptr;
  decltype(&snd_pcm_start) pcm_start = nullptr;
  decltype(&snd_pcm_drop) pcm_drop = nullptr;
  decltype(&snd_device_name_hint) name_hint = nullptr;
  decltype(&snd_device_name_get_hint) name_get_hint = nullptr;
  decltype(&snd_device_name_free_hint) name_free_hint = nullptr;
};

// The table is filled once, on the first call, and the library is not closed again, so the
// pointers hold for the life of the process.
const AlsaApi& Api() {
  static AlsaApi api = [] {
    AlsaApi a;
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      OutputDebugString("Ring-buffer audio is off: libasound.so.2 could not be loaded\n");
      return a;
    }
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      // One missing name is enough to leave loaded false; the device lists are then empty, so no
      // null pointer gets called.
      ok = ok && fn;
    };
    get(a.pcm_open, "snd_pcm_open");
    get(a.pcm_close, "snd_pcm_close");
    get(a.pcm_set_params, "snd_pcm_set_params");
    get(a.pcm_writei, "snd_pcm_writei");
    get(a.pcm_readi, "snd_pcm_readi");
    get(a.pcm_avail_update, "snd_pcm_avail_update");
    get(a.pcm_recover, "snd_pcm_recover");
    get(a.pcm_start, "snd_pcm_start");
    get(a.pcm_drop, "snd_pcm_drop");
    get(a.name_hint, "snd_device_name_hint");
    get(a.name_get_hint, "snd_device_name_get_hint");
    get(a.name_free_hint, "snd_device_name_free_hint");
    if (!ok) OutputDebugString("Ring-buffer audio is off: libasound.so.2 lacks an expected function\n");
    a.loaded = ok;
    return a;
  }();
  return api;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct PcmName {
  std::string name;
  bool output = false, capture = false;
};

class CAlsaBackend;

class CAlsaRing : public IDsRing {
 public:
  CAlsaRing(CAlsaBackend* owner, snd_pcm_t* pcm, bool output, int channels, int rate, uint32_t bytes)
      : m_owner(owner), m_pcm(pcm), m_output(output), m_bytesPerFrame((uint32_t)channels * 2), m_rate(rate),
        m_data(bytes, 0) {}
  ~CAlsaRing() override;
  uint8_t* Data() override { return m_data.data(); }
  uint32_t Size() override { return (uint32_t)m_data.size(); }
  // Both cursors are the same because Move copies frames out of the ring at once: no stretch of
  // ring memory stays committed to the device.
  void GetPositions(uint32_t* cursor, uint32_t* safe) override {
    *cursor = *safe = m_position.load();
  }
  void SetPosition(uint32_t position) override { m_position.store(position % Size()); }
  // The start time and the count are set before m_running, whose store makes them visible to the
  // service thread. The cursor is kept, so a stopped ring resumes where it was. Playback begins by
  // itself once enough is written, but a capture that is not started has no frames available, and
  // Move would never read.
  bool Start() override {
    m_startNs = NowNs();
    m_moved = 0;
    m_running.store(true);
    if (!m_output) Api().pcm_start(m_pcm);
    return true;
  }
  void Stop() override { m_running.store(false); }

  // The service thread: moves what the clock and the PCM allow. Never blocks.
  void Move() {
    if (!m_running.load() || m_data.empty()) return;
    const AlsaApi& api = Api();
    // A lead of 50 ms keeps a device that keeps time itself from running dry.
    const int64_t due = (NowNs() - m_startNs) * m_rate / 1000000000 + m_rate / 20;
    // At 44100 Hz, 10 ms after the start, due is 441 + 2205 = 2646 frames; if the first pass moved
    // 2205, 441 are left.
    int64_t budget = due - m_moved;
    if (budget <= 0) return;
    snd_pcm_sframes_t avail = api.pcm_avail_update(m_pcm);
    // A negative count is an error such as an xrun. If it persists after one recovery the pass
    // ends, and the frames stay due for the next one.
    if (avail < 0) {
      ++m_xruns;
      api.pcm_recover(m_pcm, (int)avail, 1);
      avail = api.pcm_avail_update(m_pcm);
      if (avail < 0) return;
    }
    const uint32_t ringFrames = Size() / m_bytesPerFrame;
    // At most one ring length per pass, so a long stall does not send the same bytes twice in one
    // go. A 17640-byte stereo ring holds 4410 frames: with 9000 due and 4800 available, 4410 move.
    int64_t frames = std::min<int64_t>({budget, (int64_t)avail, (int64_t)ringFrames});
    uint32_t position = m_position.load();
    while (frames > 0) {
      // A run stops at the ring's end, because the PCM call takes contiguous memory. From byte
      // 16000 of 17640, 1000 stereo frames go as 410, then 590 from byte 0.
      const uint32_t run = (uint32_t)std::min<int64_t>(frames, (Size() - position) / m_bytesPerFrame);
      snd_pcm_sframes_t done = m_output ? api.pcm_writei(m_pcm, m_data.data() + position, run)
                                        : api.pcm_readi(m_pcm, m_data.data() + position, run);
      if (done == -EAGAIN) break;
      if (done < 0) {
        ++m_xruns;
        api.pcm_recover(m_pcm, (int)done, 1);
        break;
      }
      if (done == 0) break;
      position = (position + (uint32_t)done * m_bytesPerFrame) % Size();
      m_position.store(position);
      m_moved += done;
      if (m_output) m_written.fetch_add(done);
      frames -= done;
    }
  }
  bool IsOutput() const { return m_output; }
  int64_t Written() const { return m_written.load(); }
  int Xruns() const { return m_xruns; }

 private:
  CAlsaBackend* m_owner;
  snd_pcm_t* m_pcm;
  bool m_output;
  uint32_t m_bytesPerFrame;
  int64_t m_rate;
  std::vector<uint8_t> m_data;
  std::atomic<uint32_t> m_position{0};
  std::atomic<bool> m_running{false};
  int64_t m_startNs = 0, m_moved = 0;
  std::atomic<int64_t> m_written{0};
  int m_xruns = 0;
};

class CAlsaBackend : public IDsBackend {
 public:
  ~CAlsaBackend() override { StopTimer(); }

  std::vector<DsDeviceInfo> ListOutputs() override { return List(true); }
  std::vector<DsDeviceInfo> ListCaptures() override { return List(false); }

  IDsRing* OpenOutput(int index, int rate, int channels, uint32_t ringBytes) override {
    return Open(index, true, rate, channels, ringBytes);
  }
  IDsRing* OpenCapture(int index, int rate, int channels, uint32_t ringBytes) override {
    return Open(index, false, rate, channels, ringBytes);
  }
  int64_t Ticks() override { return NowNs(); }
  int64_t TickFrequency() override { return 1000000000; }

  bool StartTimer(int periodMs, DsTickFn tick, void* user) override {
    // The old thread is joined first: it reads m_tick and m_user without a lock, and assigning
    // over a joinable std::thread ends the process.
    StopTimer();
    m_tick = tick;
    m_user = user;
    m_timerRunning.store(true);
    m_thread = std::thread([this, periodMs] {
      auto next = std::chrono::steady_clock::now();
      while (m_timerRunning.load()) {
        // Counted from the schedule, not from now, so delays do not add up. With a 10 ms period, a
        // pass running from 10 to 34 is followed at once by those due at 20 and 30, then by a
        // sleep until 40.
        next += std::chrono::milliseconds(periodMs);
        std::this_thread::sleep_until(next);
        // The rings are opened before the timer starts and closed after it stops,
        // so the list holds still while this thread runs.
        // A block that fails (a failed check) ends only that block: the stream goes on.
        (void)CatchTurn("ALSA sound timer", [&] {
          for (CAlsaRing* ring : m_rings) ring->Move();
          // StopTimer may have been called while the rings moved; the tick is then left out.
          if (m_timerRunning.load()) m_tick(m_user);
        });
      }
    });
    return true;
  }
  // The thread is not woken from its sleep, so the join can take a period plus one pass. Called
  // from the tick, it would have the thread join itself.
  void StopTimer() override {
    m_timerRunning.store(false);
    if (m_thread.joinable()) m_thread.join();
  }
  // Only waits, since the service runs on its own thread; done is called on the caller's thread
  // while ticks go on.
  void RunTimerUntil(bool (*done)(void* user), void* user, int limitMs) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done(user) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void Add(const std::string& name, bool output, bool capture) { m_added.push_back({name, output, capture}); }
  void Forget(CAlsaRing* ring) {
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    std::erase(m_rings, ring);
    // Keeps the total of the last closed output for FramesWritten, which otherwise asks the first
    // open output.
    if (ring->IsOutput()) m_lastWritten = ring->Written();
  }
  int64_t FramesWritten() {
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    for (CAlsaRing* ring : m_rings)
      if (ring->IsOutput()) return ring->Written();
    return m_lastWritten;
  }

 private:
  std::vector<PcmName> Names() {
    std::vector<PcmName> names = {{"default", true, true}};
    const AlsaApi& api = Api();
    void** hints = nullptr;
    if (api.name_hint(-1, "pcm", &hints) == 0 && hints) {
      for (void** h = hints; *h; ++h) {
        char* name = api.name_get_hint(*h, "NAME");
        char* io = api.name_get_hint(*h, "IOID");
        if (name && std::strcmp(name, "default") != 0) {
          // A hint without IOID serves both directions; the test also keeps strcmp from a null io.
          const bool any = !io;
          names.push_back({name, any || std::strcmp(io, "Output") == 0, any || std::strcmp(io, "Input") == 0});
        }
        std::free(name);
        std::free(io);
      }
      api.name_free_hint(hints);
    }
    for (const PcmName& n : m_added) names.push_back(n);
    return names;
  }
  // List and Open both number devices through this filter, so an index means the same device in
  // both as long as the hints and added names have not changed between the calls.
  std::vector<PcmName> Direction(bool output) {
    std::vector<PcmName> list;
    if (!Api().loaded) return list;
    for (const PcmName& n : Names())
      if (output ? n.output : n.capture) list.push_back(n);
    return list;
  }
  std::vector<DsDeviceInfo> List(bool output) {
    std::vector<DsDeviceInfo> list;
    for (const PcmName& n : Direction(output))
      list.push_back({n.name, n.name == "default", output ? 0 : 2, output ? 2 : 0});
    return list;
  }
  IDsRing* Open(int index, bool output, int rate, int channels, uint32_t ringBytes) {
    const std::vector<PcmName> names = Direction(output);
    if (index < 0 || index >= (int)names.size()) return nullptr;
    const AlsaApi& api = Api();
    snd_pcm_t* pcm = nullptr;
    if (api.pcm_open(&pcm, names[(size_t)index].name.c_str(),
                     output ? QM_SND_PCM_STREAM_PLAYBACK : QM_SND_PCM_STREAM_CAPTURE, QM_SND_PCM_NONBLOCK) < 0)
      return nullptr;
    // Resampling in software is allowed (1) and the latency asked for is 100000 microseconds,
    // twice the 50 ms lead that Move keeps.
    if (api.pcm_set_params(pcm, QM_SND_PCM_FORMAT_S16_LE, QM_SND_PCM_ACCESS_RW_INTERLEAVED, (unsigned)channels,
                           (unsigned)rate, 1, 100000) < 0) {
      api.pcm_close(pcm);
      return nullptr;
    }
    auto* ring = new CAlsaRing(this, pcm, output, channels, rate, ringBytes);
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    m_rings.push_back(ring);
    if (output) m_lastOutputName = names[(size_t)index].name;
    return ring;
  }

  std::vector<PcmName> m_added;
  std::mutex m_ringsMutex;  // the ring list, between open/close and the service thread
  std::vector<CAlsaRing*> m_rings;
  int64_t m_lastWritten = 0;

 public:
  std::string m_lastOutputName;

 private:
  DsTickFn m_tick = nullptr;
  void* m_user = nullptr;
  std::atomic<bool> m_timerRunning{false};
  std::thread m_thread;
};

CAlsaRing::~CAlsaRing() {
  m_owner->Forget(this);
  Api().pcm_close(m_pcm);
}

}  // namespace

IDsBackend* CreateAlsaDsBackend() { return new CAlsaBackend(); }

void AddAlsaPcm(IDsBackend* alsa, const std::string& name, bool output, bool capture) {
  // The cast is unchecked: the pointer must come from CreateAlsaDsBackend.
  static_cast<CAlsaBackend*>(alsa)->Add(name, output, capture);
}

int64_t AlsaFramesWritten(IDsBackend* alsa) { return static_cast<CAlsaBackend*>(alsa)->FramesWritten(); }

std::string AlsaLastOutputName(IDsBackend* alsa) { return static_cast<CAlsaBackend*>(alsa)->m_lastOutputName; }

}  // namespace qm
