// The interpreter thread: start-up, posting, waits and deferred events. One
// interpreter serves the whole program, as one serves a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "base/AppSettings.h"
#include "catalogue/TypeDefRows.h"
#include "base/RunMode.h"
#include "drawing/CBitmapPool.h"
#include "engine/EngineHooks.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/root/TimedEvents.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/check.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/tests/ShippedChecks.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/tests/RubyTestKit.h"

namespace {

using qm::ruby::Rb;
using qm::test::RecordingHost;

// Changed from a signal handler, so it is an atomic rather than a plain int; the test compares a
// reading taken before its signal with one taken after it.
std::atomic<int> g_childSignals{0};
void OnChild(int) { g_childSignals.fetch_add(1); }

// The host's SIGCHLD handler is in place before the interpreter starts, as a host's is.
class RubyEnvironment : public ::testing::Environment {
 public:
  // gtest calls this once before the first test, so the tests can post without starting the thread
  // themselves. The script host is installed before the start.
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = &OnChild;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    InstallRubyScriptHost();
    CRubyThread::Instance().Start();
  }
};
// The initialiser runs before main, which registers the environment in time for the test run.
// gtest owns the object and deletes it, so nothing here may.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new RubyEnvironment);

// A one-way gate between threads.
class Gate {
 public:
  // Notifying under the lock keeps a waiter from returning, and perhaps destroying the gate,
  // before notify_all is done with it.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  // The predicate lets a wait that comes after Open return at once, and sends a spurious wake-up
  // back to sleep. The gate does not close again.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// A request that counts its runs and tells when it is deleted.
class CountedRequest : public CRubyThreadEventCustom {
 public:
  // The count goes up before fn is called, so fn already sees its own run in it; fn may be null.
  // The final false means the request is refused while the interpreter is switched off. The
  // counter and the gate are borrowed and must outlive the request, which can outlive its post
  // when the poster gives up.
  CountedRequest(CInst* owner, std::function<void()> fn, std::atomic<int>* runs, Gate* deleted = nullptr)
      : CRubyThreadEventCustom(owner, "Counted", [fn, runs] { runs->fetch_add(1); if (fn) fn(); }, false),
        m_deleted(deleted) {}
  ~CountedRequest() override {
    if (m_deleted) m_deleted->Open();
  }

 private:
  Gate* m_deleted;
};

// Evaluates Ruby code in a request; the exception state, or -1 when it did not run.
int Evaluate(const char* code, VALUE* result = nullptr) {
  int state = -1;
  bool ran = CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "Eval", [&] {
    // On an exception the call returns with a non-zero state and leaves the error set; clearing it
    // keeps it from showing up in a later request. The value handed out is not rooted once the
    // request ends, so callers should take only immediates such as true or small integers.
    VALUE value = Rb().rb_eval_string_protect(code, &state);
    if (state) Rb().rb_set_errinfo(qm::kQnil);
    if (result) *result = value;
  }, false));
  return ran ? state : -1;
}

// Once a given-up request has ended, the thread takes requests again (a busy
// thread refuses each within 10 ms; the request has no owner to switch off).
void WaitUntilIdle() {
  // Each try needs a new request, because the thread deletes the ones it refuses. The loop ends on
  // any answer other than Busy.
  while (CRubyThread::Instance().PostRequest(new CRubyThreadEventCustom(nullptr, "idle?", nullptr, false)) ==
         CRubyThread::EPosted::Busy) {
  }
}

