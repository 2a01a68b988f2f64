#include "editor/EditorHooks.h"

#include <atomic>

namespace {
std::atomic<RequestEntryKindTest> g_entryKind{nullptr};
}  // namespace

void SetRequestEntryKindTest(RequestEntryKindTest test) { g_entryKind.store(test); }

int GetRequestEntryKind(CInst* entry) {
  const RequestEntryKindTest test = g_entryKind.load();
  return test && entry ? test(entry) : REQUEST_ENTRY_NONE;
}
