// Counters, loops and trigger logic: counts and their limits, loop passes and their
// types, every stored form, and the small trigger components in one table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "components/green/logic/CInstLoop.h"
#include "components/green/logic/Counters.h"
#include "components/green/logic/TriggerLogic.h"
#include "base/tests/CommaLocale.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "platform/crand.h"

namespace qm::logictest {
namespace {

using qm::test::Bytes;
using qm::test::Writer;

// Runs the component's own LoadData over a handwritten record. The version argument selects the
// stored form, so one helper serves current and older records, and a CArchiveException from a
// short or damaged record passes straight through to the test that expects it.
void LoadData(CInst* inst, const Bytes& bytes, int version) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  inst->LoadData(ar, version);
}

// The bytes are taken while the archive is still open, so this relies on every write reaching the
// file without a Close or a flush. Tests compare the result with a Writer record, which pins field
// order and widths as well as values.
Bytes SaveData(CInst* inst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  inst->SaveData(ar);
  return file.Data();
}

class Counters : public LogicBench {};

// Input 0 counts and input 1 resets. The first argument of L2R_TriggerId is the stamp of the
// incoming trigger, the second the input it arrives at.
TEST_F(Counters, CounterWrapsAndResetAlwaysFires) {
  auto* counter = Make<CInstCounter>(326);
  Sink* sink = AddSink();
  Link(counter, 0, sink, 0);
  counter->L2R_TriggerId(1, 1);
  EXPECT_EQ(sink->Count(0), 1) << "a reset fires at 0 too";
  // Loading the largest int puts the counter one step from overflow without two billion triggers.
  // The next count must give 0, not the most negative int, and the one after it gives 1.
  LoadData(counter, Writer().i32(2147483647).bytes, 175);
  counter->L2R_TriggerId(1, 0);
  EXPECT_EQ(counter->R2L_GetInt(0, 0), 0);
  counter->L2R_TriggerId(1, 0);
  EXPECT_EQ(counter->R2L_GetInt(0, 0), 1);
  // One trigger from the reset and one from each of the two counts, so the count that wraps fires
  // like any other.
  EXPECT_EQ(sink->Count(0), 3);
  EXPECT_NE(sink->stamps[1], 1) << "each count is a wave of its own";
  EXPECT_EQ(SaveData(counter), Writer().i32(1).bytes);
}

// A counter with limits set through linked sources, as a schematic sets them.
struct UpDownRig {
  CInstCounterUpDown* counter;
  Source* maximum;
  Source* minimum;
  // Mode 0 counts up, 1 counts down and 2 turns round at a limit, as the tests below use them.
  Source* mode;
  Source* reset;
  Sink* sink;
};

class CounterUpDown : public LogicBench {
 protected:
  // Values go into the sources before the links are made, so whatever the counter reads when a
  // link appears is already the wanted number. The sink is linked last, after the reset trigger,
  // so its record starts empty and holds only what the test itself causes.
  UpDownRig Rig(int maximum, int minimum, int mode, int from) {
    UpDownRig r{Make<CInstCounterUpDown>(257), AddSource(), AddSource(), AddSource(), AddSource(), AddSink()};
    r.maximum->i = maximum;
    r.minimum->i = minimum;
    r.mode->i = mode;
    r.reset->i = from;
    Link(r.maximum, kOutInt, r.counter, 2);
    Link(r.minimum, kOutInt, r.counter, 3);
    Link(r.mode, kOutInt, r.counter, 4);
    Link(r.reset, kOutInt, r.counter, 5);
    r.counter->L2R_TriggerId(0, 1);  // to the reset value
    for (int out = 0; out < 3; ++out) Link(r.counter, out, r.sink, out);
    return r;
  }
};

TEST_F(CounterUpDown, StepsToTheMaximumAndFiresItOnce) {
  // Starts at 2 with a maximum of 3, so the first count reaches the limit and the second has
  // nowhere to go. Output 1 reports the limit and output 0 the value, both under one stamp. The
  // second count must be silent on both, since the value did not change.
  UpDownRig r = Rig(3, 0, 0, 2);
  ASSERT_EQ(r.counter->R2L_GetInt(0, 0), 2);
  r.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(r.counter->R2L_GetInt(0, 0), 3);
  EXPECT_EQ(r.sink->triggers, (std::vector<int>{1, 0})) << "at maximum first, then the value";
  EXPECT_EQ(r.sink->stamps[0], r.sink->stamps[1]);
  r.sink->Clear();
  r.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(r.counter->R2L_GetInt(0, 0), 3);
  EXPECT_TRUE(r.sink->triggers.empty());
}

// Without Rig no limit has been read yet, so the maximum still holds the counter at 0.
// InputLinkChanged makes it read the input; with nothing linked there, the maximum becomes one
// below the largest int.
TEST_F(CounterUpDown, AFreshOneStaysAtZeroUntilItsMaximumIsRead) {
  auto* counter = Make<CInstCounterUpDown>(257);
  counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(counter->R2L_GetInt(0, 0), 0);
  counter->InputLinkChanged(2);  // the maximum, unlinked
  EXPECT_EQ(counter->GetMaximum(), 2147483646);
  Source* reset = AddSource();
  // One below that default maximum: the first count reaches 2147483646 and the second must stay
  // there.
  reset->i = 2147483645;
  Link(reset, kOutInt, counter, 5);
  counter->L2R_TriggerId(0, 1);
  counter->L2R_TriggerId(0, 0);
  counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(counter->R2L_GetInt(0, 0), 2147483646);
}

TEST_F(CounterUpDown, BouncesBetweenTheLimits) {
  UpDownRig r = Rig(2, 0, 2, 0);
  // From 0 the three counts give 1, 2 and 1 again. The maximum is met once, at 2, which is why
  // output 1 has fired once and the direction is now down.
  for (int i = 0; i < 3; ++i) r.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(r.counter->R2L_GetInt(0, 0), 1);
  EXPECT_EQ(r.sink->Count(1), 1);
  EXPECT_FALSE(r.counter->IsCountingUp());
  r.counter->L2R_TriggerId(0, 1);
  EXPECT_TRUE(r.counter->IsCountingUp()) << "a reset turns it upwards";
}

TEST_F(CounterUpDown, CrossedLimitsLeaveTheMinimum) {
  // The maximum of 1 lies below the minimum of 5, so no value satisfies both. The minimum wins:
  // from a reset value of 0, one count ends at 5.
  UpDownRig r = Rig(1, 5, 0, 0);
  r.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(r.counter->R2L_GetInt(0, 0), 5);
}

TEST_F(CounterUpDown, ALimitAtTheEndOfTheIntRangeHolds) {
  // The first count reaches the largest int and the second must hold there. Comparing value + 1
  // with the maximum would overflow at this point, so the limit has to be tested without leaving
  // the int range.
  UpDownRig r = Rig(2147483647, 0, 0, 2147483646);
  r.counter->L2R_TriggerId(0, 0);
  r.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(r.counter->R2L_GetInt(0, 0), 2147483647);
  // The same at the other end, counting down. The smallest int is written as -2147483647 - 1
  // because 2147483648 does not fit an int literal before the minus is applied.
  UpDownRig down = Rig(0, -2147483647 - 1, 1, -2147483647);
  down.counter->L2R_TriggerId(0, 0);
  down.counter->L2R_TriggerId(0, 0);
  EXPECT_EQ(down.counter->R2L_GetInt(0, 0), -2147483647 - 1);
}

TEST_F(CounterUpDown, StoredForms) {
  UpDownRig r = Rig(9, 1, 2, 4);
  const Bytes current = SaveData(r.counter);
  // Field order is value, direction as one byte (1 is up), maximum, minimum, mode, reset value.
  // The value and the reset value are both 4 because Rig resets the counter before it is saved.
  EXPECT_EQ(current, Writer().i32(4).u8(1).i32(9).i32(1).i32(2).i32(4).bytes);
  auto* copy = Make<CInstCounterUpDown>(257);
  LoadData(copy, current, 175);
  EXPECT_EQ(SaveData(copy), current);

  // Version 101 holds the value and the direction only; the limits are read again
  // from the inputs at Initialise.
  auto* old = Make<CInstCounterUpDown>(257);
  LoadData(old, Writer().i32(7).u8(0).bytes, 101);
  Source* max = AddSource();
  max->i = 20;
  Source* reset = AddSource();
  // Above the maximum of 20, so Initialise has to cut the reset value down to 20. The loaded value
  // of 7 lies within the limits and must survive.
  reset->i = 30;
  Link(max, kOutInt, old, 2);
  Link(reset, kOutInt, old, 5);
  old->Initialise();
  EXPECT_EQ(old->GetMaximum(), 20);
  EXPECT_EQ(old->GetResetValue(), 20);
  EXPECT_EQ(old->R2L_GetInt(0, 0), 7);

  auto* shortOne = Make<CInstCounterUpDown>(257);
  try {
    // The record stops after the maximum, leaving minimum, mode and reset value missing. The load
    // has to fail with end-of-file instead of filling them in.
    LoadData(shortOne, Writer().i32(1).u8(1).i32(2).bytes, 175);
    ADD_FAILURE() << "a short record loads";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

// ---- the loop ----

class Loop : public LogicBench {
 protected:
  // What the loop's outputs showed while one pass was running: the value from output 0, the index
  // from output 1 and the stamp of the pass trigger.
  struct Pass {
    float value;
    int index;
    int stamp;
  };
  // A loop with numeric sources at start, step (when given) and end; passes recorded.
  CInstLoop* Rig(int type, float start, const float* step, float end) {
    loop = Make<CInstLoop>(151);
    starts = AddSource();
    steps = AddSource();
    ends = AddSource();
    // Each source carries its number both as int and as float, and the pin chosen here decides
    // which one the loop sees. Since the loop takes its type from what is linked, this also makes
    // it an int or a float loop.
    const int out = type == CT_INT ? kOutInt : kOutFloat;
    starts->i = (int)start, starts->f = start;
    ends->i = (int)end, ends->f = end;
    Link(starts, out, loop, 0);
    // A null step leaves input 1 unlinked, which is a different case from a linked step of 0.
    if (step) {
      steps->i = (int)*step, steps->f = *step;
      Link(steps, out, loop, 1);
    }
    Link(ends, out, loop, 2);
    sink = AddSink();
    // Output 2 fires for each pass and output 3 at the end of a run. Both keep their numbers at
    // the sink, so sink->Count(3) counts finished runs.
    Link(loop, 2, sink, 2);
    Link(loop, 3, sink, 3);
    // The outputs are read inside the trigger because they describe the current pass and move on
    // with the next one. onPass runs last, after the pass is recorded, and lets a test act in the
    // middle of a run.
    sink->onTrigger = [this](int stamp, int in) {
      if (in != 2) return;
      passes.push_back({loop->GetLoopType() == CT_INT ? (float)loop->R2L_GetInt(stamp, 0) : loop->R2L_GetFloat(stamp, 0),
                        loop->R2L_GetInt(stamp, 1), stamp});
      if (onPass) onPass();
    };
    return loop;
  }
  CInstLoop* loop = nullptr;
  Source *starts = nullptr, *steps = nullptr, *ends = nullptr;
  Sink* sink = nullptr;
  std::vector<Pass> passes;
  std::function<void()> onPass;
};

TEST_F(Loop, IntegerPassesUpToButNotIncludingTheEnd) {
  const float step = 2;
  Rig(CT_INT, 0, &step, 5);
  EXPECT_EQ(loop->GetLoopType(), CT_INT);
  EXPECT_EQ(loop->GetInput(1)->GetType(), CT_INT);
  EXPECT_EQ(loop->GetOutput(0)->GetType(), CT_INT);
  // Input 4 starts the run. The passes have the values 0, 2 and 4; the next would be 6, which is
  // past the end of 5. The index counts passes, not steps, so it runs 0, 1, 2.
  loop->L2R_TriggerId(7, 4);
  ASSERT_EQ(passes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(passes[(size_t)i].value, 2.0f * i);
    EXPECT_EQ(passes[(size_t)i].index, i);
  }
  // Each pass needs a stamp of its own so that components further along can tell one pass from the
  // next.
  EXPECT_NE(passes[0].stamp, passes[1].stamp);
  EXPECT_NE(passes[1].stamp, passes[2].stamp);
  EXPECT_EQ(sink->triggers.back(), 3);
  EXPECT_EQ(sink->Count(3), 1);
}

TEST_F(Loop, EmptyRangesAndZeroStepsFireNothing) {
  // A range that runs the wrong way gives no passes, and the end trigger stays silent too, so a
  // chain hanging on output 3 does not run.
  Rig(CT_INT, 5, nullptr, 0);
  loop->L2R_TriggerId(7, 4);
  EXPECT_TRUE(sink->triggers.empty()) << "5 to 0 with an unlinked step";
  const float zero = 0;
  // Rig builds a second loop with a fresh sink, so the check below sees nothing of the first one.
  // A step of 0 would never reach the end, so the run must not start.
  Rig(CT_INT, 0, &zero, 5);
  loop->L2R_TriggerId(7, 4);
  EXPECT_TRUE(sink->triggers.empty()) << "a linked step of 0";
}

TEST_F(Loop, FloatPassesAsASinglePrecisionLoop) {
  const float step = 0.1f;
  Rig(CT_FLOAT, 0, &step, 1);
  loop->L2R_TriggerId(7, 4);
  // The expected count comes from the same float accumulation, because rounding decides the last
  // pass. Ten additions of 0.1f give about 1.0000001, which ends the loop after ten passes; in
  // double, ten additions of 0.1 stay just below 1 and would allow an eleventh.
  int expected = 0;
  for (float v = 0; v < 1.0f; v += 0.1f) ++expected;
  EXPECT_EQ((int)passes.size(), expected);
}

TEST_F(Loop, AStartFromItsOwnChainIsIgnored) {
  const float step = 1;
  Rig(CT_INT, 0, &step, 3);
  // Every pass tries to start the loop again with a new stamp. If the loop accepted that, each
  // pass would open another run inside itself without end. Three passes and one end trigger show
  // that the outer run goes on undisturbed.
  onPass = [this] { loop->L2R_TriggerId(99, 4); };
  loop->L2R_TriggerId(7, 4);
  EXPECT_EQ(passes.size(), 3u);
  EXPECT_EQ(sink->Count(3), 1);
}

TEST_F(Loop, TheShortTimeLimitStopsARun) {
  const float step = 1;
  Rig(CT_INT, 0, &step, 100);
  // Input 3 switches the short limit on. Each pass moves the fake clock by 2000 ms, so the run
  // stops after three of its 100 passes, and the end trigger still fires for a run that is cut
  // short.
  Source* limit = AddSource();
  limit->b = true;
  Link(limit, kOutBool, loop, 3);
  onPass = [this] { m_bench->clock.Advance(2000); };
  loop->L2R_TriggerId(7, 4);
  EXPECT_EQ(passes.size(), 3u) << "2, 4, then 6 s: past the 5 s limit";
  EXPECT_EQ(sink->Count(3), 1);
}

TEST_F(Loop, IntegerStepsNearTheEndOfTheRangeEnd) {
  const float step = 1073741824.0f;
  Rig(CT_INT, 0, &step, 0);
  // Set directly on the int, because a float cannot hold 2147483647 and the cast in Rig would not
  // give it. The passes are 0 and 1073741824; the next sum, 2147483648, does not fit an int, so
  // the loop has to finish there instead of wrapping to a negative value and carrying on.
  ends->i = 2147483647;
  loop->L2R_TriggerId(7, 4);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[1].value, 1073741824.0f);
  EXPECT_EQ(sink->Count(3), 1);
}

TEST_F(Loop, TypesFollowLinksAndTheUsersChoice) {
  auto* l = Make<CInstLoop>(151);
  EXPECT_EQ(l->GetInput(0)->GetType(), CT_TEMPLATE);
  Source* s = AddSource();
  // The pins share one type: linking an int source to the end input also types the start input and
  // the value output.
  CLink* link = Link(s, kOutInt, l, 2);
  EXPECT_EQ(l->GetInput(0)->GetType(), CT_INT);
  EXPECT_EQ(l->GetOutput(0)->GetType(), CT_INT);
  qm::test::Cut(link);
  EXPECT_EQ(l->GetInput(0)->GetType(), CT_INT) << "kept until the user frees it";
  // Setting any one pin back to the template type frees all three inputs, and choosing float at
  // the output then types the inputs as well.
  l->SetInputType(1, CT_TEMPLATE);
  for (int in = 0; in < 3; ++in) EXPECT_EQ(l->GetInput(in)->GetType(), CT_TEMPLATE);
  l->SetOutputType(0, CT_FLOAT);
  EXPECT_EQ(l->GetInput(2)->GetType(), CT_FLOAT);
  l->SetInputType(0, CT_STRING);
  EXPECT_EQ(l->GetLoopType(), CT_FLOAT) << "not among the choices";
  const Bytes data = SaveData(l);
  auto* back = Make<CInstLoop>(151);
  LoadData(back, data, 175);
  EXPECT_EQ(back->GetLoopType(), CT_FLOAT);
  EXPECT_EQ(back->GetInput(1)->GetType(), CT_FLOAT);
}

// issue 97: the loop kept any stored code as its type, so its pins read type 0 and
// the code was written back; a code that names no type now marks a damaged record.
TEST_F(Loop, StoredTypeCodesNameATypeOrRefuseTheRecord) {
  // The records have full length, so the only thing wrong with them is the code. The cause must
  // therefore be badSchema and not endOfFile.
  for (int code : {1000, -7, 255, 2147483647}) {
    SCOPED_TRACE(code);
    auto* l = Make<CInstLoop>(151);
    try {
      LoadData(l, Writer().i32(code).i32(0).i32(0).i32(0).bytes, 175);
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
  }
  // A string code loads and is kept, although SetInputType turns the same type down as a choice.
  // The three ints after the code must come back unchanged too.
  for (int code : {(int)CT_FLOAT, (int)CT_INT, (int)CT_TEMPLATE, (int)CT_STRING}) {
    SCOPED_TRACE(code);
    auto* l = Make<CInstLoop>(151);
    const Bytes stored = Writer().i32(code).i32(3).i32(0).i32(9).bytes;
    LoadData(l, stored, 175);
    EXPECT_EQ(l->GetLoopType(), code);
    EXPECT_EQ(l->GetInput(0)->GetType(), code);
    EXPECT_EQ(SaveData(l), stored);
  }
}

// ---- trigger logic ----

class TriggerLogic : public LogicBench {};

TEST_F(TriggerLogic, Dividers) {
  struct Row {
    int divisor;
    std::vector<int> passing;  // 1-based trigger numbers that pass, of nine
  };
  // With 3, every third trigger passes. A divisor of 0 behaves like 1 and lets every trigger
  // through, so it must never reach a division or a remainder.
  const Row rows[] = {{3, {3, 6, 9}}, {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.divisor);
    // A new divider for each row, so that no count is carried over from the row before.
    auto* div = Make<CInstTriggerDiv>(231);
    Source* d = AddSource();
    d->i = row.divisor;
    Link(d, kOutInt, div, 1);
    Sink* sink = AddSink();
    Link(div, 0, sink, 0);
    std::vector<int> passed;
    sink->onTrigger = [&](int stamp, int) { passed.push_back(stamp); };
    // The stamps 1 to 9 double as trigger numbers, so the recorded stamps say which triggers
    // passed.
    for (int k = 1; k <= 9; ++k) div->L2R_TriggerId(k, 0);
    EXPECT_EQ(passed, row.passing) << "passes with the trigger's own stamp";
    EXPECT_TRUE(div->IsInputLinked(1));
    EXPECT_FALSE(div->IsInputLinked(0));
  }
}

// The component grows by one input whenever its last free one is linked and shrinks again when
// links are cut. Inputs it drops are kept aside, counted by GetSpareCount, and used again before
// new ones are made.
TEST_F(TriggerLogic, TriggerToIndexKeepsOneSpareInput) {
  auto* index = Make<CInstTriggerToIndex>(1085);
  ASSERT_EQ(index->GetInputCount(), 1);
  Source* s = AddSource();
  Sink* sink = AddSink();
  Link(index, 0, sink, 0);
  CLink* first = Link(s, kOutTrigger, index, 0);
  EXPECT_EQ(index->GetInputCount(), 2) << "linking the spare adds a spare";
  CLink* second = Link(s, kOutTrigger, index, 1);
  EXPECT_EQ(index->GetInputCount(), 3);
  EXPECT_EQ(index->GetInput(2)->GetType(), CT_TRIGGER);
  ASSERT_EQ(index->GetIndexLabels().size(), 2u);
  EXPECT_EQ(index->GetIndexLabels()[1]->GetText(), CString("1"));
  // One source feeds both linked inputs, so a single Fire arrives at input 0 and at input 1. The
  // index ends at 1, the input reached last, and the stamp is passed on unchanged.
  const int stamp = s->Fire(kOutTrigger);
  EXPECT_EQ(index->R2L_GetInt(0, 0), 1);
  EXPECT_EQ(sink->stamps.back(), stamp);
  // Cutting both links takes the inputs from three down to one. The two that go are the two
  // GetSpareCount reports, and linking again brings one of them back.
  qm::test::Cut(second);
  qm::test::Cut(first);
  EXPECT_EQ(index->GetInputCount(), 1) << "exactly one unlinked input remains";
  EXPECT_EQ(index->GetSpareCount(), 2);
  EXPECT_TRUE(index->GetIndexLabels().empty());
  Link(s, kOutTrigger, index, 0);
  EXPECT_EQ(index->GetInputCount(), 2) << "a kept input is reused";
  EXPECT_EQ(index->GetSpareCount(), 1);
  // The stored number leaves out the free input: two inputs are present, and 1 is written.
  EXPECT_EQ(SaveData(index), Writer().i32(1).bytes);
}

TEST_F(TriggerLogic, TriggerToIndexStoredForms) {
  struct Row {
    const char* name;
    int version;
    Bytes data;
    int inputs;
  };
  // In version 148 the stored 3 gives three labelled inputs and the free one. In the version 140
  // record a 9 taken as the count would give ten inputs, so the expected three show that the 2
  // between the nines is the count.
  const Row rows[] = {
      {"v148", 148, Writer().i32(3).bytes, 4},
      {"v140", 140, Writer().u8(1).i32(9).i32(2).i32(9).bytes, 3},
      {"v120", 120, Writer().i32(2).i32(9).i32(9).bytes, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* index = Make<CInstTriggerToIndex>(1085);
    LoadData(index, row.data, row.version);
    EXPECT_EQ(index->GetInputCount(), row.inputs);
    EXPECT_EQ((int)index->GetIndexLabels().size(), row.inputs - 1) << "every input but the spare";
    EXPECT_EQ(index->GetInput(row.inputs - 1)->GetIndex(), row.inputs - 1);
  }
}

TEST_F(TriggerLogic, TimeDeltaMeasuresFromTheSecondTrigger) {
  auto* delta = Make<CInstTriggerTimeDelta>(140);
  Sink* sink = AddSink();
  Link(delta, 0, sink, 0);
  // The first trigger only sets the starting time and fires nothing. The second reports the 250 ms
  // since then and passes with its own stamp.
  delta->L2R_TriggerId(5, 0);
  EXPECT_TRUE(sink->triggers.empty());
  m_bench->clock.Advance(250);
  delta->L2R_TriggerId(6, 0);
  EXPECT_EQ(sink->stamps, (std::vector<int>{6}));
  EXPECT_FLOAT_EQ(delta->R2L_GetFloat(0, 0), 250.0f);
}

TEST_F(TriggerLogic, TransitionsAndEdges) {
  auto* transition = Make<CInstIntTransition>(266);
  Source* v = AddSource();
  Source* from = AddSource();
  Source* to = AddSource();
  from->i = 1;
  to->i = 2;
  Link(v, kOutInt, transition, 0);
  Link(from, kOutInt, transition, 1);
  Link(to, kOutInt, transition, 2);
  Sink* sink = AddSink();
  Link(transition, 0, sink, 0);
  struct Step {
    int value;
    bool fires;
  };
  // A trigger needs a step straight from 1 to 2. The 2 that follows 3 does not count, although 1
  // was seen earlier, so only the value immediately before matters.
  const Step steps[] = {{1, false}, {2, true}, {3, false}, {2, false}, {1, false}, {2, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    sink->Clear();
    v->i = step.value;
    v->Fire(kOutInt);
    EXPECT_EQ(sink->Count(0), step.fires ? 1 : 0);
  }

  struct EdgeRow {
    int typeId;
    std::vector<bool> values;
    std::vector<bool> fires;
  };
  // Type 197 fires when the input goes from false to true, and a first true already counts as such
  // a change. Type 198 fires from true to false. Repeated values fire neither.
  const EdgeRow edges[] = {
      {197, {true, true, false, true}, {true, false, false, true}},
      {198, {true, false, false, true, false}, {false, true, false, false, true}},
  };
  for (const EdgeRow& row : edges) {
    SCOPED_TRACE(row.typeId);
    CInst* edge = Make(row.typeId);
    Source* b = AddSource();
    Link(b, kOutBool, edge, 0);
    Sink* edgeSink = AddSink();
    Link(edge, 0, edgeSink, 0);
    for (size_t k = 0; k < row.values.size(); ++k) {
      edgeSink->Clear();
      b->b = row.values[k];
      b->Fire(kOutBool);
      EXPECT_EQ(edgeSink->Count(0), row.fires[k] ? 1 : 0) << k;
    }
    // The last input value is part of the stored form, one byte, because the next edge is judged
    // against it.
    EXPECT_EQ(SaveData(edge), Writer().u8(row.values.back() ? 1 : 0).bytes);
  }
}

TEST_F(TriggerLogic, NotsPassTriggersAndNegate) {
  auto* boolNot = Make<CInstBoolNot>(256);
  auto* intNot = Make<CInstIntNot>(1023);
  Source* s = AddSource();
  s->b = true;
  s->i = 5;
  Link(s, kOutBool, boolNot, 0);
  Link(s, kOutInt, intNot, 0);
  Sink* sink = AddSink();
  Link(boolNot, 0, sink, 0);
  Link(intNot, 0, sink, 1);
  EXPECT_FALSE(boolNot->R2L_GetBoolean(0, 0));
  // The int version flips bits, so 5 becomes -6; a logical not would give 0.
  EXPECT_EQ(intNot->R2L_GetInt(0, 0), ~5);
  const int stamp = s->Fire(kOutBool);
  // Reuses the stamp of the first Fire, so both triggers belong to one wave and both components
  // must hand that same stamp on.
  s->FireWith(kOutInt, stamp);
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1}));
  EXPECT_EQ(sink->stamps, (std::vector<int>{stamp, stamp}));
}

// The first case for which "value op case" holds selects the result at the same position; if none
// holds, input 5 supplies the answer. For 5 < {1, 5, 9} only the 9 fits, which gives "c". For
// text, "B" < "a" holds but "B" < "A" does not, so the comparison is case-sensitive.
TEST_F(TriggerLogic, IfThenElseChoosesByCases) {
  auto* choose = Make<CInstIfThenElse>(1006);
  Source* kind = AddSource();
  Source* value = AddSource();
  Source* op = AddSource();
  Source* cases = AddSource();
  Source* results = AddSource();
  Source* otherwise = AddSource();
  Link(kind, kOutString, choose, 0);
  Link(op, kOutString, choose, 2);
  Link(cases, kOutStringArray, choose, 3);
  Link(results, kOutStringArray, choose, 4);
  Link(otherwise, kOutString, choose, 5);
  otherwise->text = "otherwise";
  results->strings = {"a", "b", "c", "d"};
  struct Row {
    const char* kind;
    // The source output linked to the value input for this row, so that the value arrives in the
    // type named by kind.
    int valueOut;
    const char* value;
    const char* op;
    std::vector<CString> cases;
    const char* expected;
  };
  const Row rows[] = {
      {"Int", kOutInt, "5", ">=", {"1", "5", "9"}, "a"},
      {"INT", kOutInt, "5", "<", {"1", "5", "9"}, "c"},
      {"int", kOutInt, "5", "", {" 5x", "5"}, "a"},
      {"int", kOutInt, "5", "=", {"6", "7"}, "otherwise"},
      {"float", kOutFloat, "2.5", "=", {"2", "2.5"}, "b"},
      {"text", kOutString, "B", "<", {"A", "a"}, "b"},
      {"", kOutString, "x", "?", {"y", "x"}, "b"},
  };
  qm::test::CommaLocale comma;  // numbers in cases parse in the C locale whatever the host sets
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind + std::string(" ") + row.op);
    CLink* link = Link(value, row.valueOut, choose, 1);
    kind->text = row.kind;
    op->text = row.op;
    cases->strings = row.cases;
    value->text = row.value;
    value->i = std::atoi(row.value);
    value->f = std::strtof(row.value, nullptr);
    // With a decimal comma in force, strtof can stop at the point and read 2.5 as 2, so the exact
    // value is put in by hand.
    if (row.valueOut == kOutFloat) value->f = 2.5f;
    // Each row asks under a new stamp, so a result remembered for an earlier stamp cannot pass for
    // this row's.
    EXPECT_EQ(choose->R2L_GetString(choose->NextStamp(), 0), CString(row.expected));
    // Frees the value input, since the next row may link a different output to it.
    qm::test::Cut(link);
  }
  cases->hasArrays = false;
  EXPECT_EQ(choose->R2L_GetString(0, 0), CString("otherwise")) << "no cases";
}

