#include "engine/root/TimedEventPool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "engine/detail/SpinGuard.h"

namespace qm::engine {
namespace {

union Slot {
  Slot* next;
  alignas(std::max_align_t) unsigned char bytes[CTimedEventPool::kSlotSize];
};

using qm::detail::SpinGuard;

// Slots live as long as the process (or the library): a slot given back after the
// pool has gone at exit is simply dropped.
struct Pool {
  std::atomic_flag spin = ATOMIC_FLAG_INIT;
  Slot* free = nullptr;
  size_t freeCount = 0;
  size_t slotCount = 0;
  std::vector<Slot*> chunks;  // only touched while growing, under the spin flag

  ~Pool() {
    SpinGuard guard(spin);
    for (Slot* chunk : chunks) delete[] chunk;
    chunks.clear();
    free = nullptr;
    freeCount = 0;
  }
};

std::atomic<bool> g_gone{false};

Pool& ThePool() {
  static struct Holder {
    Pool pool;
    ~Holder() { g_gone.store(true, std::memory_order_release); }
  } holder;
  return holder.pool;
}

// Links a new chunk of count slots into the free list.
void Grow(Pool& pool, size_t count) {
  Slot* chunk = new Slot[count];
  for (size_t i = 0; i + 1 < count; ++i) chunk[i].next = &chunk[i + 1];
  SpinGuard guard(pool.spin);
  pool.chunks.push_back(chunk);
  chunk[count - 1].next = pool.free;
  pool.free = chunk;
  pool.freeCount += count;
  pool.slotCount += count;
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
  if (size > kSlotSize || g_gone.load(std::memory_order_acquire)) return ::operator new(size);
  Pool& pool = ThePool();
  Slot* slot = Take(pool);
  // Only when the reserve ran dry: the user-interface side did not keep up.
  while (!slot) {
    Grow(pool, kBlockReserve / 4);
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
  if (have < count) Grow(pool, std::max(count - have, kBlockReserve / 4));
}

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
