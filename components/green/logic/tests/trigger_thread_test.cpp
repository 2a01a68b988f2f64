// The trigger thread: the sender never waits, each wave runs on a worker under the
// user-interface-side mutex with a new stamp, many waves run one at a time, and a
// schematic destroyed while workers are pending leaves them nothing to do. Also run
// under the thread and address sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "components/green/logic/CInstTriggerThread.h"
#include "components/green/logic/tests/LogicTestKit.h"

namespace qm::logictest {
namespace {

class TriggerThread : public LogicBench {
 protected:
  void TearDown() override { EXPECT_TRUE(qm::green::WaitForTriggerThreads(10000)); }
};

// Records the thread and stamp of each wave; safe to call from any thread.
struct WaveLog {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<int> stamps;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  void Hook(Sink* sink) {
    sink->onTrigger = [this](int stamp, int) {
      if (inside.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        stamps.push_back(stamp);
      }
      inside.fetch_sub(1);
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return stamps.size();
  }
};

TEST_F(TriggerThread, TheSenderReturnsAtOnceAndTheWaveRunsElsewhere) {
  auto* thread = Make<CInstTriggerThread>(262);
  Sink* sink = AddSink();
  Link(thread, 0, sink, 0);
  WaveLog waves;
  waves.Hook(sink);
  {
    CSingleLock ui(&GetUiSideMutex());
    thread->L2R_TriggerId(5, 0);
    EXPECT_EQ(waves.Count(), 0u) << "the wave waits for the user-interface side";
  }
  ASSERT_TRUE(qm::green::WaitForTriggerThreads(10000));
  ASSERT_EQ(waves.Count(), 1u);
  EXPECT_NE(waves.threads[0], std::this_thread::get_id());
  EXPECT_NE(waves.stamps[0], 5) << "a new stamp";
  EXPECT_FALSE(thread->IsInputLinked(0));
}

TEST_F(TriggerThread, ManyTriggersRunManyWavesOneAtATime) {
  auto* thread = Make<CInstTriggerThread>(262);
  Sink* sink = AddSink();
  Link(thread, 0, sink, 0);
  WaveLog waves;
  waves.Hook(sink);
  for (int k = 0; k < 500; ++k) thread->L2R_TriggerId(k, 0);
  ASSERT_TRUE(qm::green::WaitForTriggerThreads(30000));
  EXPECT_EQ(waves.Count(), 500u);
  EXPECT_FALSE(waves.overlapped.load());
  std::vector<int> stamps = waves.stamps;
  std::sort(stamps.begin(), stamps.end());
  EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end()) << "every wave its own stamp";
}

TEST_F(TriggerThread, DestroyingTheSchematicLeavesPendingWorkersNothing) {
  auto* thread = Make<CInstTriggerThread>(262);
  Sink* sink = AddSink();
  Link(thread, 0, sink, 0);
  WaveLog waves;
  waves.Hook(sink);
  {
    CSingleLock ui(&GetUiSideMutex());
    for (int k = 0; k < 50; ++k) thread->L2R_TriggerId(k, 0);
    m_bench.reset();
  }
  ASSERT_TRUE(qm::green::WaitForTriggerThreads(10000));
  EXPECT_EQ(waves.Count(), 0u);
  EXPECT_EQ(qm::green::RunningTriggerThreads(), 0);
}

}  // namespace
}  // namespace qm::logictest
