// Debugger output: a process-wide sink (stderr by default) that tests can record.
#pragma once
#include <functional>
#include <string>
#include <vector>

void OutputDebugString(const char* text);
void DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

namespace qm {
using LogSink = std::function<void(const std::string&)>;
// Replaces the sink; returns the previous one. An empty sink restores stderr.
LogSink SetLogSink(LogSink sink);

// Records every line written while it lives (tests).
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  std::vector<std::string> Lines() const;
  void Clear();
  int Count(const std::string& needle) const;  // lines containing needle

 private:
  LogSink m_previous;
};
}  // namespace qm
