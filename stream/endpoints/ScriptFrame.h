// What the stream end points need of the script side: the frame a stream recorder
// hands to a script, and the reading of script values (frames, arrays, integers).
// The script layer installs its reader; without one, values are read as the
// stand-ins below describe.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/ScriptValue.h"

namespace qm::stream {

// Frames of at most this many samples travel from a recorder to a script.
inline constexpr int kFrameCapacity = 4096;

// Frames handed from the audio thread to a script, each announced by an event of
// its own. The frames live in a few slots made with the exchange, so the audio
// thread never allocates or waits; a frame is named by a stamp, the posting number
// of the event that announces it, and a script takes the very frame of the event it
// runs for, however late.
// When the script falls behind by more than the slots hold, the oldest frames are
// written over: a script that asks for one of those learns that it was dropped (and
// it is counted), it never gets another frame in its place. The audio thread drops
// the new frame instead (counted too) only while the script copies the slot it would
// write.
class CFrameExchange {
 public:
  static constexpr int kSlots = 8;
  struct View {
    const float* data = nullptr;
    int count = 0;
  };
  enum class ETaken {
    Taken,    // the frame was handed to the taker
    Dropped,  // a frame of this exchange, written over since
    Unknown,  // no stamp of this exchange's frames
  };

  // Audio thread (one writer at a time). False, and the frame dropped, while the
  // reader copies the slot that would be written.
  template <class Fill>
  bool Publish(uint32_t stamp, int count, Fill fill) {
    SSlot& slot = m_slots[m_next];
    const uint64_t before = slot.state.load(std::memory_order_relaxed);
    slot.state.store(kWriting, std::memory_order_seq_cst);
    if (m_reading.load(std::memory_order_seq_cst) == m_next) {
      slot.state.store(before, std::memory_order_seq_cst);
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    fill(slot.data);
    slot.count = count;
    slot.state.store(kStamped | stamp, std::memory_order_seq_cst);
    m_stamps[m_sent.load(std::memory_order_relaxed) % kStampHistory].store(kStamped | stamp, std::memory_order_release);
    m_newest.store(m_next, std::memory_order_seq_cst);
    m_next = (m_next + 1) % kSlots;
    m_sent.fetch_add(1, std::memory_order_release);
    return true;
  }

  // Script side (one reader at a time): hands take(data, count) the frame published
  // with the stamp, while the audio thread keeps off its slot.
  template <class Take>
  ETaken TakeFrame(uint32_t stamp, Take take) {
    const uint64_t wanted = kStamped | stamp;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      int at = -1;
      for (int i = 0; i < kSlots && at < 0; ++i)
        if (m_slots[i].state.load(std::memory_order_acquire) == wanted) at = i;
      if (at < 0) break;
      m_reading.store(at, std::memory_order_seq_cst);
      if (m_slots[at].state.load(std::memory_order_seq_cst) == wanted) {
        take(static_cast<const float*>(m_slots[at].data), m_slots[at].count);
        m_reading.store(-1, std::memory_order_seq_cst);
        return ETaken::Taken;
      }
      // The audio thread is at the slot: it writes it over or backs off at once.
      m_reading.store(-1, std::memory_order_seq_cst);
    }
    if (!WasSent(stamp)) return ETaken::Unknown;
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return ETaken::Dropped;
  }

  // Script side: the last published frame, held until Release.
  View Acquire() {
    for (;;) {
      const int i = m_newest.load(std::memory_order_seq_cst);
      m_reading.store(i, std::memory_order_seq_cst);
      const uint64_t state = m_slots[i].state.load(std::memory_order_seq_cst);
      if (m_newest.load(std::memory_order_seq_cst) == i && state != kWriting)
        return View{m_slots[i].data, state ? m_slots[i].count : 0};
      m_reading.store(-1, std::memory_order_seq_cst);
    }
  }
  void Release() { m_reading.store(-1, std::memory_order_seq_cst); }
  int SentCount() const { return (int)m_sent.load(std::memory_order_acquire); }
  // Frames the audio thread or a script dropped.
  int DroppedCount() const { return (int)m_dropped.load(std::memory_order_relaxed); }

 private:
  static constexpr uint64_t kStamped = uint64_t{1} << 32;
  static constexpr uint64_t kWriting = uint64_t{1} << 33;
  static constexpr int kStampHistory = 64;
  static constexpr int kAttempts = 1000;
  struct SSlot {
    float data[kFrameCapacity] = {};
    int count = 0;
    std::atomic<uint64_t> state{0};  // 0 before the first frame, kWriting, or kStamped | stamp
  };

  // A stamp of this exchange: one of the last stamps sent, or older than all of them
  // (stamps grow, wrapping around).
  bool WasSent(uint32_t stamp) const {
    const uint32_t sent = m_sent.load(std::memory_order_acquire);
    if (sent == 0) return false;
    const uint32_t kept = sent < (uint32_t)kStampHistory ? sent : (uint32_t)kStampHistory;
    uint32_t oldest = 0;
    for (uint32_t k = 0; k < kept; ++k) {
      const uint64_t entry = m_stamps[(sent - 1 - k) % kStampHistory].load(std::memory_order_acquire);
      if (entry == (kStamped | stamp)) return true;
      oldest = (uint32_t)entry;
    }
    return sent > (uint32_t)kStampHistory && (int32_t)(stamp - oldest) < 0;
  }

  SSlot m_slots[kSlots];
  int m_next = 0;  // audio thread
  std::atomic<int> m_newest{0};
  std::atomic<int> m_reading{-1};
  std::atomic<uint32_t> m_sent{0};
  std::atomic<uint32_t> m_dropped{0};
  std::atomic<uint64_t> m_stamps[kStampHistory] = {};
};

// Where the samples of a script value go when the script side reads them later.
class IScriptSampleSink {
 public:
  virtual ~IScriptSampleSink() = default;
  // Script side: the samples of a frame (frame true) or of an array.
  virtual void WriteSamples(const float* data, int count, bool frame) = 0;
};

// How script values are read. The script layer replaces the stand-in reader.
class IScriptValueReader {
 public:
  virtual ~IScriptValueReader() = default;
  // Inside an audio block: hands the value to the script side, which writes its
  // samples to the sink later, so that the block neither waits nor allocates. True
  // when the value was taken (or dropped, as the script side counts it); false
  // outside audio blocks or without a script side: the caller reads it itself.
  virtual bool WriteSamplesLater(VALUE, const std::shared_ptr<IScriptSampleSink>&) { return false; }
  // A frame value: its samples (at most `count`), false for another value.
  virtual bool GetFrame(VALUE value, const float*& data, int& count) = 0;
  // An array value (not an immediate): its length, false for another value.
  virtual bool GetArrayLength(VALUE value, long& length) = 0;
  // Element i as a float: nil, false and undefined 0, true 1, numbers and numeric
  // strings by value.
  virtual float GetArrayElement(VALUE value, long i) = 0;
  // An integer value, false for another value.
  virtual bool GetInteger(VALUE value, long& n) = 0;
  virtual VALUE MakeInteger(long n) = 0;
  // The script's value that stands for a recorder's frame exchange.
  virtual VALUE MakeFrame(CFrameExchange* exchange) = 0;
  virtual void ReleaseFrame(VALUE frame) = 0;
};

// The stand-in: integers in the interpreter's fixed-number form, a frame value that
// is the exchange's own address; no arrays.
IScriptValueReader* GetScriptValueReader();
void SetScriptValueReader(IScriptValueReader* reader);

}  // namespace qm::stream
