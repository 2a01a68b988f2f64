// The Ruby component: its size, its pins and the script's arrays, values reaching the
// script, calls with fitted arguments, switching the interpreter off, and its life
// after it leaves the schematic.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "platform/timers.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/RubyEditLifetime.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using qm::ruby::CScriptValue;
using namespace qm::test;

// Each test gets its own bench, built as a member before the constructor's body sets the run mode
// and default settings. The destructor's body runs before the bench goes, so components are torn
// down in VST3 mode even if a test changed it.
class RubyComponent : public ::testing::Test {
 protected:
  RubyComponent() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  ~RubyComponent() override { SetRunMode(RUNMODE_VST3); }
  RubyBench bench;
};

TEST_F(RubyComponent, TakesItsSizeFromTheEngineOrTheDescriptor) {
  CInstRubyEdit* ruby = bench.AddRuby();
  EXPECT_EQ(ruby->GetWidth(), 40);
  EXPECT_EQ(ruby->GetHeight(), 25);
  // A second bench built with false gives the other source of the size: 24 by 12 becomes 20 by 10
  // once the frame is taken off.
  RubyBench loose(false);
  CInstRubyEdit* alone = loose.AddRuby();
  EXPECT_EQ(alone->GetWidth(), 20);  // the descriptor's 24 by 12, less the frame
  EXPECT_EQ(alone->GetHeight(), 10);
  EXPECT_EQ(ruby->GetName(), CString("Ruby"));
  EXPECT_EQ(ruby->GetInputTypeChoices(0).size(), 20u);
  EXPECT_EQ(ruby->GetInputTypeChoices(0), ruby->GetOutputTypeChoices(3));
}

TEST_F(RubyComponent, PinEditsKeepTheScriptArraysInStep) {
  CInstRubyEdit* ruby = bench.AddRuby();
  AddRubyInput(ruby, CT_FLOAT);
  AddRubyInput(ruby, CT_FLOAT);
  // There is no event method here, so each CallEvent runs the code again and @runs counts those
  // runs.
  ruby->SetCode("@runs = (@runs || 0) + 1");
  ruby->CallEvent(1, FloatValue(5), 0);
  ruby->CallEvent(2, FloatValue(7), 0);
  EXPECT_EQ(ScriptText(ruby, "@ins"), CString("[\"\", 5.0, 7.0]"));
  const CString runs = ScriptText(ruby, "@runs");

  // Inserting at 2: the component hears of it before the pin exists.
  ruby->InsertInput(2);
  auto* pin = new CConnectorIn(ruby, 2, 0, 5);
  pin->SetType(CT_FLOAT);
  // The pin goes in where InsertInput left a nil, so the old input 2 becomes input 3 in m_inputs
  // just as its 7.0 moved from @ins[2] to @ins[3].
  ruby->m_inputs.insert(ruby->m_inputs.begin() + 2, pin);
  EXPECT_EQ(ScriptText(ruby, "@ins"), CString("[\"\", 5.0, nil, 7.0]"));
  // The insertion runs the code exactly once more. The comparison is relative, so it doesn't
  // depend on how many runs came before.
  EXPECT_EQ(ScriptText(ruby, "@runs").str(), std::to_string(std::stoi(runs.str()) + 1));

  ruby->MoveInput(3, 2);  // input 3 moves up
  EXPECT_EQ(ScriptText(ruby, "@ins"), CString("[\"\", 5.0, 7.0, nil]"));
  // Removing input 1 drops its 5.0 and shifts the later entries down by one, the nil included.
  ruby->RemoveInput(1);
  EXPECT_EQ(ScriptText(ruby, "@ins"), CString("[\"\", 7.0, nil]"));
}

