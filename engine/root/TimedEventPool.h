// Storage for timed events. Events are posted and fired on the audio thread too, so
// they come from a process-wide free list of fixed-size slots instead of the
// allocator: taking and giving back a slot is a few instructions under a spin flag.
// The user-interface side keeps a reserve of free slots (Reserve). An audio thread
// (engine/root/AudioThreadScope.h) never grows the pool: when the reserve ran dry it
// gets no slot, and the event is not made. Kinds larger than a slot (the script
// layer's) use the allocator as before.
#pragma once
#include <cstddef>

namespace qm::engine {

class CTimedEventPool {
 public:
  static constexpr size_t kSlotSize = 256;
  // Free slots the user-interface side keeps ready: more events than any block posts.
  static constexpr size_t kBlockReserve = 1024;

  // Null without a slot: on an audio thread when the reserve ran dry, elsewhere
  // without memory.
  static void* Allocate(size_t size);
  static void Release(void* slot, size_t size);
  // User-interface side: grows the free list to at least count slots.
  static void Reserve(size_t count = kBlockReserve);
  static size_t FreeCount();
  // Slots ever made (free or in use); for tests.
  static size_t SlotCount();
  // Slots an audio thread asked for and did not get, in this process.
  static size_t RefusedCount();
  // Whether some thread holds the pool's spin flag now; for tests.
  static bool IsSpinHeld();
};

}  // namespace qm::engine
