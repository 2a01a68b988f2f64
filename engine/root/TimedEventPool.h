// Storage for timed events. Events are posted and fired on the audio thread too, so
// they come from a process-wide free list of fixed-size slots instead of the
// allocator: taking and giving back a slot is a few instructions under a spin flag.
// The user-interface side keeps a reserve of free slots (Reserve), so that the audio
// thread does not grow the pool as long as a block's worth of events is free. Kinds
// larger than a slot (the script layer's) use the allocator as before.
#pragma once
#include <cstddef>

namespace qm::engine {

class CTimedEventPool {
 public:
  static constexpr size_t kSlotSize = 256;
  // Free slots the user-interface side keeps ready: more events than any block posts.
  static constexpr size_t kBlockReserve = 1024;

  static void* Allocate(size_t size);
  static void Release(void* slot, size_t size);
  // User-interface side: grows the free list to at least count slots.
  static void Reserve(size_t count = kBlockReserve);
  static size_t FreeCount();
  // Slots ever made (free or in use); for tests.
  static size_t SlotCount();
};

}  // namespace qm::engine
