#include <gtest/gtest.h>

#include <functional>

#include "base/ErrorBoundary.h"
#include "base/ThrownTypes.h"
#include "platform/log.h"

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
