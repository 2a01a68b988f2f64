// A machine without the interpreter library: this program names a file that does not
// exist before anything loads the library, as a process on such a machine would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/AppSettings.h"
#include "platform/log.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/RubyEditLifetime.h"
#include "ruby/tests/RubyComponentKit.h"
#include "ruby/tests/RubyTestKit.h"

namespace {

const bool g_missing = setenv("QM_RUBY_LIBRARY", "/nonexistent/libruby-3.1.so.3.1", 1) == 0;

// Tells when it is deleted, and whether it ran.
struct Probe : CRubyThreadEventCustom {
  Probe(CInst* owner, bool* ran, bool* deleted)
      : CRubyThreadEventCustom(owner, "Event", [ran] { *ran = true; }, false), m_deleted(deleted) {}
  ~Probe() override { *m_deleted = true; }
  bool* m_deleted;
};

TEST(RubyMissing, StartLogsOnceAndPostsAreRefusedWithoutSwitchingAnythingOff) {
  ASSERT_TRUE(g_missing);
  qm::LogRecorder log;
  qm::test::RecordingHost host;
  for (int i = 0; i < 3; ++i) CRubyThread::Instance().Start();
  EXPECT_EQ(log.Count("Ruby disabled"), 1);
  EXPECT_EQ(log.Count("/nonexistent/libruby-3.1.so.3.1"), 1);
  EXPECT_FALSE(CRubyThread::Instance().IsRunning());
  EXPECT_EQ(CRubyThread::Instance().GetStartCount(), 0);
  CInst* owner = reinterpret_cast<CInst*>(&host);  // never dereferenced: the post is refused
  bool ran = false, deleted = false;
  EXPECT_FALSE(CRubyThread::Instance().Post(new Probe(owner, &ran, &deleted)));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(host.SwitchedOff().empty());
  VALUE slot = 7;
  EXPECT_FALSE(CRubyThread::Instance().PostCreateGlobalValue(&slot, 0));
  EXPECT_EQ(slot, 7u);
  ExitRubyThread();  // nothing to stop
  EXPECT_EQ(log.Count("Ruby"), 1);
}

TEST(RubyMissing, ARubyComponentStaysIdleAndIsDeletedAtOnceWhenItLeaves) {
  ASSERT_TRUE(g_missing);
  qm::test::RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("1");
  EXPECT_EQ(ruby->GetResultText(), CString());
  EXPECT_EQ(ruby->GetScriptObject(), 0u);
  bench.module->GetContents()->RemoveComponent(ruby);
  DeleteComponent(ruby);  // never had a script object: nothing can refer to it
  EXPECT_EQ(CRubyEditLifetime::Find(ruby), nullptr);
  EXPECT_EQ(CRubyEditLifetime::PendingCount(), 0);
}


// The component says why it stays idle, in its output pane (and over any view it
// would draw on), and a new code does not take the message away.
TEST(RubyMissing, ARubyComponentShowsThatTheInterpreterIsMissing) {
  ASSERT_TRUE(g_missing);
  qm::test::RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  EXPECT_TRUE(ruby->IsInterpreterMissing());
  EXPECT_EQ(ruby->GetErrorText(), CString(kInterpreterMissingMessage));
  ruby->SetCode("2");
  EXPECT_EQ(ruby->GetErrorText(), CString(kInterpreterMissingMessage));
  EXPECT_EQ(ruby->GetResultText(), CString());
}

}  // namespace