TEST_F(RubyComponent, NamedPinsBecomeInstanceVariablesExceptTheReservedNames) {
  CInstRubyEdit* ruby = bench.AddRuby();
  // A pin labelled "ins" would replace the script's array if its name became a variable, so @ins
  // must still read as the array below.
  ruby->GetInput(0)->SetLabel("ins");
  AddRubyInput(ruby, CT_INT, "gain");
  AddRubyOutput(ruby, CT_FLOAT, "level");
  ruby->SetCode("1");
  // The integer reaches both @ins[1] and @gain, and stays 9 rather than turning into 9.0.
  ruby->CallEvent(1, [] { CScriptValue v; v.SetInt(9); return v; }(), 0);
  EXPECT_EQ(ScriptText(ruby, "@ins"), CString("[\"\", 9]"));
  EXPECT_EQ(ScriptText(ruby, "@gain"), CString("9"));
  EXPECT_EQ(ScriptText(ruby, "@in"), CString("\"\""));
  EXPECT_EQ(ScriptText(ruby, "@this.equal?(self)"), CString("true"));
  // The script never assigns @level, so the output's label alone must have defined it.
  EXPECT_EQ(ScriptText(ruby, "instance_variable_defined?(:@level)"), CString("true"));

  // Starting at -2 tells a lookup that never ran from a real index and from the -1 that means not
  // found.
  int found = -2, byName = -2, missing = -2;
  OnInterpreter([&] {
    found = ruby->FindOutputIndex(qm::ruby::FixnumFrom(7));
    byName = ruby->FindInputIndex(qm::ruby::StringToRubyValue("gain"));
    // Names are matched by case: "Gain" doesn't find the pin labelled "gain".
    missing = ruby->FindInputIndex(qm::ruby::StringToRubyValue("Gain"));
  });
  EXPECT_EQ(found, 7);  // no range check: the callers check it
  EXPECT_EQ(byName, 1);
  EXPECT_EQ(missing, -1);
}

TEST_F(RubyComponent, InputValuesReachEventWithAsManyArgumentsAsItTakes) {
  CInstRubyEdit* ruby = bench.AddRuby();
  AddRubyInput(ruby, CT_FLOAT, "gain");
  // Every row gets the same call, with connector 1, value 2.5 and time 1.5. Fewer parameters drop
  // arguments from the end, while a splat takes all three. The connector compares equal to both
  // its index and its name.
  struct Row {
    const char* name;
    const char* code;
    const char* expected;
  } rows[] = {
      {"three", "def event(i, v, t)\n@got = [i.index, i.name, v, t]\nend", "[1, \"gain\", 2.5, 1.5]"},
      {"two", "def event(i, v)\n@got = [i == 1, i == 'gain', v]\nend", "[true, true, 2.5]"},
      {"one", "def event(i)\n@got = [i.class, i.index]\nend", "[RubyEditConnector, 1]"},
      {"any", "def event(*a)\n@got = a.length\nend", "3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one component, so a parameter count remembered from the previous row's event
    // would show up as a wrong @got.
    ruby->SetCode(row.code);
    ASSERT_TRUE(ruby->HasCallback(RUBY_CALLBACK_EVENT));
    ruby->CallEvent(1, FloatValue(2.5f), 1.5);
    EXPECT_EQ(ScriptText(ruby, "@got"), CString(row.expected));
    EXPECT_EQ(ScriptText(ruby, "@ins[1]"), CString("2.5"));
  }
}

TEST_F(RubyComponent, WithoutEventTheCodeRunsAgainWithTheValueInPlace) {
  CInstRubyEdit* ruby = bench.AddRuby();
  AddRubyInput(ruby, CT_FLOAT);
  // @seen copies @ins[1] while the code runs, so reading 3.0 from it proves the value was stored
  // before the run, not after.
  ruby->SetCode("@runs = (@runs || 0) + 1\n@seen = @ins[1]");
  EXPECT_EQ(ScriptText(ruby, "@runs"), CString("1"));
  ruby->CallEvent(1, FloatValue(3), 0);
  EXPECT_EQ(ScriptText(ruby, "[@runs, @seen]"), CString("[2, 3.0]"));
  ruby->CallEvent(1, CScriptValue(), 0);  // no value: @ins stays
  EXPECT_EQ(ScriptText(ruby, "[@runs, @ins]"), CString("[3, [\"\", 3.0]]"));
}

TEST_F(RubyComponent, MethodsTakeTheArgumentsTheirParametersAsk) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode(
      "def mouseLDown(x, y)\n@down = [x, y]\nend\n"
      "def mouseLUp(*a)\n@up = [a[0].index, a[1], a[2]]\nend\n"
      "def mouseWheel(x, y)\nend\n"
      "def ready\n@ready = true\nend");
  // One array serves all the calls: the first three entries make a mouse click, and the fourth
  // adds the wheel's delta.
  CScriptValue args[4];
  args[0].SetConnector(0, "view");
  args[1].SetFloat(3);
  args[2].SetFloat(4);
  args[3].SetFloat(120);
  // mouseLDown has two parameters for three arguments, so the leading connector is left out and x
  // and y arrive. mouseLUp takes any number and so sees the connector first.
  ruby->CallMethod("mouseLDown", 3, args);
  ruby->CallMethod("mouseLUp", 3, args);
  EXPECT_EQ(ScriptText(ruby, "@down"), CString("[3.0, 4.0]"));
  EXPECT_EQ(ScriptText(ruby, "@up"), CString("[0, 3.0, 4.0]"));
  EXPECT_EQ(ScriptText(ruby, "@ready"), CString("true"));  // ready followed the restart
  // Calling a method the script doesn't define is no error: the result has kind 0 and the error
  // text stays empty.
  EXPECT_EQ(ruby->CallMethod("noSuchMethod", 0, nullptr).Kind(), 0);
  EXPECT_TRUE(ruby->GetErrorText().IsEmpty());
  // x, y and the delta are three arguments for two parameters.
  ruby->CallMethod("mouseWheel", 4, args);
  const CString error = ruby->GetErrorText();
  EXPECT_NE(error.Find("wrong number of arguments"), -1) << error.str();
  // The suffix is 25 characters long, leading space included; the count must change with the
  // method's name.
  EXPECT_EQ(error.Right(25), CString(" (in method 'mouseWheel')"));
}

