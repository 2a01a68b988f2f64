// Recursions that ask for stack room at each nesting go deeper than the thread's
// stack allows, on the same thread, with the same thread-local data, and an
// exception thrown deep down comes out at the top.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/log.h"
#include "platform/stack_room.h"
#include "platform/tests/MemoryBudget.h"
#include "platform/tests/SmallStackThread.h"

namespace {

thread_local int t_marker = 0;

// Each nesting keeps half a kilobyte on the stack, as a walk through a component does
// with its frames; `throwAt` throws at that depth.
int Nest(int depth, int throwAt, std::thread::id thread, bool& sameThread) {
  volatile char frame[512];
  frame[0] = (char)depth;
  if (std::this_thread::get_id() != thread || t_marker != 42) sameThread = false;
  if (depth == throwAt) throw std::runtime_error("deep");
  int below = 0;
  if (depth > 0) qm::WithStackRoom([&] { below = Nest(depth - 1, throwAt, thread, sameThread); });
  return below + 1 + (frame[0] != (char)depth ? 1000000 : 0);
}

TEST(StackRoom, RecursionGoesFarDeeperThanTheThreadsStack) {
  struct Case {
    int depth, throwAt;
  };
  // 40 000 nestings of half a kilobyte: 20 MB, on a thread of 1 MB.
  for (const Case c : {Case{40000, -1}, Case{40000, 30000}, Case{200, -1}}) {
    int reached = 0;
    bool sameThread = true, thrown = false, lowAtMark = true;
    ASSERT_TRUE(qm::test::RunWithStackOf(1024 * 1024, [&] {
      t_marker = 42;
      const qm::CStackBaseMark mark;
      lowAtMark = qm::IsStackLow();
      try {
        reached = Nest(c.depth, c.throwAt, std::this_thread::get_id(), sameThread);
      } catch (const std::runtime_error&) {
        thrown = true;
      }
    }));
    EXPECT_FALSE(lowAtMark);
    EXPECT_TRUE(sameThread) << "depth " << c.depth;
    EXPECT_EQ(thrown, c.throwAt >= 0) << "depth " << c.depth;
    EXPECT_EQ(reached, c.throwAt >= 0 ? 0 : c.depth + 1) << "depth " << c.depth;
  }
}

// A recursion that never ends by itself, as a ring of links does: each nesting asks
// for room and goes on, `calls` counts the nestings that ran.
void Endless(long& calls) {
  volatile char frame[512];
  frame[0] = 1;
  ++calls;
  qm::WithStackRoom([&] { Endless(calls); });
  qm::WithStackRoom([&] { Endless(calls); });  // a second branch: refused at once
  (void)frame[0];
}

TEST(StackRoom, AnEndlessRecursionIsRefusedWithinItsBudgetWithOneLogLine) {
  // Run in a child of its own: before the budget such a recursion mapped segments
  // until the address space ran out and then overflowed the last one.
  const int status = qm::test::RunWithinMemoryBudget(size_t{768} << 20, [] {
    long calls = 0;
    bool refusedInside = false, clearedAfter = false;
    qm::LogRecorder log;
    if (!qm::test::RunWithStackOf(1024 * 1024, [&] {
          qm::WithStackRoom([&] {
            Endless(calls);
            refusedInside = qm::IsWalkRefused();
          });
          clearedAfter = !qm::IsWalkRefused();
        }))
      return 2;
    if (!refusedInside || !clearedAfter) return 3;
    if (log.Count("Recursion too deep") != 1) return 4;
    // Deeper than any chain a test builds by hand, and the second branches of the
    // deep nestings never ran.
    if (calls < 100000 || calls > 4000000) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
