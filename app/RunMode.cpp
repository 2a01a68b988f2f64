#include "app/RunMode.h"

#include <mutex>

namespace {
std::atomic<int> g_runMode{RUNMODE_AUTHORING};
std::atomic<bool> g_hasExeRuntime{false};
std::mutex g_pathMutex;
CString g_modulePath;
}  // namespace

std::atomic<bool> LoadingInProgressFlag{false};

void SetRunMode(int mode) {
  g_runMode.store(mode);
  // The template runtime for exported programs exists only beside the authoring
  // environment; this build carries none, so the flag stays off.
  if (mode == RUNMODE_AUTHORING) g_hasExeRuntime.store(false);
}

int GetRunMode() { return g_runMode.load(std::memory_order_relaxed); }
bool HasExeRuntime() { return g_hasExeRuntime.load(); }

void SetModulePath(const CString& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_modulePath = path;
}

CString GetModulePath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_modulePath;
}