TEST_F(RubyComponent, TheRequestGateClearsAnErrorOnlyForItsOwnKind) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode(
      "def boom\n@b = (@b || 0) + 1\nraise \"bad #{@b}\" if @b == 1\nend\n"
      "def twice\nraise \"first\"\nend\n"
      "def other\nend");
  ruby->CallMethod("boom", 0, nullptr);
  EXPECT_EQ(ruby->GetErrorText(), CString("Line 3: bad 1 (in method 'boom')"));
  EXPECT_TRUE(bench.module->HasError());
  // other succeeds, but as a different kind of request it must leave boom's error standing.
  ruby->CallMethod("other", 0, nullptr);
  EXPECT_EQ(ruby->GetErrorText(), CString("Line 3: bad 1 (in method 'boom')"));
  ruby->CallMethod("boom", 0, nullptr);
  EXPECT_TRUE(ruby->GetErrorText().IsEmpty());
  EXPECT_FALSE(bench.module->HasError());

  // Two raises within one request: the first stands.
  ruby->PostRequest(new CRubyThreadEventCustom(
      ruby, "Twice",
      [ruby] {
        ruby->CallScriptMethod("twice", 0, nullptr);
        // Redefining twice between the calls gives the second raise its own text; otherwise the
        // two errors could not be told apart.
        qm::ruby::RunGuarded([&] { qm::ruby::RubyInstanceEval(ruby->GetScriptObject(), "def twice\nraise 'second'\nend", nullptr); });
        ruby->CallScriptMethod("twice", 0, nullptr);
      },
      false));
  EXPECT_EQ(ruby->GetErrorText(), CString("Line 6: first (in method 'twice')"));
}

TEST_F(RubyComponent, SwitchingOffShowsItsMessageOnceAndOnlyLetsThroughWhatMayRun) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@runs = (@runs || 0) + 1");
  ruby->SetWatch("x", "1");
  ruby->SetInterpreterOff(true, true);
  // The repeated switch-off must not add the message again, hence the comparison with the whole
  // text.
  ruby->SetInterpreterOff(true, true);
  EXPECT_EQ(ruby->GetErrorText(), CString(kInterpreterOffMessage));
  EXPECT_TRUE(bench.module->HasError());

  bool eventRan = false, parseRan = false;
  // A refused request makes PostRequest return false and its function never runs; the last
  // constructor argument decides whether it may run while the interpreter is off.
  EXPECT_FALSE(ruby->PostRequest(
      new CRubyThreadEventCustom(ruby, "Event", [&] { eventRan = true; }, RequestRunsWhenOff("Event"))));
  EXPECT_TRUE(ruby->PostRequest(
      new CRubyThreadEventCustom(ruby, "Parse", [&] { parseRan = true; }, RequestRunsWhenOff("Parse"))));
  EXPECT_FALSE(eventRan);
  EXPECT_TRUE(parseRan);

  ruby->SetInterpreterOff(false, false);
  // Switching on runs the code again on the same script object: @runs goes from 1 to 2 instead of
  // starting over.
  EXPECT_EQ(ScriptText(ruby, "@runs"), CString("2"));
  EXPECT_EQ(ruby->GetOutputPaneText(), CString("2"));  // the watch list went with the restart
  EXPECT_FALSE(bench.module->HasError());
}

