// The state machine: programs that read, programs that stop, steps, resets, and
// what the outputs show and send.
#include <gtest/gtest.h>

#include "components/green/expressions/CInstStateMachine.h"
#include "components/green/text/tests/TextTestKit.h"

namespace qm::texttest {
namespace {

// Ties the machine's three inputs to test sources and watches outputs 0 and 1, so a test can tell
// a number that was sent from one that merely still stands on the pin.
class StateMachine : public TextBench {
 protected:
  struct Rig {
    CInstStateMachine* machine;
    Source* value;
    Source* program;
    Source* reset;
    Sink* sink;  // input 0: state number, input 1: program ok
  };
  // The sink is linked before Initialise, so the trigger that reading the program sends is already
  // in its list when a test starts.
  Rig MakeRig(const char* program) {
    Rig r;
    r.machine = Make<CInstStateMachine>(268);
    r.value = FeedInt(r.machine, 0, 0);
    r.program = FeedString(r.machine, 1, program);
    r.reset = FeedTrigger(r.machine, 2);
    r.sink = Watch(r.machine, {0, 1});
    r.machine->Initialise();
    return r;
  }
  // Sends the value; returns the state number, or -1 when nothing was sent.
  int Step(Rig& r, int value) {
    // Counting triggers, not comparing numbers, detects a send: a step may send the number that
    // was already shown, as 7 twice below.
    const int before = (int)r.sink->triggers.size();
    r.value->intValue = value;
    r.value->FireOn(kOutInt);
    if ((int)r.sink->triggers.size() == before) return -1;
    EXPECT_EQ(r.sink->triggers.back(), 0);
    return r.machine->GetOutput(0)->R2L_GetInt(1);
  }
  bool Ok(Rig& r) { return r.machine->GetOutput(1)->R2L_GetBoolean(1); }
};

TEST_F(StateMachine, StepsThroughTheProgram) {
  Rig r = MakeRig("s 0; 1 -> 2; s 2; 1 -> 0;");
  EXPECT_TRUE(Ok(r));
  EXPECT_EQ(r.sink->triggers, std::vector<int>{1}) << "reading sends program ok";
  EXPECT_EQ(Step(r, 1), 2);
  EXPECT_EQ(Step(r, 1), 0);
  EXPECT_EQ(Step(r, 1), 2);
  EXPECT_EQ(Step(r, 5), -1) << "no transition, nothing sent";
  EXPECT_EQ(r.machine->GetOutput(0)->R2L_GetInt(1), 2);
}

// The state and transition counts hold for stopped programs too, because what was read before the
// stop is kept.
struct ProgramRow {
  const char* name;
  const char* program;
  bool ok;
  int states;
  int transitionsOfFirst;
};

TEST_F(StateMachine, ProgramsReadOrStop) {
  // "missing semicolon" keeps state 0 but loses its unfinished transition. "transition first" has
  // no state to attach 1 -> 2 to, so the transition is dropped, yet the program still counts as
  // ok.
  const ProgramRow rows[] = {
      {"spaces", "s 0; 1 -> 2; s 2; 1 -> 0;", true, 2, 1},
      {"trailing line break", "s 0; 1 -> 2; s 2; 1 -> 0;\n", false, 2, 1},
      {"leading white space", " \t\ns 0;", true, 1, 0},
      {"no spaces", "s1;1->2;", true, 1, 1},
      {"upper-case s", "S 1;", false, 0, 0},
      {"split arrow", "s 1; 1 - > 2;", false, 1, 0},
      {"transition first", "1 -> 2; s 1;", true, 1, 0},
      {"signs", "s -3; +4 -> -3;", true, 1, 1},
      {"too large", "s 99999999999;", false, 0, 0},
      {"empty", "", true, 0, 0},
      {"missing semicolon", "s 0; 1 -> 2", false, 1, 0},
  };
  for (const ProgramRow& row : rows) {
    SCOPED_TRACE(row.name);
    Rig r = MakeRig(row.program);
    EXPECT_EQ(Ok(r), row.ok);
    ASSERT_EQ((int)r.machine->GetStates().size(), row.states);
    if (row.states) {
      EXPECT_EQ((int)r.machine->GetStates()[0]->m_transitions.size(), row.transitionsOfFirst);
    }
  }
}

TEST_F(StateMachine, TheProgramWithALineBreakStillWorks) {
  Rig r = MakeRig("s 0; 1 -> 2; s 2; 1 -> 0;\r\n");
  EXPECT_FALSE(Ok(r));
  EXPECT_EQ(Step(r, 1), 2);
  EXPECT_EQ(Step(r, 1), 0);
}

TEST_F(StateMachine, UndeclaredAndDuplicateTargets) {
  // No state 7 exists, so its number is sent without being entered; the second step matches 1 -> 7
  // again.
  Rig undeclared = MakeRig("s 0; 1 -> 7;");
  EXPECT_EQ(Step(undeclared, 1), 7);
  EXPECT_EQ(Step(undeclared, 1), 7) << "state 0 stays current";

  // Two states carry the number 3. From the earlier one the second step would give 0, from the
  // later one it gives 9.
  Rig twice = MakeRig("s 0; 1 -> 3; s 3; 1 -> 0; s 3; 1 -> 9;");
  EXPECT_EQ(Step(twice, 1), 3);
  EXPECT_EQ(Step(twice, 1), 9) << "the state declared last was entered";
}

TEST_F(StateMachine, ResetReturnsToTheFirstState) {
  // The first state is 4, not 0, so the number left by reading differs from the one a reset sends.
  Rig r = MakeRig("s 4; 1 -> 5; s 5; 1 -> 4;");
  EXPECT_EQ(r.machine->GetOutput(0)->R2L_GetInt(1), 0) << "reading leaves the number";
  EXPECT_EQ(Step(r, 1), 5);
  r.reset->FireOn(kOutTrigger);
  EXPECT_EQ(r.sink->triggers.back(), 0);
  EXPECT_EQ(r.machine->GetOutput(0)->R2L_GetInt(1), 4);

  Rig other = MakeRig("s 8; 1 -> 9;");
  EXPECT_EQ(Step(other, 1), 9);
  r.reset->FireOn(kOutTrigger);
  EXPECT_EQ(other.machine->GetOutput(0)->R2L_GetInt(1), 9) << "each machine has its own program";

  // A new program without states: a reset still sends, with the old number.
  r.program->text = "";
  // The empty text is a valid program without states, so ok stays true while a step finds nothing
  // to match. The 4 expected at the end is left from the first reset.
  r.program->FireOn(kOutString);
  EXPECT_TRUE(Ok(r));
  EXPECT_EQ(Step(r, 1), -1);
  const size_t before = r.sink->triggers.size();
  r.reset->FireOn(kOutTrigger);
  ASSERT_EQ(r.sink->triggers.size(), before + 1);
  EXPECT_EQ(r.machine->GetOutput(0)->R2L_GetInt(1), 4);
}

TEST_F(StateMachine, BuiltInProgramBeforeInitialising) {
  // Initialise is not called and no program is fed, so the steps 1 -> 2 and 1 -> 0 come from what
  // the machine holds once it is made.
  auto* machine = Make<CInstStateMachine>(268);
  Source* value = FeedInt(machine, 0, 1);
  value->FireOn(kOutInt);
  EXPECT_EQ(machine->GetOutput(0)->R2L_GetInt(1), 2);
  value->FireOn(kOutInt);
  EXPECT_EQ(machine->GetOutput(0)->R2L_GetInt(1), 0);
  EXPECT_FALSE(machine->GetOutput(1)->R2L_GetBoolean(1));
}

}  // namespace
}  // namespace qm::texttest