TEST_F(TriggerLogic, IntRandFollowsTheRuntimesSequence) {
  auto* rand = Make<CInstIntRand>(483);
  Source* seed = AddSource();
  Link(seed, kOutInt, rand, 1);
  Sink* sink = AddSink();
  Link(rand, 0, sink, 0);
  // Draws n numbers, one for each trigger at input 0, reading the output after each.
  auto draw = [&](int n) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) {
      rand->L2R_TriggerId(k, 0);
      v.push_back(rand->R2L_GetInt(0, 0));
    }
    return v;
  };
  seed->i = 1;
  seed->Fire(kOutInt);
  // The first three numbers the Microsoft C runtime's rand gives after srand(1), so existing
  // schematics with a fixed seed keep their results.
  EXPECT_EQ(draw(3), (std::vector<int>{41, 18467, 6334}));
  EXPECT_EQ(sink->Count(0), 3);
  // Firing the seed again restarts the sequence even though the number is the same.
  seed->Fire(kOutInt);
  const std::vector<int> again = draw(2);
  // The generator's state belongs to a thread. Seeding another thread must leave this sequence
  // where it was, so the next draw is its third number, 6334.
  std::thread other([] { qm::Srand(77); });
  other.join();
  EXPECT_EQ(again, (std::vector<int>{41, 18467}));
  EXPECT_EQ(draw(1), (std::vector<int>{6334})) << "another thread's seed leaves this one";
  seed->i = 0;
  seed->Fire(kOutInt);
  const std::vector<int> timed = draw(2);
  qm::Srand((unsigned)qm::WallClockSeconds());
  EXPECT_EQ(timed[0], qm::Rand()) << "seed 0 takes the time";
  // The stored form is the last number drawn, not the seed.
  EXPECT_EQ(SaveData(rand), Writer().i32(timed[1]).bytes);
}

}  // namespace
}  // namespace qm::logictest
