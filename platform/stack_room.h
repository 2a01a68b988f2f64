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
// know the thread's stack (that allocates, and the audio thread asks too): the
// outermost nesting's frame stands for where recursions begin, and the mark goes when
// it returns. The marks are kept by thread in a table, not in a thread-local
// (platform/thread_words.h): walks run on audio threads.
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
// The lowest frame address this thread's recursions may reach on the stack they run
// on; 0 while no mark stands.
uintptr_t StackLimit();
void SetStackLimit(uintptr_t limit);
// The walk's state on this thread: the segments in use, shifted left by one, and
// whether the walk was refused for lack of room (bit 0); 0 outside deep walks.
uintptr_t RoomState();
void SetRoomState(uintptr_t state);
// Marks the walk refused and logs it.
void RefuseDeepWalk();
}  // namespace detail

// Whether the walk in progress on this thread was refused for lack of stack room.
inline bool IsWalkRefused() { return detail::RoomState() & 1; }

// Marks the frame that makes it as where this thread's recursions begin, while it
// lives: they may take kStackBudget bytes below it. A refusal of the walk ends with it.
class CStackBaseMark {
 public:
  CStackBaseMark() : m_outer(detail::StackLimit()) {
    const uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
    detail::SetStackLimit(frame > kStackBudget ? frame - kStackBudget : 1);
  }
  ~CStackBaseMark() {
    detail::SetStackLimit(m_outer);
    if (!m_outer && detail::RoomState()) detail::SetRoomState(0);
  }
  CStackBaseMark(const CStackBaseMark&) = delete;
  CStackBaseMark& operator=(const CStackBaseMark&) = delete;

 private:
  uintptr_t m_outer;
};

// Whether the recursion has used its room on this stack (never without a mark).
inline bool IsStackLow() {
  const uintptr_t limit = detail::StackLimit();
  return limit && (uintptr_t)__builtin_frame_address(0) < limit;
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
  // The outermost nesting marks where the recursion begins.
  if (!detail::StackLimit()) {
    const CStackBaseMark mark;
    f();
    return;
  }
  if (IsWalkRefused()) return;
  if (IsStackLow()) {
    if ((int)(detail::RoomState() >> 1) >= kMaxStackSegments) {
      detail::RefuseDeepWalk();
      return;
    }
    auto call = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    if (CallOnFreshStack(call, (void*)&f)) return;
  }
  f();
}

}  // namespace qm
