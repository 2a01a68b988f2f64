// The Ruby component in the data flow: outputs during events, the script's timed
// outputs and scheduled methods, inputs, pulls and the methods of time, watch and
// time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CTimedEventQueue.h"
#include "ruby/events/RubyScriptEvents.h"
#include "platform/CX11Window.h"
#include "platform/msgbox.h"
#include "ruby/tests/RubyFlowKit.h"

namespace {

using namespace qm::test;

// Adds nothing to its base, so these tests only get a suite name of their own; the cursor test at
// the end uses the base directly and runs under that name.
class RubyFlow : public RubyFlowTest {};

// Each row loads its own event method, sends one trigger and compares what reached the probe, in
// order. The row that raises shows that an output called before the raise still fires. 'Gain'
// against the output named 'gain' fires nothing, so names match by case, and index 3 fires nothing
// as output 0 is the only one.
TEST_F(RubyFlow, OutputsSetDuringAnEventFireAfterItInCallOrder) {
  struct Row {
    const char* name;
    const char* body;
    std::vector<float> fired;
  } rows[] = {
      {"twice", "output(0, 1)\noutput(0, 2)", {1, 2}},
      {"three times", "output(0, 1); output(0, 2); output(0, 3)", {1, 2, 3}},
      {"a raise after the first", "output(0, 1)\nraise 'stop'", {1}},
      {"value only", "output(5)", {5}},
      {"by name", "output('gain', 0.5)", {0.5f}},
      {"name in other case", "output('Gain', 0.5)", {}},
      {"index past the outputs", "output(3, 1)", {}},
  };
  AddRubyInput(ruby, CT_TRIGGER);
  AddRubyOutput(ruby, CT_FLOAT, "gain");
  LinkToProbe(0, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Emptied before the code is loaded, so a value fired merely by loading it would fail the row
    // too.
    probe->floats.clear();
    ruby->SetCode(CString("def event(i, v)\n") + row.body + "\nend");
    Trigger(0);
    EXPECT_EQ(FloatsSeen(), row.fired);
    // Every value needs a stamp of its own: for 1, 2, 3 the second is compared with the first and
    // the third with the second. Rows with fewer than two values skip the loop.
    for (size_t i = 1; i < probe->floats.size(); ++i) EXPECT_NE(probe->floats[i].stamp, probe->floats[i - 1].stamp);
    // Nothing more is waiting for the clock.
    Pass(20);
    EXPECT_EQ(FloatsSeen().size(), row.fired.size());
  }
}

// What a script writes into @outs itself, from any method, is what its readers pull
// (no output fires for it), also after an output was inserted before the linked ones.
TEST_F(RubyFlow, OutsWrittenFromAnyMethodReachThePulls) {
  AddRubyInput(ruby, CT_TRIGGER);
  AddRubyOutput(ruby, CT_FLOAT);
  AddRubyOutput(ruby, CT_STRING);
  LinkToProbe(0, 0);
  LinkToProbe(1, 3);
  // Both reads share one new stamp and go through the probe's inputs, not straight to the
  // component by index. The links are thus part of the check, which matters below, where the
  // indices of the linked outputs move.
  const auto pulled = [&] {
    const int stamp = ruby->NextStamp();
    return std::make_pair(probe->GetInput(0)->R2L_GetFloat(stamp), probe->GetInput(3)->R2L_GetString(stamp));
  };
  struct Row {
    const char* name;
    const char* code;
    bool trigger;       // else the script's method go is called outside an event
    float value;
    const char* text;
  } rows[] = {
      {"in event", "def event(i, v)\n  @outs[0] = 4.5; @outs[1] = 'four'\nend", true, 4.5f, "four"},
      {"in a method event calls", "def set\n  @outs[0] = 5.5; @outs[1] = 'five'\nend\ndef event(i, v)\n  set\nend",
       true, 5.5f, "five"},
      {"in a method called outside events", "def go\n  @outs[0] = 6.5; @outs[1] = 'six'\nend", false, 6.5f, "six"},
      {"before the method raises", "def event(i, v)\n  @outs[0] = 7.5; @outs[1] = 'seven'\n  raise 'x'\nend",
       true, 7.5f, "seven"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruby->SetCode(row.code);
    if (row.trigger)
      Trigger(0);
    else
      Call("go");
    EXPECT_EQ(pulled(), std::make_pair(row.value, CString(row.text)));
    // The probe's lists are not emptied between rows, so this covers each row run so far.
    EXPECT_TRUE(probe->floats.empty() && probe->texts.empty()) << "no output fired";
  }
  // An output inserted before both: each reader still pulls the value of the output it
  // is linked to.
  // (Each pin edit runs the code again: it only defines the method.)
  ruby->SetCode("def go\n  @outs[0] = 8.5; @outs[1] = 'eight'\nend");
  Call("go");
  // Sets the starting point for the pin edits: if 8.5 and 'eight' were not there first, the
  // comparisons after them would prove nothing.
  ASSERT_EQ(pulled(), std::make_pair(8.5f, CString("eight")));
  // The edit is done by hand in steps: the component is told of the new output while m_outputs
  // still lacks its pin, then the pin joins the list and the indices are renewed.
  ruby->InsertOutput(0);
  auto* pin = new CConnectorOut(ruby, 0, (int)ruby->GetWidth() + 2, 1);
  pin->SetType(CT_FLOAT);
  ruby->m_outputs.insert(ruby->m_outputs.begin(), pin);
  // The insertion at the front moved the float output from place 0 to 1 and the string from 1 to
  // 2, so each m_index is rewritten to equal its pin's place again.
  for (size_t k = 0; k < ruby->m_outputs.size(); ++k) ruby->m_outputs[k]->m_index = (int)k;
  EXPECT_EQ(pulled(), std::make_pair(8.5f, CString("eight")));
  // Index 0 now means the new output, which no script has written. A result of 8.5 here would mean
  // the value had stayed at its old index and not moved along with its pin.
  EXPECT_EQ(ruby->R2L_GetFloat(ruby->NextStamp(), 0), 0.0f);
  // And one removed again.
  ruby->RemoveOutput(0);
  // The pin leaves the list before it is deleted, so m_outputs never holds a pointer to a deleted
  // pin. The test created it and deletes it itself.
  ruby->m_outputs.erase(ruby->m_outputs.begin());
  delete pin;
  for (size_t k = 0; k < ruby->m_outputs.size(); ++k) ruby->m_outputs[k]->m_index = (int)k;
  // The linked outputs are back at places 0 and 1, and their values must have moved back with
  // them.
  EXPECT_EQ(pulled(), std::make_pair(8.5f, CString("eight")));
}

// Each row runs go once outside any event, reads the state before the clock is moved, then
// advances it step by step. For the float due after 1.0 s, 990 ms must bring nothing, and 20 ms
// more, 1010 in all, must bring exactly one.
TEST_F(RubyFlow, TimedOutputsAndScheduledMethodsFollowTheSchedulerClock) {
  // Output 0 Float, 1 Value, 2 Midi.
  AddRubyOutput(ruby, CT_FLOAT);
  AddRubyOutput(ruby, CT_VALUE);
  AddRubyOutput(ruby, CT_MIDI);
  LinkToProbe(0, 0);
  LinkToProbe(1, 1);
  LinkToProbe(2, 2);
  // passMs counts from the step before, while the three counts run from the start of the row. In
  // the 2.5 s row the steps end at 2400, 2600 and 5600 ms, and the last one shows that the method
  // ran once and does not repeat.
  struct Step {
    uint32_t passMs;
    int floatsFired;  // -1: not checked
    int valueEvents;
    int midi;
    const char* expression;  // checked against expected after the step (null: none)
    const char* expected;
  };
  // Rows that read @during save @outs inside go, straight after the output call, so they show that
  // moment and not the state once go has returned. In the clearEvents row the untimed float is
  // dropped, while the timed value is still delivered.
  struct Row {
    const char* name;
    const char* go;  // the body of go, run outside any event
    const char* rightAfter;
    const char* expectedRightAfter;
    std::vector<Step> steps;
  } rows[] = {
      {"a float a second later",
       "output(0, 7.5, time + 1.0)",
       "@outs[0].inspect",
       "\"nil\"",
       {{990, 0, 0, 0, "@outs[0].inspect", "\"nil\""}, {20, 1, 0, 0, "@outs[0]", "7.5"}}},
      {"a value now is stored at once and delivered",
       "output(1, 5, time)",
       "@outs[1]",
       "5",
       {{10, 0, 1, 0, "@outs[1]", "5"}}},
      {"a value in the past is stored when dispatched",
       "@outs[1] = nil\noutput(1, 6, time - 1.0)\n@during = @outs[1].inspect",
       "@during",
       "\"nil\"",
       {{10, 0, 1, 0, "@outs[1]", "6"}}},
      {"midi in the past goes out at once and leaves @outs",
       "output(2, Midi.new('on', 60), time - 5)\n@during = @outs[2].inspect",
       "@during",
       "\"nil\"",
       {{10, 0, 0, 1, "@outs[2].inspect", "\"nil\""}}},
      {"a method 2.5 s later",
       "@ticks = 0\nscheduleMethod('tick', time + 2.5)",
       "@ticks",
       "0",
       {{2400, -1, 0, 0, "@ticks", "0"}, {200, -1, 0, 0, "@ticks", "1"}, {3000, -1, 0, 0, "@ticks", "1"}}},
      {"a method at time 0 runs at the next dispatch",
       "@ticks = 0\nscheduleMethod('tick', 0)",
       "@ticks",
       "0",
       {{10, -1, 0, 0, "@ticks", "1"}}},
      {"a method with its arguments",
       "@ticks = 0\nscheduleMethod('add', 4, time + 0.1)",
       "@ticks",
       "0",
       {{200, -1, 0, 0, "@ticks", "4"}}},
      {"a method without time never runs",
       "@ticks = 0\nscheduleMethod('tick')",
       "@ticks",
       "0",
       {{5000, -1, 0, 0, "@ticks", "0"}}},
      {"clearEvents keeps the value and drops the trigger",
       "output(0, 3)\noutput(1, 4, time)\nclearEvents",
       "@outs[1]",
       "4",
       {{10, 0, 1, 0, nullptr, nullptr}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share tick and add, which need @ticks set by go first. The last argument of
    // scheduleMethod is the time and those before it go to the method: 'add', 4, time + 0.1 turns
    // 0 into 4.
    ruby->SetCode(CString("def tick\n@ticks += 1\nend\ndef add(n)\n@ticks += n\nend\ndef go\n") + row.go + "\nend");
    // Emptied after the code is loaded and before go runs, so the counts hold only what go brings
    // about.
    probe->floats.clear();
    probe->valueEvents = 0;
    probe->calls.clear();
    Call("go");
    EXPECT_TRUE(ruby->GetErrorText().IsEmpty()) << ruby->GetErrorText().str();
    EXPECT_EQ(ScriptText(ruby, row.rightAfter), CString(row.expectedRightAfter));
    for (const Step& step : row.steps) {
      Pass(step.passMs);
      if (step.floatsFired >= 0) {
        EXPECT_EQ((int)probe->floats.size(), step.floatsFired) << "at " << Now();
      }
      EXPECT_EQ(probe->valueEvents, step.valueEvents) << "at " << Now();
      EXPECT_EQ(probe->Count("midi"), step.midi) << "at " << Now();
      if (step.expression) {
        EXPECT_EQ(ScriptText(ruby, step.expression), CString(step.expected)) << "at " << Now();
      }
    }
  }
}

// Work queued by the old code must not reach the new run, even though the method name still exists
// there. Each row queues something for 1.0 s later, starts a new run, and waits until well past
// that time.
TEST_F(RubyFlow, ChangedCodeDropsWhatTheOldCodeQueued) {
  AddRubyOutput(ruby, CT_FLOAT);
  LinkToProbe(0, 0);
  struct Row {
    const char* name;
    const char* queue;  // the old code's go
    bool offAndOn;      // the run starts by switching the interpreter off and on, else by new code
  } rows[] = {
      {"scheduled method, code change", "scheduleMethod('tick', time + 1.0)", false},
      {"timed output, code change", "output(0, 7.5, time + 1.0)", false},
      {"scheduled method, interpreter off and on", "scheduleMethod('tick', time + 1.0)", true},
      {"timed output, interpreter off and on", "output(0, 7.5, time + 1.0)", true},
  };
  // Both codes define tick; only what the new code schedules may reach it.
  const CString tick = "def tick\n$ticks = ($ticks || 0) + 1\nend\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter is a global because it must outlast the change of code: the new code does not
    // set it, so a leftover tick would turn its 0 into 1. Switching off and on runs this code
    // again, which defines go but does not call it.
    ruby->SetCode(tick + "$ticks = 0\ndef go\n" + row.queue + "\nend");
    probe->floats.clear();
    Call("go");
    if (row.offAndOn) {
      ruby->SetInterpreterOff(true, false);
      ruby->SetInterpreterOff(false, false);
    } else {
      ruby->SetCode(tick + "# the new code\n");
    }
    // Twice the 1.0 s delay, so anything still queued would have come due.
    Pass(2000);
    EXPECT_EQ(ScriptText(ruby, "$ticks"), CString("0"));
    EXPECT_TRUE(FloatsSeen().empty());
    // The timed 7.5 must not have been stored for pulls either, not just have failed to fire.
    EXPECT_EQ(ruby->R2L_GetFloat(1, 0), 0.0f);
  }
}

// A pull sees the old value right up to the moment the output fires. The three pulls all use stamp
// 1 and still go from 0 to 7.5, so the answer follows the stored value and not the stamp.
TEST_F(RubyFlow, AFloatSetForLaterChangesWhenItFires) {
  AddRubyOutput(ruby, CT_FLOAT);
  LinkToProbe(0, 0);
  ruby->SetCode("def go\noutput(0, 7.5, time + 1.0)\nend");
  Call("go");
  EXPECT_EQ(ruby->R2L_GetFloat(1, 0), 0.0f);
  Pass(990);
  EXPECT_EQ(ruby->R2L_GetFloat(1, 0), 0.0f);
  Pass(20);
  EXPECT_EQ(ruby->R2L_GetFloat(1, 0), 7.5f);
  EXPECT_EQ(FloatsSeen(), std::vector<float>{7.5f});
}

// The trigger leaves @seen empty, so the single 5 can only come from input(0, 5). That call has no
// time, yet its event is looked for only after the clock has moved on.
TEST_F(RubyFlow, ATriggerAtAValueInputCallsNothingItsTimedValueDoes) {
  AddRubyInput(ruby, CT_VALUE);
  ruby->SetCode("@seen = []\ndef event(i, v, t)\n@seen << v\nend\ndef go\ninput(0, 5)\nend");
  Trigger(0);
  EXPECT_EQ(ScriptText(ruby, "@seen"), CString("[]"));
  Call("go");
  Pass(10);
  EXPECT_EQ(ScriptText(ruby, "@seen"), CString("[5]"));
}

// The objects are made inside go, which ends with GC.start, so the pulls afterwards must work
// without relying on the script's own objects still being there.
TEST_F(RubyFlow, DrawingObjectsReachPullsAsCopiesOfTheirKind) {
  StartupGdiplus();
  AddRubyOutput(ruby, CT_PAINTTOOL);
  AddRubyOutput(ruby, CT_FONT);
  AddRubyOutput(ruby, CT_STRINGFORMAT);
  AddRubyOutput(ruby, CT_PAINTTOOL);
  AddRubyOutput(ruby, CT_FONT);
  ruby->SetCode(
      "def go\noutput(0, Pen.new(Color.new(255, 0, 0), 2))\noutput(1, Font.new('Arial', 12, 0))\n"
      "sf = StringFormat.new\nsf.setAlignment(2) if sf.respond_to?(:setAlignment)\noutput(2, sf)\n"
      "output(3, Color.new(0, 255, 0))\noutput(4, 'no font')\nGC.start\nend");
  Call("go");
  ASSERT_TRUE(ruby->GetErrorText().IsEmpty()) << ruby->GetErrorText().str();
  const CPaintTool* pen = ruby->R2L_GetPaintTool(1, 0);
  ASSERT_NE(pen, nullptr);
  ASSERT_NE(pen->GetPen(), nullptr);
  Gdiplus::ARGB colour = 0;
  pen->GetPen()->GetColor(&colour);
  // The script gave red without an alpha value, and the pen must be fully opaque: FF for alpha,
  // then FF, 00, 00.
  EXPECT_EQ(colour, 0xFFFF0000u);
  EXPECT_EQ(pen->GetPen()->GetWidth(), 2.0f);
  const CFontDesc* font = ruby->R2L_GetFont(1, 1.0f, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetFace(), CString("Arial"));
  EXPECT_EQ(font->GetSize(), 12.0f);
  EXPECT_NE(ruby->R2L_GetStringFormat(1, 2), nullptr);
  // A colour at a paint tool output is a solid brush of it; a text at a font output is none.
  const CPaintTool* brush = ruby->R2L_GetPaintTool(1, 3);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->GetKind(), CPaintTool::Brush);
  EXPECT_EQ(brush->GetColour(), 0xFF00FF00u);
  EXPECT_EQ(ruby->R2L_GetFont(1, 1.0f, 4), nullptr);
}

TEST_F(RubyFlow, PullsReadTheOutputsAsTheirTypesGiveThem) {
  // Area, Colour, FloatArray, String, Int.
  AddRubyOutput(ruby, CT_AREA);
  AddRubyOutput(ruby, CT_COLOUR);
  AddRubyOutput(ruby, CT_FLOATARRAY);
  AddRubyOutput(ruby, CT_STRING);
  AddRubyOutput(ruby, CT_INT);
  // allocate creates a MyColor without running initialize, so it never received a colour and its
  // pull must be null. Output 3 is given the console object itself, and pulling it as a string
  // gives the text printed at the start of go.
  ruby->SetCode(
      "Color = Class.new unless defined?(Color)\nclass MyColor < Color\nend\n"
      "def go\nprint 'console text'\noutput(0, [1, 2.5, 'x'])\noutput(1, MyColor.allocate)\noutput(2, [1.0, 2.0])\n"
      "output(3, console)\noutput(4, 2**40)\nend\n"
      "def again\noutput(2, [1.0, 2.0])\nend");
  Call("go");
  ASSERT_TRUE(ruby->GetErrorText().IsEmpty()) << ruby->GetErrorText().str();
  const CRectF* area = ruby->R2L_GetArea(1, 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->x, 1);
  EXPECT_EQ(area->y, 2.5f);
  // The third element is a text and the fourth is absent; both count as 0, while the numbers 1 and
  // 2.5 before them are kept.
  EXPECT_EQ(area->w, 0);
  EXPECT_EQ(area->h, 0);
  EXPECT_EQ(ruby->R2L_GetColor(1, 1), nullptr);
  EXPECT_EQ(ruby->R2L_GetString(1, 3), CString("console text"));
  // A conversion that raises (an Integer beyond 32 bits) leaves its pull empty.
  EXPECT_EQ(ruby->R2L_GetInt(1, 4), 0);
  // Wrong output types give the empty result.
  EXPECT_EQ(ruby->R2L_GetArea(1, 2), nullptr);
  // Asks the area output for an array, the reverse of the pull before it. The next pull uses index
  // 9, past the five outputs, and must give 0.
  EXPECT_EQ(ruby->R2L_GetFloatArray(1, 0), nullptr);
  EXPECT_EQ(ruby->R2L_GetFloat(1, 9), 0.0f);

  // With no write in between, two pulls share one array object. A later write makes a new object
  // even when its contents are equal, so a reader can tell a new value by comparing pointers.
  FloatArrayRef first = ruby->R2L_GetFloatArray(1, 2);
  FloatArrayRef second = ruby->R2L_GetFloatArray(1, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(*first, (std::vector<float>{1, 2}));
  Call("again");
  FloatArrayRef third = ruby->R2L_GetFloatArray(1, 2);
  ASSERT_NE(third, nullptr);
  // The first array is still held here, so the new one cannot happen to get the same address.
  EXPECT_NE(third.get(), first.get());
  EXPECT_EQ(*third, *first);
}

// One thread pulls without pause while the script writes 2000 rounds. Each array is [i, i + 1], so
// a read that mixed two rounds, such as 7 with 9, would break the relation checked in the loop.
TEST_F(RubyFlow, PullsOnAnotherThreadWhileTheScriptRunsAreClean) {
  AddRubyOutput(ruby, CT_FLOATARRAY);
  AddRubyOutput(ruby, CT_STRING);
  AddRubyOutput(ruby, CT_FLOAT);
  ruby->SetCode(
      "def go\n2000.times { |i| output(0, [i, i + 1]); output(1, 'n' + i.to_s); output(2, i) }\n"
      "output(0, 'not an array')\nend");
  std::atomic<bool> done{false};
  std::atomic<int> pulls{0};
  std::thread puller([&] {
    while (!done.load()) {
      FloatArrayRef a = ruby->R2L_GetFloatArray(1, 0);
      // The array may be null, as before the script's first write or after its final text, so only
      // complete pairs are checked.
      if (a && a->size() == 2) {
        EXPECT_EQ((*a)[1], (*a)[0] + 1);
      }
      (void)ruby->R2L_GetString(1, 1);
      (void)ruby->R2L_GetFloat(1, 2);
      ++pulls;
    }
  });
  Call("go");
  done = true;
  // The thread uses done and pulls by reference and must end before they go out of scope;
  // destroying a thread that was not joined would also terminate the program.
  puller.join();
  EXPECT_GT(pulls.load(), 0);
  // The last round has i = 1999. After the loop go puts a text into the array output, so that pull
  // ends up null and does not keep the last pair.
  EXPECT_EQ(ruby->R2L_GetFloat(1, 2), 1999.0f);
  EXPECT_EQ(ruby->R2L_GetString(1, 1), CString("n1999"));
  EXPECT_EQ(ruby->R2L_GetFloatArray(1, 0), nullptr);
}

TEST_F(RubyFlow, TimeOutWatchAndGlobalOutput) {
  struct Row {
    const char* expression;
    const char* result;
    int stored;
  } timeouts[] = {
      {"setTimeout(-5)", "8000", -1000},
      {"setTimeout('100')", "8000", -1000},
      {"setTimeout(250)", "250", 250},
      {"timeout", "250", 250},
  };
  // The order of the rows matters, as all use the same component. -5 and '100' leave -1000 stored
  // and answer 8000; 250 is stored and answered as it is, and the last row reads back what the row
  // before it set.
  for (const Row& row : timeouts) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(ScriptText(ruby, row.expression), CString(row.result));
    EXPECT_EQ(ruby->GetScriptTimeout(), row.stored);
  }
  struct Watch {
    const char* expression;
    const char* shown;
  } watches[] = {
      {"watch(true)", "Quick Watch: True"},
      {"watch(false)", "Quick Watch: false"},
      {"watch(nil)", "Quick Watch: nil"},
      {"watch('level', 3)", "level: 3"},
  };
  for (const Watch& row : watches) {
    SCOPED_TRACE(row.expression);
    ScriptText(ruby, row.expression);
    // Searches the whole pane, so text left by earlier rows does no harm.
    EXPECT_NE(ruby->GetOutputPaneText().Find(row.shown), -1) << ruby->GetOutputPaneText().str();
  }
  AddRubyInput(ruby, CT_TRIGGER);
  AddRubyOutput(ruby, CT_FLOAT);
  LinkToProbe(0, 0);
  // Helper has no output method of its own. Called from one of its objects, output must still
  // reach the component whose event is running.
  ruby->SetCode("class Helper\ndef go\noutput(0, 3)\nend\nend\ndef event(i, v)\nHelper.new.go\nend");
  Trigger(0);
  EXPECT_EQ(FloatsSeen(), std::vector<float>{3});
  // A made-up call record calls nothing.
  EXPECT_EQ(ScriptText(ruby, "send(:tovrRunMethod, 12345)"), CString("nil"));
  // These are two separate requests with no Pass between them, so the script's time must stand
  // still.
  EXPECT_EQ(ScriptText(ruby, "time"), ScriptText(ruby, "time"));
}

TEST_F(RubyFlow, ViewSizeAndShowInParentReachThePanelsThatShowTheView) {
  const float at[2] = {0, 0};
  auto* gui = new CInstModuleGui(CInstModuleGui::kFrontPanelId, bench.module, at, true);
  bench.module->GetContents()->AddComponent(gui);
  gui->SetArea(false, CRectF{5, 6, 10, 10});
  AddRubyInput(ruby, CT_VIEW);
  // The panel is linked to the view input, and the events below name only that input; the panel
  // has to be found through the link.
  bench.Link(gui, 0, ruby, 0);
  struct Row {
    int whole;
    CRectF rect;
    CRectF expected;
  } rows[] = {
      {0, {0, 0, 200, 100}, {5, 6, 200, 100}},
      {1, {3, 4, 20, 30}, {3, 4, 20, 30}},
  };
  // With whole at 0 only width and height are taken: the panel at 5, 6 keeps its place and becomes
  // 200 by 100. With 1 the position is replaced too, giving 3, 4, 20, 30.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.whole);
    CTimedEventSetViewSize event;
    event.m_view = ruby->GetInput(0);
    event.m_stamp = ruby->NextStamp();
    event.m_x = row.rect.x;
    event.m_y = row.rect.y;
    event.m_width = row.rect.w;
    event.m_height = row.rect.h;
    event.m_whole = row.whole;
    // Fired directly and not through the scheduler, so the result can be read without moving the
    // clock.
    event.Fire();
    const CRectF area = gui->GetArea();
    EXPECT_EQ(area.x, row.expected.x);
    EXPECT_EQ(area.y, row.expected.y);
    EXPECT_EQ(area.w, row.expected.w);
    EXPECT_EQ(area.h, row.expected.h);
  }
  // Only the view and the stamp are set; everything else keeps its default, and with that the
  // panel must end up hidden.
  CTimedEventSetShowInParent hide;
  hide.m_view = ruby->GetInput(0);
  hide.m_stamp = ruby->NextStamp();
  hide.Fire();
  EXPECT_FALSE(gui->m_showInParent);
}

TEST_F(RubyFlow, TheCollectorKeepsTheScriptObjectsAndTheirValues) {
  AddRubyOutput(ruby, CT_FLOAT);
  ruby->SetCode("@kept = 'kept' * 2\ndef go\noutput(0, 2.5, time + 1.0)\nend");
  Call("go");
  // Three collections run while the output is still waiting for its time, so both the instance
  // variable and the queued 2.5 have to survive them.
  for (int i = 0; i < 3; ++i) OnInterpreter([] { Eval("GC.start"); });
  EXPECT_EQ(ScriptText(ruby, "@kept"), CString("\"keptkept\""));
  Pass(1010);
  EXPECT_EQ(ruby->R2L_GetFloat(1, 0), 2.5f);
}

TEST_F(RubyFlow, MidiReachesTheScriptAsAMidiObject) {
  AddRubyInput(ruby, CT_MIDI);
  ruby->SetCode("@seen = []\ndef event(i, v)\n@seen << v.to_bytes\nend");
  // The status byte 0x91 is 145 in decimal, a note-on for the second channel; 60 is the key and
  // 100 the velocity.
  ruby->L2R_Midi(ruby->NextStamp(), CMidiMessage::FromShortMessage(0x91, 60, 100), 0);
  EXPECT_EQ(ScriptText(ruby, "@seen"), CString("[[145, 60, 100]]"));
}

TEST_F(RubyFlow, ScriptEventsAndTheirComponents) {
  qm::MessageBoxRecorder boxes;
  CTimedEventCustom* redraw = NewScriptCustomEvent(ruby, "Invalidate", [] {});
  EXPECT_EQ(redraw->GetKind(), 24);
  EXPECT_EQ(redraw->GetTypeName(), CString("Invalidate"));
  // This event was never handed to the scheduler, so the test has to delete it.
  delete redraw;

  // Removed before it fires: the font goes with it.
  auto* edit = new CTimedEventCreateEdit();
  edit->SetFont(new CFontDesc("Arial", 10, 0));
  edit->m_component = ruby->GetRef();
  bench.engine->ScheduleGuiEvent(edit);
  // The test does not delete edit after scheduling it; clearing the queue disposes of it. The Pass
  // after this shows that nothing is left to fire.
  bench.engine->GetScheduler()->Clear();
  Pass(10);
  EXPECT_TRUE(boxes.Boxes().empty());

  // Without owner a scheduled method does nothing.
  CTimedEventScheduleMethod orphan(nullptr);
  orphan.m_method = "tick";
  orphan.Fire();

  ruby->SetCode("1");
  auto* before = new CTimedEventMessageBox();
  before->m_component = ruby->GetRef();
  before->m_text = "hello";
  before->Fire();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"hello"});
  delete before;
  CTimedEventMessageBox after;
  // The reference is taken while the component still exists and the event is fired after it is
  // gone, so it must find no component and show no box.
  after.m_component = ruby->GetRef();
  bench.module->GetContents()->RemoveComponent(ruby);
  DeleteComponent(ruby);  // retired, then deleted once its script object goes
  // The fixture's pointer would otherwise still point at the deleted component.
  ruby = nullptr;
  after.Fire();  // reaches nothing
  // The one box is the earlier "hello"; a second would mean that the late event had been shown.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Each call moves the counter by one and does not just set a state: from 0 the rows give -1, -2,
