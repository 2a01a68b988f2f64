#include "platform/stack_room.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <exception>

#include "platform/log.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_STACK_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QM_STACK_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QM_STACK_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QM_STACK_TSAN 1
#endif
#ifdef QM_STACK_ASAN
#include <sanitizer/asan_interface.h>
#endif
#ifdef QM_STACK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

#include "platform/thread_words.h"

namespace qm {
namespace detail {
namespace {
constinit CThreadWords g_stackLimits;
constinit CThreadWords g_roomStates;
}  // namespace
uintptr_t StackLimit() { return g_stackLimits.Get(); }
void SetStackLimit(uintptr_t limit) { g_stackLimits.Set(limit); }
uintptr_t RoomState() { return g_roomStates.Get(); }
void SetRoomState(uintptr_t state) { g_roomStates.Set(state); }

void RefuseDeepWalk() {
  SetRoomState(RoomState() | 1);
  DebugPrintf("Recursion too deep: the walk was refused after %d stack segments (a link ring?)\n",
              kMaxStackSegments);
}
}  // namespace detail

namespace {

// 16 MB of address space per segment, its pages taken only as the recursion reaches
// them; the lowest ones stay inaccessible so that an overrun faults.
constexpr size_t kSegmentSize = size_t{16} << 20;
constexpr size_t kGuardSize = size_t{64} << 10;
// Room left at the segment's end for the deepest nesting's own work.
constexpr size_t kSegmentReserve = size_t{1} << 20;

void* MapSegment() {
  void* memory = mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (mprotect(memory, kGuardSize, PROT_NONE) != 0) {
    munmap(memory, kSegmentSize);
    return nullptr;
  }
  return memory;
}

// The thread's spare segment: a fan-out deep in a schematic moves every branch to a
// segment, and reusing one spares the mapping and its first touches each time.
struct CSpareSegment {
  void* memory = nullptr;
  ~CSpareSegment() {
    if (memory) munmap(memory, kSegmentSize);
  }
};
thread_local CSpareSegment t_spare;

struct CSwitch {
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
  std::exception_ptr error;
  ucontext_t caller{};
  ucontext_t segment{};
  uintptr_t outerLimit = 0;
  bool switched = false;
#ifdef QM_STACK_ASAN
  void* fakeStack = nullptr;
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
#endif
#ifdef QM_STACK_TSAN
  void* callerFiber = nullptr;
  void* fiber = nullptr;
#endif
};

// makecontext passes int arguments only: the switch's address comes in two halves
// (the high one 0 in a 32-bit build).
void RunSegment(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<CSwitch*>((uintptr_t)((uint64_t)high << 32 | low));
#ifdef QM_STACK_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &s->callerBottom, &s->callerSize);
#endif
  try {
    s->fn(s->arg);
  } catch (...) {
    s->error = std::current_exception();
  }
#ifdef QM_STACK_ASAN
  __sanitizer_start_switch_fiber(nullptr, s->callerBottom, s->callerSize);
#endif
#ifdef QM_STACK_TSAN
  // Resumed directly, not by returning: the race checker would count this function's
  // exit on the caller's stack once it is switched back, and that stack would run short.
  __tsan_switch_to_fiber(s->callerFiber, 0);
  setcontext(&s->caller);
#endif
  // Returning resumes the caller through uc_link.
}

// Runs the switch's function on the segment at `memory`; false when the switch
// failed. Kept apart from the segment's bookkeeping: what lives across the switch is
// in the switch record, whose address the segment holds.
__attribute__((noinline)) bool RunOnSegment(CSwitch& s, void* memory) {
  if (getcontext(&s.segment) != 0) return false;
  char* const usable = (char*)memory + kGuardSize;
  s.segment.uc_stack.ss_sp = usable;
  s.segment.uc_stack.ss_size = kSegmentSize - kGuardSize;
  s.segment.uc_link = &s.caller;
  const uint64_t address = (uintptr_t)&s;
  makecontext(&s.segment, (void (*)())RunSegment, 2, (unsigned)(address >> 32), (unsigned)(address & 0xFFFFFFFFu));
  // The nestings on the segment measure their room against the segment.
  s.outerLimit = detail::StackLimit();
  detail::SetStackLimit((uintptr_t)usable + kSegmentReserve);
#ifdef QM_STACK_TSAN
  s.callerFiber = __tsan_get_current_fiber();
  s.fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(s.fiber, 0);
#endif
#ifdef QM_STACK_ASAN
  __sanitizer_start_switch_fiber(&s.fakeStack, usable, kSegmentSize - kGuardSize);
#endif
  s.switched = swapcontext(&s.caller, &s.segment) == 0;
#ifdef QM_STACK_ASAN
  __sanitizer_finish_switch_fiber(s.fakeStack, nullptr, nullptr);
#endif
#ifdef QM_STACK_TSAN
  if (!s.switched) __tsan_switch_to_fiber(s.callerFiber, 0);
  __tsan_destroy_fiber(s.fiber);
#endif
  detail::SetStackLimit(s.outerLimit);
  return s.switched;
}

}  // namespace

bool CallOnFreshStack(void (*fn)(void*), void* arg) {
  void* memory = t_spare.memory;
  t_spare.memory = nullptr;
  if (!memory) memory = MapSegment();
  if (!memory) return false;
  CSwitch s;
  s.fn = fn;
  s.arg = arg;
  detail::SetRoomState(detail::RoomState() + 2);
  const bool ran = RunOnSegment(s, memory);
  detail::SetRoomState(detail::RoomState() - 2);
  if (!t_spare.memory)
    t_spare.memory = memory;
  else
    munmap(memory, kSegmentSize);
  if (ran && s.error) std::rethrow_exception(s.error);
  return ran;
}

}  // namespace qm
