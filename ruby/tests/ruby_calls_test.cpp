// Protected evaluation and calls into script methods, with and without a time-out.
#include <gtest/gtest.h>

#include <atomic>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/tests/RubyTestKit.h"

namespace {

using namespace qm::ruby;
using qm::test::Eval;
using qm::test::OnInterpreter;

// Covers both outcomes of a protected call: the raise surfaces as a non-zero state instead of
// unwinding through the C++ lambda, and the next protected call on the same thread still works.
TEST(RubyCalls, ARaisingMethodEndsInsideTheProtection) {
  int state = 0;
  VALUE result = 0;
  ASSERT_TRUE(OnInterpreter([&] {
    RubyCallRecord record;
    record.receiver = Eval("o = Object.new; def o.boom(x); raise ArgumentError, x.to_s; end; o");
    record.method = Intern("boom");
    record.argc = 1;
    record.argv[0] = FixnumFrom(3);
    RunProtected(&CallRubyMethod, record, &state);
    // The record is reused for the second call: argc 0 makes the old argv[0] irrelevant, and the
    // two-element array gives the length 2.
    record.receiver = Eval("[4, 5]");
    record.method = Intern("length");
    record.argc = 0;
    int fine = 0;
    result = RunProtected(&CallRubyMethod, record, &fine);
    EXPECT_EQ(fine, 0);
  }));
  EXPECT_NE(state, 0);
  EXPECT_EQ(result, FixnumFrom(2));
}

TEST(RubyCalls, EvaluationTakesEngineTextAsUtf8) {
  VALUE bytes = 0, ivar = 0;
  int state = -1, instanceState = -1, failed = 0;
  ASSERT_TRUE(OnInterpreter([&] {
    // The compiler puts the single byte E9 into the text. It must reach Ruby as U+00E9, whose
    // UTF-8 form is the two bytes C3 A9.
    bytes = RubyEvalString("'\xE9'.bytes == [0xC3, 0xA9]", &state);
    VALUE object = Eval("Object.new");
    RubyInstanceEval(object, "@x = '\x80'", &instanceState);
    VALUE name = Eval(":@x");
    // Byte 80 is the euro sign in the Windows Western code page, so ord must give 0x20AC; a
    // Latin-1 reading would give 0x80.
    ivar = Call(Call(object, "instance_variable_get", 1, &name), "ord");
    RubyEvalString("no_such_method_here", &failed);
    // Clears the pending NameError so that it does not linger on the interpreter thread after this
    // request.
    Rb().rb_set_errinfo(qm::kQnil);
  }));
  EXPECT_EQ(state, 0);
  EXPECT_EQ(bytes, qm::kQtrue);
  EXPECT_EQ(instanceState, 0);
  EXPECT_EQ(ivar, FixnumFrom(0x20AC));
  EXPECT_NE(failed, 0);
}

TEST(RubyCalls, RemovingMethodsKeepsOnlyTheNamedOnes) {
  std::vector<CString> before, after;
  ASSERT_TRUE(OnInterpreter([&] {
    // The three methods are singletons of this one object. The count of 3 below also shows that
    // methods inherited from Object are not listed.
    VALUE object = Eval("o = Object.new; def o.a; end; def o.tovrEvalProc; end; def o.b; end; o");
    GetRubyMethodNames(object, before);
    RemoveRubyMethods(object, {"tovrEvalProc"});
    GetRubyMethodNames(object, after);
  }));
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(after, std::vector<CString>{"tovrEvalProc"});
}

// The component side of timed calls: its own time-out and the calls it saw begin.
class FakeComponentCalls : public IRubyComponentCalls {
 public:
  // The hook is process-wide and holds a bare pointer, so the destructor must clear it before this
  // object goes away.
  FakeComponentCalls() { SetRubyComponentCalls(this); }
  ~FakeComponentCalls() override { SetRubyComponentCalls(nullptr); }
  VALUE GetKeptValue(CInst*, int) override { return qm::kQnil; }
  void ReleaseKeptValue(CInst*, int) override {}
  void SetOutputValue(CInst*, int, VALUE) override {}
  void RunDrawMethod(CInst*, int, const CString&, uint32_t) override {}
  void CallScriptMethodWithArray(CInst*, const CString&, VALUE) override {}
  int GetScriptTimeout(CInst*) override { return timeout; }
  void BeginScriptCall(CInst*) override { ++begun; }
  // A negative value leaves the choice to the application's setting, while 0 asks for a direct
  // call; the table of rows below relies on both.
  int timeout = -1000;
  int begun = 0;
};

// Atomic because the script's thread increments it while the test thread reads it.
std::atomic<int> g_nestedPosts{0};

// A native method that posts a request from whichever thread calls it.
VALUE PostFromScript(VALUE) {
  bool ran = false;
  const bool posted = OnInterpreter([&] { ran = true; });
  if (posted && ran) g_nestedPosts.fetch_add(1);
  return posted ? qm::kQtrue : qm::kQfalse;
}

class TimedCalls : public ::testing::Test {
 protected:
  TimedCalls() {
    GetAppSettings() = CAppSettings();
    EXPECT_TRUE(OnInterpreter([&] {
      VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDIT);
      // The class outlives a single test, so it is defined only when no earlier code in the
      // process has registered one.
      if (!klass) {
        klass = Rb().rb_define_class("RubyEdit", *Rb().rb_cObject);
        DefineTimedCallMethods(klass);
        CRubyThread::Instance().SetClass(RUBY_CLASS_RUBYEDIT, klass);
      }
      Rb().rb_define_method(klass, "postFromScript", reinterpret_cast<RubyMethodFn>(&PostFromScript), 0);
      // No mark or free function is given: the wrapped address is a member of the fixture, which
      // Ruby must not free.
      m_object = Rb().rb_data_object_wrap(klass, &m_component, nullptr, nullptr);
      // The only lasting reference sits in the fixture's memory, which the collector does not
      // scan; without registration the object could be collected between requests.
      Rb().rb_gc_register_address(&m_object);
      // The outer single quotes make this a Ruby string, which instance_eval then runs to define
      // the methods on this object alone.
      VALUE code = Eval("'def onMain; Thread.current == Thread.main; end\n"
                        "def slow; sleep 1; :late; end\n"
                        "def nested; postFromScript; end'");
      Call(m_object, "instance_eval", 1, &code);
    }));
  }
  ~TimedCalls() override {
    // Must happen while m_object still exists, since the collector holds its address, not its
    // value.
    OnInterpreter([&] { Rb().rb_gc_unregister_address(&m_object); });
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  // Calls the method through the timed body; the state of the protection.
  VALUE CallTimed(const char* method, int* state) {
    VALUE result = 0;
    EXPECT_TRUE(OnInterpreter([&] {
      RubyCallRecord record;
      record.receiver = m_object;
      record.method = Intern(method);
      result = RunProtected(&CallRubyMethodWithTimeout, record, state);
    }));
    return result;
  }
  int m_component = 0;  // stands for the wrapped component
  VALUE m_object = 0;
  FakeComponentCalls m_calls;
  qm::test::RecordingHost m_host;
};

TEST_F(TimedCalls, TheRunModeAndTheTimeOutsChooseADirectOrATimedCall) {
  struct Row {
    int runMode;
    int componentTimeout;
    int setting;
    bool direct;
  } rows[] = {
      {RUNMODE_AUTHORING, 0, 8000, true},     {RUNMODE_AUTHORING, -1000, 8000, false},
      {RUNMODE_AUTHORING, 5000, 8000, false},   {RUNMODE_AUTHORING, -1000, -500, true},
      {RUNMODE_VST2, 5000, 8000, true},       {RUNMODE_PROGRAM, -1000, 8000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.runMode << " " << row.componentTimeout << " " << row.setting);
    SetRunMode(row.runMode);
    m_calls.timeout = row.componentTimeout;
    GetAppSettings().m_rubyTimeout = row.setting;
    int state = -1;
    // A direct call stays on Ruby's main thread, so onMain is true; a timed call runs on a thread
    // of its own and gives false.
    EXPECT_EQ(CallTimed("onMain", &state), row.direct ? qm::kQtrue : qm::kQfalse);
    EXPECT_EQ(state, 0);
  }
  // One per row: direct calls are announced to the component as well as timed ones.
  EXPECT_EQ(m_calls.begun, 6);
  EXPECT_TRUE(m_host.SwitchedOff().empty());
}

TEST_F(TimedCalls, AMethodThatOutlastsTheTimeOutSwitchesItsComponentOff) {
  SetRunMode(RUNMODE_AUTHORING);
  GetAppSettings().m_rubyTimeout = 200;
  int state = -1;
  // The component's own time-out is still -1000, so the 200 ms setting applies and the one-second
  // sleep overruns it. The caller gets nil with state 0, not an exception.
  EXPECT_EQ(CallTimed("slow", &state), qm::kQnil);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(m_host.SwitchedOff(), std::vector<CInst*>{reinterpret_cast<CInst*>(&m_component)});
}

TEST_F(TimedCalls, APostFromTheTimedCallsThreadRunsNested) {
  SetRunMode(RUNMODE_AUTHORING);
  const int before = g_nestedPosts.load();
  int state = -1;
  // The interpreter thread is still busy with the outer request here, so a nested post that queued
  // behind it and waited could not finish.
  EXPECT_EQ(CallTimed("nested", &state), qm::kQtrue);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(g_nestedPosts.load(), before + 1);
  // An exception in the timed call reaches the caller's protection.
  EXPECT_TRUE(OnInterpreter([&] {
    // Replaces the earlier singleton method, so the same call now raises.
    VALUE code = Eval("'def nested; raise ArgumentError; end'");
    Call(m_object, "instance_eval", 1, &code);
  }));
  CallTimed("nested", &state);
  EXPECT_NE(state, 0);
}

}  // namespace
