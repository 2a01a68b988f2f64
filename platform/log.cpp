/*
 * Passes each line, under one mutex, to the installed sink, or to stderr when there is neither a
 * sink nor a live recorder. Live recorders share a single list, which fills whether or not a sink
 * is set. DebugPrintf formats its text first and then takes the same path.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/CString.h"

namespace {
std::mutex g_logMutex;
qm::LogSink g_sink;
std::vector<std::string> g_recorded;
int g_recorders = 0;
}  // namespace

void OutputDebugString(const char* text) {
  std::string line(text ? text : "");
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_recorders > 0) g_recorded.push_back(line);
  if (g_sink) {
    // Runs with g_logMutex held, so a sink must not log or call SetLogSink itself.
    g_sink(line);
  } else if (g_recorders == 0) {
    std::fputs(line.c_str(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  }
}

void DebugPrintf(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  CString s = FormatStringV(fmt, a);
  va_end(a);
  OutputDebugString(s);
}

namespace qm {

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  LogSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

LogRecorder::LogRecorder() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  // Only the first of overlapping recorders empties the list; a nested one also sees the lines
  // recorded before it.
  if (g_recorders++ == 0) g_recorded.clear();
}

LogRecorder::~LogRecorder() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  --g_recorders;
}

std::vector<std::string> LogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_recorded;
}

void LogRecorder::Clear() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_recorded.clear();
}

int LogRecorder::Count(const std::string& needle) const {
  int n = 0;
  for (const auto& l : Lines())
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace qm
