// The export progress tracker: when the bar is updated, what it shows at the ends,
// where steps stop, the engine's active tracker and the messages it lets through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/CProgressTracker.h"
#include "engine/root/CSynth.h"
#include "platform/timers.h"

namespace {

struct BarRecorder : IProgressBar {
  void SetRange(int low, int high) override { calls.push_back("range " + std::to_string(low) + ".." + std::to_string(high)); }
  void SetPos(int position) override { calls.push_back("pos " + std::to_string(position)); }
  // Position updates only: how often the bar moved.
  int Moves() const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind("pos ", 0) == 0;
    return n;
  }
  std::vector<std::string> calls;
};

}  // namespace

TEST(ProgressTracker, UpdatesEveryStepBelowAHundredElseEveryPercentAndAtTheEnd) {
  struct Row {
    const char* name;
    int total;
    int moves;  // after stepping one at a time to the total
  };
  // At the total the bar is pushed past and back: two moves for that update.
  const Row rows[] = {{"total 50", 50, 49 + 2}, {"total 1000", 1000, 99 + 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CProgressTracker tracker(nullptr, row.total);
    BarRecorder bar;
    tracker.SetControl(&bar);
    bar.calls.clear();
    for (int i = 0; i < row.total; ++i) tracker.Step(1);
    EXPECT_EQ(bar.Moves(), row.moves);
    EXPECT_EQ(tracker.GetCurrent(), row.total);
  }
}

TEST(ProgressTracker, TheEndsSetTheRangeOnePastThenBack) {
  CProgressTracker tracker(nullptr, 1000);
  BarRecorder bar;
  tracker.SetControl(&bar);
  EXPECT_EQ(bar.calls, (std::vector<std::string>{"range 0..1001", "pos 1", "pos 0", "range 0..1000"}));
  bar.calls.clear();
  tracker.Step(10);
  EXPECT_EQ(bar.calls, std::vector<std::string>{"pos 10"});
  bar.calls.clear();
  tracker.Finish();
  EXPECT_EQ(bar.calls, (std::vector<std::string>{"range 0..1001", "pos 1001", "pos 1000", "range 0..1000"}));
}

TEST(ProgressTracker, StepsOfNothingAndStepsPastTheTotalStopThere) {
  CProgressTracker tracker(nullptr, 50);
  BarRecorder bar;
  tracker.SetControl(&bar);
  bar.calls.clear();
  tracker.Step(0);
  tracker.Step(-3);
  EXPECT_TRUE(bar.calls.empty());
  tracker.Step(60);
  EXPECT_EQ(tracker.GetCurrent(), 50);
  bar.calls.clear();
  tracker.Step(1);
  EXPECT_TRUE(bar.calls.empty());
  EXPECT_EQ(tracker.GetCurrent(), 50);
}

TEST(ProgressTracker, TheEngineNamesTheActiveTrackerUntilDetached) {
  CSynth engine;
  {
    CProgressTracker tracker(&engine, 10);
    EXPECT_EQ(engine.GetLoadState().m_progressTracker, &tracker);
    EXPECT_FALSE(engine.GetLoadState().IsCancelled());
    tracker.Cancel();
    EXPECT_TRUE(engine.GetLoadState().IsCancelled());
    tracker.Detach();
    EXPECT_EQ(engine.GetLoadState().m_progressTracker, nullptr);
  }
  CProgressTracker first(&engine, 10);
  {
    CProgressTracker second(&engine, 10);
  }
  EXPECT_EQ(engine.GetLoadState().m_progressTracker, nullptr) << "the later tracker took the place";
}

// Messages up to the system command reach the window while a schematic is written;
// keys stay queued for after the save.
TEST(ProgressTracker, ThePumpKeepsKeysQueued) {
  qm::CUiLoop loop;
  CProgressTracker tracker(nullptr, 10);
  ASSERT_TRUE(PostMessage(nullptr, 0x0100, 65, 0));  // a key down
  ASSERT_TRUE(PostMessage(nullptr, WM_COMMAND, 7, 0));
  ASSERT_TRUE(PostMessage(nullptr, WM_USER, 0, 0));  // above the pumped range
  tracker.Step(1);
  std::vector<UINT> left;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
  EXPECT_EQ(left, (std::vector<UINT>{0x0100, WM_USER}));
}
