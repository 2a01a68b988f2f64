/*
 * Simulates a ring-buffer sound device in memory, with time counted in frames. Advance adds to the
 * frame counter and moves the cursors of the open rings; Pump does that by one timer period and
 * then fires the tick, while Stall moves time alone. m_mutex keeps a time step, the creation or
 * deletion of a ring and the clearing of the tick apart. The tick runs with that mutex held, so it
 * must not open or delete a ring or stop the timer. The backend never deletes its rings: deleting
 * one clears the backend's pointer to it, which lets the next be opened.
 */
#include "platform/dsound_offline.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/turn_boundary.h"

namespace qm {

class CDsOfflineBackend::Ring : public IDsRing {
 public:
  Ring(CDsOfflineBackend* owner, bool output, int channels, uint32_t bytes)
      : m_owner(owner), m_output(output), m_bytesPerFrame((uint32_t)channels * 2), m_data(bytes, 0) {
    m_owner->m_openRings.fetch_add(1);
  }
  ~Ring() override {
    std::lock_guard<std::mutex> lock(m_owner->m_mutex);
    (m_output ? m_owner->m_output : m_owner->m_capture) = nullptr;
    m_owner->m_openRings.fetch_sub(1);
  }
  uint8_t* Data() override { return m_data.data(); }
  uint32_t Size() override { return (uint32_t)m_data.size(); }
  void GetPositions(uint32_t* cursor, uint32_t* safe) override {
    // Read once, so that both answers come from the same moment. With a guard of 100 bytes, an
    // output cursor at 1000 in a ring of 1024 gives a safe position of 76.
    const uint32_t position = m_position.load();
    *cursor = position;
    *safe = m_output ? (position + m_owner->m_guard) % Size() : position;
  }
  void SetPosition(uint32_t position) override { m_position.store(position % Size()); }
  bool Start() override {
    m_running.store(true);
    return true;
  }
  void Stop() override { m_running.store(false); }

  void Advance(int frames, int16_t captureValue) {
    if (!m_running.load() || m_data.empty()) return;
    const uint32_t bytes = (uint32_t)frames * m_bytesPerFrame;
    uint32_t position = m_position.load();
    // Captured samples are written over the bytes the cursor is about to cross, before the new
    // cursor is stored, so a reader that sees the cursor finds the data behind it.
    if (!m_output)
      for (uint32_t n = 0; n < bytes; n += 2) {
        std::memcpy(&m_data[(position + n) % Size()], &captureValue, 2);
      }
    // Added in 64 bits so that the sum cannot wrap before the modulo: 1020 plus 8 bytes in a ring
    // of 1024 gives 4.
    position = (uint32_t)(((uint64_t)position + bytes) % Size());
    m_position.store(position);
  }

 private:
  CDsOfflineBackend* m_owner;
  bool m_output;
  uint32_t m_bytesPerFrame;
  std::vector<uint8_t> m_data;
  std::atomic<uint32_t> m_position{0};
  std::atomic<bool> m_running{false};
};

CDsOfflineBackend::~CDsOfflineBackend() { StopTimer(); }

std::vector<DsDeviceInfo> CDsOfflineBackend::ListOutputs() {
  std::vector<DsDeviceInfo> list;
  // A device that does not open is still listed, with 0 channels.
  for (const Device& d : m_outputs) list.push_back({d.name, d.isDefault, 0, d.opens ? d.channels : 0});
  return list;
}

std::vector<DsDeviceInfo> CDsOfflineBackend::ListCaptures() {
  std::vector<DsDeviceInfo> list;
  for (const Device& d : m_captures) list.push_back({d.name, d.isDefault, d.opens ? d.channels : 0, 0});
  return list;
}

IDsRing* CDsOfflineBackend::OpenOutput(int index, int rate, int channels, uint32_t ringBytes) {
  if (index < 0 || index >= (int)m_outputs.size() || !m_outputs[(size_t)index].opens || m_output) return nullptr;
  m_rate.store(rate);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_output = new Ring(this, true, channels, ringBytes);
  return m_output;
}

IDsRing* CDsOfflineBackend::OpenCapture(int index, int rate, int channels, uint32_t ringBytes) {
  if (index < 0 || index >= (int)m_captures.size() || !m_captures[(size_t)index].opens || m_capture) return nullptr;
  m_rate.store(rate);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_capture = new Ring(this, false, channels, ringBytes);
  return m_capture;
}

bool CDsOfflineBackend::StartTimer(int periodMs, DsTickFn tick, void* user) {
  // Ends an earlier timer first: assigning to a std::thread that is still joinable terminates the
  // process.
  StopTimer();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tick = tick;
    m_user = user;
    const int rate = m_rate.load() > 0 ? m_rate.load() : 44100;
    // 10 ms at 44100 gives 441 frames. At least 1, or the loop in RunTimerUntil would never use up
    // its limit.
    m_periodFrames = std::max(1, (int)((int64_t)periodMs * rate / 1000));
  }
  // Set before the thread starts, whose loop would otherwise end at once.
  m_timerRunning.store(true);
  if (m_paced) {
    m_thread = std::thread([this, periodMs] {
      auto next = std::chrono::steady_clock::now();
      while (m_timerRunning.load()) {
        // Counted from the last deadline and not from now, so late wake-ups do not add up.
        next += std::chrono::milliseconds(periodMs);
        std::this_thread::sleep_until(next);
        Pump(1);
      }
    });
  }
  return true;
}

void CDsOfflineBackend::StopTimer() {
  m_timerRunning.store(false);
  // Joined before the mutex is taken: the paced thread locks it in Pump, and a join with it held
  // could wait for ever.
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);  // a pump on another thread has finished
  m_tick = nullptr;
  m_user = nullptr;
}

void CDsOfflineBackend::Advance(int frames) {
  m_frames.fetch_add(frames);
  if (m_output) m_output->Advance(frames, 0);
  if (m_capture) m_capture->Advance(frames, m_captureValue);
}

void CDsOfflineBackend::Pump(int n) {
  for (int i = 0; i < n; ++i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance(m_periodFrames);
    if (m_timerRunning.load() && m_tick) (void)CatchTurn("Offline sound timer", [&] { m_tick(m_user); });
  }
}

void CDsOfflineBackend::Stall(int frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Advance(frames);
}

void CDsOfflineBackend::RunTimerUntil(bool (*done)(void* user), void* user, int limitMs) {
  if (m_paced) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done(user) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  const int rate = m_rate.load() > 0 ? m_rate.load() : 44100;
  const int64_t limitFrames = (int64_t)limitMs * rate / 1000;
  // The limit is simulated time: 1000 ms at 44100 with a period of 441 frames allows 100 pumps,
  // without any real waiting.
  for (int64_t moved = 0; !done(user) && moved < limitFrames; moved += m_periodFrames) Pump(1);
}

}  // namespace qm

namespace qm {
IDsRing* CDsOfflineBackend::GetOutput() const { return m_output; }
IDsRing* CDsOfflineBackend::GetCapture() const { return m_capture; }
}  // namespace qm