class RubyThread : public ::testing::Test {
 protected:
  RubyThread() {
    InstallTypeDefRows();
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  // The body runs before the members are destroyed, so the engine and the owner are taken down in
  // VST3 mode with default settings, whatever the test had set.
  ~RubyThread() override {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  static constexpr int kOwnerTypeId = 1110;  // a Ruby component;
  // The order of these members matters: the owner is built on the engine, and being declared last
  // it is destroyed first.
  std::unique_ptr<CSynth> m_enginePtr = MakeEngine();
  CSynth& m_engine = *m_enginePtr;
  qm::test::ProbeInst m_owner{(uint16_t)kOwnerTypeId, nullptr, nullptr, &m_engine};

 private:
  // Member initialisers run before the constructor's body, so the type rows and the run mode have
  // to be set here as well, ahead of the engine's construction.
  static std::unique_ptr<CSynth> MakeEngine() {
    InstallTypeDefRows();
    SetRunMode(RUNMODE_VST3);
    return std::make_unique<CSynth>();
  }
};

// Nothing sets this to true, so both checks below fail when they are reached.
std::atomic<bool> g_checkHolds{false};

// A check that fails inside a request's or an audio call's work ends only that work
// (the shipped libraries' way; test programs abort): one log line, the poster hears
// of it, and the thread takes the next request.
TEST_F(RubyThread, ARequestOrAnAudioCallThatFailsACheckEndsAloneAndTheThreadGoesOn) {
  qm::test::CShippedChecks shipped;
  qm::LogRecorder log;
  EXPECT_EQ(CRubyThread::Instance().PostRequest(new CRubyThreadEventCustom(
                nullptr, "Failing", [] { QM_CHECK(g_checkHolds.load(), "a request's work that fails its check"); }, false)),
            CRubyThread::EPosted::Failed);
  EXPECT_EQ(Evaluate("1 + 1"), 0);
  SRubyAudioCall call;
  call.run = [](SRubyAudioCall&) { QM_CHECK(g_checkHolds.load(), "an audio call that fails its check"); };
  // True says only that the call was taken; its work still fails, which shows up in the log. The
  // call lives on this test's stack, so the evaluation that follows also makes sure it has run
  // before the test returns.
  ASSERT_TRUE(CRubyThread::Instance().PostAudioCall(call));
  // The request runs after the call posted before it.
  VALUE two = 0;
  EXPECT_EQ(Evaluate("1 + 1", &two), 0);
  EXPECT_EQ(two, qm::ruby::FixnumFrom(2));
  EXPECT_EQ(log.Count("Ruby request failed: check failed: a request's work that fails its check"), 1);
  EXPECT_EQ(log.Count("Ruby audio call failed: check failed: an audio call that fails its check"), 1);
  // The two failures are the only lines: the evaluations in between log nothing.
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(RubyThread, StartsWithCoreLibrariesAndKeepsTheHostsChildHandler) {
  ASSERT_TRUE(CRubyThread::Instance().IsRunning());
  EXPECT_EQ(CRubyThread::Instance().GetStartCount(), 1);
  VALUE result = 0;
  EXPECT_EQ(Evaluate("1.class == Integer", &result), 0);
  EXPECT_EQ(result, qm::kQtrue);
  // The comparison is made in Ruby, so only true or false leaves the interpreter thread.
  EXPECT_EQ(Evaluate("Marshal.load(Marshal.dump([1, 'a', :b, 2.5])) == [1, 'a', :b, 2.5]", &result), 0);
  EXPECT_EQ(result, qm::kQtrue);
  EXPECT_EQ(Evaluate("require 'zlib'; Zlib::Inflate.inflate(Zlib::Deflate.deflate('xyz')) == 'xyz'", &result), 0);
  EXPECT_EQ(result, qm::kQtrue);
  EXPECT_EQ(Evaluate("require 'openssl'; OpenSSL::Digest::SHA256.hexdigest('') .start_with?('e3b0c442')", &result), 0);
  EXPECT_EQ(result, qm::kQtrue);
  EXPECT_EQ(Evaluate("Encoding.default_external == Encoding::UTF_8 && Encoding.default_internal == Encoding::UTF_8",
                     &result), 0);
  EXPECT_EQ(result, qm::kQtrue);
  EXPECT_NE(Evaluate("raise 'boom'"), 0) << "an exception ends inside the protection";

  // The child signal is shared with the interpreter (its waits need it); the host's
  // handler still gets every one.
  const int before = g_childSignals.load();
  kill(getpid(), SIGCHLD);
  // Measured against the earlier reading, since the count need not be zero when this test begins.
  EXPECT_EQ(g_childSignals.load(), before + 1);
}

// Another library's script runs (its poster waits for it) when this library exits:
// the exit does not wait for that script, nor hold the other library's posts.
TEST_F(RubyThread, ALibrarysExitWaitsNeitherForAnotherLibrarysScriptNorHoldsItsPosts) {
  // Only the address matters, as an identity different from this library's. It is a single byte,
  // so no library record may be read through it.
  static const char otherLibrary = 0;
  Gate started;
  std::atomic<bool> release{false};
  auto poster = std::async(std::launch::async, [&] {
    auto* request = new CRubyThreadEventCustom(nullptr, "Another library's", [&] {
      started.Open();
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, false);
    request->m_library = reinterpret_cast<const qm::ruby::SRubyLibrary*>(&otherLibrary);
    return CRubyThread::Instance().PostRequest(request);
  });
  // Without this wait the exit could come before the other script has begun, and the timing would
  // prove nothing.
  started.Wait();
  // Ends the other script after a second at the latest.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    release.store(true);
  });
  const auto begun = std::chrono::steady_clock::now();
  CRubyThread::Instance().Exit();
  const auto took = std::chrono::steady_clock::now() - begun;
  // An exit that waited for the script would take about 1000 ms, until the releaser ends it, so
  // 500 ms tells the two cases apart without risking a hang.
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_FALSE(CRubyThread::Instance().IsRunning());
  // Later tests need the thread running, and the other library's script may still be in progress
  // at this point.
  CRubyThread::Instance().Start();
  EXPECT_TRUE(CRubyThread::Instance().IsRunning());
  releaser.join();
  // Done shows that the other library's request lived through both the exit and the restart.
  EXPECT_EQ(poster.get(), CRubyThread::EPosted::Done);
  EXPECT_EQ(Evaluate("1"), 0);
}

TEST_F(RubyThread, ExitStopsTakingRequestsAndTheNextStartTakesThemAgain) {
  std::atomic<int> runs{0};
  for (int cycle = 0; cycle < 2; ++cycle) {
    CRubyThread::Instance().SetFolder(cycle ? "/tmp/second" : "/tmp/first");
    // In the first cycle the thread normally runs already, so Start has to accept that; in the
    // second it follows an exit.
    CRubyThread::Instance().Start();
    EXPECT_TRUE(CRubyThread::Instance().Post(new CountedRequest(nullptr, nullptr, &runs)));
    ExitRubyThread();
    EXPECT_FALSE(CRubyThread::Instance().IsRunning());
    EXPECT_FALSE(CRubyThread::Instance().Post(new CountedRequest(nullptr, nullptr, &runs)));
  }
  CRubyThread::Instance().Start();
  // One run for each cycle: the posts after the exits were refused and did not count.
  EXPECT_EQ(runs.load(), 2);
  // Starting again after an exit takes up the same interpreter, so the count stays at one.
  EXPECT_EQ(CRubyThread::Instance().GetStartCount(), 1);
  EXPECT_EQ(CRubyThread::Instance().GetFolder(), CString("/tmp/second"));
}

TEST_F(RubyThread, NestedPostsRunAtOnceAndRefusedOnesAreDeletedUnrun) {
  std::atomic<int> runs{0};
  bool nestedAnswer = false;
  int nestedRunsSeen = -1;
  ASSERT_TRUE(CRubyThread::Instance().Post(new CountedRequest(&m_owner, [&] {
    EXPECT_EQ(CRubyThread::Instance().GetCurrent(), &m_owner);
    EXPECT_EQ(&CRubyThread::Instance().GetBitmapPool(), &m_engine.GetBitmapPool());
    // This post comes from the interpreter thread itself, which cannot wait for itself, so the
    // request has to run inside the call. The outer request has counted 1 by then and the nested
    // one makes it 2.
    nestedAnswer = CRubyThread::Instance().Post(new CountedRequest(nullptr, nullptr, &runs));
    nestedRunsSeen = runs.load();
  }, &runs)));
  EXPECT_TRUE(nestedAnswer);
  EXPECT_EQ(nestedRunsSeen, 2) << "the nested request ran before the post returned";
  // The owner and its engine's bitmap pool apply only while the request runs; afterwards there is
  // no current component and the global pool is back.
  EXPECT_EQ(CRubyThread::Instance().GetCurrent(), nullptr);
  EXPECT_EQ(&CRubyThread::Instance().GetBitmapPool(), &GetGlobalBitmapPool());

  RecordingHost host;
  GetAppSettings().m_rubyInterpreterOn = false;
  Gate deleted;
  EXPECT_FALSE(CRubyThread::Instance().Post(new CountedRequest(&m_owner, nullptr, &runs, &deleted)));
  // The gate opens in the request's destructor, so passing it proves the deletion, and the
  // unchanged count of 2 proves that it never ran.
  deleted.Wait();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(host.SwitchedOff().empty()) << "a refused request leaves its component on";
}

TEST_F(RubyThread, SequenceNumbersAreDistinctAcrossThreads) {
  // Sized before the threads start, so the references they hold stay valid; each thread writes
  // only its own list and needs no lock.
  std::vector<std::vector<int32_t>> taken(4);
  std::vector<std::thread> threads;
  for (auto& numbers : taken)
    threads.emplace_back([&numbers] {
      for (int i = 0; i < 1000; ++i) {
        // The number is taken on construction, so the request need not be posted.
        CRubyThreadEventRunDraw request(nullptr);
        numbers.push_back(request.m_sequence);
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  for (auto& numbers : taken) all.insert(numbers.begin(), numbers.end());
  // The set drops duplicates, so 4 threads with 1000 numbers each give 4000 entries only if no two
  // are equal.
  EXPECT_EQ(all.size(), 4000u);
}

TEST_F(RubyThread, RequestNamesAndWhetherTheyRunForASwitchedOffComponent) {
  CRubyThreadEventRunScheduledMethod scheduled(nullptr);
  scheduled.m_method = "tick";
  EXPECT_EQ(scheduled.GetName(), CString("RunScheduledMethod-tick"));
  struct Row {
    const char* name;
    bool allowSaveIo;
    bool runs;
  } rows[] = {
      {"Parse", false, true}, {"Save", true, true}, {"Save", false, false}, {"Load", true, true},
      {"Event", true, false}, {"RunMethod-tick", true, false}, {"InitCode", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << " " << row.allowSaveIo);
    // Set before the request is made, because RequestRunsWhenOff answers at that moment. Save
    // follows this setting, Parse runs even without it, and Event, RunMethod and InitCode do not
    // run even with it.
    GetAppSettings().m_allowSaveIoWhenRubyOff = row.allowSaveIo;
    CRubyThreadEventCustom request(nullptr, row.name, nullptr, RequestRunsWhenOff(row.name));
    EXPECT_EQ(request.RunsWhenInterpreterOff(), row.runs);
  }
  CRubyThreadEventSetOutValue setOut(nullptr);
  // The last row left the save setting on, so this request is refused in spite of it.
  EXPECT_FALSE(setOut.RunsWhenInterpreterOff());
}

TEST_F(RubyThread, GlobalValuesOfKnownKindsBecomeRootsAndOthersAreLeftAlone) {
  VALUE slots[4] = {0, 0, 0, 12345};
  // Kinds 0 to 2 fill their slots with a Float, an Array and a Frame. Kind 3 is unknown: the post
  // still succeeds, but the slot keeps its 12345.
  for (uint16_t kind = 0; kind < 4; ++kind) ASSERT_TRUE(CRubyThread::Instance().PostCreateGlobalValue(&slots[kind], kind));
  EXPECT_EQ(slots[3], 12345u);
  VALUE names = 0;
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "check", [&] {
    Rb().rb_gc_start();  // roots survive a collection
    names = Rb().rb_ary_new();
    for (int i = 0; i < 3; ++i) Rb().rb_ary_push(names, Rb().rb_sym2str(qm::ruby::Call(slots[i], "class")));
  }, false)));
  std::vector<std::string> classes;
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "read", [&] {
    // Each name is copied into a std::string inside the request, so nothing read later depends on
    // Ruby's memory.
    for (int i = 0; i < 3; ++i) classes.push_back(Rb().rb_obj_classname(slots[i]));
  }, false)));
  EXPECT_EQ(classes, (std::vector<std::string>{"Float", "Array", "Frame"}));
  for (VALUE& slot : slots) {
    // The slots are on this test's stack, so their roots must be given up before it returns, or
    // the collector would go on reading dead addresses. The fourth slot never became a root, and
    // freeing it succeeds too.
    auto* request = new CRubyThreadEventFreeGlobalValue(nullptr);
    request->m_slot = &slot;
    EXPECT_TRUE(CRubyThread::Instance().Post(request));
  }
}

