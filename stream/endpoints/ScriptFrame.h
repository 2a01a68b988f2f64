// What the stream end points need of the script side: the frame a stream recorder
// hands to a script, and the reading of script values (frames, arrays, integers).
// The script layer installs its reader; without one, values are read as the
// stand-ins below describe.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/ScriptValue.h"

namespace qm::stream {

// Frames of at most this many samples travel from a recorder to a script.
inline constexpr int kFrameCapacity = 4096;

// Two preallocated frame buffers handed over whole: the audio thread fills the one
// that the script side does not hold and then publishes it, so a reader never sees a
// frame that is being written and the audio thread never allocates.
class CFrameExchange {
 public:
  struct View {
    const float* data = nullptr;
    int count = 0;
  };

  // Audio thread. False, and the frame dropped, while the reader still holds the
  // buffer that would be written (a reader slower than the blocks).
  template <class Fill>
  bool Publish(int count, Fill fill) {
    const int back = 1 - m_published.load(std::memory_order_seq_cst);
    if (m_reading.load(std::memory_order_seq_cst) == back) return false;
    fill(m_buffers[back]);
    m_counts[back] = count;
    m_published.store(back, std::memory_order_seq_cst);
    ++m_sent;
    return true;
  }
  // Script side: the last published frame, held until Release.
  View Acquire() {
    int i;
    do {
      i = m_published.load(std::memory_order_seq_cst);
      m_reading.store(i, std::memory_order_seq_cst);
    } while (m_published.load(std::memory_order_seq_cst) != i);
    return View{m_buffers[i], m_counts[i]};
  }
  void Release() { m_reading.store(-1, std::memory_order_seq_cst); }
  int SentCount() const { return m_sent.load(); }

 private:
  float m_buffers[2][kFrameCapacity] = {};
  int m_counts[2] = {0, 0};
  std::atomic<int> m_published{0};
  std::atomic<int> m_reading{-1};
  std::atomic<int> m_sent{0};
};

// How script values are read. The script layer replaces the stand-in reader.
class IScriptValueReader {
 public:
  virtual ~IScriptValueReader() = default;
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
