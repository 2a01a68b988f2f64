// Deep recursion without a deep stack. The engine walks a schematic by recursion, one
// nesting per component in series, so a long chain needs a stack that grows with it,
// and a host may load a plug-in on a thread with a small one. Every nesting asks
// IsStackLow; once the thread's recursions have gone a budget below the first frame
// that asked, a nesting goes on on a fresh stack segment of the same thread (same
// thread-local data, locks and signal handling) and comes back when it returns.
// Segments chain up to a total budget: a ring in a damaged schematic recurses without
// end, and without a bound it would map segment after segment until the machine ran
// out. Past the budget the walk is refused: every nesting of it returns at once
// without running, and one line goes to the log. Nothing is asked of the system to
// know the thread's stack (that allocates, and the audio thread asks too): the first
// frame stands for where recursions begin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qm {

// How much of the thread's stack recursions take below the mark before they move to
// a segment: some 1 500 nestings of a walk in series, half the smallest stack a host
// is likely to give a thread that loads or plays plug-ins. Below it nothing changes
// (an audio thread's pushes stay on its stack, with no system call).
constexpr size_t kStackBudget = 512 * 1024;

// How many segments one walk may chain: some 480 000 nestings of half a kilobyte,
// far beyond any schematic built by hand, in 256 MB of address space at most.
constexpr int kMaxStackSegments = 16;

namespace detail {
// The lowest frame address this thread's recursions may reach on its own stack;
// 0 until the thread first asks.
extern constinit thread_local uintptr_t t_stackLimit;
// Nestings of WithStackRoom in progress on this thread; the refusal of a walk that
// ran out of budget lasts until the outermost one returns.
extern constinit thread_local int t_roomNesting;
extern constinit thread_local bool t_roomRefused;
// Segments in use on this thread.
extern constinit thread_local int t_segmentsInUse;
// Marks the walk refused and logs it.
void RefuseDeepWalk();

struct CRoomNesting {
  CRoomNesting() { ++t_roomNesting; }
  ~CRoomNesting() {
    if (--t_roomNesting == 0) t_roomRefused = false;
  }
};
}  // namespace detail

// Whether the walk in progress on this thread was refused for lack of stack room.
inline bool IsWalkRefused() { return detail::t_roomRefused; }

// Marks the calling frame as where this thread's recursions begin: they may take
// kStackBudget bytes below it.
inline void MarkStackBase() {
  const uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
  detail::t_stackLimit = frame > kStackBudget ? frame - kStackBudget : 1;
}

// Whether the recursion has used its room on this stack (the first call of a thread
// marks its frame).
inline bool IsStackLow() {
  if (!detail::t_stackLimit) MarkStackBase();
  return (uintptr_t)__builtin_frame_address(0) < detail::t_stackLimit;
}

// Runs fn(arg) on a fresh stack segment of the calling thread and returns when it
// returns; an exception fn throws comes out here. False when no segment could be
// made (fn has not run). A thread keeps its last segment for the next deep walk; the
// first one maps memory, so only recursions that would have run out of stack ask for it.
[[nodiscard]] bool CallOnFreshStack(void (*fn)(void*), void* arg);

// Runs f() on a fresh segment when the stack is low, in place otherwise (also when
// no segment can be made, where running out is what happened before). Nothing runs
// once the walk has used its budget of segments.
template <class F>
void WithStackRoom(F&& f) {
  if (detail::t_roomRefused) return;
  const detail::CRoomNesting nesting;
  if (IsStackLow()) {
    if (detail::t_segmentsInUse >= kMaxStackSegments) {
      detail::RefuseDeepWalk();
      return;
    }
    auto call = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    if (CallOnFreshStack(call, (void*)&f)) return;
  }
  f();
}

}  // namespace qm
