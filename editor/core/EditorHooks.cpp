#include "editor/EditorHooks.h"

#include <atomic>

#include "base/ExportPaths.h"

namespace {
std::atomic<RequestEntryKindTest> g_entryKind{nullptr};
std::atomic<ExeRuntimeTest> g_exeRuntime{nullptr};
}  // namespace

void SetRequestEntryKindTest(RequestEntryKindTest test) { g_entryKind.store(test); }

int GetRequestEntryKind(CInst* entry) {
  const RequestEntryKindTest test = g_entryKind.load();
  return test && entry ? test(entry) : REQUEST_ENTRY_NONE;
}

void SetExeRuntimeTest(ExeRuntimeTest test) { g_exeRuntime.store(test); }

bool IsExeRuntimePresent() {
  const ExeRuntimeTest test = g_exeRuntime.load();
  return test ? test() : HasExeRuntime();
}