// -1, 0. nil counts as show, although Ruby treats it as false. The changes add up to zero, so the
// counter ends where it began.
TEST_F(RubyFlowTest, ShowCursorMovesTheDisplayCounterOnTheUserInterfaceThread) {
  const int shown = GetCursorDisplayCount();
  struct Row {
    const char* code;
    int change;  // from the last row
  } rows[] = {{"showCursor(false)", -1}, {"showCursor(false)", -1}, {"showCursor(nil)", +1}, {"showCursor(1)", +1}};
  int expected = shown;
  for (const Row& row : rows) {
    ruby->SetCode(row.code);
    // Right after the script has run the counter must still have its old value; the change only
    // arrives with the Pass that follows.
    EXPECT_EQ(GetCursorDisplayCount(), expected) << row.code << ": only on the user-interface thread";
    Pass(10);
    expected += row.change;
    EXPECT_EQ(GetCursorDisplayCount(), expected) << row.code;
  }
  // Without an engine nothing changes.
  RubyBench alone(false);
  CInstRubyEdit* loose = alone.AddRuby();
  loose->SetCode("@r = showCursor(false)");
  EXPECT_EQ(ScriptText(loose, "@r"), CString("nil"));
  EXPECT_EQ(GetCursorDisplayCount(), shown);
}

}  // namespace
