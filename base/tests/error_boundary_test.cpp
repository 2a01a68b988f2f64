#include <gtest/gtest.h>

#include <functional>

#include "base/ErrorBoundary.h"
#include "base/ThrownTypes.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

namespace {

struct NotOurs {};

TEST(ErrorBoundary, EveryThrownTypeReachesTheLogWithItsText) {
  struct Row {
    const char* name;
    std::function<void()> work;
    const char* text;
    bool corrupt;
  } rows[] = {
      {"CString", [] { throw CString("Schematic Load: Type (77) not found"); },
       "Schematic Load: Type (77) not found", false},
      {"const char*", [] { throw "plain text"; }, "plain text", false},
      {"int", [] { throw 42; }, "error code 42", true},
      {"archive", [] { throw CArchiveException(CArchiveException::endOfFile); }, nullptr, true},
      {"runtime_error", [] { throw std::runtime_error("File corrupted!"); }, "File corrupted!", true},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory", false},
      {"logic_error", [] { throw std::logic_error("broken"); }, "broken", false},
      {"code page", [] { throw COleException(0x80070057); }, nullptr, false},
      {"not ours", [] { throw NotOurs(); }, "unknown exception", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::LogRecorder log;
    CCaughtError error;
    EXPECT_FALSE(CatchAtBoundary("Test entry", row.work, &error));
    EXPECT_EQ(error.corrupt, row.corrupt);
    EXPECT_FALSE(error.text.IsEmpty());
    if (row.text) {
      EXPECT_STREQ((const char*)error.text, row.text);
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], std::string("Test entry failed: ") + (const char*)error.text + "\n");
  }
}

TEST(ErrorBoundary, WorkThatReturnsIsTrueAndLogsNothing) {
  qm::LogRecorder log;
  int ran = 0;
  EXPECT_TRUE(CatchAtBoundary("Test entry", [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace

namespace {

// What a plug-in does with a check that fails inside a host's call: the call ends with
// an error and one log line, the locks it held are let go, and the host goes on (the
// next call works). Test programs abort instead; this one asks for the shipped way.
TEST(ErrorBoundary, AFailedCheckEndsOnlyTheCallInTheShippedLibraries) {
  struct Shipped {
    Shipped() { qm::checks::SetFailure(qm::checks::EFailure::Throw); }
    ~Shipped() { qm::checks::SetFailure(qm::checks::EFailure::Abort); }
  } shipped;
  CCriticalSection engine(ELockRank::kEngine);
  CCriticalSection window(ELockRank::kWindow);
  qm::MessageBoxRecorder boxes;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    qm::LogRecorder log;
    // A box shown while the engine mutex is held, and a lock taken against the ranks.
    EXPECT_FALSE(CatchAtBoundary("effEditIdle", [&] {
      CSingleLock lock(&engine);
      MessageBoxA(nullptr, "a question", "Test", MB_YESNO);
    }));
    EXPECT_FALSE(CatchAtBoundary("process", [&] {
      CSingleLock outer(&window);
      CSingleLock inner(&engine);
    }));
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Count("effEditIdle failed: check failed: a message box is shown while the engine mutex is held"), 1);
    EXPECT_EQ(log.Count("process failed: check failed: a lock is taken against the lock ranks"), 1);
    EXPECT_FALSE(qm::locks::IsRankHeld(ELockRank::kEngine));
    EXPECT_FALSE(qm::locks::IsRankHeld(ELockRank::kWindow));
    EXPECT_TRUE(boxes.Texts().empty());
  }
  EXPECT_TRUE(CatchAtBoundary("effEditIdle", [&] { CSingleLock lock(&engine); }));
}

}  // namespace
