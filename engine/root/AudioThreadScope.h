// Marks the stretch of a thread that works for an audio block: the scheduler's block
// (the host's audio thread or a stand-alone driver's callback) and the host's MIDI
// handed in before it. Code that may wait or allocate asks whether it runs inside one
// and takes its way without waiting there.
//
// The mark is kept in a table keyed by the thread's own id (platform/thread_words.h),
// not in a thread-local: a plug-in library that a host opens with dlopen gets its
// block of thread-locals from the allocator at a thread's first touch, and the first
// touch of a new audio thread would be its first note.
#pragma once

namespace qm::engine {

class CAudioThreadScope {
 public:
  CAudioThreadScope();
  ~CAudioThreadScope();
  CAudioThreadScope(const CAudioThreadScope&) = delete;
  CAudioThreadScope& operator=(const CAudioThreadScope&) = delete;
};

bool IsInAudioThreadScope();

}  // namespace qm::engine
