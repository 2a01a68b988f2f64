// Marks the stretch of a thread that works for an audio block: the scheduler's block
// (the host's audio thread or a stand-alone driver's callback) and the host's MIDI
// handed in before it. Code that may wait or allocate asks whether it runs inside one
// and takes its way without waiting there.
#pragma once

namespace qm::engine {

inline thread_local int t_audioScopeDepth = 0;

class CAudioThreadScope {
 public:
  CAudioThreadScope() { ++t_audioScopeDepth; }
  ~CAudioThreadScope() { --t_audioScopeDepth; }
  CAudioThreadScope(const CAudioThreadScope&) = delete;
  CAudioThreadScope& operator=(const CAudioThreadScope&) = delete;
};

inline bool IsInAudioThreadScope() { return t_audioScopeDepth > 0; }

}  // namespace qm::engine
