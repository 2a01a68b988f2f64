// Teaching goals and their progress display, on a fake clock: completion times from
// the engine's creation, the goal texts, resets by label, type and trigger, counts
// while loading, and the stored forms.
#include <gtest/gtest.h>

#include "components/green/logic/TeachingGoals.h"
#include "components/green/logic/tests/LogicTestKit.h"

namespace qm::logictest {
namespace {

using qm::test::Bytes;
using qm::test::Writer;

class Goals : public LogicBench {
 protected:
  void MakeGoals(int n) {
    for (int k = 0; k < n; ++k) goals.push_back(Make<CInstAllTeachingGoal>(1071));
  }
  // Links the three outputs to sink inputs of the same number: 0 is the count of goals, 1 the
  // count of achieved ones and 2 the text. The links are made at once, so the sink also records
  // updates caused by goals created later.
  CInstGoalProgress* MakeProgress() {
    progress = Make<CInstGoalProgress>(1072);
    sink = AddSink();
    for (int out = 0; out < 3; ++out) Link(progress, out, sink, out);
    return progress;
  }
  CString Text() { return progress->R2L_GetString(0, 2); }
  int Count(int out) { return progress->R2L_GetInt(0, out); }
  std::vector<CInstAllTeachingGoal*> goals;
  CInstGoalProgress* progress = nullptr;
  Sink* sink = nullptr;
};

TEST_F(Goals, AchievedGoalsShowTheirTimeSinceTheEnginesCreation) {
  MakeProgress();
  MakeGoals(3);
  EXPECT_EQ(Count(0), 3);
  EXPECT_EQ(Count(1), 0);
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 01:02:05.
  m_bench->clock.Advance(3725 * 1000);
  goals[1]->L2R_TriggerId(1, 0);
  EXPECT_EQ(Text(), CString("Goal1\r\nGoal2, Completed in 01:02:05\r\nGoal3"));
  EXPECT_EQ(Count(0), 3);
  EXPECT_EQ(Count(1), 1);
  m_bench->clock.Advance(60 * 1000);
  goals[1]->L2R_TriggerId(2, 0);
  EXPECT_EQ(goals[1]->GetCompletionSeconds(), 3725) << "a second trigger keeps the time";
  // An output the component does not have reads as 0.
  EXPECT_EQ(progress->R2L_GetInt(0, 7), 0);
}

TEST_F(Goals, ALabelOrATypeResetsAnAchievedGoal) {
  MakeProgress();
  MakeGoals(3);
  goals[1]->L2R_TriggerId(1, 0);
  goals[2]->L2R_TriggerId(1, 0);
  EXPECT_EQ(Count(1), 2);
  // Renaming changes what the goal stands for, so its completion is withdrawn. The text follows at
  // once, and goal 3 keeps its own completion.
  goals[1]->SetLabel("Named");
  EXPECT_FALSE(goals[1]->IsGoalCompleted());
  EXPECT_EQ(Text(), CString("Goal1\r\nNamed\r\nGoal3, Completed in 00:00:00"));
  Source* s = AddSource();
  // Linking a float output turns the trigger input into a float one. The link alone must not
  // achieve the goal; the later change of the source does.
  Link(s, kOutFloat, goals[2], 0);
  EXPECT_EQ(goals[2]->GetInput(0)->GetType(), CT_FLOAT);
  EXPECT_FALSE(goals[2]->IsGoalCompleted()) << "a new link retypes the input and resets the goal";
  EXPECT_EQ(Count(1), 0);
  s->Fire(kOutFloat);
  EXPECT_TRUE(goals[2]->IsGoalCompleted()) << "achieved by the source's change";
}

TEST_F(Goals, TheResetTriggerFiresEveryOutputOnceWithOneStamp) {
  MakeProgress();
  MakeGoals(2);
  m_bench->clock.Advance(30 * 1000);
  goals[0]->L2R_TriggerId(1, 0);
  sink->Clear();
  // The outputs fire in the order 0, 1, 2 under one new stamp instead of the incoming 40, so
  // listeners see a single update.
  progress->L2R_TriggerId(40, 0);
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sink->stamps[0], sink->stamps[1]);
  EXPECT_EQ(sink->stamps[1], sink->stamps[2]);
  EXPECT_NE(sink->stamps[0], 40);
  EXPECT_EQ(Count(1), 0);
  EXPECT_FALSE(goals[0]->IsGoalCompleted());
  // Only the completed flag is cleared, so code that needs to know whether a goal is achieved must
  // ask IsGoalCompleted and not look at the seconds.
  EXPECT_EQ(goals[0]->GetCompletionSeconds(), 30) << "the time stays stored";
}

TEST_F(Goals, CountsReadZeroAfterALoadUntilTheFirstUpdate) {
  // While the flag is set, creating goals neither updates the counts nor fires. The flag going
  // down does not update them either; the first achieved goal does. The text is built when it is
  // read, so it does not wait.
  Engine()->GetLoadState().m_loadingFlag = true;
  MakeProgress();
  MakeGoals(3);
  Engine()->GetLoadState().m_loadingFlag = false;
  EXPECT_EQ(Count(0), 0);
  EXPECT_TRUE(sink->triggers.empty());
  EXPECT_EQ(Text(), CString("Goal1\r\nGoal2\r\nGoal3")) << "the texts are right at once";
  goals[0]->L2R_TriggerId(1, 0);
  EXPECT_EQ(Count(0), 3);
  EXPECT_EQ(Count(1), 1);
  // Deleting a goal is an update as well and takes the total from 3 to 2.
  Delete(goals[2]);
  EXPECT_EQ(Count(0), 2);
  Delete(progress);
  goals[1]->L2R_TriggerId(1, 0);  // no progress component: nothing to update
  EXPECT_EQ(Engine()->CountCompletedGoals(), 2);
}

TEST_F(Goals, StoredForms) {
  MakeGoals(1);
  CInstAllTeachingGoal* goal = goals[0];
  m_bench->clock.Advance(90 * 1000);
  goal->L2R_TriggerId(1, 0);
  CMemFile file;
  CArchive out(&file, CArchive::store);
  goal->SaveData(out);
  // The block that describes the input's type comes first, followed by the completed flag as one
  // byte and the seconds as an int.
  const Bytes block = Writer().i32(1).i32(CT_TRIGGER).i32(0).i32(0).i32(0).bytes;
  EXPECT_EQ(file.Data(), Writer().raw(block).u8(1).i32(90).bytes);

  struct Row {
    const char* name;
    int version;
    Bytes data;
  };
  const Row rows[] = {
      {"152 with the type block", 152, Writer().raw(block).u8(1).i32(3725).bytes},
      {"151 without it", 151, Writer().u8(1).i32(3725).bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* loaded = Make<CInstAllTeachingGoal>(1071);
    CMemFile in(row.data.data(), row.data.size());
    CArchive ar(&in, CArchive::load);
    loaded->LoadData(ar, row.version);
    // Nothing may be left over: a version 151 record has no type block, and reading one would eat
    // into the flag and the seconds. Its input stays at the trigger type.
    EXPECT_EQ(ar.Remaining(), 0u);
    EXPECT_TRUE(loaded->IsGoalCompleted());
    EXPECT_EQ(loaded->GetCompletionSeconds(), 3725);
    EXPECT_EQ(loaded->GetInput(0)->GetType(), CT_TRIGGER);
  }
}

}  // namespace
}  // namespace qm::logictest