TEST(RubyThreadWait, LimitFollowsTheRunModeAndTheTimeoutSetting) {
  struct Row {
    int runMode;
    int timeout;
    int64_t limit;  // -1: without limit
  } rows[] = {
      {RUNMODE_PROGRAM, 8000, 8000}, {RUNMODE_VST2, -500, 8000}, {RUNMODE_VST3, 0, 8000},
      {RUNMODE_AUTHORING, 8000, -1}, {RUNMODE_AUTHORING, 1, -1},  {RUNMODE_AUTHORING, -500, 500},
      {RUNMODE_AUTHORING, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.runMode << " " << row.timeout);
    SetRunMode(row.runMode);
    GetAppSettings().m_rubyTimeout = row.timeout;
    // Outside authoring the limit is 8000 whatever the setting, even for -500. In authoring a
    // positive setting means no limit, and zero or a negative one gives its magnitude: 1 gives -1,
    // -500 gives 500.
    EXPECT_EQ(CRubyThread::PostWaitLimitMs(), row.limit);
  }
  // This test does not use the fixture, so it restores the mode and the settings itself.
  SetRunMode(RUNMODE_VST3);
  GetAppSettings() = CAppSettings();
}

TEST_F(RubyThread, AGivenUpRequestSwitchesItsOwnerOffAndIsFreedWhenItEnds) {
  struct Row {
    int runMode;
    int timeout;
    uint32_t limitMs;  // the fake clock moves this far once the request runs
  } rows[] = {{RUNMODE_AUTHORING, -100, 100}, {RUNMODE_VST3, 8000, CRubyThread::kRunModeWaitMs}};
  // Authoring with -100 gives up after 100 ms; VST3 ignores the 8000 in the setting and uses the
  // fixed run-mode wait.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.runMode);
    RecordingHost host;
    SetRunMode(row.runMode);
    GetAppSettings().m_rubyTimeout = row.timeout;
    std::atomic<int> runs{0};
    Gate started, release, deleted;
    {
      qm::CFakeClock clock;
      auto poster = std::async(std::launch::async, [&] {
        return CRubyThread::Instance().PostRequest(new CountedRequest(&m_owner, [&] {
          started.Open();
          release.Wait();
        }, &runs, &deleted));
      });
      // The clock may move only once the script is running, so that the poster gives up on a
      // request that has begun.
      started.Wait();
      clock.Advance(row.limitMs);
      EXPECT_EQ(poster.get(), CRubyThread::EPosted::TimedOut);
    }
    EXPECT_EQ(host.SwitchedOff(), std::vector<CInst*>{&m_owner});
    // Another owner's post while the script still runs fails at once (10 ms).
    qm::test::ProbeInst other((uint16_t)kOwnerTypeId, nullptr, nullptr, &m_engine);
    EXPECT_EQ(CRubyThread::Instance().PostRequest(new CountedRequest(&other, nullptr, &runs)),
              CRubyThread::EPosted::Busy);
    // The refused poster's owner is switched off as well, after the one that timed out.
    EXPECT_EQ(host.SwitchedOff(), (std::vector<CInst*>{&m_owner, &other}));
    release.Open();
    // The abandoned request still refers to the gates and the counter of this pass, so it must be
    // gone before they leave scope.
    deleted.Wait();
    EXPECT_EQ(runs.load(), 1);
    // The deletion can be seen slightly before the thread is free again; without this wait the
    // next row's post could be answered Busy.
    WaitUntilIdle();
  }
}

