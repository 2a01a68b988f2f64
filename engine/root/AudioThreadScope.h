// Marks the stretch of a thread that works for an audio block: the scheduler's block
// (the host's audio thread or a stand-alone driver's callback) and the host's MIDI
// handed in before it. Code that may wait or allocate asks whether it runs inside one
// and takes its way without waiting there.
//
// The mark is a table the engine owns, keyed by the thread's own id, not a
// thread-local: a plug-in library that a host opens with dlopen gets its block of
// thread-locals from the allocator at a thread's first touch, and the first touch of
// a new audio thread would be its first note.
#pragma once

namespace qm::engine {

class CAudioThreadScope {
 public:
  CAudioThreadScope();
  ~CAudioThreadScope();
  CAudioThreadScope(const CAudioThreadScope&) = delete;
  CAudioThreadScope& operator=(const CAudioThreadScope&) = delete;

  // Threads the table marks at once; beyond them every thread counts as inside a
  // scope until one leaves (no thread then waits where an audio thread must not).
  static constexpr int kMaxThreads = 64;

 private:
  int m_slot;  // the table's row, or -1 when the table was full
};

bool IsInAudioThreadScope();

}  // namespace qm::engine
