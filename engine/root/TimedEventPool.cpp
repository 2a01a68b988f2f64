#include "engine/root/TimedEventPool.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/detail/SpinGuard.h"
#include "engine/root/AudioThreadScope.h"

namespace qm::engine {
namespace {

union Slot {
  Slot* next;
  alignas(std::max_align_t) unsigned char bytes[CTimedEventPool::kSlotSize];
};

using qm::detail::SpinGuard;

// Slots live as long as the process (or the library): a slot given back after the
// pool has gone at exit is simply dropped. The spin flag covers pointer steps only:
// the chunks are a list through their first slots, so that growing links a chunk
// made before the flag is taken.
struct Pool {
  std::atomic_flag spin = ATOMIC_FLAG_INIT;
  Slot* free = nullptr;
  size_t freeCount = 0;
  size_t slotCount = 0;
  Slot* chunks = nullptr;  // the newest chunk; each chunk's first slot links the one before

  ~Pool() {
    Slot* chunk;
    {
      SpinGuard guard(spin);
      chunk = chunks;
      chunks = nullptr;
      free = nullptr;
      freeCount = 0;
    }
    while (chunk) {
      Slot* before = chunk->next;
      delete[] chunk;
      chunk = before;
    }
  }
};

std::atomic<size_t> g_refused{0};

std::atomic<bool> g_gone{false};

Pool& ThePool() {
  static struct Holder {
    Pool pool;
    ~Holder() { g_gone.store(true, std::memory_order_release); }
  } holder;
  return holder.pool;
}

// Links a new chunk of count slots into the free list (its own first slot links the
// chunks); false without memory. Never on an audio thread.
bool Grow(Pool& pool, size_t count) {
  if (count == 0) return true;
  Slot* chunk = new (std::nothrow) Slot[count + 1];
  if (!chunk) return false;
  Slot* first = chunk + 1;
  for (size_t i = 0; i + 1 < count; ++i) first[i].next = &first[i + 1];
  SpinGuard guard(pool.spin);
  chunk->next = pool.chunks;
  pool.chunks = chunk;
  first[count - 1].next = pool.free;
  pool.free = first;
  pool.freeCount += count;
  pool.slotCount += count;
  return true;
}

Slot* Take(Pool& pool) {
  SpinGuard guard(pool.spin);
  Slot* slot = pool.free;
  if (slot) {
    pool.free = slot->next;
    --pool.freeCount;
  }
  return slot;
}

}  // namespace

void* CTimedEventPool::Allocate(size_t size) {
  if (size > kSlotSize || g_gone.load(std::memory_order_acquire)) return ::operator new(size, std::nothrow);
  Pool& pool = ThePool();
  Slot* slot = Take(pool);
  // Only when the reserve ran dry: the user-interface side did not keep up. An audio
  // thread does without the event rather than call the allocator.
  while (!slot) {
    if (IsInAudioThreadScope()) {
      g_refused.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    if (!Grow(pool, kBlockReserve / 4)) return nullptr;
    slot = Take(pool);
  }
  return slot;
}

void CTimedEventPool::Release(void* p, size_t size) {
  if (!p) return;
  if (size > kSlotSize) {
    ::operator delete(p);
    return;
  }
  if (g_gone.load(std::memory_order_acquire)) return;
  Pool& pool = ThePool();
  auto* slot = static_cast<Slot*>(p);
  SpinGuard guard(pool.spin);
  slot->next = pool.free;
  pool.free = slot;
  ++pool.freeCount;
}

void CTimedEventPool::Reserve(size_t count) {
  if (g_gone.load(std::memory_order_acquire)) return;
  Pool& pool = ThePool();
  const size_t have = FreeCount();
  // In chunks of a useful size, not a few slots at a time.
  if (have < count) (void)Grow(pool, std::max(count - have, kBlockReserve / 4));
}

size_t CTimedEventPool::RefusedCount() { return g_refused.load(std::memory_order_relaxed); }

bool CTimedEventPool::IsSpinHeld() { return ThePool().spin.test(std::memory_order_acquire); }

size_t CTimedEventPool::FreeCount() {
  Pool& pool = ThePool();
  SpinGuard guard(pool.spin);
  return pool.freeCount;
}

size_t CTimedEventPool::SlotCount() {
  Pool& pool = ThePool();
  SpinGuard guard(pool.spin);
  return pool.slotCount;
}

}  // namespace qm::engine