// A timed event that records where and in which order it is fired or deleted.
struct RecordedEvent : CTimedEventBase {
  RecordedEvent(std::vector<int>* fired, int id, bool script, std::atomic<bool>* onInterpreter = nullptr)
      : CTimedEventBase(nullptr, -1.0), m_fired(fired), m_id(id), m_onInterpreter(onInterpreter) {
    m_scriptFlag = script;
  }
  // Records which thread deletes the event, whether or not it was fired.
  ~RecordedEvent() override {
    if (m_onInterpreter) m_onInterpreter->store(CRubyThread::Instance().IsInterpreterThread());
  }
  // The list has no lock of its own; readers that may overlap with the idle tick hold the
  // user-interface side's mutex.
  void Fire() override { m_fired->push_back(m_id); }
  std::vector<int>* m_fired;
  int m_id;
  std::atomic<bool>* m_onInterpreter;
};

TEST_F(RubyThread, DeferredEventsReachTheOwnersEngineAfterTheRequest) {
  std::vector<int> fired;
  // 99 cannot be mistaken for the expected 0, so the checks also show that the request wrote both
  // counts.
  size_t audioDuring = 99, guiDuring = 99;
  CTimedEventQueue& queue = *m_engine.GetScheduler();
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(&m_owner, "Event", [&] {
    // The thread holds these back until the request ends, so both queue counts read inside it are
    // still 0.
    for (int id : {1, 2}) CRubyThread::Instance().AddDeferredTimedEvent(new RecordedEvent(&fired, id, false));
    for (int id : {3, 4}) CRubyThread::Instance().AddDeferredGuiEvent(new RecordedEvent(&fired, id, false));
    audioDuring = queue.GetAudioEventCount();
    guiDuring = queue.GetGuiEventCount();
  }, false)));
  EXPECT_EQ(audioDuring, 0u);
  EXPECT_EQ(guiDuring, 0u);
  // The idle tick may fire the audio side's two from now on, on its own thread under
  // the user-interface side's mutex: what is queued and what has fired make two each.
  {
    // One lock covers the list and the queue, so no event can move between the readings. If event
    // 1 has fired, audioFired is 1 and one is still queued, which makes 2; the other side has 2
    // queued and none fired.
    CSingleLock ui(&GetUiSideMutex());
    const size_t audioFired = std::count_if(fired.begin(), fired.end(), [](int id) { return id < 3; });
    EXPECT_EQ(queue.GetAudioEventCount() + audioFired, 2u);
    EXPECT_EQ(queue.GetGuiEventCount() + (fired.size() - audioFired), 2u);
  }
  queue.DispatchGuiEvents();
  // The user-interface side fires its own, in order.
  std::vector<int> seen;
  {
    CSingleLock ui(&GetUiSideMutex());
    seen = fired;
  }
  std::vector<int> gui;
  // Events 1 and 2 may land anywhere among the others, so only the ids from 3 up are compared: 1,
  // 3, 4, 2 gives 3, 4.
  for (int id : seen)
    if (id >= 3) gui.push_back(id);
  EXPECT_EQ(gui, (std::vector<int>{3, 4}));
}

TEST_F(RubyThread, DeferredEventsWithoutEngineAreFreedScriptEventsOnTheInterpreter) {
  std::vector<int> fired;
  // Each flag starts as the opposite of what is expected, so an event that was never deleted fails
  // the test.
  std::atomic<bool> plainOnInterpreter{true}, scriptOnInterpreter{false};
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "Event", [&] {
    CRubyThread::Instance().AddDeferredTimedEvent(new RecordedEvent(&fired, 1, false, &plainOnInterpreter));
    CRubyThread::Instance().AddDeferredGuiEvent(new RecordedEvent(&fired, 2, true, &scriptOnInterpreter));
  }, false)));
  // The flags are read straight after the post, so both events must have been freed by the time it
  // returns.
  EXPECT_FALSE(plainOnInterpreter.load());
  EXPECT_TRUE(scriptOnInterpreter.load());
  EXPECT_TRUE(fired.empty());
}

}  // namespace