TEST_F(RubyComponent, TheEngineSideSwitchOffReachesTheComponent) {
  CInstRubyEdit* ruby = bench.AddRuby();
  GetScriptHost()->SetInterpreterOff(ruby, true, true);
  EXPECT_TRUE(ruby->IsInterpreterOff());
  EXPECT_EQ(ruby->GetErrorText(), CString(kInterpreterOffMessage));
}

TEST_F(RubyComponent, ARetiredComponentLivesUntilItsScriptObjectIsCollected) {
  qm::CUiLoop loop;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetLabel("Keeper");
  // The global keeps the script object reachable, so the collector can't take it until $held is
  // cleared.
  ruby->SetCode("$held = self\n1");
  bench.module->GetContents()->RemoveComponent(ruby);
  DeleteComponent(ruby);  // the schematic lets it go
  ASSERT_EQ(CRubyEditLifetime::Find(ruby), ruby);
  EXPECT_TRUE(ruby->IsRetired());
  EXPECT_EQ(ruby->GetInputCount() + ruby->GetOutputCount(), 0);
  EXPECT_EQ(ruby->GetEngine(), nullptr);
  EXPECT_EQ(ruby->GetParent(), nullptr);

  // A Ruby object still holds it and still reaches it.
  CString caption;
  OnInterpreter([&] {
    int state = 0;
    caption = qm::ruby::RubyValueToString(qm::ruby::RubyEvalString("$held.caption", &state));
    qm::ruby::Rb().rb_gc_start();
  });
  // Pumping gives a deletion handed to this thread its chance to happen, so finding the component
  // afterwards shows that none was due.
  loop.Pump();
  EXPECT_EQ(caption, CString("Keeper"));
  ASSERT_EQ(CRubyEditLifetime::Find(ruby), ruby);

  // Unreferenced and collected: handed back to this thread, which deletes it.
  for (int i = 0; i < 5 && CRubyEditLifetime::Find(ruby); ++i) {
    // Ruby's collector scans the machine stack conservatively, so a leftover reference can keep
    // the object through one pass; the loop therefore tries up to five times.
    OnInterpreter([] {
      int state = 0;
      qm::ruby::RubyEvalString("$held = nil", &state);
      qm::ruby::Rb().rb_gc_start();
    });
    loop.Pump();
  }
  // By now the pointer serves only as a key to look up; the object behind it is gone.
  EXPECT_EQ(CRubyEditLifetime::Find(ruby), nullptr);
}

TEST_F(RubyComponent, KeyDownTakesTheKeyWhenItAnswersOneOrTrue) {
  CInstRubyEdit* ruby = bench.AddRuby();
  struct Row {
    const char* answer;
    bool taken;
  } rows[] = {{"1", true}, {"true", true}, {"0", false}, {"nil", false}, {"false", false}, {"2", false}};
  // Ruby's own truthiness doesn't decide: 0 and 2 are true in Ruby, yet both let the key go on.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    // Both handlers end in the row's answer, which becomes their return value. They store what
    // they received first: the character as a string, then code, repeat and flags as integers.
    ruby->SetCode(CString("def keyDown(c, code, repeat, flags)\n  @key = [c, code, repeat, flags]\n  ") + row.answer +
                  "\nend\ndef keyUp(c, code, repeat, flags)\n  @up = c\n  " + row.answer + "\nend");
    EXPECT_EQ(ruby->OnKeyDown('a', 65, 2, 7), row.taken);
    EXPECT_EQ(ScriptText(ruby, "@key"), CString("[\"a\", 65, 2, 7]"));
    EXPECT_EQ(ruby->OnKeyUp('b', 66, 1, 0), row.taken);
    EXPECT_EQ(ScriptText(ruby, "@up"), CString("\"b\""));
  }
  ruby->SetCode("@x = 1");
  EXPECT_FALSE(ruby->OnKeyDown('a', 65, 1, 0));  // no keyDown: the key goes on
}

}  // namespace
