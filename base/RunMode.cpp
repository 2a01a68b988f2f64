/*
 * Keeps the process-wide mode, flags and module path. The numbers and flags are atomics; the path
 * is a text, so a mutex guards it and GetModulePath returns a copy made under the lock.
 */
#include "base/RunMode.h"

#include <mutex>

#include "platform/registry.h"

namespace {
std::atomic<int> g_runMode{RUNMODE_AUTHORING};
std::mutex g_pathMutex;
CString g_modulePath;
}  // namespace

std::atomic<int> LoadingInProgressFlag{0};
std::atomic<bool> SchematicWindowTakesFocus{true};
std::atomic<bool> MidiInProgressFlag{false};

void SetRunMode(int mode) {
  g_runMode.store(mode);
  qm::EnableRegistryStore(mode == RUNMODE_AUTHORING);
}

int GetRunMode() { return g_runMode.load(std::memory_order_relaxed); }

void SetModulePath(const CString& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_modulePath = path;
}

CString GetModulePath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_modulePath;
}
